/*
 * Starts a real sshd for tests inside a private temporary folder and makes the keys a PuTTY or
 * OpenSSH client needs to log in to it. The constructor runs its steps in order, each only when
 * the one before it succeeded: temporary folder, sshd binary, makeKeys, then startServer. makeKeys
 * must come first, because startServer reads the host public key it made and the config names its
 * files. Failures that set error_ stop the chain there, and ok() reports whether it is still
 * empty. startAgent is separate and optional; the destructor stops server and agent, which does
 * nothing for a process never started.
 */
#include "support/OpenSshServer.h"

#include "support/FixtureServers.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const QString Sshd = QStringLiteral("/usr/sbin/sshd");
constexpr int ReadyTimeoutMs = 20000;

// The next string of an SSH wire-format blob (a 32-bit length, then the bytes).
QByteArray takeString(QByteArray& blob)
{
    // Fewer than four bytes cannot hold a length, so the result is empty and the blob is left as
    // it is.
    if (blob.size() < 4)
        return {};
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    // mid clamps a length past the end, so a short blob gives the bytes that are there; for 00 00
    // 00 07 followed by "ssh-rsa", this returns "ssh-rsa" and the blob loses 11 bytes.
    const QByteArray value = blob.mid(4, length);
    blob.remove(0, 4 + qsizetype(length));
    return value;
}

// "rsa2@PORT:127.0.0.1 0x<e>,0x<n>" from an OpenSSH RSA public key line.
QString puttyHostKeyLine(const QByteArray& publicKey, int port)
{
    // Field 1 of "ssh-rsa BASE64 comment" is the base64 blob; a line with no second field decodes
    // to nothing, and the type check then fails.
    QByteArray blob = QByteArray::fromBase64(publicKey.split(' ').value(1));
    // Only RSA keys are handled, so the host key made in makeKeys must be RSA; any other key gives
    // an empty line, which startServer treats as a failure.
    if (takeString(blob) != "ssh-rsa")
        return {};
    // PuTTY writes each number in hex without leading zeros, as printf's %x does.
    const auto hex = [](const QByteArray& number) {
        QString digits = QString::fromLatin1(number.toHex());
        // Keeps at least one digit, so a zero gives "0x0". An exponent of 01 00 01 gives "010001"
        // and then "0x10001"; the leading 00 byte of a modulus with its high bit set is dropped
        // the same way.
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return QStringLiteral("0x") + digits;
    };
    // In an ssh-rsa blob the exponent comes before the modulus.
    const QByteArray e = takeString(blob);
    const QByteArray n = takeString(blob);
    return QStringLiteral("rsa2@%1:127.0.0.1 %2,%3").arg(port).arg(hex(e), hex(n));
}

