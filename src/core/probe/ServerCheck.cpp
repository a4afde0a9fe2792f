/*
 * Builds the command lines for a server's four kinds of client run from its stored record, and
 * turns a finished run into a verdict. Each builder resolves port, password and host from the
 * record when it is called, lets the matching line factory assemble the arguments, then puts the
 * record's host keys on the result. checkVerdict tests the run in a fixed order (not started,
 * stopped without text, too large, no text) and only then parses the output into cells, RAID text,
 * arrays and numbers.
 */
#include "probe/ServerCheck.h"

#include "probe/Runner.h"
#include "store/Passwords.h"
#include "store/ServerRecord.h"

namespace
{

CommandLine withHostKeys(CommandLine line, const ServerRecord& record)
{
    // Replaces whatever host keys the factory put on the line with the record's own, an empty list
    // included.
    line.hostKeys = record.hostKeys;
    return line;
}

} // namespace

CommandLine serverCheckLine(const ServerRecord& record)
{
    return withHostKeys(ServerCheckLine(ResolveSshPort(record), ResolveConnectionPassword(record),
                                        ResolveSshHost(record), record.domain),
                        record);
}

CommandLine raidRecheckLine(const ServerRecord& record)
{
    // Unlike the server check and the verification, the RAID re-check is given no domain.
    return withHostKeys(RaidRecheckLine(ResolveSshPort(record), ResolveConnectionPassword(record),
                                        ResolveSshHost(record)),
                        record);
}

CommandLine verificationLine(const ServerRecord& record)
{
    return withHostKeys(VerificationLine(ResolveSshPort(record), ResolveConnectionPassword(record),
                                         ResolveSshHost(record), record.domain),
                        record);
}

CommandLine interactiveLoginLine(const ServerRecord& record)
{
    return withHostKeys(InteractiveLoginLine(ResolveSshPort(record),
                                             ResolveConnectionPassword(record),
                                             ResolveSshHost(record)),
                        record);
}

bool raidTextMissing(const RunResult& result)
{
    const QByteArray& err = result.standardError;
    // Every condition must hold: a timeout, a stop or an exit code of 0 or below never counts, and
    // a FATAL ERROR anywhere on standard error rules it out even beside the mdstat message.
    return result.started && !result.timedOut && !result.terminated && result.exitCode > 0 &&
           err.contains("mdstat: No such file or directory") && !err.contains("FATAL ERROR");
}

CheckVerdict checkVerdict(const OutputRead& output, const RunResult& result,
                          const QString& raidStatus)
{
    // Only this path carries clientUnavailable over; every later verdict leaves it false.
    if (!result.started) {
        CheckVerdict verdict = notCheckedVerdict(result.reason);
        verdict.clientUnavailable = result.clientUnavailable;
        return verdict;
    }
    // A run stopped for its timeout falls through to Offline; one stopped for any other reason
    // with no text learnt nothing, even if it was also too large.
    if (result.terminated && !result.timedOut && !output.hasText)
        return notCheckedVerdict(result.reason);
    // Too large wins over any text that was read, so a capped answer is never parsed.
    if (result.tooLarge)
        return offlineVerdict(result.reason);
    if (!output.hasText)
        return offlineVerdict(result.reason.isEmpty() ? NoAnswerReason : result.reason);
    CheckVerdict verdict;
    verdict.kind = CheckKind::Answered;
    verdict.online = true;
    verdict.cells = parseProbeOutput(output.text, raidStatus);
    // The RAID text is cut out first and the arrays are parsed from that text, not from the whole
    // output.
    verdict.raidText = probeRaidText(output.text);
    verdict.md = parseMdstat(verdict.raidText);
    verdict.numbers = probeNumbers(output.text);
    return verdict;
}
