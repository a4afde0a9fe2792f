// vemo --import of a CSV file of N servers (10,000 by default) into a new
// servers file, timed from outside as a user meets it: reading, checking and
// the one transaction. The mark is 2 s. Usage: bench_import [N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int servers = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir work;
    QFile csv(work.filePath("servers.csv"));
    if (!work.isValid() || !csv.open(QIODevice::WriteOnly))
        return 1;
    csv.write("domain,host,port,password,tags\n");
    for (int i = 0; i < servers; ++i)
        csv.write(QStringLiteral("server%1.example.org,127.0.%2.%3,%4,\"pw,%1\",web rack%5\n")
                      .arg(i)
                      .arg(i / 250)
                      .arg(i % 250 + 1)
                      .arg(2200 + i % 100)
                      .arg(i % 20)
                      .toUtf8());
    csv.close();

    QProcess vemo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("HOME", work.path());
    vemo.setProcessEnvironment(env);
    vemo.setWorkingDirectory(work.path());
    vemo.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    vemo.start(QStringLiteral(VEMO_EXECUTABLE), {"--import", "servers.csv"});
    if (!vemo.waitForFinished(120000) || vemo.exitCode() != 0) {
        std::fprintf(stderr, "bench_import: vemo --import failed: %s\n",
                     vemo.readAllStandardError().constData());
        return 1;
    }
    const qint64 ms = timer.elapsed();
    std::printf("vemo --import of %d CSV lines: %lld ms (mark: 2000 ms) %s\n", servers,
                static_cast<long long>(ms), ms < 2000 ? "ok" : "TOO SLOW");
    return ms < 2000 ? 0 : 1;
}
