/*
 * Three independent text checks for a server's fields; each returns the first problem found as a
 * message, or nullopt when the text passes.
 */
#include "rules/EntryRules.h"

std::optional<QString> fileNameProblem(const QString& name, const QString& what)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the %1 \"%2\" cannot name a file").arg(what, name);
    // Walks UTF-16 code units, so a character outside the BMP is judged by its surrogate halves,
    // which are not control characters.
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the %1 holds a path separator").arg(what);
        // NUL and the other C0/C1 controls (and DEL) have no place in a file name.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the %1 holds a control character").arg(what);
    }
    return std::nullopt;
}

std::optional<QString> passwordEntryProblem(const QString& plain)
{
    // The length counts UTF-16 code units; the Latin-1 check below makes that one per character
    // for any accepted password.
    if (plain.size() > MaxPasswordLength)
        return QStringLiteral("The password must not be longer than %1 characters.")
            .arg(MaxPasswordLength);
    for (const QChar c : plain) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return QStringLiteral("The password must not contain line breaks.");
        // Any code above 0xFF cannot be stored as a single byte; the first such character is named
        // in the message.
        if (c.unicode() > 0xFF)
            return QStringLiteral("The password may only use Western European (Latin-1) "
                                  "characters; \"%1\" is not one of them.")
                .arg(c);
    }
    return std::nullopt;
}

std::optional<QString> portProblem(const QString& port)
{
    if (port.isEmpty())
        return std::nullopt;
    // Length is checked before digits, so "123456" reports too many digits rather than not a
    // number.
    if (port.size() > MaxPortDigits)
        return QStringLiteral("the port \"%1\" has more than %2 digits")
            .arg(port)
            .arg(MaxPortDigits);
    for (const QChar c : port)
        if (c < u'0' || c > u'9')
            return QStringLiteral("the port \"%1\" is not a number").arg(port);
    // At most five digits, so toInt cannot overflow; "0" or "00000" gives 0 and fails the range.
    const int number = port.toInt();
    if (number < 1 || number > 65535)
        return QStringLiteral("the port %1 is not between 1 and 65535").arg(port);
    return std::nullopt;
}
