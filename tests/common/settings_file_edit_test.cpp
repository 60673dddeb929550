/*
 * Checks editing of one section of a settings file, first on bytes in memory and then on files on
 * disk. WithSettingValues turns old content and new values into new content, SettingValuesOf reads
 * a section back leniently, and SetSettingValues carries an edit through to a path. The expected
 * results are compared byte for byte, because the user's comments, line ends and spelling must
 * survive. The disk tests also load the result with the strict reader, so that an edit never
 * yields a file the program refuses.
 */
#include "common/settings_file_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/site_settings.h"
#include "qstring_printer.h"

namespace orvel {
namespace {

// Each case gives the whole file before and after. A key found in the section has only its value
// replaced; a key not found is added after the section's last key; a section not found is added at
// the end. With "[Sites]\nSite1Origin=x" and CaFile=c, a line end must first be added after x, and
// the new last line then stays without one, as the old one was.
TEST(SettingsFileEditTest, SetsKeysAndKeepsEveryOtherLine) {
    const struct {
        const char* name;
        QByteArray before;
        SettingValues values;
        QByteArray after;
    } cases[] = {
        {"a key in place, comments and the next section kept",
         "; origins\n[Sites]\nSite1Origin=\n; optional\nCaFile=\n[Pacing]\nRetries=3\n",
         {{"Site1Origin", "https://a.example"}},
         "; origins\n[Sites]\nSite1Origin=https://a.example\n; optional\nCaFile=\n[Pacing]\n"
         "Retries=3\n"},
        {"the key's spelling and the spaces before the value kept",
         "[Sites]\n  Site1Origin =  https://old.example  \n",
         {{"Site1Origin", "https://new.example"}},
         "[Sites]\n  Site1Origin =  https://new.example\n"},
        {"CR LF and a lone CR kept line by line",
         "[Sites]\r\nSite1Origin=\r\nSite2Origin=\rStartPage=about:blank\r\n",
         {{"Site1Origin", "https://a"}, {"Site2Origin", "http://b"}},
         "[Sites]\r\nSite1Origin=https://a\r\nSite2Origin=http://b\rStartPage=about:blank\r\n"},
        {"a byte-order mark kept",
         "\xEF\xBB\xBF[Sites]\nSite1Origin=\n",
         {{"Site1Origin", "https://a"}},
         "\xEF\xBB\xBF[Sites]\nSite1Origin=https://a\n"},
        {"a missing key after the section's last key, before its trailing comment",
         "[Sites]\nSite1Origin=x\n; pacing follows\n\n[Pacing]\nRetries=3\n",
         {{"CaFile", "/etc/ca.pem"}},
         "[Sites]\nSite1Origin=x\nCaFile=/etc/ca.pem\n; pacing follows\n\n[Pacing]\nRetries=3\n"},
        {"a missing key in an empty section, with the file's line end",
         "[Sites]\r\n[Pacing]\r\n",
         {{"Site2Origin", "http://b"}},
         "[Sites]\r\nSite2Origin=http://b\r\n[Pacing]\r\n"},
        {"a missing key in the last section of a file without a final line end",
         "[Sites]\nSite1Origin=x",
         {{"CaFile", "c"}},
         "[Sites]\nSite1Origin=x\nCaFile=c"},
        {"a missing section at the end",
         "; nothing yet\n[Pacing]\nRetries=3",
         {{"Site1Origin", "https://a"}, {"CaFile", ""}},
         "; nothing yet\n[Pacing]\nRetries=3\n[Sites]\nSite1Origin=https://a\nCaFile=\n"},
        {"an empty file", "", {{"Site1Origin", "https://a"}}, "[Sites]\nSite1Origin=https://a\n"},
        {"the same key in another section and in a comment left alone",
         "[Pacing]\nSite1Origin=p\n[Sites]\n;Site1Origin=c\nSite1Origin=s\n",
         {{"Site1Origin", "https://a"}},
         "[Pacing]\nSite1Origin=p\n[Sites]\n;Site1Origin=c\nSite1Origin=https://a\n"},
        {"a value emptied", "[Sites]\nCaFile=/x.pem\n", {{"CaFile", ""}}, "[Sites]\nCaFile=\n"},
        {"Japanese text kept byte for byte",
         "; サイト設定\n[Sites]\nCaFile=/証明書.pem\n",
         {{"CaFile", QStringLiteral("/新しい証明書.pem")}},
         "; サイト設定\n[Sites]\nCaFile=/新しい証明書.pem\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The section name is passed without brackets. Values are applied in the order given,
        // which shows when several are added to a new section.
        const Result<QByteArray> edited =
            WithSettingValues(c.before, QStringLiteral("Sites"), c.values);
        ASSERT_TRUE(edited) << edited.ErrorText().toStdString();
        EXPECT_EQ(*edited, c.after);
    }
}

TEST(SettingsFileEditTest, RefusesAValueThatWouldMakeALineOfItsOwn) {
    for (const QString& value : {QStringLiteral("https://a\nRetries=0"), QStringLiteral("a\rb")}) {
        const Result<QByteArray> edited = WithSettingValues(
            "[Sites]\nSite1Origin=\n", QStringLiteral("Sites"), {{"Site1Origin", value}});
        ASSERT_FALSE(edited);
        // The kind matters as well as the refusal: the caller's value is at fault, not the file.
        EXPECT_EQ(edited.Kind(), ErrorKind::BadInput);
    }
}

// What a file holds in one section, even when other lines would not read.
TEST(SettingsFileEditTest, ReadsOneSectionsValuesWhateverElseTheFileHolds) {
    const struct {
        const char* name;
        QByteArray content;
        QHash<QString, QString> values;
    } cases[] = {
        {"spaces, comments, other sections and a wrong line elsewhere",
         "\xEF\xBB\xBF[Sites]\r\n Site1Origin = https://a \r\n;CaFile=x\r\n[Pacing]\r\nRetrys=3\r\n"
         "Site2Origin=p\r\n",
         {{"Site1Origin", "https://a"}}},
        {"a section in two parts; the first of a repeated key",
         "[Sites]\nA=1\n[X]\n[Sites]\nA=2\nB=\n",
         {{"A", "1"}, {"B", ""}}},
        {"no such section", "[Pacing]\nRetries=3\n", {}},
    };
    // In the first case Retrys is misspelt and Site2Origin stands under [Pacing]; neither stops
    // the reading nor appears in the result. In the second, B is present with an empty value,
    // which differs from B being absent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingValuesOf(c.content, QStringLiteral("Sites")), c.values);
    }
}

// Puts real files in a temporary folder, for what cannot be seen on bytes alone: links, special
// files, size limits and leftovers.
class SettingsFileOnDiskTest : public ::testing::Test {
  protected:
    QString Write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // Only EXPECT can be used here, as ASSERT needs a function returning void. The file is
        // closed on return, so the content is complete when the caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        // The marker differs from any content expected here, so an unreadable file fails the
        // comparison instead of passing for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    QTemporaryDir dir_;
};

// The shipped template, edited, keeps all its comments and still reads.
TEST_F(SettingsFileOnDiskTest, TheShippedTemplateKeepsItsCommentsAndReads) {
    const QByteArray shipped = Read(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini"));
    // The edit is made on a copy, so the template in the source tree stays untouched.
    const QString path = Write(QStringLiteral("sites.ini"), shipped);
    ASSERT_TRUE(SetSettingValues(
        path, QStringLiteral("Sites"),
        {{"Site1Origin", "https://a.example.jp"}, {"Site2Origin", "http://127.0.0.1:8080"}}));
    const QByteArray edited = Read(path);
    // Collects the lines that start with a semicolon, in order, so a comment lost, changed or
    // moved past another shows up.
    const auto comments = [](const QByteArray& text) {
        QByteArrayList kept;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith(';')) kept << line;
        return kept;
    };
    EXPECT_EQ(comments(edited), comments(shipped));
    // The file may grow by the two values alone, 20 + 21 = 41 bytes. Had a key been added as a new
    // line instead of being filled in place, the growth would be larger.
    EXPECT_EQ(edited.size(), shipped.size() + qsizetype(strlen("https://a.example.jp") +
                                                        strlen("http://127.0.0.1:8080")));
    const Result<SiteSettings> read = SiteSettings::Load(path);
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->Value(QStringLiteral("Site1Origin")), QStringLiteral("https://a.example.jp"));
    EXPECT_EQ(read->Value(QStringLiteral("Site2Origin")), QStringLiteral("http://127.0.0.1:8080"));
    // A pause from outside the edited section still reads as before.
    EXPECT_EQ(read->listPauseMs, 300);
}

// Refused as the settings are refused when read; a link is followed and stays a link; a
// missing file is made; nothing but the file itself is left in its folder.
TEST_F(SettingsFileOnDiskTest, WritesOnlyRegularFilesAndFollowsLinks) {
    const QString real = Write(QStringLiteral("real.ini"), "; mine\n[Sites]\nCaFile=\n");
    const QString link = dir_.filePath(QStringLiteral("link.ini"));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()),
              0);
    ASSERT_TRUE(SetSettingValues(link, QStringLiteral("Sites"), {{"CaFile", "/ca.pem"}}));
    // Replacing the file at the link's own name would have turned the link into a regular file and
    // left real.ini unchanged; this line and the next rule out both.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(real), "; mine\n[Sites]\nCaFile=/ca.pem\n");

    const QString made = dir_.filePath(QStringLiteral("new.ini"));
    // Nothing is at this path yet, so the edit starts from empty content and has to write the
    // section header itself.
    ASSERT_TRUE(SetSettingValues(made, QStringLiteral("Sites"), {{"Site1Origin", "https://a"}}));
    EXPECT_EQ(Read(made), "[Sites]\nSite1Origin=https://a\n");

    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir_.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // One byte over the limit, and a single comment line throughout, so the size is the only
    // ground for refusing it.
    const QString huge =
        Write(QStringLiteral("huge.ini"), QByteArray(SiteSettings::kMaxFileBytes + 1, ';'));
    // The path and the wording expected in the message, so that each file is refused for its own
    // reason and not by some general failure.
    const struct {
        QString path;
        QString says;
    } refused[] = {
        {fifo, QStringLiteral("FIFO")},
        {folder, QStringLiteral("フォルダ")},
        {huge, QStringLiteral("大きすぎます")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<void> set =
            SetSettingValues(c.path, QStringLiteral("Sites"), {{"CaFile", "x"}});
        ASSERT_FALSE(set);
        EXPECT_TRUE(set.ErrorText().contains(c.path)) << set.ErrorText().toStdString();
        EXPECT_TRUE(set.ErrorText().contains(c.says)) << set.ErrorText().toStdString();
    }
    // Refused also means not cut short or rewritten.
    EXPECT_EQ(QFileInfo(huge).size(), SiteSettings::kMaxFileBytes + 1);
    // The five are real.ini, link.ini, new.ini, the FIFO and huge.ini; the folder is not counted,
    // since directories are not asked for. A sixth entry would be a temporary left behind by an
    // edit.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 5)
        << QDir(dir_.path()).entryList(QDir::Files | QDir::System).join(' ').toStdString();
}

}  // namespace
}  // namespace orvel
