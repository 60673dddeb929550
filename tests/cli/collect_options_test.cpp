/*
 * Follows the arguments of collect up to its exit code without starting a run. Text is split into
 * arguments and parsed into CollectOptions, which the reference database then turns into an
 * AreaSelection of codes and names. Other tests ask which libraries a command line needs and which
 * exit code an outcome gives. Syntax is judged in the parser and place names only in the later
 * step, so the two kinds of error are tested apart.
 */
#include "app/cli/collect_options.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/cli/cli_run_view.h"
#include "app/cli/collect_command.h"
#include "app/cli/command_line.h"
#include "area/area_database.h"
#include "run/run_journal.h"
#include "run/run_outcome.h"

namespace orvel {
namespace {

using enum RunOutcome;

// Empty pieces are dropped, so "" gives no arguments at all. No argument made this way can hold a
// space, which is why paths in a temporary folder are passed as lists instead.
QStringList Args(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(CollectOptions, UsageErrors) {
    // Each line breaks one rule, in order: nothing given, a site other than 1 or 2, no output, no
    // area, both area options, cities without a single prefecture, a city list of commas alone, an
    // unknown option, a missing value and a stray word.
    const char* bad[] = {
        "",
        "--site 3 --out a.csv --prefectures 東京都",
        "--site 1 --prefectures 東京都",
        "--site 1 --out a.csv",
        "--site 1 --out a.csv --prefectures 東京都 --prefecture 東京都",
        "--site 1 --out a.csv --prefectures 東京都 --cities 千代田区",
        "--site 1 --out a.csv --prefecture 東京都 --cities ,",
        "--site 1 --out a.csv --prefectures 東京都 --verbose yes",
        "--site 1 --out a.csv --prefectures",
        "--site 1 --out a.csv --prefectures 東京都 大阪府",
    };
    for (const char* args : bad) {
        // Both are new for each line, so a message left by an earlier line cannot pass for this
        // one's.
        CollectOptions options;
        QString error;
        EXPECT_FALSE(ParseCollectOptions(Args(args), &options, &error)) << args;
        EXPECT_FALSE(error.isEmpty()) << args;
    }
}

// The program loads the browser engine for a site-2 run alone and the connections for a site-1
// run: the site given, or read from the journal of the run to resume; neither for help or a
// usage error, which it answers itself.
TEST(CollectOptions, LoadsTheLibrariesOfTheRunsSiteAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString one = dir.filePath("one.csv");
    const QString two = dir.filePath("two.csv");
    // The journal is saved at the path derived from the CSV name, where a resume looks for it. It
    // carries just the site, and the test makes no CSV file.
    for (const auto& [out, site] : {std::pair{one, Site::One}, std::pair{two, Site::Two}}) {
        RunJournal journal;
        journal.site = site;
        ASSERT_TRUE(journal.Save(RunJournal::PathFor(out)));
    }
    struct Case {
        QStringList args;
        ProgramPart needs;
    };
    const ProgramPart none = ProgramPart::None;
    const ProgramPart connections = ProgramPart::Connections;
    const ProgramPart engine = ProgramPart::BrowserEngine;
    // Incomplete lines need nothing: "--site 2 --out a.csv" names no area, and none.csv has no
    // journal to read the site from. Where --site comes with --resume it outweighs the journal:
    // one.csv was saved for site 1, yet the engine is expected.
    const Case cases[] = {
        {Args("--site 1 --out a.csv --prefectures 東京都"), connections},
        {Args("--site 2 --out a.csv --prefectures 東京都"), engine},
        {Args("--site 2 --out a.csv --prefecture 東京都 --cities 千代田区 --xlsx"), engine},
        {Args("--site 2 --help"), none},
        {Args("--site 1 --help"), none},
        {Args("--site 2 --out a.csv"), none},
        {Args("--site 2 --version"), none},
        {{"--resume", "--out", two}, engine},
        {{"--resume", "--out", one}, connections},
        {{"--resume", "--out", one, "--site", "2"}, engine},  // refused by the run, not here
        {{"--resume", "--out", dir.filePath("none.csv")}, none},
    };
    for (const Case& c : cases) {
        CollectCommand command;
        EXPECT_EQ(CommandNeeds(command, c.args), c.needs) << c.args.join(' ').toStdString();
    }
}

TEST(CollectOptions, SelectionHoldsTheCodesInReferenceOrder) {
    AreaDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db")));
    // Joins code and name, so one string comparison checks both and the order. Prefecture codes
    // are unpadded ("1北海道"), while municipality codes have five digits.
    const auto codes = [](const AreaSelection& s) {
        QStringList list;
        for (const AreaSelection::Area& area : s.areas) list << area.code + area.name;
        return list.join(QLatin1Char(' '));
    };

    CollectOptions options;
    ASSERT_TRUE(ParseCollectOptions(
        Args("--site 2 --out a.csv --prefectures 沖縄県,北海道,沖縄県 --sites s.ini --register "
             "r.db"),
        &options, &error));
    EXPECT_EQ(options.sitesFile, QStringLiteral("s.ini"));
    EXPECT_EQ(options.registerPath, QStringLiteral("r.db"));
    Result<AreaSelection> s = SelectionFromOptions(db, options);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->PrefectureMode());
    EXPECT_EQ(codes(*s), QStringLiteral("1北海道 47沖縄県"));  // reference order, each once

    // The options still hold the prefectures of the first parse; the expected codes below leave no
    // room for them.
    ASSERT_TRUE(ParseCollectOptions(
        Args("--site 1 --out a.csv --prefecture 東京都 --cities 中央区,千代田区"), &options,
        &error));
    s = SelectionFromOptions(db, options);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->prefecture, 13);
    EXPECT_EQ(s->prefectureName, QStringLiteral("東京都"));
    // 中央区 was typed first but comes second, as 13102 follows 13101.
    EXPECT_EQ(codes(*s), QStringLiteral("13101千代田区 13102中央区"));

