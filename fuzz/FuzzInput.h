#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// How a fuzz target cuts its one input into the several values it needs.
namespace FuzzInput
{

// The input cut at every sep into at most count parts; the last part keeps the
// rest, seps included. Missing parts are empty.
inline QList<QByteArray> parts(const uint8_t* data, size_t size, char sep, qsizetype count)
{
    QList<QByteArray> result;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype from = 0;
    while (result.size() + 1 < count) {
        const qsizetype at = all.indexOf(sep, from);
        if (at < 0)
            break;
        result << all.mid(from, at - from);
        from = at + 1;
    }
    result << all.mid(from);
    while (result.size() < count)
        result << QByteArray();
    return result;
}

// The input as the words of a command line: argv holds no NUL, so NUL cuts.
// An empty input is no words at all.
inline QStringList arguments(const uint8_t* data, size_t size)
{
    QStringList words;
    if (size == 0)
        return words;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& word : all.split('\0'))
        words << QString::fromUtf8(word);
    return words;
}

} // namespace FuzzInput

// A property of the code under test that must hold for every input; when it
// does not, the fuzzer (and the corpus replay) stops with the input that broke it.
#define FUZZ_EXPECT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
