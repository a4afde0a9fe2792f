#include "rules/ClientReason.h"

#include <QRegularExpression>
#include <QStringList>

namespace
{

constexpr qsizetype MaxReasonLength = 160;

QString shortened(QString text)
{
    text = text.simplified();
    if (text.size() > MaxReasonLength)
        text = text.left(MaxReasonLength - 3) + QStringLiteral("...");
    return text;
}

const QString NoKeyPart = QStringLiteral("no SSH agent or key file");
const QString NoPasswordPart = QStringLiteral("no password stored");
const QString AccessDeniedPrefix = QStringLiteral("Access denied: ");

// The ways tried, then those there were not: "Access denied: key from the
// agent, key file id.ppk, no password stored".
QString accessDenied(const QString& err, const LoginWays& ways)
{
    QStringList parts;
    if (ways.agent)
        parts << QStringLiteral("key from the agent");
    if (!ways.keyFile.isEmpty()) {
        QString key = QStringLiteral("key file ") + ways.keyFile.section(QLatin1Char('/'), -1);
        // plink: Unable to use key file "x.ppk" (unable to open file)
        static const QRegularExpression unusable(
            QStringLiteral(R"(Unable to use key file "[^\n]*?" \(([^\n]*)\))"));
        if (const auto match = unusable.match(err); match.hasMatch())
            key += QStringLiteral(" unusable: ") + match.captured(1);
        else if (err.contains(QLatin1String("Passphrase for key")))
            key += QStringLiteral(" needs its passphrase");
        parts << key;
    }
    if (ways.password)
        parts << QStringLiteral("password");
    // Then what there was not.
    if (!ways.agent && ways.keyFile.isEmpty())
        parts << NoKeyPart;
    if (!ways.password)
        parts << NoPasswordPart;
    return AccessDeniedPrefix + shortened(parts.join(QStringLiteral(", ")));
}

} // namespace

QString reasonAdvice(const QString& reason)
{
    if (reason == HostKeyUnknownReason)
        return QStringLiteral("To trust it, log in once by double-clicking the server's name and "
                              "accept the key that putty shows, or save the server again in "
                              "Server Maintenance: its verification window asks.");
    if (reason == HostKeyChangedReason)
        return QStringLiteral("The server shows another key than the one trusted before. That can "
                              "mean the connection is being intercepted, or that the server was "
                              "reinstalled. Compare the key with the server's own before you "
                              "trust it; the checks never accept it for you.");
    // A refused login that had no key to offer: how to give the program one.
    if (reason.startsWith(AccessDeniedPrefix) && reason.contains(NoKeyPart))
        return QStringLiteral("Give the program a key: start it with --key FILE.ppk (vemo --key "
                              "FILE.ppk, vemo-check --key FILE.ppk; puttygen converts an OpenSSH "
                              "key), or start it in a session whose SSH agent holds the key (load "
                              "it with ssh-add). Or, if the server takes passwords, %1 root's "
                              "password in Server Maintenance.")
            .arg(reason.contains(NoPasswordPart) ? QStringLiteral("store")
                                                 : QStringLiteral("correct"));
    return {};
}

QString clientFailureReason(const QString& program, const QByteArray& standardError, int exitCode,
                            bool crashed, const LoginWays& ways)
{
    const QString err = QString::fromUtf8(standardError);
    const auto has = [&err](const char* text) {
        return err.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (has("Connection refused"))
        return QStringLiteral("Connection refused");
    // Without a password handed over, plink asks for one once the keys were
    // refused, reads the end of its empty input and gives up. A server that
    // takes keys only offers nothing else once they were refused or there
    // were none ("No supported authentication methods available (server
    // sent: publickey)").
    if (has("Access denied") || has("password was not accepted") || has("'s password:") ||
        has("No supported authentication methods available"))
        return accessDenied(err, ways);
    if (has("host key is not cached"))
        return HostKeyUnknownReason;
    // A key other than those the client was told to expect (-hostkey, from
    // the known_hosts file an import took them from) differs as much.
    if (has("POTENTIAL SECURITY BREACH") || has("host key does not match") ||
        has("Host key not in manually configured list"))
        return HostKeyChangedReason;

    // Otherwise the client's own last word: its fatal error, else its last line.
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QLatin1String fatal("FATAL ERROR: ");
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.startsWith(fatal))
            return shortened(line.mid(fatal.size()));
    }
    if (crashed)
        return QStringLiteral("%1 ended abnormally").arg(program);
    if (exitCode == 0)
        return {};
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return shortened(*it);
    }
    return QStringLiteral("%1 exited with code %2").arg(program).arg(exitCode);
}
