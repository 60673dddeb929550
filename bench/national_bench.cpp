// Whole-program figures of `orvel collect` on a synthetic national site: every municipality of
// the reference data (or the prefectures named) with 2 agencies each, served on 127.0.0.1 (site
// 1 over HTTPS, site 2 over HTTP). Each run is a fresh copy of the program in the portable
// layout under /var/tmp (the real disk), its db/ folder holding everything it keeps.
// Reported per run, of the program's process alone (the site runs in this one):
//   cpu        user + sys seconds (wait4), and per municipality
//   besides    bytes the program handed to write(2) ("wchar" of /proc/PID/io, read when it has
//              exited and before it is reaped) less the output, its reports and what it
//              printed; "disk" is write_bytes, what reached the block layer
//   end_gap    seconds from the site's last answer to the program's exit (site 1)
//   floor      with --paced (the shipped pauses): wall time over the sum of the pauses the
//              run must wait (site 1 waits none after its last page)
// and the files left in db/ with their sizes. The median of the runs closes.
// Usage: orvel_national_bench [--site 1|2] [--prefectures all|NAME[,NAME...]] [--paced]
//                             [--runs N] [--without-register] [--scaling] [--close]
//   --without-register  the register cannot be opened: what everything else writes
//   --close             site 1 closes the connection after every answer (no keep-alive)
//   --scaling           鳥取県, 北海道 and all: the CPU of a further municipality at each size
//   --serve DIR         prepares a copy in DIR and serves the sites until SIGINT or SIGTERM, for
//                       runs timed from outside
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "area/area_database.h"
#include "common/site_settings.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/site2_server.h"

extern char** environ;

namespace orvel {
namespace {

constexpr int kAgencies = 2;

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The shipped settings pointing at the local sites; every pause 0 unless `paced`.
bool WriteSettings(const QString& path, const QString& site1, const QString& site2, bool paced) {
    QFile shipped(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini"));
    if (!shipped.open(QIODevice::ReadOnly)) return false;
    QStringList lines = QString::fromUtf8(shipped.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Site1Origin="))) line += site1;
        if (line.startsWith(QLatin1String("Site2Origin="))) line += site2;
        if (line.startsWith(QLatin1String("CaFile=")))
            line += QString::fromStdString(testing::TestCertificate("ca.pem"));
        if (!paced && line.contains(QLatin1String("PauseMs=")) &&
            !line.startsWith(QLatin1String("Retry")))
            line = line.section(QLatin1Char('='), 0, 0) + QStringLiteral("=0");
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(lines.join(QLatin1Char('\n')).toUtf8()) > 0;
}

struct Io {
    double wchar = 0;
    double writeBytes = 0;
};

Io ReadIo(pid_t pid) {
    Io io;
    QFile file(QStringLiteral("/proc/%1/io").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return io;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("wchar:")) io.wchar = line.mid(6).trimmed().toDouble();
        if (line.startsWith("write_bytes:")) io.writeBytes = line.mid(12).trimmed().toDouble();
    }
    return io;
}

struct Figures {
    int exitCode = -1;
    qint64 records = 0;
    double wall = 0, user = 0, sys = 0;
    double besides = 0, disk = 0, printed = 0;
    double endGap = -1;
    double startGap = -1;  // from the start to the site's first answer
    QString left;          // files in db/ and beside the output after the run
};

qint64 FolderBytes(const QString& dir, QString* listing) {
    qint64 total = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        total += f.size();
        if (listing) *listing += QStringLiteral(" %1=%2").arg(f.fileName()).arg(f.size());
    }
    return total;
}

// A copy of the program in the portable layout under `root` (root/orvel/orvel, its libraries
// and db/ beside it), pointed at the local sites, and the folders root/out and root/home.
// The copy's path.
QString PrepareCopy(const QString& root, const QString& program, const QString& referenceDb,
                    const QString& site1, const QString& site2, bool paced) {
    const QString db = root + QStringLiteral("/orvel/db");
    const QString copy = root + QStringLiteral("/orvel/orvel");
    QDir().mkpath(db);
    QDir().mkpath(root + QStringLiteral("/out"));
    QDir().mkpath(root + QStringLiteral("/home"));
    const QString from = QFileInfo(program).absolutePath();
    bool copied = true;
    for (const QString& file : {QStringLiteral("/orvel"), QStringLiteral("/liborvel_engine.so"),
                                QStringLiteral("/liborvel_connections.so")}) {
        QFile::remove(root + QStringLiteral("/orvel") + file);
        copied = copied && QFile::copy(from + file, root + QStringLiteral("/orvel") + file);
    }
    QFile::remove(db + QStringLiteral("/orv_data.db"));
    if (!copied || !QFile::copy(referenceDb, db + QStringLiteral("/orv_data.db")) ||
        !WriteSettings(db + QStringLiteral("/sites.ini"), site1, site2, paced)) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(root));
        return {};
    }
    return copy;
}

