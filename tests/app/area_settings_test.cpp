/*
 * Checks how the saved area selection turns into row checks and how the settings are read from and
 * written to an INI file. The parameterized cases call RestoreChecks alone, without a file. The
 * file tests share a fixture that gives each test its own temporary folder, where they put raw INI
 * text or let AreaSettings write, then look at the fields read back.
 */
#include "app/window/area_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace orvel {
namespace {

// One character of `selArea` belongs to one row, and only '1' checks it. "0010" with 4 rows checks
// row 2 alone, so `selectedRow` is 2; with nothing checked it is 0.
struct RestoreCase {
    const char* name;
    QString selArea;
    int rows;
    QList<bool> checked;
    bool all;
    int selectedRow;
};

class RestoreChecksTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreChecksTest, FollowsTheSavedText) {
    const RestoreCase& c = GetParam();
    const RestoredChecks r = RestoreChecks(c.selArea, c.rows);
    EXPECT_EQ(r.checked, c.checked);
    EXPECT_EQ(r.all, c.all);
    EXPECT_EQ(r.selectedRow, c.selectedRow);
}

// The length of the text need not match the rows: "111110" with 3 rows is cut to "111", which
// counts as all, while "11" with 4 rows leaves rows 2 and 3 unchecked. An empty text checks every
// row, and an empty list counts as all whatever the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreChecksTest,
    ::testing::Values(
        RestoreCase{"EmptyChecksAll", "", 3, {true, true, true}, true, 0},
        RestoreCase{"Mixed", "101", 3, {true, false, true}, false, 0},
        RestoreCase{"SelectsFirstChecked", "0010", 4, {false, false, true, false}, false, 2},
        RestoreCase{"ShortLeavesRestUnchecked", "11", 4, {true, true, false, false}, false, 0},
        RestoreCase{"LongIsCut", "111110", 3, {true, true, true}, true, 0},
        RestoreCase{"NoneChecked", "000", 3, {false, false, false}, false, 0},
        RestoreCase{"OnlyOneMeansChecked", "2x1", 3, {false, false, true}, false, 2},
        RestoreCase{"EmptyListCountsAsAll", "10", 0, {}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class AreaSettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path() const { return dir_.filePath(QStringLiteral("orv.ini")); }
    void Write(const QByteArray& text) {
        // The file is closed when `f` goes out of scope, so the text is on disk before a test
        // reads it.
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir_;
};

TEST_F(AreaSettingsFileTest, MissingFileKeepsDefaults) {
    AreaSettings s;
    // A value set beforehand shows that Read puts the defaults back even when it returns false.
    s.area = 5;
    EXPECT_FALSE(AreaSettings::Read(Path(), &s));
    EXPECT_EQ(s.area, 0);
    EXPECT_EQ(s.selMode, 0);
    EXPECT_TRUE(s.selArea.isEmpty());
}

TEST_F(AreaSettingsFileTest, NumbersThatDoNotParseReadAsZero) {
    // "13x" must give 0 and not 13: a number with anything after it is refused as a whole. The
    // zeros in SelArea are kept because it is read as text.
    Write("[Config]\nSelMode=abc\nArea=13x\nSelArea=0110\nEncoding=sjis\n");
    AreaSettings s;
    ASSERT_TRUE(AreaSettings::Read(Path(), &s));
    EXPECT_EQ(s.selMode, 0);
    EXPECT_EQ(s.area, 0);
    EXPECT_EQ(s.selArea, QStringLiteral("0110"));
    EXPECT_EQ(s.encoding, OutputEncoding::Cp932);
    EXPECT_FALSE(s.workbook);
    EXPECT_FALSE(s.refresh);
}

TEST_F(AreaSettingsFileTest, ReadsOnlyTheConfigSection) {
    // Area in the other section must not leak in, and the blanks around 13 do not spoil the
    // number.
    Write("[Other]\nArea=3\n[Config]\nSelMode=2\nArea= 13 \n");
    AreaSettings s;
    ASSERT_TRUE(AreaSettings::Read(Path(), &s));
    EXPECT_EQ(s.selMode, 2);
    EXPECT_EQ(s.area, 13);
    EXPECT_TRUE(s.selArea.isEmpty());
}

TEST_F(AreaSettingsFileTest, WritesTheKeysAndReadsThemBack) {
    AreaSettings s;
    s.selMode = 1;
    s.area = 13;
    s.selArea = QStringLiteral("1100");
    s.encoding = OutputEncoding::Utf8;
    s.workbook = true;
    s.refresh = true;
    const Result<void> written = s.Write(Path());
    ASSERT_TRUE(written) << written.ErrorText().toStdString();

    // The stored text is looked at through plain QSettings as well, since a key or value misspelt
    // the same way in Read and Write would still survive the round trip below.
    QSettings raw(Path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("Config/SelMode")).toString(), QStringLiteral("1"));
    EXPECT_EQ(raw.value(QStringLiteral("Config/Area")).toString(), QStringLiteral("13"));
    EXPECT_EQ(raw.value(QStringLiteral("Config/SelArea")).toString(), QStringLiteral("1100"));
    EXPECT_EQ(raw.value(QStringLiteral("Config/Encoding")).toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(raw.value(QStringLiteral("Config/Workbook")).toString(), QStringLiteral("1"));
    EXPECT_EQ(raw.value(QStringLiteral("Config/Refresh")).toString(), QStringLiteral("1"));

    AreaSettings back;
    ASSERT_TRUE(AreaSettings::Read(Path(), &back));
    EXPECT_EQ(back.selMode, 1);
    EXPECT_EQ(back.area, 13);
    EXPECT_EQ(back.selArea, s.selArea);
    EXPECT_EQ(back.encoding, OutputEncoding::Utf8);
    EXPECT_TRUE(back.workbook);
    EXPECT_TRUE(back.refresh);
}

TEST_F(AreaSettingsFileTest, MissingFolderWritesNothing) {
    // The folder "db" does not exist: Write reports success and creates neither the folder nor the
    // file.
    const QString path = dir_.filePath(QStringLiteral("db/orv.ini"));
    EXPECT_TRUE(AreaSettings().Write(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("db"))).exists());
}

TEST_F(AreaSettingsFileTest, RefusedWriteIsAnError) {
    // A folder where the file belongs cannot be written, not even by root.
    ASSERT_TRUE(QDir().mkpath(Path()));
    const Result<void> written = AreaSettings().Write(Path());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.ErrorText(), Path());
}

}  // namespace
}  // namespace orvel
