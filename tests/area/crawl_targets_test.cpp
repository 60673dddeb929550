/*
 * Checks how ticked prefectures or municipalities become "code,path key,name" target lines, and
 * how a city lookup answers for the same kinds of selection. Two builders make the
 * SelectionSnapshot values, the fixture opens the generated reference database afresh for each of
 * its tests, and the tests hand both to BuildTargetList or LookupCities. The last test writes a
 * small database of its own, to show what comes out when the two tables do not match up.
 */
#include "area/crawl_targets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "area/area_database.h"
#include "area/area_fixture.h"
#include "common/qstring_printer.h"
#include "common/text_utils.h"

namespace orvel {
namespace {

// The item texts stay null, so names in the resulting targets can only come from the database,
// found by index. The indexes count from 0: index 0 stands for prefecture code 1.
SelectionSnapshot Prefectures(const QList<int>& checkedIndexes) {
    SelectionSnapshot selection;
    for (int index : checkedIndexes) selection.checked.append({index, QString()});
    return selection;
}

// Unlike the checked indexes, areaIndex equals the prefecture code here: 13 goes with 東京都, whose
// units have codes starting with 13.
SelectionSnapshot Municipalities(int areaIndex, const QString& areaText,
                                 const QList<SelectionSnapshot::Item>& checked) {
    SelectionSnapshot selection;
    selection.areaIndex = areaIndex;
    selection.areaText = areaText;
    selection.checked = checked;
    return selection;
}

class CrawlTargetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test queries
        // an unopened database.
        ASSERT_TRUE(db_.Open(GeneratedReferenceDb(), &error)) << error.toStdString();
    }
    AreaDatabase db_;
};

TEST_F(CrawlTargetsTest, PrefectureModeListsEveryUnitByPrefectureThenCode) {
    // 北海道 is item 0 and 沖縄県 item 46 of the prefecture list; the order of the check
    // marks does not matter.
    for (const QList<int>& checked : {QList<int>{0, 46}, QList<int>{46, 0}}) {
        const QStringList targets = BuildTargetList(db_, Prefectures(checked));
        ASSERT_EQ(targets.size(), 188 + 41);
        EXPECT_EQ(targets.first(), QStringLiteral("01101,hokkaido,北海道札幌市中央区"));
        // The 188 units of 北海道 take positions 0 to 187, so position 188 is the first of 沖縄県.
        EXPECT_EQ(targets[188], QStringLiteral("47201,okinawa,沖縄県那覇市"));
        QStringList codes;
        for (const QString& entry : targets) {
            QStringList fields;
            SplitText(TrimText(entry), QStringLiteral(","), fields);
            ASSERT_EQ(fields.size(), 3) << entry.toStdString();
            codes << fields[0];
            // A unit's code begins with its two-digit prefecture code, so the path key can be
            // checked against the code of the same line.
            EXPECT_EQ(fields[1], fields[0].startsWith(QStringLiteral("01"))
                                     ? QStringLiteral("hokkaido")
                                     : QStringLiteral("okinawa"));
        }
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    }
}

TEST_F(CrawlTargetsTest, MunicipalityModeTrimsNamesAndOrdersByCode) {
    // 新宿区 is ticked before 千代田区, and blanks surround all the names; the expected lines are trimmed
    // and put 13101 before 13104.
    const SelectionSnapshot selection =
        Municipalities(13, QStringLiteral(" 東京都\t"),
                       {{3, QStringLiteral(" 新宿区")}, {0, QStringLiteral("千代田区\t")}});
    EXPECT_EQ(BuildTargetList(db_, selection),
              (QStringList{QStringLiteral("13101,tokyo,東京都千代田区"),
                           QStringLiteral("13104,tokyo,東京都新宿区")}));
}

