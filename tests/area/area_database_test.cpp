/*
 * Checks AreaDatabase against two kinds of SQLite file: the reference database the build
 * generates, which gives real counts, names and order, and small files written into a temporary
 * folder for quotes, unusable files and damage. Queries return a Result, so a bare * or -> on one
 * states that the query must succeed, while the tests of failure look at the Result itself. The
 * last test runs the generator tool as a process of its own and then opens what it left behind.
 */
#include "area/area_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "area/area_fixture.h"
#include "area/selection.h"
#include "common/qstring_printer.h"

namespace orvel {
namespace {

// Keeps the order of the rows, so comparing the list checks order as well as content.
QStringList CodesOf(const QVector<AreaCityRow>& rows) {
    QStringList codes;
    for (const AreaCityRow& row : rows) codes << row.cityCode;
    return codes;
}

// Each test gets a new fixture and so its own freshly opened db_. The ASSERT in SetUp keeps the
// test body from running after a failed open, so the bodies can dereference results at once.
class ReferenceDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Result<void> opened = db_.Open(GeneratedReferenceDb());
        ASSERT_TRUE(opened) << opened.ErrorText().toStdString();
    }
    AreaDatabase db_;
};

TEST_F(ReferenceDatabaseTest, HoldsEveryPrefectureAndEveryCrawlUnit) {
    const QStringList prefectures = *db_.PrefectureNames();
    ASSERT_EQ(prefectures.size(), 47);
    EXPECT_EQ(prefectures[0], QStringLiteral("北海道"));
    EXPECT_EQ(prefectures[12], QStringLiteral("東京都"));
    EXPECT_EQ(prefectures[46], QStringLiteral("沖縄県"));

    qsizetype cities = 0;
    for (int code = 1; code <= 47; ++code) {
        const QStringList names = *db_.CityNames(code);
        EXPECT_FALSE(names.isEmpty()) << code;
        cities += names.size();
    }
    // This total and the counts 188, 62 and 41 used elsewhere follow the reference data; when
    // municipalities are added or merged there, they have to change together.
    EXPECT_EQ(cities, 1892);
    // 48 is past the last prefecture code. That is a query without rows, not an error: the Result
    // holds an empty list.
    EXPECT_TRUE(db_.CityNames(48)->isEmpty());

    // The designated cities themselves are left out; their wards come in code order.
    const QStringList hokkaido = *db_.CityNames(1);
    EXPECT_EQ(hokkaido.size(), 188);
    EXPECT_FALSE(hokkaido.contains(QStringLiteral("札幌市")));
    EXPECT_EQ(hokkaido.mid(0, 2),
              (QStringList{QStringLiteral("札幌市中央区"), QStringLiteral("札幌市北区")}));
    EXPECT_EQ(db_.CityNames(13)->size(), 62);
}

TEST_F(ReferenceDatabaseTest, PathKeysAndEntriesKeepTheirText) {
    EXPECT_EQ(*db_.AreaAlpha(1), QStringLiteral("hokkaido"));
    EXPECT_EQ(*db_.AreaAlpha(13), QStringLiteral("tokyo"));
    // Codes on both sides of the range 1 to 47 give an empty string in a successful Result.
    // QString compares null and empty as equal, so either would pass.
    EXPECT_EQ(*db_.AreaAlpha(0), QString());
    EXPECT_EQ(*db_.AreaAlpha(48), QString());

    const QVector<AreaCityRow> hokkaido = *db_.CitiesOfArea(1);
    ASSERT_FALSE(hokkaido.isEmpty());
    EXPECT_EQ(hokkaido.first().cityCode, QStringLiteral("01101"));  // the leading zero stays
    EXPECT_EQ(hokkaido.first().cityName, QStringLiteral("札幌市中央区"));
}

TEST_F(ReferenceDatabaseTest, CitiesOfAreasComeByPrefectureCodeThenCityCode) {
    // Passed with 47 first, so that the ascending order below can only come from the database
    // class, not from the argument.
    const QVector<AreaCityRow> rows = *db_.CitiesOfAreas({47, 1});
    ASSERT_EQ(rows.size(), 188 + 41);
    EXPECT_EQ(rows.first().areaAlpha, QStringLiteral("hokkaido"));
    EXPECT_EQ(rows.first().areaName, QStringLiteral("北海道"));
    EXPECT_EQ(rows.first().cityName, QStringLiteral("札幌市中央区"));
    EXPECT_EQ(rows.first().cityCode, QStringLiteral("01101"));
    // Hokkaido fills indexes 0 to 187 with its 188 rows, so index 188 is the first of Okinawa's
    // 41.
    EXPECT_EQ(rows[188].cityCode, QStringLiteral("47201"));
    EXPECT_EQ(rows[188].areaName, QStringLiteral("沖縄県"));
    // City codes start with the prefecture code in two digits, so sorting them as text also sorts
    // by prefecture: "01101" comes before "47201".
    const QStringList codes = CodesOf(rows);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // An empty list has to give an empty result too, not a query that fails for want of values.
    EXPECT_TRUE(db_.CitiesOfAreas({})->isEmpty());
    EXPECT_TRUE(db_.CitiesOfAreas({99})->isEmpty());
}

