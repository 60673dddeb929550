/*
 * Checks the journal as text: what it stores, which older forms it still reads and which damage it
 * refuses. Most tests start from one sample run, turn it into a run line and progress lines, and
 * parse the result again, often after editing the bytes. The run line holds the site, selection
 * and plan, while the last whole progress line tells how far the run got. Two further tests cover
 * the estimate of the time left and its wording.
 */
#include "run/run_journal.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "run/run_texts.h"
#include "run/time_left.h"

namespace orvel {
namespace {

// A run of two targets with the first one done. Apart from targetsDone and gaps, which are both 1,
// the numbers differ, so two fields swapped in saving or reading would show. Several tests below
// edit its text, so a value changed here has to be changed in their search strings too.
RunJournal Sample() {
    RunJournal j;
    j.site = Site::One;
    j.selection.prefecture = 13;
    j.selection.prefectureName = QStringLiteral("東京都");
    j.selection.areas = {{QStringLiteral("13101"), QStringLiteral("千代田区")},
                         {QStringLiteral("13102"), QStringLiteral("中央区")}};
    // The trailing 2 is the plan's progressMaximum, after its two targets.
    j.plan = {{{13, "", "13101", "東京都 - 千代田区", 1}, {13, "", "13102", "東京都 - 中央区", 2}},
              2};
    j.encoding = OutputEncoding::Utf8;
    j.refresh = true;
    j.targetsDone = 1;
    j.outputBytes = 5000000000;  // past 32 bits
    j.reportBytes = 120;
    j.registerRun = 42;
    j.registerPath = QStringLiteral("/d/agencies.db");
    j.changeReportBytes = 300;
    j.recordsWritten = 3;
    j.pagesTried = 7;
    j.pagesArrived = 6;
    j.gaps = 1;
    j.detailsReused = 5;
    return j;
}

TEST(RunJournalTest, WhatIsSavedIsReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv.resume");
    const RunJournal saved = Sample();
    const Result<void> written = saved.Save(path);
    ASSERT_TRUE(written) << written.ErrorText().toStdString();
    const Result<RunJournal> read = RunJournal::Load(path);
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->plan, saved.plan);
    // Site and selection are compared the way a resume compares them; names are left out of that,
    // so they are checked on their own below.
    EXPECT_TRUE(read->SameRun(Site::One, saved.selection));
    EXPECT_EQ(read->selection.prefectureName, saved.selection.prefectureName);
    EXPECT_EQ(read->selection.areas, saved.selection.areas);
    EXPECT_EQ(read->encoding, saved.encoding);
    EXPECT_EQ(read->targetsDone, 1);
    EXPECT_EQ(read->outputBytes, 5000000000);
    EXPECT_EQ(read->reportBytes, 120);
    EXPECT_EQ(read->registerRun, 42);
    EXPECT_EQ(read->registerPath, "/d/agencies.db");
    EXPECT_EQ(read->changeReportBytes, 300);
    EXPECT_EQ(read->recordsWritten, 3);
    EXPECT_EQ(read->pagesTried, 7);
    EXPECT_EQ(read->pagesArrived, 6);
    EXPECT_EQ(read->gaps, 1);
    EXPECT_TRUE(read->refresh);
    EXPECT_EQ(read->detailsReused, 5);
    // A journal of before the refresh reads as a run without it.
    QByteArray older = saved.RunLine() + saved.ProgressLine();
    // The two keys are cut out as text, each with its comma, so the rest stays valid JSON. If the
    // spelling did not match, nothing would be cut and the checks for false and 0 would fail.
    older.replace("\"refresh\":true,", "").replace("\"detailsReused\":5,", "");
    const Result<RunJournal> old = RunJournal::Parse(older);
    ASSERT_TRUE(old) << old.ErrorText().toStdString();
    EXPECT_FALSE(old->refresh);
    EXPECT_EQ(old->detailsReused, 0);
    // A neighbouring count still has its value, so leaving out a key does not upset the rest of
    // the line.
    EXPECT_EQ(old->gaps, 1);
    EXPECT_EQ(RunJournal::PathFor("/d/out.csv"), QStringLiteral("/d/out.csv.resume"));
}

TEST(RunJournalTest, TheSameRunIsTheSameSiteAndAreas) {
    const RunJournal j = Sample();
    AreaSelection other = j.selection;
    EXPECT_TRUE(j.SameRun(Site::One, other));
    EXPECT_FALSE(j.SameRun(Site::Two, other));
    // A selection that is only a part of the journal's areas is another run.
    other.areas.removeLast();
    EXPECT_FALSE(j.SameRun(Site::One, other));
    other = j.selection;
    other.prefecture = 14;
    EXPECT_FALSE(j.SameRun(Site::One, other));
    other = j.selection;
    // The number of areas stays the same and one code differs, which is enough to make it another
    // run.
    other.areas[1].code = QStringLiteral("13103");
    EXPECT_FALSE(j.SameRun(Site::One, other));
    // The names only label the run.
    other = j.selection;
    // Neither a changed prefecture name nor an empty area name matters, since the codes are
    // unchanged.
    other.prefectureName = QStringLiteral(" 東京都");
    other.areas[0].name.clear();
    EXPECT_TRUE(j.SameRun(Site::One, other));
}

// Journals written before the codes hold the window's ticked rows; they are still resumed.
TEST(RunJournalTest, TheFormatOfTickedRowsIsStillRead) {
    // Builds a journal of format 2 in which only the selection varies. The line feed at the end is
    // needed because a line without one does not count as whole. There is no progress line, as in
    // a run that has just begun.
    const auto parse = [](const char* selection) {
        const QByteArray line =
            QByteArray(R"({"format":2,"site":2,"encoding":"cp932","selection":)") + selection +
            R"(,"plan":{"progressMaximum":0,"targets":[]}})" + "\n";
        return RunJournal::Parse(line);
    };
    const Result<RunJournal> prefectures = parse(
        R"({"areaIndex":-1,"areaText":"","checked":[{"index":0,"text":"北海道"},{"index":46,"text":"沖縄県"}]})");
    ASSERT_TRUE(prefectures) << prefectures.ErrorText().toStdString();
    // An areaIndex of -1 means that the ticked rows were prefectures. Their codes are the row
    // index plus one: row 0 becomes 1 and row 46 becomes 47.
    EXPECT_TRUE(prefectures->selection.PrefectureMode());
    EXPECT_EQ(prefectures->selection.areas,
              (QList<AreaSelection::Area>{{QStringLiteral("1"), QStringLiteral("北海道")},
                                          {QStringLiteral("47"), QStringLiteral("沖縄県")}}));
    // A municipality's code comes from the reference data when the run goes on.
    const Result<RunJournal> cities =
        parse(R"({"areaIndex":13,"areaText":"東京都","checked":[{"index":3,"text":"新宿区"}]})");
    ASSERT_TRUE(cities) << cities.ErrorText().toStdString();
    // Here areaIndex is taken over as it is, 13 for 東京都, without the plus one used for ticked
    // prefecture rows. The ticked row's own index gives no code, so the area keeps just its name.
    EXPECT_EQ(cities->selection.prefecture, 13);
    EXPECT_EQ(cities->selection.prefectureName, QStringLiteral("東京都"));
    EXPECT_EQ(cities->selection.areas,
              (QList<AreaSelection::Area>{{QString(), QStringLiteral("新宿区")}}));
}

// A journal a user edited or a crash cut short: refused with a reason, never a crash.
TEST(RunJournalTest, DamagedFilesAreRefusedWithAReason) {
    const RunJournal sample = Sample();
    const QByteArray good = sample.RunLine() + sample.ProgressLine();
    // Edits the good text by searching for a literal piece. The check that the piece is there
    // matters: otherwise a changed spelling would leave the journal intact and the case would test
    // nothing.
    const auto with = [&good](const char* from, const char* to) {
        QByteArray b = good;
        EXPECT_TRUE(b.contains(from)) << from;
        return b.replace(from, to);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        // A part of the expected message, either the reason or the key at fault. Some values sit
        // just past a limit: 3 targets done of 2 planned, or 4294967296 records, which is 2 to the
        // 32nd and would turn into 0 if cut to 32 bits.
        const char* says;
    } cases[] = {
        {"empty", "", "壊れています"},
        {"run line cut short", good.left(good.indexOf('\n') / 2), "壊れています"},
        {"not an object", "[1, 2]\n", "壊れています"},
        {"a newer format", with("\"format\":3", "\"format\":4"), "新しい版"},
        {"area without a code", with("\"code\":\"13101\",", ""), "code"},
        {"the first format", "{\n    \"format\": 1,\n    \"site\": 1\n}\n", "古い版"},
        {"site as text", with("\"site\":1", "\"site\":\"1\""), "site"},
        {"unknown site", with("\"site\":1", "\"site\":3"), "site"},
        {"refresh as a number", with("\"refresh\":true", "\"refresh\":1"), "refresh"},
        {"huge number", with("\"targetsDone\":1", "\"targetsDone\":1e300"), "targetsDone"},
        {"fraction", with("\"targetsDone\":1", "\"targetsDone\":0.5"), "targetsDone"},
        {"more done than planned", with("\"targetsDone\":1", "\"targetsDone\":3"), "targetsDone"},
        {"negative size", with("\"outputBytes\":5000000000", "\"outputBytes\":-1"), "outputBytes"},
        {"a mark that is no mark", with("\"outputMark\":\"", "\"outputMark\":\"x"), "outputMark"},
        {"count past an int", with("\"records\":3", "\"records\":4294967296"), "records"},
        {"plan missing", with("\"plan\"", "\"nalp\""), "plan"},
        {"target not an object", with("\"targets\":[", "\"targets\":[7,"), "targets"},
        {"last whole line garbled", good + "{\"targetsDone\"\n", "progress"},
    };
    // The last case differs from a line cut short by a crash: its garbled line ends in a line
    // feed, so it counts as whole and must be refused, not skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<RunJournal> parsed = RunJournal::Parse(c.bytes);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.ErrorText().contains(QString::fromUtf8(c.says)))
            << parsed.ErrorText().toStdString();
    }
    QTemporaryDir dir;
    const Result<RunJournal> none = RunJournal::Load(dir.filePath("none.resume"));
    ASSERT_FALSE(none);
    // A journal that does not exist gets its own message, distinct from a damaged one.
    EXPECT_TRUE(none.ErrorText().contains(QStringLiteral("ありません")))
        << none.ErrorText().toStdString();
}

