/*
 * Carries out an import or export given on the command line against the default servers file,
 * without a display. runTransfer sends an Import to runImport and anything else to runExport. An
 * import reads the given file in the named format, can attach a host-key lookup built from a
 * known-hosts file, runs ServerImport under withLockPatience and prints its summary; rejected
 * entries give status 1 unless they are skipped. An export asks ServerImport for CSV bytes and
 * sends them to standard output for "-", or to a file through writeFile, which makes the file
 * owner-only when passwords are included.
 */
#include "TransferCommand.h"

#include "LockPatience.h"

#include "import/ImportSources.h"
#include "import/KnownHosts.h"
#include "platform/QuitOnSignals.h"
#include "store/ServerFile.h"
#include "store/ServerImport.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Any name other than ssh-config or ansible, the empty one included, reads as CSV; no format name
// is refused here.
ImportSources::Format formatOf(const QString& name)
{
    if (name == QLatin1String("ssh-config"))
        return ImportSources::Format::SshConfig;
    if (name == QLatin1String("ansible"))
        return ImportSources::Format::Ansible;
    return ImportSources::Format::Csv;
}

int runImport(const StartOptions::Transfer& transfer)
{
    // A file that cannot be read at all stops the run before the servers file is touched; entries
    // that only fail to parse come back in read.rejected and still go on to ServerImport.
    const ImportSources::Read read = ImportSources::read(formatOf(transfer.format), transfer.file);
    if (!read.fileProblem.isEmpty()) {
        std::fprintf(stderr, "vemo: cannot import %s: %s\n", qPrintable(transfer.file),
                     qPrintable(read.fileProblem));
        return 1;
    }
    ServerImport::Options options;
    if (!transfer.knownHosts.isEmpty()) {
        // The known-hosts file is checked once, before anything runs, so a bad path ends with
        // status 1 and not partway through the import.
        if (const QString problem = KnownHosts::fileProblem(transfer.knownHosts);
            !problem.isEmpty()) {
            std::fprintf(stderr, "vemo: cannot take host keys: %s\n", qPrintable(problem));
            return 1;
        }
        // The lambda captures the path by value, so it does not depend on the Transfer outliving
        // the options; each host and port asked for is looked up in that file.
        options.hostKeys = [file = transfer.knownHosts](const QString& host, const QString& port) {
            return KnownHosts::fingerprints(file, host, port);
        };
    }
    options.update = transfer.update;
    options.dryRun = transfer.dryRun;
    options.skipRejected = transfer.skipRejected;
    const QString fileName = QString::fromLatin1(ServerFile::DefaultName);
    ServerImport::Summary summary;
    // The import runs inside withLockPatience, so a lock held by another program can end here as a
    // failed status, and the run then says nothing was imported.
    const StoreStatus status = withLockPatience([&] {
        return ServerImport::run(fileName, read.entries, read.rejected, options, &summary);
    });
    if (!status.ok()) {
        std::fprintf(stderr, "vemo: %s\nNothing was imported.\n", qPrintable(status.message));
        return 1;
    }
    std::printf("%s\n", qPrintable(summary.text()));
    // A dry run still counts rejections: one rejected entry without --skip-rejected gives status
    // 1, so a script can test a file before the real import.
    if (transfer.dryRun) {
        std::puts("A dry run: nothing was written.");
        return summary.rejected.isEmpty() || transfer.skipRejected ? 0 : 1;
    }
    // Reached only after a real run. With rejections and no --skip-rejected the status is 1, and
    // the message picks its wording by count: 1 gives "entry was", 3 give "entries were".
    if (!summary.rejected.isEmpty() && !transfer.skipRejected) {
        std::printf("Nothing was written: %lld %s rejected. Correct the file, or import the "
                    "rest with --skip-rejected.\n",
                    static_cast<long long>(summary.rejected.size()),
                    summary.rejected.size() == 1 ? "entry was" : "entries were");
        return 1;
    }
    return 0;
}

// Writes data to path; an owner-only file when it holds passwords, whatever
// the umask and whether or not the file was there before.
QString writeFile(const QString& path, const QByteArray& data, bool ownerOnly)
{
    // O_NOFOLLOW refuses a symbolic link at the path, and O_TRUNC empties a file that is already
    // there. The create mode only applies to a new file and is reduced by the umask.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          ownerOnly ? 0600 : 0644);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString problem;
    // An existing file keeps its old mode through open, so fchmod forces 0600 on it as well; if
    // fchmod fails, the write loop is skipped.
    if (ownerOnly && ::fchmod(fd, 0600) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // retries the same span, and any other error ends the loop with its text.
    for (qsizetype done = 0; problem.isEmpty() && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = QString::fromLocal8Bit(std::strerror(errno));
        else
            done += n;
    }
    // close runs even after a failure, so the descriptor is always released; its own error is
    // reported only when nothing failed before it.
    if (::close(fd) != 0 && problem.isEmpty())
        problem = QString::fromLocal8Bit(std::strerror(errno));
    return problem;
}

int runExport(const StartOptions::Transfer& transfer)
{
    QByteArray csv;
    const StoreStatus status = ServerImport::exportCsv(QString::fromLatin1(ServerFile::DefaultName),
                                                       transfer.withPasswords, &csv);
    if (!status.ok()) {
        std::fprintf(stderr, "vemo: %s\n", qPrintable(status.message));
        return 1;
    }
    // "-" means standard output, and the status follows fflush, so a full or closed output gives
    // 1.
    if (transfer.file == QLatin1String("-")) {
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (const QString problem = writeFile(transfer.file, csv, transfer.withPasswords);
        !problem.isEmpty()) {
        std::fprintf(stderr, "vemo: cannot write %s: %s\n", qPrintable(transfer.file),
                     qPrintable(problem));
        return 1;
    }
    // One newline is taken off for the header row, so an export ending in 4 newlines is reported
    // as 3 servers.
    const qsizetype servers = csv.count('\n') - 1;
    std::printf("Exported %lld servers to %s%s.\n", static_cast<long long>(servers),
                qPrintable(transfer.file),
                transfer.withPasswords ? " with their passwords" : " without their passwords");
    if (transfer.withPasswords)
        std::printf("It holds every password in plain text, so it was made readable by you "
                    "alone (mode 0600); keep it as private as Servers.mdb.\n");
    return 0;
}

} // namespace

// Any kind other than Import is run as an export.
int runTransfer(const StartOptions::Transfer& transfer)
{
    return transfer.kind == StartOptions::Transfer::Import ? runImport(transfer)
                                                           : runExport(transfer);
}
