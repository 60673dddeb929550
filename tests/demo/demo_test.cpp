// scripts/demo.sh --cli run once against this build, with a home and a temp folder of its own:
// what it prints, the files both collections wrote, what the sample sites saw, and that nothing
// stays behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/cp932.h"
#include "support/file_bytes.h"

namespace orvel {
namespace {

using testing::CsvLines;
using testing::ReadFile;

// Name, size and time of every file under `root`: a folder the demo must leave alone.
QStringList Snapshot(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files << QStringLiteral("%1 %2 %3")
                     .arg(QDir(root).relativeFilePath(info.filePath()))
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
}

class DemoCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = new QTemporaryDir;
        runtime_ = new QTemporaryDir;
        tmp_ = new QTemporaryDir;
        out_ = new QTemporaryDir;
        buildDb_ = new QStringList(Snapshot(QStringLiteral(ORVEL_BUILD_DIR "/src/app/db")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_->path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home_->filePath(QString::fromLatin1(name)));
        // As a desktop session has it; without it Qt would make one in the temp folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
        env.insert(QStringLiteral("TMPDIR"), tmp_->path());
        env.insert(QStringLiteral("ORVEL_DEMO_OUT"), out_->path());
        env.insert(QStringLiteral("ORVEL_DEMO_SKIP_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVEL_BUILD_DIR"), QStringLiteral(ORVEL_BUILD_DIR));
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(ORVEL_SOURCE_DIR "/scripts/demo.sh"), {"--cli"});
        finished_ = demo.waitForFinished(240000) && demo.exitStatus() == QProcess::NormalExit;
        exitCode_ = demo.exitCode();
        stdout_ = new QString(QString::fromUtf8(demo.readAllStandardOutput()));
        stderr_ = new QString(QString::fromUtf8(demo.readAllStandardError()));
    }
    static void TearDownTestSuite() {
        delete home_;
        delete runtime_;
        delete tmp_;
        delete out_;
        delete buildDb_;
        delete stdout_;
        delete stderr_;
    }
    void SetUp() override {
        ASSERT_TRUE(finished_) << stderr_->toStdString();
        ASSERT_EQ(exitCode_, 0) << stdout_->toStdString() << stderr_->toStdString();
    }

    static QString OutFile(const QString& name) { return out_->filePath(name); }

    static inline QTemporaryDir* home_ = nullptr;
    static inline QTemporaryDir* runtime_ = nullptr;
    static inline QTemporaryDir* tmp_ = nullptr;
    static inline QTemporaryDir* out_ = nullptr;
    static inline QStringList* buildDb_ = nullptr;
    static inline bool finished_ = false;
    static inline int exitCode_ = -1;
    static inline QString* stdout_ = nullptr;
    static inline QString* stderr_ = nullptr;
};

// One collection of the demo: site 1 of 鳥取県 in code page 932, site 2 of 香川県 in UTF-8.
struct Collection {
    const char* site;
    const char* file;  // without ".csv"
    bool utf8;
    QStringList codes;      // the agencies written, in crawl order
    const char* gapArea;    // the municipality that always answers 503
    const char* gapUrl;     // the end of its address
    const char* transient;  // the municipality that fails once, and how the sites name it
};

const Collection kCollections[] = {
    {"1",
     "site1-鳥取県",
     false,
     {"31201000001", "31201000002", "31201000003", "31202000001", "31202000002", "31203000001",
      "31203000002"},
     "鳥取県 - 境港市",
     "/search/zentaku/agent/area/31/list?limit=100&orderby=addr_sort&m_adr[]=31204",
     "鳥取県米子市"},
    {"2",
     "site2-香川県",
     true,
     {"37201000001", "37201000002", "37201000003", "37202000001", "37202000002", "37204000001",
      "37204000002"},
     "香川県坂出市",
     "/agency/kagawa/area/37203",
     "香川県丸亀市"},
};

// The lines of a CR LF file this program wrote; UTF-8 files start with a byte-order mark.
QStringList Lines(const QString& path, bool utf8) {
    QByteArray bytes = ReadFile(path);
    if (utf8) {
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
        bytes.remove(0, 3);
    }
    QStringList lines;
    for (const QByteArray& line : CsvLines(bytes))
        lines << (utf8 ? QString::fromUtf8(line) : FromCp932(line));
    return lines;
}