TEST_F(CrawlTargetsTest, SelectionsWithoutUnitsGiveNoTargets) {
    EXPECT_TRUE(BuildTargetList(db_, Prefectures({98})).isEmpty());  // code 99 has no rows
    EXPECT_TRUE(BuildTargetList(db_, Prefectures({})).isEmpty());
    // The name exists, but under 北海道, so a name has to match within the chosen prefecture.
    EXPECT_TRUE(BuildTargetList(db_, Municipalities(13, QStringLiteral("東京都"),
                                                    {{0, QStringLiteral("札幌市中央区")}}))
                    .isEmpty());
}

TEST_F(CrawlTargetsTest, LookupCitiesAnswersForTheCurrentAreaKey) {
    const SelectionSnapshot prefectureMode = Prefectures({0, 46});
    SelectionSnapshot noneSelected = Prefectures({});
    noneSelected.areaIndex = -1;
    const SelectionSnapshot tokyo = Municipalities(13, QStringLiteral("東京都"), {});
    // The same key means different things. With no single prefecture chosen it is a prefecture
    // code, unpadded as in "1"; with 東京都 chosen it is a municipality name. So "13" finds 62 cities
    // in one mode and none in the other.
    const struct {
        const SelectionSnapshot* selection;
        QString key;
        qsizetype size;
        QString first;
    } cases[] = {
        {&prefectureMode, QStringLiteral("47"), 41, QStringLiteral("47201,那覇市")},
        {&prefectureMode, QStringLiteral("1"), 188, QStringLiteral("01101,札幌市中央区")},
        {&noneSelected, QStringLiteral("13"), 62, QStringLiteral("13101,千代田区")},
        {&prefectureMode, QStringLiteral("48"), 0, QString()},
        {&prefectureMode, QStringLiteral("tokyo"), 0, QString()},
        {&tokyo, QStringLiteral("新宿区"), 1, QStringLiteral("13104,新宿区")},
        {&tokyo, QStringLiteral("存在しない区"), 0, QString()},
        {&tokyo, QStringLiteral("札幌市中央区"), 0, QString()},
        {&tokyo, QStringLiteral("13"), 0, QString()},
    };
    for (const auto& c : cases) {
        const QStringList cities = LookupCities(db_, *c.selection, c.key);
        EXPECT_EQ(cities.size(), c.size) << c.key.toStdString();
        // first() must not be called on an empty list, so cases that expect nothing end at the
        // size check.
        if (!cities.isEmpty()) {
            EXPECT_EQ(cities.first(), c.first);
        }
    }
}

// A prefecture without a path key still gives its units, with an empty second field.
TEST(CrawlTargetsSmallDatabaseTest, MissingPathKeyLeavesTheFieldEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("small.db"));
    // 青森市 belongs to prefecture 2, which gets no T01_AREA row. The doubled quote is SQL's way to
    // write one apostrophe in a literal.
    ASSERT_TRUE(WriteSqliteFile(
        path, kReferenceSchema +
                  QStringList{
                      QStringLiteral("INSERT INTO T01_AREA VALUES (1, '北海道', 'hokkaido')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (1, 2, '02201', '青森市')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (2, 1, '01101', 'O''Hara村')"),
                  }));
    AreaDatabase db;
    ASSERT_TRUE(db.Open(path, nullptr));
    // 青森県 is in no table, so the name in this line can only come from the selection.
    EXPECT_EQ(BuildTargetList(
                  db, Municipalities(2, QStringLiteral("青森県"), {{0, QStringLiteral("青森市")}})),
              QStringList{QStringLiteral("02201,,青森県青森市")});
    // An apostrophe pasted bare into SQL text would end the literal early, so this name shows that
    // it reaches the query intact.
    EXPECT_EQ(BuildTargetList(db, Municipalities(1, QStringLiteral("北海道"),
                                                 {{0, QStringLiteral("O'Hara村")}})),
              QStringList{QStringLiteral("01101,hokkaido,北海道O'Hara村")});
    // Prefecture mode joins the two tables: a prefecture without its own row gives nothing.
    EXPECT_EQ(BuildTargetList(db, Prefectures({0, 1})),
              QStringList{QStringLiteral("01101,hokkaido,北海道O'Hara村")});
}

}  // namespace
}  // namespace orvel