Figures RunOnce(const QString& program, const QString& referenceDb, const QString& site1,
                const QString& site2, const QStringList& collectArgs, bool paced,
                bool withoutRegister, const std::atomic<double>& firstAnswer,
                const std::atomic<double>& lastAnswer) {
    Figures f;
    QTemporaryDir tmp(QStringLiteral("/var/tmp/orvel-national-XXXXXX"));
    const QString db = tmp.filePath(QStringLiteral("orvel/db"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString copy = PrepareCopy(tmp.path(), program, referenceDb, site1, site2, paced);
    if (copy.isEmpty()) return f;
    const QString csv = out + QStringLiteral("/out.csv");
    QStringList args = {copy, QStringLiteral("collect"), QStringLiteral("--out"), csv};
    args += collectArgs;
    // Under a file: it cannot be made.
    if (withoutRegister)
        args << QStringLiteral("--register") << db + QStringLiteral("/sites.ini/agencies.db");
    std::vector<QByteArray> argBytes;
    for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its own home: nothing of the user's is read or written.
    const QString home = tmp.filePath(QStringLiteral("home"));
    std::vector<QByteArray> envBytes = {
        "QT_QPA_PLATFORM=offscreen",
        "QTWEBENGINE_DISABLE_SANDBOX=1",
        "LANG=C.UTF-8",
        ("HOME=" + home).toLocal8Bit(),
        ("XDG_CONFIG_HOME=" + home + "/config").toLocal8Bit(),
        ("XDG_CACHE_HOME=" + home + "/cache").toLocal8Bit(),
        ("XDG_DATA_HOME=" + home + "/data").toLocal8Bit(),
        ("XDG_RUNTIME_DIR=" + home).toLocal8Bit(),
    };
    std::vector<char*> envp;
    for (QByteArray& e : envBytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray printedPath = tmp.filePath(QStringLiteral("printed.txt")).toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, printedPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const double start = Now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return f;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Exited but not reaped: its /proc entry still holds the I/O counts.
    siginfo_t info{};
    waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
    const double exited = Now();
    const Io io = ReadIo(pid);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    f.wall = exited - start;
    f.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    f.sys = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    if (lastAnswer.load() > start) f.endGap = exited - lastAnswer.load();
    if (firstAnswer.load() > start) f.startGap = firstAnswer.load() - start;

    // The output and its reports (everything beside it but the journal), and what it printed.
    qint64 outputs = 0;
    for (const QFileInfo& file : QDir(out).entryInfoList(QDir::Files)) {
        if (file.suffix() != QLatin1String("resume")) outputs += file.size();
        f.left += QStringLiteral(" out/%1=%2").arg(file.fileName()).arg(file.size());
    }
    f.printed = double(QFileInfo(QString::fromLocal8Bit(printedPath)).size());
    f.besides = io.wchar - double(outputs) - f.printed;
    f.disk = io.writeBytes;
    QString dbFiles;
    FolderBytes(db, &dbFiles);
    f.left += dbFiles;
    QFile lines(csv);
    if (lines.open(QIODevice::ReadOnly))
        f.records = qMax<qint64>(0, lines.readAll().count('\n') - 1);
    return f;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption siteOption(QStringLiteral("site"), QStringLiteral("1 or 2"),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption prefecturesOption(QStringLiteral("prefectures"),
                                               QStringLiteral("all, or names"),
                                               QStringLiteral("NAMES"), QStringLiteral("all"));
    const QCommandLineOption pacedOption(QStringLiteral("paced"),
                                         QStringLiteral("the shipped pauses"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("runs"),
                                        QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption withoutRegisterOption(
        QStringLiteral("without-register"),
        QStringLiteral("a register that cannot be opened: the writes of everything else"));
    const QCommandLineOption scalingOption(
        QStringLiteral("scaling"),
        QStringLiteral("鳥取県, 北海道 and all: the cost per municipality"));
    const QCommandLineOption closeOption(
        QStringLiteral("close"),
        QStringLiteral("site 1 closes the connection after every answer (no keep-alive)"));
    const QCommandLineOption serveOption(
        QStringLiteral("serve"),
        QStringLiteral("prepare DIR and serve the sites until SIGINT or SIGTERM, for runs timed "
                       "from outside"),
        QStringLiteral("DIR"));
    parser.addOptions({siteOption, prefecturesOption, pacedOption, runsOption,
                       withoutRegisterOption, scalingOption, closeOption, serveOption});
    parser.process(app);
    const bool site1 = parser.value(siteOption) != QLatin1String("2");
    const bool paced = parser.isSet(pacedOption);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const bool withoutRegister = parser.isSet(withoutRegisterOption);
    const bool scaling = parser.isSet(scalingOption);
    const QString serveDir = parser.value(serveOption);
    // Blocked before the servers' threads start, so that only the wait of --serve takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (!serveDir.isEmpty()) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const QString referenceDb = QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");
    AreaDatabase areas;
    if (const Result<void> opened = areas.Open(referenceDb); !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.ErrorText()));
        return 1;
    }
    QStringList prefectures = parser.value(prefecturesOption).split(QLatin1Char(','));
    if (prefectures == QStringList{QStringLiteral("all")}) prefectures = *areas.PrefectureNames();

    // Every municipality of the reference data gets its list and detail pages.
    std::atomic<double> firstAnswer{0};
    std::atomic<double> lastAnswer{0};
    testing::HttpsTestServer server1;
    testing::Site1FakeSite fake1(server1);
    testing::Site2Server server2;
    QFile csv(QStringLiteral(ORVEL_SOURCE_DIR "/data/municipalities.csv"));
    if (!csv.open(QIODevice::ReadOnly)) return 1;
    csv.readLine();
    while (!csv.atEnd()) {
        const QList<QByteArray> f = csv.readLine().split(',');
        if (f.size() < 3) continue;
        const std::string code = f[1].toStdString();
        const auto list = testing::MakeSite1Agencies(code, kAgencies);
        fake1.AddListPage(code, 1, testing::Site1ListPage(kAgencies, list));
        for (const auto& agency : list)
            fake1.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    }
    fake1.SetBeforeAnswer([&](const testing::HttpsRequest&) {
        double none = 0;
        firstAnswer.compare_exchange_strong(none, Now());
        lastAnswer = Now();
    });
    fake1.SetCloseEachConnection(parser.isSet(closeOption));
    server2.SetDefaultAgencies(testing::MakeSite2Agencies(kAgencies));
    if (!server1.Start() || !server2.Start()) return 1;

    // The floor: the sum of the pauses a run of these municipalities waits.
    const Result<SiteSettings> loaded =
        SiteSettings::Load(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini"));
    if (!loaded) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.ErrorText()));
        return 1;
    }
    const SiteSettings& settings = *loaded;
    const double pausesPerTarget =
        site1 ? settings.landingPauseMs + settings.listPauseMs + kAgencies * settings.detailPauseMs
              : settings.targetPauseMs;
    const double lastPause =
        site1 ? (kAgencies > 0 ? settings.detailPauseMs : settings.listPauseMs) : 0;

    // `runs` runs of `names`; the median CPU seconds.
    const auto series = [&](const QStringList& names) {
        int municipalities = 0;
        for (const QString& name : names) {
            const int code = int(areas.PrefectureNames()->indexOf(name)) + 1;
            municipalities += int(areas.CityNames(code)->size());
        }
        QStringList collectArgs = {QStringLiteral("--site"),
                                   site1 ? QStringLiteral("1") : QStringLiteral("2"),
                                   QStringLiteral("--prefectures"), names.join(QLatin1Char(','))};
        std::printf("== site %d, %s (%d municipalities), %s%s%s: %d runs\n", site1 ? 1 : 2,
                    names.size() > 3 ? "all prefectures" : qPrintable(names.join(',')),
                    municipalities, paced ? "shipped pauses" : "no pauses",
                    withoutRegister ? ", no register" : "",
                    parser.isSet(closeOption) ? ", a connection per page" : "", runs);
        std::vector<double> cpu, cpuPer, besides, endGap, ratio;
        for (int r = 0; r < runs; ++r) {
            firstAnswer = 0;
            lastAnswer = 0;
            const Figures f = RunOnce(QStringLiteral(ORVEL_BIN_DIR "/orvel"), referenceDb,
                                      QString::fromStdString(server1.Origin()), server2.origin(),
                                      collectArgs, paced, withoutRegister, firstAnswer, lastAnswer);
            const double floor = (municipalities * pausesPerTarget - lastPause) / 1000;
            std::printf(
                "run %d: exit %d, %lld records, wall %.2f s, cpu %.2f s (user %.2f, sys %.2f; "
                "%.2f ms per municipality), written besides the output %.0f B (to the disk %.0f "
                "B; printed %.0f B), first answer %.3f s after the start, end %.3f s after the "
                "last answer",
                r + 1, f.exitCode, f.records, f.wall, f.user + f.sys, f.user, f.sys,
                1000 * (f.user + f.sys) / municipalities, f.besides, f.disk, f.printed, f.startGap,
                f.endGap);
            if (paced) std::printf(", floor %.1f s, wall/floor %.4f", floor, f.wall / floor);
            std::printf("\n  left:%s\n", qPrintable(f.left));
            std::fflush(stdout);
            cpu.push_back(f.user + f.sys);
            cpuPer.push_back(1000 * (f.user + f.sys) / municipalities);
            besides.push_back(f.besides);
            endGap.push_back(f.endGap);
            if (paced) ratio.push_back(f.wall / floor);
        }
        std::printf(
            "median: cpu %.2f s (%.2f ms per municipality), written besides %.0f B, end gap %.3f "
            "s",
            Median(cpu), Median(cpuPer), Median(besides), Median(endGap));
        if (paced) std::printf(", wall/floor %.4f", Median(ratio));
        std::printf("\n");
        std::fflush(stdout);
        return std::make_pair(municipalities, Median(cpu));
    };

    if (!serveDir.isEmpty()) {
        // The sites stay up for runs timed from outside, each on a fresh copy of the folder.
        const QString root = QDir(serveDir).absolutePath();
        const QString copy =
            PrepareCopy(root, QStringLiteral(ORVEL_BIN_DIR "/orvel"), referenceDb,
                        QString::fromStdString(server1.Origin()), server2.origin(), paced);
        if (copy.isEmpty()) return 1;
        std::printf(
            "serving; run (in %s, with HOME and XDG_*_HOME under home/):\n  %s collect "
            "--out %s/out/out.csv --site %d --prefectures %s\n",
            qPrintable(root), qPrintable(copy), qPrintable(root), site1 ? 1 : 2,
            qPrintable(prefectures.join(QLatin1Char(','))));
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        return 0;
    }
    if (!scaling) {
        series(prefectures);
        return 0;
    }
    // The cost of a further municipality, start-up left out: from 19 to 188 and from 188 to all.
    const auto [n19, cpu19] = series({QStringLiteral("鳥取県")});
    const auto [n188, cpu188] = series({QStringLiteral("北海道")});
    const auto [nAll, cpuAll] = series(*areas.PrefectureNames());
    const double small = 1000 * (cpu188 - cpu19) / (n188 - n19);
    const double large = 1000 * (cpuAll - cpu188) / (nAll - n188);
    std::printf(
        "cpu per further municipality: %.2f ms (%d to %d), %.2f ms (%d to %d), ratio %.2f\n", small,
        n19, n188, large, n188, nAll, large / small);
    return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
    return orvel::Main(argc, argv);
}