TEST_F(ReferenceDatabaseTest, CitiesByCodeComeInCodeOrderWithinThePrefecture) {
    // Of the four codes, 13999 names nothing and 01101 belongs to prefecture 1; the other two are
    // given in descending order and must come back ascending.
    const QVector<AreaCityRow> rows =
        *db_.CitiesByCode(13, {QStringLiteral("13104"), QStringLiteral("13999"),
                               QStringLiteral("13101"), QStringLiteral("01101")});
    EXPECT_EQ(CodesOf(rows), (QStringList{QStringLiteral("13101"), QStringLiteral("13104")}));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].cityName, QStringLiteral("新宿区"));
    EXPECT_TRUE(db_.CitiesByCode(13, {})->isEmpty());
}

// A journal of before the codes names its municipalities; the reference data gives the codes.
TEST_F(ReferenceDatabaseTest, CompleteCodesFindsMunicipalitiesByName) {
    AreaSelection selection;
    selection.prefecture = 13;
    selection.prefectureName = QStringLiteral("東京都");
    selection.areas = {{QString(), QStringLiteral("新宿区")},
                       {QStringLiteral("13101"), QStringLiteral("千代田区")}};
    // The first area has only a name and gets its code from it; the second already has one, which
    // must stay.
    ASSERT_TRUE(CompleteCodes(db_, &selection));
    EXPECT_EQ(selection.areas[0].code, QStringLiteral("13104"));
    EXPECT_EQ(selection.areas[1].code, QStringLiteral("13101"));

    // The name does exist in the reference data, but under prefecture 1. The lookup must keep to
    // selection.prefecture, still 13 here, and the error must tell which name was not found.
    selection.areas = {{QString(), QStringLiteral("札幌市中央区")}};  // another prefecture's
    const Result<void> unknown = CompleteCodes(db_, &selection);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.ErrorText().contains(QStringLiteral("札幌市中央区")));
}

TEST_F(ReferenceDatabaseTest, NamesAreBoundNotPastedIntoTheQuery) {
    // Bound as a value, each text is just a city code that no row has, so the query succeeds with
    // nothing. Read as SQL, the quotes would end the literal and the rest would change the
    // statement.
    for (const QString& name :
         {QStringLiteral("千代田区' OR '1'='1"), QStringLiteral("x') OR 1=1 --"),
          QStringLiteral("\"; DROP TABLE T02_CITY; --")}) {
        EXPECT_TRUE(db_.CitiesByCode(13, {name})->isEmpty()) << name.toStdString();
    }
    // Tokyo's 62 rows are still there, so the DROP TABLE text was never run.
    EXPECT_EQ(db_.CityNames(13)->size(), 62);
}

// Each test has its own folder, removed with the fixture. Databases local to a test body are
// destroyed before that, so no file is still open when its folder goes.
class SmallDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(SmallDatabaseTest, NameHoldingQuotesIsFoundExactly) {
    const QString path = Path(QStringLiteral("quotes.db"));
    // The doubled quote is SQL's way to write one, so the stored name is O'Hara村 with a single
    // quote.
    ASSERT_TRUE(WriteSqliteFile(
        path, kReferenceSchema +
                  QStringList{
                      QStringLiteral("INSERT INTO T01_AREA VALUES (1, '北海道', 'hokkaido')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (1, 1, '01998', 'O''Hara村')"),
                      QStringLiteral("INSERT INTO T02_CITY VALUES (2, 1, '01999', 'A\"B町')"),
                  }));
    AreaDatabase db;
    ASSERT_TRUE(db.Open(path));
    AreaSelection selection;
    selection.prefecture = 1;
    // Listed in the opposite order to the rows, so each code must be found by its own name and not
    // by position.
    selection.areas = {{QString(), QStringLiteral("A\"B町")},
                       {QString(), QStringLiteral("O'Hara村")}};
    ASSERT_TRUE(CompleteCodes(db, &selection));
    EXPECT_EQ(selection.areas[0].code, QStringLiteral("01999"));
    EXPECT_EQ(selection.areas[1].code, QStringLiteral("01998"));
}

