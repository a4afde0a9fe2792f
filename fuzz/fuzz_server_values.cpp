// The values of a servers file someone hands over: domain, host, port and the
// stored (scrambled) password, as the connection-parameter resolvers and the
// clients' command lines take them; and the password scramble's round trip.
// Input: domain, host, port and the typed password, each ended by a 0xFF
// byte, then the stored password's bytes (any byte, 0xFF included).
#include "FuzzInput.h"

#include "probe/CommandLine.h"
#include "store/Passwords.h"

#include <QFile>

namespace
{

// A name that the runner may create and read in the working directory.
bool namesOneFileHere(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           QFile::encodeName(name).size() <= 255;
}

void checkLine(const CommandLine& line, const QString& port, const QString& host)
{
    const QStringList args = line.arguments(QStringLiteral("/run/pw"));
    FUZZ_EXPECT(args.size() >= 3);
    FUZZ_EXPECT(args[0] == QLatin1String("-P") && args[1] == port);
    FUZZ_EXPECT(args.contains(QStringLiteral("root@") + host));
    // The password travels in its file only.
    FUZZ_EXPECT(!args.contains(QStringLiteral("-pw")));
    FUZZ_EXPECT(line.password.isEmpty() || args.count(QStringLiteral("-pwfile")) == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> in = FuzzInput::parts(data, size, '\xff', 5);
    ServerRecord record;
    record.domain = QString::fromUtf8(in[0]);
    record.serverHost = QString::fromUtf8(in[1]);
    record.sshPort = QString::fromUtf8(in[2]);
    const QString typed = QString::fromUtf8(in[3]);
    record.serverPassword = in[4];

    // Every stored byte string converts to text and back, and unscrambles
    // back to itself.
    const QByteArray& stored = record.serverPassword;
    FUZZ_EXPECT(ScramblePassword(ScramblePassword(stored)) == stored);
    FUZZ_EXPECT(ScramblePassword(stored).size() == stored.size());
    FUZZ_EXPECT(passwordToCodePage(passwordFromCodePage(stored)) == stored);

    // A password the entry accepts is stored and given to the client unchanged
    // (the shorthand aside).
    if (!passwordEntryProblem(typed)) {
        FUZZ_EXPECT(typed.size() <= MaxPasswordLength);
        const QByteArray codes = passwordToCodePage(typed);
        FUZZ_EXPECT(passwordFromCodePage(codes) == typed);
        ServerRecord saved = record;
        saved.serverPassword = ScramblePassword(codes);
        if (!typed.startsWith(QLatin1Char('#')))
            FUZZ_EXPECT(ResolveConnectionPassword(saved) == typed);
    }

    const QString password = ResolveConnectionPassword(record);
    const QString port = ResolveSshPort(record);
    const QString host = ResolveSshHost(record);
    FUZZ_EXPECT(!port.isEmpty());
    FUZZ_EXPECT(host.isEmpty() == (record.serverHost.isEmpty() && record.domain.isEmpty()));

    // A domain that may name the check's output file names one file here.
    const CommandLine check = ServerCheckLine(port, password, host, record.domain);
    FUZZ_EXPECT(check.problem.isEmpty() == !domainFileNameProblem(record.domain));
    if (check.problem.isEmpty())
        FUZZ_EXPECT(namesOneFileHere(check.outputFile));
    if (!outputFileNameProblem(record.domain))
        FUZZ_EXPECT(namesOneFileHere(record.domain));
    checkLine(check, port, host);
    checkLine(RaidRecheckLine(port, password, host), port, host);
    checkLine(VerificationLine(port, password, host, record.domain), port, host);
    checkLine(InteractiveLoginLine(port, password, host), port, host);
    return 0;
}