// One line per finished target; what a crash cut short after the last line feed is no line.
TEST(RunJournalTest, TheLastWholeLineWins) {
    RunJournal j = Sample();
    // The sample has a target done and a size, but the run line does not carry them. Parsed alone
    // it reads as a run with nothing finished, hence the zeros below.
    QByteArray bytes = j.RunLine();
    Result<RunJournal> read = RunJournal::Parse(bytes);
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->targetsDone, 0);
    EXPECT_EQ(read->outputBytes, 0);
    j.targetsDone = 1;
    j.outputBytes = 700;
    j.outputMark = "00112233445566778899aabbccddeeff";
    bytes += j.ProgressLine();
    j.targetsDone = 2;
    j.outputBytes = 900;
    const QByteArray second = j.ProgressLine();
    // The cuts leave nothing of the second line, its first byte, or all of it but the line feed.
    // The last is the telling one: the JSON is complete, yet without the line feed the line does
    // not count and the first target's progress stands.
    for (qsizetype cut : {qsizetype(0), qsizetype(1), second.size() - 1}) {
        read = RunJournal::Parse(bytes + second.left(cut));
        ASSERT_TRUE(read) << cut << read.ErrorText().toStdString();
        EXPECT_EQ(read->targetsDone, 1);
        EXPECT_EQ(read->outputBytes, 700);
        // By now j holds the numbers of the second line, so those are compared with literals
        // above. The mark was not changed in between and can still be taken from j.
        EXPECT_EQ(read->outputMark, j.outputMark);
    }
    read = RunJournal::Parse(bytes + second);
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->targetsDone, 2);
    EXPECT_EQ(read->outputBytes, 900);
}