TEST_F(SmallDatabaseTest, OpenFailsCleanlyOnAnythingButAReferenceDatabase) {
    // The table name is right but its columns are not, so looking for the table alone would not be
    // enough.
    ASSERT_TRUE(WriteSqliteFile(Path(QStringLiteral("other.db")),
                                {QStringLiteral("CREATE TABLE T01_AREA (x INTEGER)")}));
    // The first schema statement creates only T01_AREA; T02_CITY is missing.
    ASSERT_TRUE(WriteSqliteFile(Path(QStringLiteral("no-cities.db")), {kReferenceSchema[0]}));
    {
        // The inner block closes both files before any Open, so the 4096 bytes are on disk by
        // then.
        QFile garbage(Path(QStringLiteral("garbage.db")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        // SQLite itself takes a file of zero bytes for a valid empty database, so Open has to look
        // for the tables to refuse it.
        QFile empty(Path(QStringLiteral("empty.db")));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.db")));

    for (const char* name :
         {"missing.db", "garbage.db", "empty.db", "other.db", "no-cities.db", "folder.db"}) {
        const QString path = Path(QString::fromLatin1(name));
        AreaDatabase db;
        const Result<void> opened = db.Open(path);
        EXPECT_FALSE(opened) << name;
        // A failed Open must leave the object closed, and a query on it afterwards must give a
        // failed Result, not an empty list.
        EXPECT_FALSE(db.IsOpen()) << name;
        EXPECT_TRUE(opened.ErrorText().contains(path)) << opened.ErrorText().toStdString();
        EXPECT_FALSE(db.PrefectureNames()) << name;
    }
    // Opening read-only never creates the file it looks for.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("missing.db"))));
    // Still zero bytes: the attempt wrote nothing into the file either.
    EXPECT_EQ(QFile(Path(QStringLiteral("empty.db"))).size(), 0);
}

TEST_F(SmallDatabaseTest, QueryOnADamagedFileThrows) {
    const QString path = Path(QStringLiteral("damaged.db"));
    // Works on a copy, because the other tests read the generated database.
    ASSERT_TRUE(QFile::copy(GeneratedReferenceDb(), path));
    AreaDatabase db;
    // Opened while the file is still whole, so the failure can only show at the query.
    ASSERT_TRUE(db.Open(path));
    {
        QFile file(path);
        // ReadWrite keeps the existing content and starts at offset 0; WriteOnly alone would cut
        // the file to nothing, which is a different kind of damage.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'x'));  // over the file header
    }
    EXPECT_FALSE(db.CityNames(13));
}

// Qt keeps SQL connections in a process-wide list by name, so two objects using one name would
// disturb each other. Closing the second must leave the first able to query, and the second must
// open again.
TEST(AreaDatabaseConnectionsTest, TwoDatabasesLiveSideBySide) {
    AreaDatabase first;
    AreaDatabase second;
    ASSERT_TRUE(first.Open(GeneratedReferenceDb()));
    ASSERT_TRUE(second.Open(GeneratedReferenceDb()));
    second.Close();
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(first.IsOpen());
    EXPECT_EQ(first.PrefectureNames()->size(), 47);
    ASSERT_TRUE(second.Open(GeneratedReferenceDb()));
    EXPECT_EQ(second.CityNames(47)->size(), 41);
}

// The generator replaces its output only when the new database is complete.
TEST_F(SmallDatabaseTest, FailedGenerationLeavesThePreviousDatabase) {
    const QString out = Path(QStringLiteral("orv_data.db"));
    const QString prefectures = QStringLiteral(ORVEL_SOURCE_DIR "/data/prefectures.csv");
    const QString good = QStringLiteral(ORVEL_SOURCE_DIR "/data/municipalities.csv");
    const QString bad = Path(QStringLiteral("bad.csv"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first row is well formed and the second names prefecture 48, which does not exist,
        // so the tool meets the error after a good row.
        file.write("area_code,city_code,city_name,kind\n1,01101,a,city\n48,48001,b,town\n");
    }
    // After a crash the exit code means nothing, so it becomes -1 and cannot pass for the 0 of a
    // successful run.
    auto generate = [&](const QString& municipalities) {
        QProcess process;
        process.start(QStringLiteral(ORVEL_REFERENCE_DB_TOOL), {prefectures, municipalities, out});
        process.waitForFinished(60000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    ASSERT_EQ(generate(good), 0);
    // Taken between the two runs, to compare with the file after the failed one.
    const qint64 size = QFile(out).size();
    EXPECT_NE(generate(bad), 0);
    EXPECT_EQ(QFile(out).size(), size);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
    // An equal size alone does not prove the content, so the file is opened and queried as well.
    AreaDatabase db;
    ASSERT_TRUE(db.Open(out));
    EXPECT_EQ(db.CityNames(1)->size(), 188);
}

}  // namespace
}  // namespace orvel
