/*
 * Checks the crawl plans that Site1Profile and Site2Profile build from an AreaSelection and a
 * database: which targets, in which order, with which label and path key. A selection without a
 * prefecture lists whole prefectures; one with a prefecture lists municipalities inside it. In
 * municipality mode site 2 sorts by code and takes names from the database, while site 1 keeps the
 * order and names it was given. Most tests go through BuildPlan, which expects success; PlanOf
 * hands over the Result where failure is the point.
 */
#include "area/crawl_plan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "area/area_database.h"
#include "area/area_fixture.h"
#include "common/qstring_printer.h"
#include "site1/site1_profile.h"
#include "site2/site2_profile.h"

namespace orvel {
namespace {

// The plan each site's profile builds.
Result<CrawlPlan> PlanOf(AreaDatabase& db, const AreaSelection& selection, Site site) {
    const Site1Profile one;
    // Building a plan needs nothing from the constructor's argument here, so null will do.
    const Site2Profile two(nullptr);
    return site == Site::One ? one.BuildPlan(db, selection) : two.BuildPlan(db, selection);
}

// Uses EXPECT because ASSERT can only return from a void function. After a failure the caller gets
// an empty plan, so its own checks go on without dereferencing a failed Result.
CrawlPlan BuildPlan(AreaDatabase& db, const AreaSelection& selection, Site site) {
    const Result<CrawlPlan> plan = PlanOf(db, selection, site);
    EXPECT_TRUE(plan) << plan.ErrorText().toStdString();
    return plan ? *plan : CrawlPlan{};
}

// Leaves selection.prefecture at its default, which is what makes the profiles read the areas as
// prefectures.
AreaSelection Prefectures(const QList<AreaSelection::Area>& areas) {
    AreaSelection selection;
    selection.areas = areas;
    return selection;
}

// Setting the prefecture turns the areas into municipalities of it. The name is passed on exactly
// as given, spaces included, so that a test can see who trims it.
AreaSelection Municipalities(int prefecture, const QString& name,
                             const QList<AreaSelection::Area>& areas) {
    AreaSelection selection;
    selection.prefecture = prefecture;
    selection.prefectureName = name;
    selection.areas = areas;
    return selection;
}

// Keeps the order of the plan, so the result can be used to check sorting.
QStringList Codes(const CrawlPlan& plan) {
    QStringList codes;
    for (const CrawlTarget& target : plan.targets) codes << target.municipalityCode;
    return codes;
}

// The database is opened anew for each test, so a test may close it without harm to the others.
class CrawlPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Result<void> opened = db_.Open(GeneratedReferenceDb());
        ASSERT_TRUE(opened) << opened.ErrorText().toStdString();
    }
    AreaDatabase db_;
};

// Prefecture codes in a selection are plain numbers as text, "1" and not "01", unlike the city
// codes, which keep their leading zero.
const AreaSelection::Area kHokkaido{QStringLiteral("1"), QStringLiteral("北海道")};
const AreaSelection::Area kOkinawa{QStringLiteral("47"), QStringLiteral("沖縄県")};

TEST_F(CrawlPlanTest, Site2PrefectureModeListsEveryUnitByPrefectureThenCode) {
    // The order of the check marks does not matter.
    for (const QList<AreaSelection::Area>& checked :
         {QList{kHokkaido, kOkinawa}, QList{kOkinawa, kHokkaido}}) {
        const CrawlPlan plan = BuildPlan(db_, Prefectures(checked), Site::Two);
        // Fatal on a wrong size, because targets[188] is read below.
        ASSERT_EQ(plan.targets.size(), 188 + 41);
        EXPECT_EQ(plan.progressMaximum, 188 + 41);
        // The values are prefecture code, path key, municipality code, label and a running number
        // that starts at 1.
        EXPECT_EQ(plan.targets.first(),
                  (CrawlTarget{1, "hokkaido", "01101", "北海道札幌市中央区", 1}));
        // Okinawa's first unit follows Hokkaido's 188, so index 188 carries number 189: the
        // numbering goes on across prefectures.
        EXPECT_EQ(plan.targets[188], (CrawlTarget{47, "okinawa", "47201", "沖縄県那覇市", 189}));
        const QStringList codes = Codes(plan);
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
        for (const CrawlTarget& target : plan.targets)
            EXPECT_EQ(target.prefectureKey, target.prefectureCode == 1 ? "hokkaido" : "okinawa");
    }
}

TEST_F(CrawlPlanTest, Site2MunicipalityModeNamesFromTheDatabaseAndOrdersByCode) {
    // The labels take the reference data's names and the prefecture's trimmed.
    const AreaSelection selection =
        Municipalities(13, QStringLiteral(" 東京都\t"),
                       {{QStringLiteral("13104"), QStringLiteral(" 新宿区")},
                        {QStringLiteral("13101"), QStringLiteral("千代田区\t")}});
    // The areas were given as 13104, 13101 and come out as 13101, 13104 with numbers 1 and 2, so
    // numbering follows the sort. The stray spaces and tabs of the selection are gone, and the
    // label joins both names without a separator.
    EXPECT_EQ(BuildPlan(db_, selection, Site::Two),
              (CrawlPlan{{{13, "tokyo", "13101", "東京都千代田区", 1},
                          {13, "tokyo", "13104", "東京都新宿区", 2}},
                         2}));
}

