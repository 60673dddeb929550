#include "app/window/site_settings_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/scripted_dialogs.h"
#include "common/qstring_printer.h"
#include "common/site_settings.h"
#include "site1/curl_page_fetcher.h"
#include "site1/site1_profile.h"
#include "site2/site2_profile.h"
#include "support/https_test_server.h"

namespace orvel::testing {
namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArrayList Comments(const QByteArray& text) {
    QByteArrayList kept;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(';')) kept << line;
    return kept;
}

class SiteSettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("sites.ini"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini"), path_));
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    }

    std::unique_ptr<SiteSettingsDialog> Open(const QString& path) {
        SiteSettingsDialog::Options options;
        options.settingsPath = path;
        options.profiles = {&site1_, &site2_};
        options.dialogs = &dialogs_;
        options.chooseFile = [this](const QString& current) {
            chooserSaw_ << current;
            return chosen_;
        };
        return std::make_unique<SiteSettingsDialog>(options);
    }

    QTemporaryDir dir_;
    QString path_;
    // As in the window: the CA bundle read as its runs' downloads will read it.
    const CurlPageFetcherFactory downloads_;
    Site1Profile site1_{&downloads_};
    Site2Profile site2_{nullptr};
    ScriptedDialogs dialogs_;
    QString chosen_;
    QStringList chooserSaw_;
};

