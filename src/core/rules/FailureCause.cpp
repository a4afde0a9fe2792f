/*
 * Maps a free-text reason to a fixed label by testing patterns in order; the first match wins, and
 * anything unmatched is "other".
 */
#include "rules/FailureCause.h"

#include "rules/ClientReason.h"

QString failureCause(const QString& reason)
{
    const auto has = [&reason](const char* text) {
        return reason.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    // Order matters: a reason naming both a refusal and a timeout is "refused".
    if (has("Connection refused"))
        return QStringLiteral("refused");
    // The "timed out" prefix is case-sensitive, unlike the contains tests made through has.
    if (reason.startsWith(QLatin1String("timed out")) || has("Connection timed out"))
        return QStringLiteral("timeout");
    if (reason.startsWith(QLatin1String("Access denied")) || has("authentication") ||
        has("password was not accepted"))
        return QStringLiteral("auth");
    // The host-key and too-large reasons are matched exactly against the shared constants, not as
    // substrings.
    if (reason == HostKeyUnknownReason || reason == HostKeyChangedReason)
        return QStringLiteral("host-key");
    if (reason == AnswerTooLargeReason)
        return QStringLiteral("too-large");
    if (has("unreachable") || has("No route to host") || has("Host does not exist") ||
        has("Host is down") || has("Name or service not known"))
        return QStringLiteral("unreachable");
    return QStringLiteral("other");
}