TEST_F(DemoCli, PrintsEachCollectionsExitCodeAndFiles) {
    for (const Collection& c : kCollections) {
        SCOPED_TRACE(c.site);
        const QString csv = OutFile(QString::fromUtf8(c.file) + ".csv");
        const QString gaps = OutFile(QString::fromUtf8(c.file) + "_未取得.csv");
        // The lasting fault made a gap: exit code 6, the gap report beside the file.
        const QString summary =
            QStringLiteral("site %1, %2: exit code 6\n  %3\n  %4\n")
                .arg(QString::fromUtf8(c.site), QString::fromUtf8(c.file).mid(6), csv, gaps);
        EXPECT_TRUE(stdout_->contains(summary)) << stdout_->toStdString();
    }
}

TEST_F(DemoCli, WritesTheRecordsAndOneGapLinePerSite) {
    for (const Collection& c : kCollections) {
        SCOPED_TRACE(c.site);
        const QStringList lines = Lines(OutFile(QString::fromUtf8(c.file) + ".csv"), c.utf8);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("\"会社コード\",\"会社名\"")));
        QStringList codes;
        for (const QString& line : lines.mid(1)) {
            codes << line.section(QLatin1Char('"'), 1, 1);
            EXPECT_TRUE(line.contains(QStringLiteral("見本町"))) << line.toStdString();
        }
        EXPECT_EQ(codes, c.codes);

        const QStringList gaps = Lines(OutFile(QString::fromUtf8(c.file) + "_未取得.csv"), c.utf8);
        ASSERT_EQ(gaps.size(), 2) << gaps.join('\n').toStdString();
        EXPECT_EQ(gaps.first(), QStringLiteral("\"エリア\",\"種類\",\"URL\",\"理由\""));
        const QStringList gap = gaps.at(1).split(QStringLiteral("\",\""));
        ASSERT_EQ(gap.size(), 4) << gaps.at(1).toStdString();
        EXPECT_EQ(gap.at(0), QStringLiteral("\"") + QString::fromUtf8(c.gapArea));
        EXPECT_TRUE(gap.at(2).endsWith(QString::fromUtf8(c.gapUrl))) << gap.at(2).toStdString();
        // Tried four times (three retries of the demo's settings).
        EXPECT_TRUE(gap.at(3).startsWith(QStringLiteral("HTTP 503 (4 回試行、")))
            << gap.at(3).toStdString();
    }
}

TEST_F(DemoCli, TheSitesSawOneRetryAndEveryTryOfTheLastingFault) {
    for (const Collection& c : kCollections) {
        SCOPED_TRACE(c.site);
        // Failed once, answered on the retry.
        EXPECT_TRUE(
            stdout_->contains(QStringLiteral("  site %1 %2 (fails once, then answers): 2\n")
                                  .arg(QString::fromUtf8(c.site), QString::fromUtf8(c.transient))))
            << stdout_->toStdString();
        // The first try and the three retries of the generated settings.
        const QString lasting = QString::fromUtf8(c.gapArea).remove(QStringLiteral(" - "));
        EXPECT_TRUE(stdout_->contains(QStringLiteral("  site %1 %2 (always 503): 4\n")
                                          .arg(QString::fromUtf8(c.site), lasting)))
            << stdout_->toStdString();
    }
}

TEST_F(DemoCli, LeavesNothingBehind) {
    // The sample sites are stopped.
    const QRegularExpression origin(QStringLiteral("site \\d \\(HTTPS?\\): +\\S+:(\\d+)\n"));
    int sites = 0;
    for (auto m = origin.globalMatch(*stdout_); m.hasNext(); ++sites)
        EXPECT_FALSE(Listening(m.next().captured(1).toInt()));
    EXPECT_EQ(sites, 2) << stdout_->toStdString();
    // The temporary folder with the program's copy, its settings and the certificates is gone.
    EXPECT_EQ(QDir(tmp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The user's settings and the build tree's portable folder are untouched.
    EXPECT_EQ(Snapshot(home_->path()), QStringList());
    EXPECT_EQ(Snapshot(QStringLiteral(ORVEL_BUILD_DIR "/src/app/db")), *buildDb_);
    // Only the collections' files are left, where they were asked for.
    EXPECT_EQ(QDir(out_->path()).entryList(QDir::Files, QDir::Name),
              QStringList({"site1-鳥取県.csv", "site1-鳥取県_未取得.csv", "site2-香川県.csv",
                           "site2-香川県_未取得.csv"}));
}

}  // namespace
}  // namespace orvel