// Each field is checked by the rule sites.ini is read by, the reason beside it; saving waits
// until every field is taken. An empty address is told but may be saved.
TEST_F(SiteSettingsDialogTest, ChecksEachFieldByTheSitesRules) {
    const QString junk = dir_.filePath(QStringLiteral("junk.pem"));
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no certificate here\n");
    }
    const QString ca = QString::fromStdString(TestCertificate("ca.pem"));
    const struct {
        const char* key;
        QString value;
        QString says;  // a piece of the reason shown; empty: nothing shown
        bool saves;
    } cases[] = {
        {"Site1Origin", "https://a.example.jp", {}, true},
        {"Site1Origin", "https://127.0.0.1:8443/", {}, true},
        {"Site1Origin", "", "空のままではオルベルの取得は始まりません", true},
        {"Site1Origin", "http://a.example.jp", "https:// で始まる", false},
        {"Site1Origin", "https://a.example.jp/search/zentaku", "パスは書けません", false},
        {"Site1Origin", "https://a.example.jp:99999", "ポート番号", false},
        {"Site2Origin", "http://b.example.jp", {}, true},
        {"Site2Origin", "https://b.example.jp", {}, true},
        {"Site2Origin", "", "空のままではウサギマークの取得は始まりません", true},
        {"Site2Origin", "ftp://b.example.jp", "http:// か https:// で始まる", false},
        {"Site2Origin", "http://b.example.jp?x=1", "クエリ", false},
        {"CaFile", "", {}, true},
        {"CaFile", ca, {}, true},
        {"CaFile", junk, junk, false},
        {"CaFile", dir_.filePath(QStringLiteral("missing.pem")), "missing.pem", false},
    };
    const std::unique_ptr<SiteSettingsDialog> dialog = Open(path_);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("サイト設定"));
    EXPECT_TRUE(dialog->FileProblem()->text().isEmpty());
    // Good values in the other fields, so that each case alone decides.
    dialog->Field(QStringLiteral("Site1Origin"))->setText(QStringLiteral("https://a.example.jp"));
    dialog->Field(QStringLiteral("Site2Origin"))->setText(QStringLiteral("http://b.example.jp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1=%2").arg(QLatin1String(c.key), c.value).toStdString());
        QLineEdit* field = dialog->Field(QLatin1String(c.key));
        ASSERT_NE(field, nullptr);
        const QString before = field->text();
        field->setText(c.value);
        const QString shown = dialog->Problem(QLatin1String(c.key))->text();
        if (c.says.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.contains(c.says)) << shown.toStdString();
        }
        EXPECT_EQ(dialog->SaveButton()->isEnabled(), c.saves);
        field->setText(before);
    }
    // The help line says where the address comes from.
    bool helpShown = false;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        helpShown = helpShown || label->text().contains(QStringLiteral("会員検索ページ"));
    EXPECT_TRUE(helpShown);
    EXPECT_EQ(dialog->Browse(QStringLiteral("Site1Origin")), nullptr);
    EXPECT_EQ(ReadBytes(path_), ReadBytes(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini")));
}

// Saved into the file with its comments and other lines kept, read by the program as set, and
// shown again by the next dialog; the CA file comes through the chooser.
TEST_F(SiteSettingsDialogTest, SavesIntoTheFileTheProgramReadsAndShowsItAgain) {
    const QByteArray shipped = ReadBytes(path_);
    const QString ca = QString::fromStdString(TestCertificate("ca.pem"));
    {
        const std::unique_ptr<SiteSettingsDialog> dialog = Open(path_);
        for (const QString& key : {QStringLiteral("Site1Origin"), QStringLiteral("Site2Origin"),
                                   QStringLiteral("CaFile")})
            EXPECT_TRUE(dialog->Field(key)->text().isEmpty()) << key.toStdString();
        dialog->Field(QStringLiteral("Site1Origin"))
            ->setText(QStringLiteral("https://a.example.jp/"));
        dialog->Field(QStringLiteral("Site2Origin"))
            ->setText(QStringLiteral(" http://127.0.0.1:8080 "));
        chosen_ = ca;
        dialog->Browse(QStringLiteral("CaFile"))->click();
        EXPECT_EQ(chooserSaw_, QStringList{QString()});
        EXPECT_EQ(dialog->Field(QStringLiteral("CaFile"))->text(), ca);
        dialog->show();
        dialog->SaveButton()->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialogs_.shown.empty());
    }
    const QByteArray saved = ReadBytes(path_);
    EXPECT_EQ(Comments(saved), Comments(shipped));
    EXPECT_TRUE(saved.contains("\nSite1Origin=https://a.example.jp/\n"));
    EXPECT_TRUE(saved.contains("\nSite2Origin=http://127.0.0.1:8080\n"));
    EXPECT_TRUE(saved.contains("\nCaFile=" + ca.toUtf8() + "\n"));
    EXPECT_TRUE(saved.contains("\nRetries=3\n"));
    const Result<SiteSettings> read =
        SiteSettings::Load(path_, Site1Profile::Keys() + Site2Profile::Keys());
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(Site1Profile::Origin(*read), QStringLiteral("https://a.example.jp"));
    EXPECT_EQ(Site2Profile::Origin(*read), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_TRUE(site1_.CheckSettings(*read))
        << site1_.CheckSettings(*read).ErrorText().toStdString();
    EXPECT_TRUE(site2_.CheckSettings(*read));

    const std::unique_ptr<SiteSettingsDialog> again = Open(path_);
    EXPECT_EQ(again->Field(QStringLiteral("Site1Origin"))->text(),
              QStringLiteral("https://a.example.jp/"));
    EXPECT_EQ(again->Field(QStringLiteral("CaFile"))->text(), ca);
    // A cancelled chooser leaves the field as it was.
    chosen_.clear();
    again->Browse(QStringLiteral("CaFile"))->click();
    EXPECT_EQ(chooserSaw_.last(), ca);
    EXPECT_EQ(again->Field(QStringLiteral("CaFile"))->text(), ca);
}

// A file that cannot be written keeps the dialog open with the reason in a box; a file whose
// other lines are wrong still shows the fields and says what is wrong.
TEST_F(SiteSettingsDialogTest, TellsWhatCannotBeReadOrWritten) {
    const QString folder = dir_.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::unique_ptr<SiteSettingsDialog> dialog = Open(folder);
    EXPECT_TRUE(dialog->FileProblem()->text().contains(folder));
    dialog->Field(QStringLiteral("Site1Origin"))->setText(QStringLiteral("https://a.example.jp"));
    EXPECT_FALSE(dialog->Save());
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("サイト設定"));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(folder)) << dialogs_.shown[0].text.toStdString();

    const QString broken = dir_.filePath(QStringLiteral("broken.ini"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Sites]\nSite2Origin=http://b.example\n[Pacing]\nRetrys=3\n");
    }
    const std::unique_ptr<SiteSettingsDialog> mend = Open(broken);
    EXPECT_TRUE(mend->FileProblem()->text().contains(QStringLiteral("Retrys")));
    EXPECT_EQ(mend->Field(QStringLiteral("Site2Origin"))->text(),
              QStringLiteral("http://b.example"));
    mend->Field(QStringLiteral("Site1Origin"))->setText(QStringLiteral("https://a.example.jp"));
    ASSERT_TRUE(mend->Save());
    EXPECT_EQ(ReadBytes(broken),
              "[Sites]\nSite2Origin=http://b.example\nSite1Origin=https://"
              "a.example.jp\nCaFile=\n[Pacing]\n"
              "Retrys=3\n");
}

}  // namespace
}  // namespace orvel::testing
