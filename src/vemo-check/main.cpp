// vemo-check: the monitor's server checks without a window, for monitoring
// engines. It reads the servers file read-only, checks the servers as the
// window does, prints one report and exits with the plugin status.
#include "CheckDriver.h"
#include "CheckOptions.h"
#include "platform/OpenFileLimit.h"
#include "platform/QuitOnSignals.h"
#include "probe/KeyFile.h"
#include "probe/Runner.h"
#include "rules/CheckFanOut.h"
#include "rules/MaintenanceRules.h"
#include "store/Servers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int Unknown = int(State::Unknown);

// A failure before any report: for Nagios the UNKNOWN line on standard
// output (what the engine shows), else a message on standard error.
int fail(Format format, const QString& message)
{
    if (format == Format::Nagios)
        std::fprintf(stdout, "VEMO UNKNOWN - %s\n",
                     qPrintable(QString(message).replace('\n', ' ')));
    else
        std::fprintf(stderr, "vemo-check: %s\n", qPrintable(message));
    return Unknown;
}

// The records to check, in the file's order: every one when neither domains
// nor tags are given, else those a domain names or that carry one of the
// tags. A name matches a domain whatever the case of its letters: the window
// stores domains in lower case, engines pass host names as written. A tag
// matches as written, as the file keeps it. What selects nothing goes into
// missing (a domain) or tagless (a tag), and no record is returned.
QList<ServerRecord> selected(Servers& servers, const CheckOptions& options, QString* missing,
                             QString* tagless)
{
    const QStringList& domains = options.domains;
    const QStringList& tags = options.tags;
    QList<ServerRecord> records;
    QList<bool> found(domains.size());
    QList<bool> carried(tags.size());
    for (servers.MoveFirst(); !servers.Eof(); servers.MoveNext()) {
        bool wanted = domains.isEmpty() && tags.isEmpty();
        for (qsizetype i = 0; i < domains.size(); ++i) {
            if (domains[i].compare(servers.Domain(), Qt::CaseInsensitive) == 0)
                wanted = found[i] = true;
        }
        const QStringList own = servers.tagsOf(servers.current().id);
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (own.contains(tags[i]))
                wanted = carried[i] = true;
        }
        if (wanted)
            records.append(servers.current());
    }
    if (const qsizetype absent = found.indexOf(false); absent >= 0) {
        *missing = domains[absent];
        return {};
    }
    if (const qsizetype unused = carried.indexOf(false); unused >= 0) {
        *tagless = tags[unused];
        return {};
    }
    return records;
}

bool writeReport(const QByteArray& report, const CheckOptions& options, QString* problem);

// A path as every message names it: whole, as the servers file's own messages do.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// What a failed run leaves in its --output file: for Prometheus that the run
// failed and when, else nothing.
QByteArray failureReport(Format format)
{
    return format == Format::Prometheus
               ? prometheusFailure(QDateTime::currentMSecsSinceEpoch() / 1000.0)
               : QByteArray();
}

// A run that checked nothing: said as fail() says it, and a Prometheus
// textfile says that the run failed and when, in place of the servers of an
// earlier run, so that an old report does not pass for a fresh one.
int failRun(const CheckOptions& options, const QString& message)
{
    QString said = message;
    QString problem;
    if (options.format == Format::Prometheus && !options.output.isEmpty() &&
        !writeReport(failureReport(options.format), options, &problem))
        said += QStringLiteral(" Nor could the report be written: %1").arg(problem);
    return fail(options.format, said);
}

