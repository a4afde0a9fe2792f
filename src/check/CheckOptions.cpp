/*
 * Turns vemo-check's arguments into a CheckOptions and supplies its help text. parseCheckOptions
 * feeds the arguments to QCommandLineParser and then checks each option in a fixed order. Only a
 * parse failure or a positional argument returns early; every later problem overwrites
 * options.error, so the message reported is the last one found. Options that are not given keep
 * the defaults of CheckOptions. checkHelpText fills in the defaults taken from the runner and the
 * fan-out settings.
 */
#include "CheckOptions.h"

#include "probe/Runner.h"
#include "rules/CheckFanOut.h"

#include <QCommandLineParser>
#include <cmath>

namespace
{

// Whole seconds up to a day, or a positive decimal number of them.
std::optional<std::chrono::milliseconds> seconds(const QString& text)
{
    bool ok = false;
    // For example, "1.5" gives 1500 ms and "86400" gives 86400000 ms, while "0", "-3", "nan",
    // "inf" and "86401" are all refused.
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > 86400)
        return std::nullopt;
    // A tiny value such as "0.0004" rounds to 0 ms and is raised to 1 ms, so any accepted timeout
    // stays above zero.
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(value * 1000)));
}

} // namespace

CheckOptions parseCheckOptions(const QStringList& arguments)
{
    CheckOptions options;
    QCommandLineParser parser;
    // With this mode, "-file x" reads as "--file x", and "-h" and "-V" still match their
    // one-letter names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions are left empty because checkHelpText writes all of the usage text itself;
    // the third argument is only the value's name.
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption domain(QStringLiteral("domain"), QString(), QStringLiteral("D"));
    const QCommandLineOption tag(QStringLiteral("tag"), QString(), QStringLiteral("T"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("F"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(),
                                     QStringLiteral("SECONDS"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QString(), QStringLiteral("N"));
    const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    parser.addOptions({file, domain, tag, format, timeout, jobs, output, key, help, version});

    // Parsing fails on an unknown option or on a missing value. In that case help and version stay
    // unset, so the caller sees only the error.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    // Only the first stray word is named; for example, "--domain a b" reports 'b'.
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Unexpected argument '%1'; every value follows its "
                                       "option (see --help).")
                            .arg(parser.positionalArguments().first());
        return options;
    }
    // A repeated option sets the "only once" error but still hands back its last value, so the
    // checks below still run. Empty means the option was not given at all or was given an empty
    // value.
    const auto single = [&](const QCommandLineOption& option) {
        const QStringList values = parser.values(option);
        if (values.size() > 1)
            options.error =
                QStringLiteral("--%1 may be given only once.").arg(option.names().first());
        return values.isEmpty() ? QString() : values.last();
    };

    if (parser.isSet(format)) {
        const QString name = single(format);
        // Names must match exactly and case counts, so "JSON" is refused; when --format is absent,
        // the default format stays.
        if (name == QLatin1String("nagios"))
            options.format = Format::Nagios;
        else if (name == QLatin1String("prometheus"))
            options.format = Format::Prometheus;
        else if (name == QLatin1String("json"))
            options.format = Format::Json;
        else
            options.error =
                QStringLiteral("Unknown format '%1': use nagios, prometheus or json.").arg(name);
    }
    if (parser.isSet(file)) {
        options.file = single(file);
        // This catches "--file=" or "--file ''"; an option given twice with non-empty values keeps
        // the duplicate error instead.
        if (options.file.isEmpty())
            options.error = QStringLiteral("--file needs a path.");
    }
    // Both options can be repeated and every value is kept in order, duplicates included; only an
    // empty tag is refused here, and an empty domain passes.
    options.domains = parser.values(domain);
    options.tags = parser.values(tag);
    if (options.tags.contains(QString()))
        options.error = QStringLiteral("--tag needs a tag.");
    if (parser.isSet(timeout)) {
        // If the last value is valid, a duplicate error from single stays; if it is invalid, this
        // message replaces it and quotes the raw last value, for example "not '0'".
        const std::optional<std::chrono::milliseconds> budget = seconds(single(timeout));
        if (budget)
            options.timeout = *budget;
        else
            options.error = QStringLiteral("--timeout takes a number of seconds above 0 (at most "
                                           "86400), not '%1'.")
                                .arg(parser.values(timeout).last());
    }
    if (parser.isSet(jobs)) {
        bool ok = false;
        // toInt refuses "2.5", "abc" and values beyond int; there is no upper limit here, and the
        // fan-out applies the open-file limit elsewhere.
        const int n = single(jobs).toInt(&ok);
        if (!ok || n < 1)
            options.error = QStringLiteral("--jobs takes a whole number of at least 1, not '%1'.")
                                .arg(parser.values(jobs).last());
        else
            options.jobs = n;
    }
    if (parser.isSet(output)) {
        options.output = single(output);
        if (options.output.isEmpty())
            options.error = QStringLiteral("--output needs a file name.");
    }
    if (parser.isSet(key)) {
        options.keyFile = single(key);
        if (options.keyFile.isEmpty())
            options.error = QStringLiteral("--key needs a file.");
    }
    // The options are returned even when an error is set, and help and version are already filled
    // in by then.
    return options;
}

QString checkHelpText()
{
    // Each chained arg fills the lowest marker still open: %1 is the run budget in whole seconds,
    // %2 the maximum number of clients, %3 the busy places and %4 the runner's deadline count with
    // " s" appended.
    return QStringLiteral(
               "Usage: vemo-check [OPTION]...\n"
               "Checks the servers of a VEMO servers file over SSH, as the monitor window does,\n"
               "and reports them for a monitoring engine: Nagios or Icinga, Prometheus, or\n"
               "scripts. The file is only read, never changed.\n"
               "\n"
               "Options:\n"
               "  --file PATH        the servers file (default: Servers.mdb in the current\n"
               "                     folder)\n"
               "  --domain D         check only the server with domain D; give it again for more\n"
               "  --tag T            check only the servers carrying the tag T (as written,\n"
               "                     case counts); give it again for more: a server is\n"
               "                     checked when it carries one of them or --domain names it\n"
               "  --format F         nagios (the default), prometheus or json\n"
               "  --output FILE      write the report into FILE, replaced at once (a temporary\n"
               "                     file in the same folder, then renamed), instead of to\n"
               "                     standard output\n"
               "  --timeout SECONDS  the time the whole run may take (default: %1); a server\n"
               "                     that has not answered shortly before is ended and\n"
               "                     CRITICAL (timed out), one whose check could not start\n"
               "                     in time UNKNOWN; no check waits more than %4\n"
               "  --jobs N           run at most N checks at once (default: %2, fewer when the\n"
               "                     limit of open files is low); of these, at most %3 that\n"
               "                     need the CPU, while the others wait on the network\n"
               "  --key FILE         log in with the private key FILE (PuTTY's .ppk, without a\n"
               "                     passphrase) where no SSH agent holds the key; a server\n"
               "                     stored without a password logs in by key only\n"
               "  -h, --help         show this text and exit\n"
               "  -V, --version      show the version and exit\n"
               "\n"
               "Exit status, in every format, as for a Nagios plugin:\n"
               "  0  OK        every server answered; its RAID is clean and its backup good\n"
               "  1  WARNING   a server's RAID is not verified yet, an md array resyncs or\n"
               "               a spare failed, and nothing is CRITICAL\n"
               "  2  CRITICAL  a server is offline or timed out, its RAID is DIRTY!!!, an md\n"
               "               array is degraded or not assembled, or its backup failed\n"
               "  3  UNKNOWN   bad options; the servers file is missing, foreign, damaged or\n"
               "               locked; a domain is not in it; a tag is on no server in it;\n"
               "               nothing to check; plink is missing; the report could not be\n"
               "               written; a server could not be checked (and nothing is\n"
               "               CRITICAL)\n"
               "\n"
               "Examples:\n"
               "  vemo-check --file /srv/vemo/Servers.mdb --domain example.org\n"
               "      VEMO OK - example.org: Online, uptime 1d,1h,57m, RAID Clean, backup ...\n"
               "  vemo-check --format prometheus \\\n"
               "      --output /var/lib/prometheus/node-exporter/vemo.prom\n"
               "      for node_exporter's textfile collector, from cron or a systemd timer\n"
               "  vemo-check --tag site-a --format prometheus \\\n"
               "      --output /var/lib/prometheus/node-exporter/vemo.prom\n"
               "      the same on site A's own machine, for its own servers only\n"
               "  vemo-check --format json | jq -r '.[] | select(.state != \"OK\") | .domain'\n"
               "      the domains of the servers that need a look\n")
        .arg(QStringLiteral("%1 s").arg(DefaultRunBudget.count() / 1000))
        .arg(DefaultMaxClients)
        .arg(DefaultBusyPlaces)
        .arg(QStringLiteral("%1 s").arg(Runner::DefaultDeadline.count()));
}
