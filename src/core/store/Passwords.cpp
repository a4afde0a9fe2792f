/*
 * Converts stored passwords between scrambled bytes and text, and derives a record's connection
 * password, SSH port and host, with defaults for empty fields.
 */
#include "store/Passwords.h"

static_assert(sizeof(PasswordShorthandPrefix) - 1 == 7);
static_assert(sizeof(PasswordShorthandSuffix) - 1 == 9);

QByteArray ScramblePassword(const QByteArray& text)
{
    QByteArray result = text;
    // The key is the length modulo 256: a 300-byte text XORs every byte with 44. XOR keeps the
    // length, so a second call uses the same key.
    const auto key = static_cast<unsigned char>(text.size() & 0xFF);
    for (char& c : result)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
    return result;
}

QByteArray passwordToCodePage(const QString& plain)
{
    return plain.toLatin1();
}

QString passwordFromCodePage(const QByteArray& codes)
{
    return QString::fromLatin1(codes);
}

QString ResolveConnectionPassword(const ServerRecord& record)
{
    const QString plain = passwordFromCodePage(ScramblePassword(record.serverPassword));
    // A leading '#' is replaced by the fixed prefix, and the fixed suffix is appended.
    if (plain.startsWith(u'#'))
        return QString::fromLatin1(PasswordShorthandPrefix) + plain.mid(1) +
               QString::fromLatin1(PasswordShorthandSuffix);
    return plain;
}

QString ResolveSshPort(const ServerRecord& record)
{
    return record.sshPort.isEmpty() ? QStringLiteral("22") : record.sshPort;
}

QString ResolveSshHost(const ServerRecord& record)
{
    return record.serverHost.isEmpty() ? record.domain : record.serverHost;
}