// After the report could not replace the file at output, the earlier report
// there must not pass for this run's: the file is overwritten in place with
// what a failed run leaves (it needs no more room than the file had), and
// where it cannot be opened for writing it is removed. Says which.
QString dropEarlierReport(const QString& output, Format format)
{
    const QByteArray path = QFile::encodeName(output);
    struct stat info {
    };
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {}; // no earlier report
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const QByteArray failure = failureReport(format);
        const bool whole =
            ::write(fd, failure.constData(), size_t(failure.size())) == ssize_t(failure.size());
        ::close(fd);
        return whole && !failure.isEmpty()
                   ? QStringLiteral(" The earlier report was overwritten in place: it says that "
                                    "the run failed.")
                   : QStringLiteral(" The earlier report was emptied.");
    }
    if (::unlink(path.constData()) == 0)
        return QStringLiteral(" The earlier report was removed.");
    return QStringLiteral(" The earlier report can be neither overwritten nor removed (%1): it "
                          "still holds what an earlier run found.")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeReport(const QByteArray& report, const CheckOptions& options, QString* problem)
{
    const QString& output = options.output;
    if (output.isEmpty()) {
        const bool written = std::fwrite(report.constData(), 1, size_t(report.size()), stdout) ==
                                 size_t(report.size()) &&
                             std::fflush(stdout) == 0;
        if (!written)
            *problem = QStringLiteral("cannot write the report to standard output: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return written;
    }
    // A reader (node_exporter's textfile collector) sees the old file or the
    // new one, never half of one; it may run as another user, so the file is
    // readable by all whatever the umask.
    QSaveFile file(output);
    QString cause;
    if (!file.open(QIODevice::WriteOnly))
        cause = file.errorString();
    else if (::fchmod(file.handle(), 0644) != 0)
        cause = QString::fromLocal8Bit(std::strerror(errno));
    // Flushed first: Qt 6.4's commit() drops a failed flush (a full disk) and
    // renames an empty file into place, saying it succeeded.
    else if (file.write(report) != report.size() || !file.flush() || !file.commit())
        cause = file.errorString();
    if (cause.isEmpty())
        return true;
    file.cancelWriting();
    *problem = QStringLiteral("cannot write \"%1\": %2.").arg(shown(output), cause) +
               dropEarlierReport(output, options.format);
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    raiseOpenFileLimit(); // before any client starts; best effort
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vemo-check"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEMO_VERSION));

    const CheckOptions options = parseCheckOptions(app.arguments());
    if (!options.error.isEmpty())
        return fail(options.format, options.error + QStringLiteral(" Try vemo-check --help."));
    if (options.help) {
        std::fputs(qPrintable(checkHelpText()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vemo-check %s\n", VEMO_VERSION);
        return 0;
    }

    if (!options.keyFile.isEmpty()) {
        if (const auto problem = keyFileProblem(options.keyFile))
            return failRun(options, *problem);
        Runner::instance().setKeyFile(QFileInfo(options.keyFile).absoluteFilePath());
    }

    QList<ServerRecord> records;
    QHash<qint64, QDateTime> maintenanceUntil; // by Server.ID: the servers in maintenance
    {
        Servers servers(options.file, Servers::Access::ReadOnly);
        if (!servers.openStatus().ok())
            return failRun(options, servers.openStatus().message);
        QString missing;
        QString tagless;
        records = selected(servers, options, &missing, &tagless);
        if (!missing.isEmpty())
            return failRun(options, QStringLiteral("no server with the domain \"%1\" in \"%2\".")
                                        .arg(missing, shown(options.file)));
        // A misspelt tag, or a site whose servers are all gone: said, not
        // passed off as a site whose servers are all well.
        if (!tagless.isEmpty())
            return failRun(options, QStringLiteral("no server carries the tag \"%1\" in \"%2\".")
                                        .arg(tagless, shown(options.file)));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const ServerRecord& record : records)
            if (const std::optional<MaintenancePeriod> period = maintenanceAt(
                    servers.maintenanceWindows(), record.id, now, QTimeZone::systemTimeZone()))
                maintenanceUntil.insert(record.id, period->end);
    } // the file is closed before any client starts
    if (records.isEmpty())
        return failRun(options,
                       QStringLiteral("no servers to check in \"%1\".").arg(shown(options.file)));

    const int jobs = checkFanOut(options.jobs.value_or(DefaultMaxClients));

    quitOnTerminationSignals();
    CheckDriver driver(records, Admission::atMost(jobs), options.timeout);
    QObject::connect(&driver, &CheckDriver::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    driver.start();
    app.exec();
    if (!driver.isDone())
        return failRun(options, QStringLiteral("stopped by a signal before every check ended."));

    if (!driver.clientUnavailable().isEmpty())
        return failRun(
            options,
            QStringLiteral("no server could be checked: %1.").arg(driver.clientUnavailable()));

    QList<ServerResult> results = driver.results();
    for (qsizetype i = 0; i < results.size(); ++i)
        results[i].maintenanceUntil = maintenanceUntil.value(records[i].id);
    QByteArray report;
    switch (options.format) {
    case Format::Nagios:
        report = nagiosReport(results);
        break;
    case Format::Prometheus:
        report = prometheusReport(results, QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                  driver.isComplete());
        break;
    case Format::Json:
        report = jsonReport(results);
        break;
    }
    QString problem;
    if (!writeReport(report, options, &problem))
        return fail(options.format, problem);
    return int(worstState(results));
}