    ASSERT_TRUE(
        ParseCollectOptions(Args("--site 1 --out a.csv --prefecture 鳥取県"), &options, &error));
    s = SelectionFromOptions(db, options);
    ASSERT_TRUE(s);
    // The size is compared with the database's own list for code 31, so the test does not depend
    // on a fixed count.
    EXPECT_EQ(s->areas.size(), db.CityNames(31)->size());  // every municipality

    // Both lines parse, as the parser does not look names up. They fail in SelectionFromOptions:
    // 東京 lacks its 都, and 札幌市中央区 is not in 東京都.
    for (const char* args : {"--site 1 --out a --prefectures 東京",
                             "--site 1 --out a --prefecture 東京都 --cities 札幌市中央区"}) {
        ASSERT_TRUE(ParseCollectOptions(Args(args), &options, &error));
        s = SelectionFromOptions(db, options);
        ASSERT_FALSE(s) << args;
        EXPECT_EQ(s.Kind(), ErrorKind::BadInput) << args;
        EXPECT_TRUE(s.ErrorText().contains(QStringLiteral("はありません"))) << args;
    }
}

TEST(CollectOptions, ExitCodes) {
    // Rows that leave gaps out get 0. Gaps change the code of a run that reached its end:
    // NothingFound gives 1 without gaps but 6 with 3, while Cancelled gives 3 with or without
    // them.
    const struct {
        RunOutcome outcome;
        bool records;
        int exit;
        int gaps = 0;
    } cases[] = {
        {.outcome = Done, .records = true, .exit = 0},
        {.outcome = NothingFound, .records = false, .exit = 1},
        {.outcome = Cancelled, .records = true, .exit = 3},
        {.outcome = OutputFailed, .records = false, .exit = 4},
        {.outcome = SiteUnreachable, .records = false, .exit = 5},
        {.outcome = SiteStoppedAnswering, .records = true, .exit = 5, .gaps = 10},
        {.outcome = WriteFailed, .records = true, .exit = 4, .gaps = 2},
        // An unexpected error inside the run.
        {.outcome = Failed, .records = true, .exit = 2},
        // Gone through every target, some pages missing; a cancel or a failure goes first.
        {.outcome = Done, .records = true, .exit = 6, .gaps = 1},
        {.outcome = NothingFound, .records = false, .exit = 6, .gaps = 3},
        {.outcome = Cancelled, .records = true, .exit = 3, .gaps = 5},
        {.outcome = OutputFailed, .records = false, .exit = 4, .gaps = 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CliRunView::ExitCodeFor(c.outcome, c.records, c.gaps), c.exit) << int(c.outcome);
}

}  // namespace
}  // namespace orvel