bool accepts(int port)
{
    // SOCK_CLOEXEC keeps this probe socket out of the processes the tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True only when a TCP connection to the loopback port succeeded; the socket is closed either
    // way.
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // terminate first, so the process can exit on its own; kill only when it has not ended within
    // five seconds.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

OpenSshServer::OpenSshServer(const QString& puttyDir, Logins logins)
{
    if (!dir_.isValid())
        error_ = QStringLiteral("cannot create a temporary folder");
    else if (!QFile::exists(Sshd))
        error_ = Sshd + QStringLiteral(" is missing (Debian's openssh-server)");
    else if (makeKeys())
        startServer(puttyDir, logins);
}

OpenSshServer::~OpenSshServer()
{
    stop(server_);
    stop(agent_);
}

bool OpenSshServer::run(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    // Input from the null device makes a tool that prompts read end of file instead of waiting on
    // the test's own input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Success needs a normal exit with code 0 within 30 seconds; a crash, a timeout or a non-zero
    // code records the command line and its standard error in error_.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    error_ = QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return false;
}

bool OpenSshServer::makeKeys()
{
    const QString passphrase = dir_.filePath(QStringLiteral("passphrase"));
    QFile file(passphrase);
    // puttygen reads the old passphrase from this file; its text matches the -N given to
    // ssh-keygen for the locked key below.
    if (!file.open(QIODevice::WriteOnly) || file.write("not asked\n") < 0)
        return false;
    file.close();
    const QString keygen = QStringLiteral("ssh-keygen");
    const QString puttygen = QStringLiteral("puttygen");
    const QString locked = dir_.filePath(QStringLiteral("locked"));
    // The && chain stops at the first failing step. The unencrypted ed25519 key is both the .ppk
    // client key and, through its .pub copied to authorized_keys, the key the server accepts; the
    // locked key gets no authorized entry.
    return run(keygen, {"-q", "-t", "rsa", "-b", "2048", "-N", "", "-f",
                        dir_.filePath(QStringLiteral("host_rsa"))}) &&
           run(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", openSshKeyFile()}) &&
           run(puttygen, {openSshKeyFile(), "-O", "private", "-o", keyFile()}) &&
           run(keygen, {"-q", "-t", "ed25519", "-N", "not asked", "-f", locked}) &&
           run(puttygen, {locked, "-O", "private", "-o", passphraseKeyFile(), "--old-passphrase",
                          passphrase}) &&
           QFile::copy(openSshKeyFile() + QStringLiteral(".pub"),
                       dir_.filePath(QStringLiteral("authorized_keys")));
}

bool OpenSshServer::startServer(const QString& puttyDir, Logins logins)
{
    // sshd will not run without its privilege separation folder, which the
    // package's service makes at boot; a machine that never started it has none.
    if (!QDir().mkpath(QStringLiteral("/run/sshd"))) {
        error_ = QStringLiteral("cannot make /run/sshd");
        return false;
    }
    port_ = FixtureServers::freePort();
    const QString config = dir_.filePath(QStringLiteral("sshd_config"));
    QFile file(config);
    const QString keysOnly = logins == Logins::KeysOnly
                                 ? QStringLiteral("PasswordAuthentication no\n"
                                                  "KbdInteractiveAuthentication no\n")
                                 : QString();
    // StrictModes no keeps sshd from refusing the authorized keys over the temporary folder's
    // owner or modes, and ForceCommand makes every login print Uptime instead of running what the
    // client asked for.
    const QByteArray text = QStringLiteral("Port %1\n"
                                           "ListenAddress 127.0.0.1\n"
                                           "HostKey %2/host_rsa\n"
                                           "PidFile %2/sshd.pid\n"
                                           "AuthorizedKeysFile %2/authorized_keys\n"
                                           "PermitRootLogin prohibit-password\n"
                                           "UsePAM no\n"
                                           "StrictModes no\n"
                                           "PrintMotd no\n"
                                           "PrintLastLog no\n"
                                           "LogLevel FATAL\n"
                                           "ForceCommand echo %3\n"
                                           "%4")
                                .arg(port_)
                                .arg(dir_.path())
                                .arg(Uptime)
                                .arg(keysOnly)
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        error_ = QStringLiteral("cannot write ") + config;
        return false;
    }
    file.close();

    QFile publicKey(dir_.filePath(QStringLiteral("host_rsa.pub")));
    QFile hostKeys(puttyDir + QStringLiteral("/sshhostkeys"));
    const QString trusted = publicKey.open(QIODevice::ReadOnly)
                                ? puttyHostKeyLine(publicKey.readAll(), port_)
                                : QString();
    if (trusted.isEmpty() || !hostKeys.open(QIODevice::Append) ||
        hostKeys.write(trusted.toLatin1() + '\n') < 0) {
        error_ = QStringLiteral("cannot trust the host key in ") + hostKeys.fileName();
        return false;
    }
    hostKeys.close();

    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -D keeps sshd in the foreground so QProcess tracks it; -e sends its log to standard error,
    // which the forwarded channel shows in the test output.
    server_.start(Sshd, {"-D", "-e", "-f", config});
    // Waits until the port takes a connection or sshd has exited; a timeout and an early exit both
    // count as failure.
    if (!QTest::qWaitFor([&] { return accepts(port_) || server_.state() == QProcess::NotRunning; },
                         ReadyTimeoutMs) ||
        server_.state() == QProcess::NotRunning) {
        error_ = QStringLiteral("sshd did not start on port %1").arg(port_);
        return false;
    }
    return true;
}

bool OpenSshServer::startAgent()
{
    const QString socket = agentSocket();
    agent_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent_.start(QStringLiteral("ssh-agent"), {"-D", "-a", socket});
    // ssh-agent is ready once its socket file exists; an agent that exits before that ends the
    // wait early and fails.
    if (!QTest::qWaitFor(
            [&] { return QFile::exists(socket) || agent_.state() == QProcess::NotRunning; },
            ReadyTimeoutMs) ||
        !QFile::exists(socket)) {
        error_ = QStringLiteral("ssh-agent did not start");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ssh-add finds the agent only through SSH_AUTH_SOCK, so the socket is set in a copy of the
    // environment passed to run.
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket);
    return run(QStringLiteral("ssh-add"), {"-q", openSshKeyFile()}, env);
}