// The estimate is the average time per finished target times the targets left, but at least the
// pauses still to come. For 20000 ms and 2 done that is 10 s each, so 100 s for 10 left. With 1000
// ms and 10 done the average gives only 180 s for 1800 targets, while 1800 pauses of 1300 ms take
// 2340 s, and the larger value holds.
TEST(TimeLeftTest, EstimatedFromTheTimePerTargetAndNeverBelowThePausesAhead) {
    const struct {
        qint64 elapsedMs;
        int done;
        int left;
        int pauseMs;
        int seconds;
    } cases[] = {
        {5000, 0, 10, 1300, -1},             // nothing to go by yet
        {20000, 2, 10, 1300, 100},           // 10 s a target
        {1000, 10, 1800, 1300, 2340},        // faster than the pauses: the pauses hold
        {32400000, 1, 1899, 1300, 8640000},  // capped at a hundred days
    };
    // In the capped case 32400000 ms times 1899 is far past 32 bits, so the product needs a 64-bit
    // type before the cap of 8640000 s is applied.
    for (const auto& c : cases)
        EXPECT_EQ(EstimateSecondsLeft(c.elapsedMs, c.done, c.left, c.pauseMs), c.seconds)
            << c.elapsedMs << " " << c.done;
    // A retry's wait ahead comes on top; before a target is done nothing is told still.
    EXPECT_EQ(EstimateSecondsLeft(20000, 2, 10, 1300, 4000), 104);
    // The -1 for an unknown time is returned as it is, without the 4 s of the wait added to it.
    EXPECT_EQ(EstimateSecondsLeft(20000, 0, 10, 1300, 4000), -1);
}

// Below a minute the seconds are shown; from 60 on they are rounded to the nearest minute, so 89
// gives 1 and 90 gives 2. Rounding comes before the split into hours: 3570 s round to 60 minutes
// and read as 1 hour 0 minutes, never as 60 minutes. Likewise 11100 s are 185 minutes, or 3 hours
// 5 minutes.
TEST(TimeLeftTest, ReadsAsTheUserSaysIt) {
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "残り約 0 秒"},           {59, "残り約 59 秒"},          {60, "残り約 1 分"},
        {89, "残り約 1 分"},          {90, "残り約 2 分"},           {3569, "残り約 59 分"},
        {3570, "残り約 1 時間 0 分"}, {32400, "残り約 9 時間 0 分"}, {11100, "残り約 3 時間 5 分"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts::TimeLeft(c.seconds), QString::fromUtf8(c.text));
}

}  // namespace
}  // namespace orvel
