// Site 2 through the real engine, as `orvel collect --site 2` runs it against a local site:
//   growth   the program's main process over a national run (every municipality, 2 agencies
//            each, no pauses): its resident size and its growth per municipality;
//   hostile  each hostile answer at one municipality followed by a healthy one: the peak
//            resident size of the whole process tree (program and engine helpers), how long
//            the hostile page took to be given up, the exit code and whether the healthy
//            municipality's lines came out.
// Usage: orvel_site2_engine_bench [growth|hostile] (both when not told)
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "area/area_database.h"
#include "common/cp932.h"
#include "support/site2_hostile_pages.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

const QString kProgram = QStringLiteral(ORVEL_BIN_DIR "/orvel");
const QString kReferenceDb = QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");
constexpr qsizetype kHugeChars = 150'000'000;

// The second field of statm is the resident set in pages, taken here as 4 KiB each: 25600 pages
// give 104857600 bytes, or 100 MiB. A process that has already gone gives 0, which Growth drops
// and the tree sum simply adds.
qint64 ResidentBytes(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The resident size of `root` and every process below it, summed (shared pages counted in
// each process: an upper bound).
qint64 TreeResidentBytes(qint64 root) {
    // First a snapshot of pid to parent pid for every readable process, then a climb from each one
    // towards `root`. The snapshot is not atomic: a process that ends between the listing and the
    // open is skipped.
    QMap<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one. For "42 (a b) S 7 ..." the rest starts at "S", and
        // rest[1] is the parent, 7.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1) parentOf.insert(pid, rest[1].toLongLong());
    }
    qint64 total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 pid = it.key();
        // The root matches at depth 0, so it is counted too. A parent missing from the snapshot
        // becomes 0 and ends the climb, and the limit of 16 levels ends it even if reused pids
        // formed a loop.
        for (int depth = 0; depth < 16 && pid > 1; ++depth) {
            if (pid == root) {
                // it.key() is the process the climb started from; by now pid is the root.
                total += ResidentBytes(it.key());
                break;
            }
            pid = parentOf.value(pid, 0);
        }
    }
    return total;
}

// `extra` lands at the end of the [Pacing] section, so its lines are read as keys of that section
// unless it opens another. The file is closed on return, before the program is started on it.
bool WriteSites(const QString& path, const QString& origin, const QString& extra) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral("[Sites]\nSite2Origin=%1\n[Pacing]\nTargetPauseMs=0\n%2")
                   .arg(origin, extra)
                   .toUtf8());
    return true;
}

// Serves as the progress of a run: the area pages requested from this server since it started.
int AreaRequests(const testing::Site2Server& server) {
    return server.RequestedPaths().filter(QRegularExpression(QStringLiteral("^/agency/"))).size();
}

// The caller deletes the returned process, and `dir` must outlive it because the settings, the
// output and the engine's cache all live there. A fresh directory for each run means that no run
// starts with another's cache.
QProcess* StartCollect(const QTemporaryDir& dir, const QStringList& selection) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("collect"),
                        QStringLiteral("--site"),
                        QStringLiteral("2"),
                        QStringLiteral("--out"),
                        dir.filePath(QStringLiteral("out.csv")),
                        QStringLiteral("--sites"),
                        dir.filePath(QStringLiteral("sites.ini"))};
    process->start(kProgram, args + selection);
    // Callers read processId() straight away to look in /proc, and it is only set once the process
    // has started.
    process->waitForStarted();
    return process;
}

int Growth() {
    AreaDatabase db;
    if (const Result<void> opened = db.Open(kReferenceDb); !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.ErrorText()));
        return 1;
    }
    const QStringList prefectures = *db.PrefectureNames();
    testing::Site2Server server;
    if (!server.Start()) return 1;
    server.SetDefaultAgencies(testing::MakeSite2Agencies(2));
    QTemporaryDir dir;
    // Quiet, so that standard error is only the status lines.
    WriteSites(dir.filePath(QStringLiteral("sites.ini")), server.origin(), QString());
    QProcess* process =
        StartCollect(dir, {QStringLiteral("--prefectures"), prefectures.join(QLatin1Char(','))});
    const qint64 pid = process->processId();
    // (municipalities asked for, resident bytes), sampled while the run goes on.
    QList<QPair<int, qint64>> samples;
    // No event loop runs here, so waitForFinished is what lets QProcess notice the exit; without
    // it state() would not change. Its 100 ms limit also sets the sampling interval.
    while (process->state() != QProcess::NotRunning) {
        const int asked = AreaRequests(server);
        const qint64 rss = ResidentBytes(pid);
        if (rss > 0) samples.append({asked, rss});
        process->waitForFinished(100);
    }
    const int total = AreaRequests(server);
    // The engine's first pages warm it up; the slope is taken from 10% of the run on.
    const int from = total / 10;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    qint64 first = 0, last = 0;
    for (const auto& [asked, rss] : samples) {
        // Samples taken once the last page has been asked for are left out as well: they all share
        // one x value while the program finishes its work.
        if (asked < from || asked >= total) continue;
        if (first == 0) first = rss;
        last = rss;
        n += 1;
        sx += asked;
        sy += rss;
        // Multiplied as double, since the square of an int count overflows from 46341 on.
        sxx += double(asked) * asked;
        sxy += double(asked) * rss;
    }
    // Least-squares slope of resident bytes over municipalities asked for. With samples (100,
    // 1000) and (200, 3000) it is (2 * 700000 - 300 * 4000) / (2 * 50000 - 300 * 300) = 20 bytes
    // each.
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    std::printf(
        "growth: %d municipalities, exit %d; main process %.1f MiB at %d, %.1f MiB at "
        "%d; fitted growth %.0f B per municipality (%d samples)\n",
        total, process->exitCode(), first / 1048576.0, from, last / 1048576.0, total, slope,
        int(n));
    delete process;
    return 0;
}

