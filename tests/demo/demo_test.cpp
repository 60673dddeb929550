// scripts/demo.sh --cli run once against this build, with a home and a temp folder of its own:
// what it prints, the files both collections wrote, what the sample sites saw, the change the
// second round shows, and that nothing stays behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>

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
        tmp_ = new QTemporaryDir;
        out_ = new QTemporaryDir;
        buildDb_ = new QStringList(Snapshot(QStringLiteral(ORVEL_BUILD_DIR "/src/app/db")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_->path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home_->filePath(QString::fromLatin1(name)));
        // As a session without a runtime folder (a service, a container) has it: the demo's
        // own stands in, and Qt says nothing of it.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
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
    QStringList codes;      // the agencies the second round wrote, in crawl order
    const char* gapArea;    // the municipality that always answers 503
    const char* gapUrl;     // the end of its address
    const char* transient;  // the municipality that fails once, and how the sites name it
    const char* changed;    // the municipality that changes between the rounds
};

const Collection kCollections[] = {
    {"1",
     "site1-鳥取県",
     false,
     {"31201000001", "31201000002", "31201000004", "31202000001", "31202000002", "31203000001",
      "31203000002"},
     "鳥取県 - 境港市",
     "/search/zentaku/agent/area/31/list?limit=100&orderby=addr_sort&m_adr[]=31204",
     "鳥取県米子市",
     "鳥取県 - 鳥取市"},
    {"2",
     "site2-香川県",
     true,
     {"37201000001", "37201000002", "37201000004", "37202000001", "37202000002", "37204000001",
      "37204000002"},
     "香川県坂出市",
     "/agency/kagawa/area/37203",
     "香川県丸亀市",
     "香川県高松市"},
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
        const QString base = OutFile(QString::fromUtf8(c.file));
        const QString prefecture = QString::fromUtf8(c.file).mid(6);
        // The lasting fault made a gap both times: exit code 6, the gap report beside the file;
        // the second round also found changes.
        const QString first =
            QStringLiteral("1回目 サイト%1 %2: 終了コード 6\n  %3.csv\n  %3_未取得.csv\n")
                .arg(QString::fromUtf8(c.site), prefecture, base);
        const QString second =
            QStringLiteral(
                "2回目 サイト%1 %2: 終了コード 6\n  %3.csv\n  %3_未取得.csv\n  %3_変更.csv\n")
                .arg(QString::fromUtf8(c.site), prefecture, base);
        EXPECT_TRUE(stdout_->contains(first)) << stdout_->toStdString();
        EXPECT_TRUE(stdout_->contains(second)) << stdout_->toStdString();
    }
}

// The sections of the demo's output, by their "== " heading.
QMap<QString, QStringList> Sections(const QString& text) {
    QMap<QString, QStringList> sections;
    QString heading;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("== ")))
            heading = line.mid(3);
        else
            sections[heading] << line;
    }
    return sections;
}

TEST_F(DemoCli, TheSecondRoundTellsOneOfEachChangeAndPrintsItsReport) {
    const QMap<QString, QStringList> sections = Sections(*stdout_);
    for (const Collection& c : kCollections) {
        SCOPED_TRACE(c.site);
        const QString prefecture = QString::fromUtf8(c.file).mid(6);
        const QString encoding = c.utf8 ? QStringLiteral(" --encoding utf-8") : QString();
        const QString run = QStringLiteral(": orvel collect --site %1 --prefectures %2%3")
                                .arg(QString::fromUtf8(c.site), prefecture, encoding);
        const QString report = OutFile(QString::fromUtf8(c.file) + "_変更.csv");
        // The first round has nothing to compare with.
        ASSERT_TRUE(sections.contains("1回目" + run)) << stdout_->toStdString();
        EXPECT_FALSE(sections["1回目" + run].join('\n').contains(QStringLiteral("前回との比較")));
        ASSERT_TRUE(sections.contains("2回目" + run)) << stdout_->toStdString();
        const QStringList end = sections["2回目" + run].mid(sections["2回目" + run].size() - 2);
        EXPECT_EQ(end,
                  QStringList({QStringLiteral("前回との比較: 新規 1件・変更 1件・掲載終了 1件"),
                               QStringLiteral("一覧: ") + report}));

        // The report as the file holds it, and as the demo prints it.
        const QStringList lines = Lines(report, c.utf8);
        ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
        EXPECT_TRUE(
            lines[0].startsWith(QStringLiteral("\"区分\",\"エリア\",\"変更項目\",\"会社コード\"")))
            << lines[0].toStdString();
        QStringList kinds;
        for (const QString& line : lines.mid(1)) {
            const QStringList values = line.split(QStringLiteral("\",\""));
            ASSERT_GT(values.size(), 4) << line.toStdString();
            EXPECT_EQ(values[1], QString::fromUtf8(c.changed));
            kinds << values[0].mid(1) + " " + values[3] + " " + values[2];
        }
        kinds.sort();
        const QString city = QString::fromUtf8(c.file).mid(6) == QStringLiteral("鳥取県")
                                 ? QStringLiteral("31201")
                                 : QStringLiteral("37201");
        EXPECT_EQ(kinds, QStringList({"変更 " + city + "000002 電話番号",
                                      "掲載終了 " + city + "000003 ", "新規 " + city + "000004 "}));
        EXPECT_EQ(sections.value(QStringLiteral("変更一覧: ") + report), lines)
            << stdout_->toStdString();
    }
    EXPECT_TRUE(
        sections.value(QStringLiteral("見本サイトの変更"))
            .join('\n')
            .startsWith(QStringLiteral("見本サイトを変更しました: 鳥取県鳥取市、香川県高松市")))
        << stdout_->toStdString();
}

