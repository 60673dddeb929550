#include "register/agency_changes.h"

#include <gtest/gtest.h>

#include "common/qstring_printer.h"
#include "register/register_fixture.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::With;

struct Expected {
    ChangeKind kind;
    QString columns;  // the names as the report writes them
    AgencyRecord record;
};

void ExpectChanges(const CrawlComparison& got, Site site, const QList<Expected>& want) {
    ASSERT_EQ(got.changes.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.changes[i].kind, want[i].kind);
        EXPECT_EQ(ChangedColumnsText(site, got.changes[i].columns), want[i].columns);
        EXPECT_EQ(got.changes[i].record, want[i].record);
    }
}

TEST(AgencyChangesTest, AddedChangedAndRemovedInReportOrder) {
    const AgencyRecord a = Agency("101", "甲不動産");
    const AgencyRecord b = Agency("102", "乙不動産");
    const AgencyRecord c = Agency("103", "丙不動産");
    const AgencyRecord d = Agency("104", "丁不動産");
    const AgencyRecord bMoved = With(With(b, 5, "東京都中央区2-2"), 6, "03-1111-1111");
    const AgencyRecord e = Agency("105", "戊不動産");
    // Earlier: a b c d. Now: e (new), b with a new address and telephone, a; c and d are gone.
    const CrawlComparison got = CompareCrawls({a, b, c, d}, {e, bMoved, a}, true);
    ExpectChanges(got, Site::One,
                  {{ChangeKind::Added, "", e},
                   {ChangeKind::Changed, "住所・電話番号", bMoved},
                   {ChangeKind::Removed, "", c},
                   {ChangeKind::Removed, "", d}});
    EXPECT_EQ(got.added, 1);
    EXPECT_EQ(got.changed, 1);
    EXPECT_EQ(got.removed, 2);
    EXPECT_EQ(got.matched, (QList<int>{-1, 1, 0}));
}

TEST(AgencyChangesTest, OnlyColumnsTwoToSixteenCount) {
    const AgencyRecord a = Agency("101", "甲不動産");
    // The page address alone moved: the same agency, unchanged.
    EXPECT_TRUE(
        CompareCrawls({a}, {With(a, 16, "https://127.0.0.1/other")}, true).changes.isEmpty());
    // The first and the last compared column.
    const AgencyRecord renamed = With(With(a, 1, "甲不動産販売"), 15, "https://a.example/");
    ExpectChanges(CompareCrawls({a}, {renamed}, true), Site::One,
                  {{ChangeKind::Changed, "会社名・会社ホームページ", renamed}});
    ExpectChanges(CompareCrawls({a}, {With(a, 15, "2025/01/01")}, true), Site::Two,
                  {{ChangeKind::Changed, "登録日", With(a, 15, "2025/01/01")}});
}

TEST(AgencyChangesTest, RecordsWithoutACodeAreKnownByNameAndLicenceMatchedInOrder) {
    // Two list records with the same name and licence (two branches), and one with another
    // licence; the second branch moved.
    const AgencyRecord first = Agency("－", "丸三不動産", "東京都知事(2)第7号");
    const AgencyRecord second = With(first, 5, "東京都千代田区9-9");
    const AgencyRecord other = Agency("－", "丸三不動産", "東京都知事(3)第8号");
    const AgencyRecord moved = With(second, 5, "東京都千代田区5-5");
    ExpectChanges(CompareCrawls({first, second, other}, {first, moved, other}, true), Site::One,
                  {{ChangeKind::Changed, "住所", moved}});
    // A new licence number is another agency: one gone, one new.
    const AgencyRecord renewed = With(other, 13, "東京都知事(4)第8号");
    ExpectChanges(CompareCrawls({first, other}, {first, renewed}, true), Site::One,
                  {{ChangeKind::Added, "", renewed}, {ChangeKind::Removed, "", other}});
    // Site 2's empty code falls back the same way; a code never matches a name.
    const AgencyRecord noCode = Agency("", "丸三不動産", "東京都知事(2)第7号");
    EXPECT_TRUE(CompareCrawls({noCode}, {noCode}, true).changes.isEmpty());
    EXPECT_EQ(CompareCrawls({noCode}, {With(noCode, 0, "777")}, true).added, 1);
}

TEST(AgencyChangesTest, ACrawlThatDidNotSeeEverythingTellsNothingGone) {
    const AgencyRecord a = Agency("101", "甲不動産");
    const AgencyRecord b = Agency("102", "乙不動産");
    const AgencyRecord c = Agency("103", "丙不動産");
    const AgencyRecord aMoved = With(a, 6, "03-9999-9999");
    ExpectChanges(CompareCrawls({a, b}, {aMoved, c}, false), Site::One,
                  {{ChangeKind::Changed, "電話番号", aMoved}, {ChangeKind::Added, "", c}});
}

}  // namespace
}  // namespace orvel
