// A refresh against a full run on a national-shaped site: every municipality of the reference
// data with 50 agencies each, served by the local HTTPS server. After a full run a month
// passes: each municipality gains an agency (2%), every second one has an agency with a new
// telephone number on its list entry and page (1%), and every fifth one an agency whose fax
// changed on its page alone (0.4%). Then a full run and a refresh, each on its own copy of the
// register, and the requests of each by page kind, their politeness floor with the shipped
// pauses, and how the refresh's lines compare with the full run's.
//
// Not a Google Benchmark: it times whole runs of the program (three national runs, a few
// minutes unpaced).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

#include "area/area_database.h"
#include "common/site_settings.h"
#include "outputs/output_file.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"

extern char** environ;

namespace orvel {
namespace {

constexpr int kAgencies = 50;
// The pauses sites.ini ships with (the defaults), for the floor.
const SiteSettings kShipped;

std::atomic<bool> monthLater{false};

struct Counts {
    std::atomic<long> landing{0};
    std::atomic<long> list{0};
    std::atomic<long> detail{0};
    void Clear() { landing = list = detail = 0; }
    long Total() const { return landing + list + detail; }
    double FloorHours() const {
        return (double(landing) * kShipped.landingPauseMs + double(list) * kShipped.listPauseMs +
                double(detail) * kShipped.detailPauseMs) /
               3600e3;
    }
};
Counts counts;

// The agencies of municipality `city` as the site shows them now.
std::vector<testing::Site1TestAgency> Agencies(const std::string& city) {
    std::vector<testing::Site1TestAgency> all = testing::MakeSite1Agencies(city, kAgencies + 1);
    testing::Site1TestAgency added = all.back();
    all.pop_back();
    if (!monthLater) return all;
    const int number = std::stoi(city);
    if (number % 2 == 0) all[9].phone = "03-5555-0010";
    if (number % 5 == 0) all[19].fax = "03-6666-0020";  // on its page only
    all.insert(all.begin() + kAgencies / 2, added);
    return all;
}

std::optional<testing::HttpsReply> Answer(const testing::HttpsRequest& request) {
    const std::string agent = "/search/zentaku/agent/";
    testing::HttpsReply reply;
    if (request.path.find("/list") != std::string::npos) {
        ++counts.list;
        const std::vector<testing::Site1TestAgency> list = Agencies(request.Param("m_adr[]"));
        reply.body = testing::Site1ListPage(int(list.size()), list);
        return reply;
    }
    if (request.path.find("/area/") != std::string::npos) {
        ++counts.landing;
        return std::nullopt;  // the site's own, with its cookie
    }
    if (request.path.rfind(agent, 0) != 0) return std::nullopt;
    ++counts.detail;
    const std::string code = request.path.substr(agent.size());
    for (const testing::Site1TestAgency& a : Agencies(code.substr(0, 5)))
        if (a.code == code) {
            reply.body = testing::Site1DetailPage(a);
            return reply;
        }
    reply.status = 404;
    return reply;
}

struct Ran {
    int exitCode = -1;
    double wallS = 0;
    double cpuS = 0;
};

// Runs the program with its standard error in `log`; the CPU of the program alone.
Ran RunProgram(const QStringList& arguments, const QString& log) {
    std::vector<QByteArray> args{QByteArrayLiteral(ORVEL_BIN_DIR "/orvel")};
    for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const QByteArray logPath = log.toLocal8Bit();
    posix_spawn_file_actions_addopen(&files, 2, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Ran ran;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) return ran;
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ran.wallS = timer.nsecsElapsed() / 1e9;
    ran.cpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString LastLine(const QString& path, const QString& containing) {
    const QStringList lines = QString::fromUtf8(ReadAll(path)).split(QLatin1Char('\n'));
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].contains(containing)) return lines[i];
    return {};
}

void Report(const char* name, const Ran& ran) {
    std::printf("%-22s %6ld %6ld %8ld %8ld %8.1f %8.1f %8.2f %5d\n", name, counts.landing.load(),
                counts.list.load(), counts.detail.load(), counts.Total(), ran.wallS, ran.cpuS,
                counts.FloorHours(), ran.exitCode);
    std::fflush(stdout);
}

int Main() {
    AreaDatabase db;
    if (const Result<void> opened = db.Open(QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db"));
        !opened) {
        std::fprintf(stderr, "reference database: %s\n", qPrintable(opened.ErrorText()));
        return 1;
    }
    // ORVEL_BENCH_PREFECTURES=鳥取県 for a quick look.
    const QString prefectures = qEnvironmentVariableIsSet("ORVEL_BENCH_PREFECTURES")
                                    ? qEnvironmentVariable("ORVEL_BENCH_PREFECTURES")
                                    : db.PrefectureNames()->join(QLatin1Char(','));
    testing::HttpsTestServer server;
    testing::Site1FakeSite site(server);
    site.SetOverride(Answer);
    if (!server.Start()) return 1;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/refresh-bench-XXXXXX"));
    const QString sites = dir.filePath(QStringLiteral("sites.ini"));
    {
        QFile file(sites);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(("[Sites]\nSite1Origin=" + server.Origin() +
                    "\nCaFile=" + testing::TestCertificate("ca.pem") +
                    "\n[Pacing]\nLandingPauseMs=0\nListPauseMs=0\nDetailPauseMs=0\n")
                       .c_str());
    }
    const auto collect = [&](const QString& out, const QString& reg, bool refresh) {
        QStringList args{"collect", "--site",  "1",   "--prefectures", prefectures, "--out",
                         out,       "--sites", sites, "--register",    reg};
        if (refresh) args << QStringLiteral("--refresh");
        return RunProgram(args, out + QStringLiteral(".log"));
    };

    std::printf("%-22s %6s %6s %8s %8s %8s %8s %8s %5s\n", "run", "land", "list", "detail", "total",
                "wall_s", "cpu_s", "floor_h", "exit");
    const QString reg = dir.filePath(QStringLiteral("agencies.db"));
    counts.Clear();
    Report("first full run", collect(dir.filePath("first.csv"), reg, false));

    monthLater = true;
    const QString fullReg = dir.filePath(QStringLiteral("full.db"));
    QFile::copy(reg, fullReg);
    counts.Clear();
    const Ran full = collect(dir.filePath("full.csv"), fullReg, false);
    Report("full run a month on", full);
    const long fullTotal = counts.Total();
    const double fullFloor = counts.FloorHours();

    counts.Clear();
    const QString refreshOut = dir.filePath("refresh.csv");
    const Ran refreshed = collect(refreshOut, reg, true);
    Report("refresh a month on", refreshed);

    // Line by line: the two runs read the same lists in the same order.
    const Result<OutputFile> a = ParseOutputFile(ReadAll(dir.filePath("full.csv")));
    const Result<OutputFile> b = ParseOutputFile(ReadAll(refreshOut));
    if (!a || !b || a->records.size() != b->records.size()) {
        std::printf("outputs cannot be compared\n");
        return 1;
    }
    int differ = 0;
    int faxOnly = 0;
    for (qsizetype i = 0; i < a->records.size(); ++i) {
        if (a->records[i] == b->records[i]) continue;
        ++differ;
        QStringList x = a->records[i];
        QStringList y = b->records[i];
        x[7] = y[7];  // the fax column
        if (x == y) ++faxOnly;
    }
    std::printf(
        "\nagencies %lld; lines that differ from the full run's: %d (%d of them only in "
        "the fax changed on a page whose list entry did not)\n",
        static_cast<long long>(a->records.size()), differ, faxOnly);
    std::printf("requests: refresh / full = %ld / %ld = 1/%.1f; floor %.2f h -> %.2f h\n",
                counts.Total(), fullTotal, double(fullTotal) / double(counts.Total()), fullFloor,
                counts.FloorHours());
    std::printf("%s\n",
                qPrintable(LastLine(refreshOut + QStringLiteral(".log"), QStringLiteral("詳細"))));
    return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return orvel::Main();
}