// What a user reads on standard error while a collection runs: the program's Japanese lines,
// each status once, and nothing of Qt or the browser engine.
TEST_F(DemoCli, StandardErrorHoldsOnlyTheRunsOwnLines) {
    EXPECT_EQ(*stderr_, QString());  // the demo sends the program's standard error with the rest
    const QRegularExpression status(
        QStringLiteral("^\\S.* : \\d+/\\d+件 取得中\\.\\.\\.( +\\(残り約 .+\\))?$"));
    const QString anything = QStringLiteral(".+");
    const QList<QRegularExpression> expected = {
        status,
        QRegularExpression(QStringLiteral("^ページ情報を取得中です。しばらくお待ちください。$")),
        QRegularExpression(QStringLiteral("^再試行 \\d/3 \\(\\d+ 秒後\\): ") + anything),
        QRegularExpression(QStringLiteral("^未取得: ") + anything +
                           QStringLiteral(" HTTP 503 \\(4 回試行、\\d+ 秒\\)$")),
        QRegularExpression(
            QStringLiteral("^検索終了: 取得できなかったページが 1 件あります。 一覧: ") + anything +
            QStringLiteral("_未取得\\.csv$")),
        QRegularExpression(QStringLiteral("^前回との比較: 新規 1件・変更 1件・掲載終了 1件$")),
        QRegularExpression(QStringLiteral("^一覧: ") + anything + QStringLiteral("_変更\\.csv$")),
    };
    const QMap<QString, QStringList> sections = Sections(*stdout_);
    int runs = 0;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!it.key().contains(QStringLiteral("orvel collect"))) continue;
        ++runs;
        SCOPED_TRACE(it.key().toStdString());
        QStringList statuses;
        QSet<QString> areas;
        for (const QString& line : it.value()) {
            const bool known =
                std::any_of(expected.begin(), expected.end(),
                            [&](const QRegularExpression& e) { return e.match(line).hasMatch(); });
            EXPECT_TRUE(known) << line.toStdString();
            if (status.match(line).hasMatch()) {
                // The time left may follow a status; a status without a change is not repeated.
                const QString bare = line.left(line.indexOf(QStringLiteral("取得中...")));
                EXPECT_FALSE(statuses.contains(bare)) << line.toStdString();
                statuses << bare;
                areas << line.section(QStringLiteral(" : "), 0, 0);
            }
        }
        // Site 1 tells every municipality of 鳥取県; site 2 those of 香川県 with agencies, and
        // the one that always fails.
        EXPECT_EQ(areas.size(), it.key().contains(QStringLiteral("香川県")) ? 4 : 19)
            << it.value().join('\n').toStdString();
    }
    EXPECT_EQ(runs, 4) << stdout_->toStdString();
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
        // In each of the two rounds: failed once, answered on the retry.
        EXPECT_TRUE(
            stdout_->contains(QStringLiteral("  サイト%1 %2（一度失敗し、次は応答）: 4 回\n")
                                  .arg(QString::fromUtf8(c.site), QString::fromUtf8(c.transient))))
            << stdout_->toStdString();
        // In each round the first try and the three retries of the generated settings.
        const QString lasting = QString::fromUtf8(c.gapArea).remove(QStringLiteral(" - "));
        EXPECT_TRUE(stdout_->contains(QStringLiteral("  サイト%1 %2（いつも 503）: 8 回\n")
                                          .arg(QString::fromUtf8(c.site), lasting)))
            << stdout_->toStdString();
    }
}

TEST_F(DemoCli, LeavesNothingBehind) {
    // The sample sites are stopped.
    const QRegularExpression origin(QStringLiteral("サイト\\d \\(HTTPS?\\): +\\S+:(\\d+)\n"));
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
    EXPECT_EQ(
        QDir(out_->path()).entryList(QDir::Files, QDir::Name),
        QStringList({"site1-鳥取県.csv", "site1-鳥取県_変更.csv", "site1-鳥取県_未取得.csv",
                     "site2-香川県.csv", "site2-香川県_変更.csv", "site2-香川県_未取得.csv"}));
}

}  // namespace
}  // namespace orvel