TEST_F(CrawlPlanTest, Site1WalksTickedRowsInListOrderAndCountsProgressByTarget) {
    const CrawlPlan prefectures = BuildPlan(db_, Prefectures({kHokkaido, kOkinawa}), Site::One);
    EXPECT_EQ(prefectures.progressMaximum, 188 + 41);
    ASSERT_EQ(prefectures.targets.size(), 188 + 41);
    // Unlike site 2, site 1 leaves the path key empty and puts " - " between the two names.
    EXPECT_EQ(prefectures.targets.first(),
              (CrawlTarget{1, "", "01101", "北海道 - 札幌市中央区", 1}));
    EXPECT_EQ(prefectures.targets[188], (CrawlTarget{47, "", "47201", "沖縄県 - 那覇市", 189}));

    // Municipality mode keeps the order chosen and the names as given; a code the prefecture
    // does not have is left out.
    const CrawlPlan cities =
        BuildPlan(db_,
                  Municipalities(13, QStringLiteral("東京都"),
                                 {{QStringLiteral("13104"), QStringLiteral("新宿区")},
                                  {QStringLiteral("13999"), QStringLiteral("存在しない区")},
                                  {QStringLiteral("13101"), QStringLiteral("千代田区")}}),
                  Site::One);
    // 13104 stays ahead of 13101 as chosen. 13999 is dropped before numbering, so 13101 gets 2 and
    // not 3, and the progress maximum is 2 as well.
    EXPECT_EQ(cities, (CrawlPlan{{{13, "", "13104", "東京都 - 新宿区", 1},
                                  {13, "", "13101", "東京都 - 千代田区", 2}},
                                 2}));
}

TEST_F(CrawlPlanTest, SelectionsWithoutUnitsGiveNoTargets) {
    // Each of these must build without an error and simply hold no targets; BuildPlan would report
    // a failed Result by itself.
    const AreaSelection selections[] = {
        Prefectures({{QStringLiteral("99"), QStringLiteral("？")}}),  // code 99 has no rows
        Prefectures({}),
        // Another prefecture's municipality, a prefecture's code, no code at all.
        Municipalities(13, QStringLiteral("東京都"),
                       {{QStringLiteral("01101"), QStringLiteral("札幌市中央区")}}),
        Municipalities(13, QStringLiteral("東京都"),
                       {{QStringLiteral("13"), QStringLiteral("13")}}),
        Municipalities(13, QStringLiteral("東京都"), {{QString(), QStringLiteral("千代田区")}}),
    };
    // Both sites must agree here, although they treat order and names differently.
    for (const AreaSelection& selection : selections)
        for (Site site : {Site::One, Site::Two})
            EXPECT_TRUE(BuildPlan(db_, selection, site).targets.isEmpty()) << SiteNumber(site);
}

TEST_F(CrawlPlanTest, ADatabaseThatFailsStopsThePlan) {
    // The selection is a good one, so the closed database is the only cause. The plan must then be
    // an error, since an empty plan would look like a selection without units.
    db_.Close();
    // Calls PlanOf directly, as BuildPlan would count the expected failure against the test.
    for (Site site : {Site::One, Site::Two})
        EXPECT_FALSE(PlanOf(db_, Prefectures({kHokkaido}), site)) << SiteNumber(site);
}

// A prefecture without a path key still gives its units, with an empty key.
TEST(CrawlPlanSmallDatabaseTest, MissingPathKeyLeavesTheKeyEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("small.db"));
    // City 02201 belongs to prefecture 2, which has no row in T01_AREA, while prefecture 1 has
    // both its row and a city. The two can so be compared in one file.
    ASSERT_TRUE(WriteSqliteFile(
        path, kReferenceSchema +
                  QStringList{
                      QStringLiteral("INSERT INTO T01_AREA VALUES (1, '北海道', 'hokkaido')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (1, 2, '02201', '青森市')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (2, 1, '01101', 'O''Hara村')"),
                  }));
    AreaDatabase db;
    ASSERT_TRUE(db.Open(path));
    // Municipality mode needs no prefecture row: 青森県 in the label can only come from the
    // selection, and just the path key stays empty.
    EXPECT_EQ(BuildPlan(db,
                        Municipalities(2, QStringLiteral("青森県"),
                                       {{QStringLiteral("02201"), QStringLiteral("青森市")}}),
                        Site::Two)
                  .targets,
              (QList<CrawlTarget>{{2, "", "02201", "青森県青森市", 1}}));
    // The prefecture with its own row does get its key, and the quote in the name reaches the
    // label as a single character.
    EXPECT_EQ(BuildPlan(db,
                        Municipalities(1, QStringLiteral("北海道"),
                                       {{QStringLiteral("01101"), QStringLiteral("O'Hara村")}}),
                        Site::Two)
                  .targets,
              (QList<CrawlTarget>{{1, "hokkaido", "01101", "北海道O'Hara村", 1}}));
    // Prefecture mode joins the two tables: a prefecture without its own row gives nothing.
    EXPECT_EQ(Codes(BuildPlan(db,
                              Prefectures({{QStringLiteral("1"), QStringLiteral("北海道")},
                                           {QStringLiteral("2"), QStringLiteral("青森県")}}),
                              Site::Two)),
              QStringList{QStringLiteral("01101")});
}

}  // namespace
}  // namespace orvel