// Each round gives the first municipality one hostile answer and leaves the second on the default
// agencies. The time between their first requests is how long the hostile page held the run up.
// `foreign` is a second origin, used to build the address passed to HostileAnswers.
int Hostile() {
    testing::Site2Server server;
    testing::Site2Server foreign;
    if (!server.Start() || !foreign.Start()) return 1;
    server.SetDefaultAgencies(testing::MakeSite2Agencies(2));
    foreign.SetDefaultAgencies(testing::MakeSite2Agencies(2));
    const QString hostilePath = testing::AreaPath(QStringLiteral("tokyo"), QStringLiteral("13101"));
    const QString healthyPath = testing::AreaPath(QStringLiteral("tokyo"), QStringLiteral("13102"));
    std::printf("%-24s %6s %12s %10s %-8s %s\n", "page", "exit", "peak MiB", "given up", "healthy",
                "gap reason");
    const QString only = qEnvironmentVariable("ORVEL_BENCH_ONLY");  // one page by its name
    for (const testing::HostileAnswer& hostile : testing::HostileAnswers(
             foreign.origin() + hostilePath, kHugeChars, testing::MakeSite2Agencies(2))) {
        if (!only.isEmpty() && only != QLatin1String(hostile.name)) continue;
        server.SetAnswer(hostilePath, hostile.answer);
        QTemporaryDir dir;
        // Without retries the time measured covers a single attempt. An unset, non-numeric or
        // non-positive ORVEL_BENCH_TIMEOUT_MS falls back to 10000.
        WriteSites(dir.filePath(QStringLiteral("sites.ini")), server.origin(),
                   QStringLiteral("Retries=0\nNavigationTimeoutMs=%1\n")
                       .arg(qEnvironmentVariableIntValue("ORVEL_BENCH_TIMEOUT_MS") > 0
                                ? qEnvironmentVariableIntValue("ORVEL_BENCH_TIMEOUT_MS")
                                : 10000));
        // The server and its request log are shared by all rounds, so only paths logged after this
        // point belong to this one.
        const int before = server.RequestedPaths().size();
        QProcess* process =
            StartCollect(dir, {QStringLiteral("--prefecture"), QStringLiteral("東京都"),
                               QStringLiteral("--cities"), QStringLiteral("千代田区,中央区")});
        const qint64 pid = process->processId();
        std::atomic<bool> done{false};
        std::atomic<qint64> peak{0};
        // Samples in its own thread, apart from the request timing below. Only this thread writes
        // `peak`, so the separate load and store lose no update. A spike shorter than the interval
        // between samples can be missed.
        std::thread sampler([&] {
            while (!done) {
                peak = std::max<qint64>(peak, TreeResidentBytes(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer clock;
        clock.start();
        qint64 hostileAt = -1;
        qint64 healthyAt = -1;
        while (process->state() != QProcess::NotRunning) {
            const QStringList paths = server.RequestedPaths().mid(before);
            // Checked before the healthy path, so both can be set in one pass. The times are as
            // fine as the 10 ms poll: 1200 and 11250 print as 10.05s.
            if (hostileAt < 0 && paths.contains(hostilePath)) hostileAt = clock.elapsed();
            if (healthyAt < 0 && paths.contains(healthyPath) && hostileAt >= 0)
                healthyAt = clock.elapsed();
            process->waitForFinished(10);
        }
        done = true;
        // Joined before `peak` is read for the table and before the variables the thread captured
        // by reference go out of scope.
        sampler.join();
        QFile out(dir.filePath(QStringLiteral("out.csv")));
        out.open(QIODevice::ReadOnly);
        // The first line is taken off when printing, so 5 newlines show as "4 lines".
        const int lines = out.readAll().count('\n');
        // The gap report's reason for the hostile municipality.
        QFile report(dir.filePath(QStringLiteral("out_未取得.csv")));
        QString reason = QStringLiteral("-");
        if (report.open(QIODevice::ReadOnly)) {
            const QStringList lines = FromCp932(report.readAll()).split(QStringLiteral("\r\n"));
            // Everything from the fourth field on, so a reason that contains commas stays whole.
            if (lines.size() > 1) reason = lines[1].section(QLatin1Char(','), 3);
            // The healthy municipality's, should it be a gap too.
            if (lines.size() > 2 && !lines[2].isEmpty())
                reason += QStringLiteral(" / ") + lines[2].section(QLatin1Char(','), 0, 0) +
                          lines[2].section(QLatin1Char(','), 3);
        }
        std::printf("%-24s %6d %12.0f %9.2fs %-8s %s\n", hostile.name, process->exitCode(),
                    peak / 1048576.0, (healthyAt - hostileAt) / 1000.0,
                    qPrintable(QStringLiteral("%1 lines").arg(lines - 1)), qPrintable(reason));
        // Shows each row as soon as its round ends, even when the output goes to a pipe or file.
        std::fflush(stdout);
        delete process;
    }
    return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int rc = 0;
    // The results are or-ed, so a failed growth run does not stop the hostile one and still makes
    // the exit code non-zero.
    if (what.isEmpty() || what == QLatin1String("growth")) rc |= orvel::Growth();
    if (what.isEmpty() || what == QLatin1String("hostile")) rc |= orvel::Hostile();
    return rc;
}
