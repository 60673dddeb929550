/*
 * Checks how the settings file becomes a SiteSettings and which errors a user gets to see. There
 * are two stages: Load parses the file and, when given the sites' keys, also checks the origins;
 * each profile's CheckSettings later judges what its own site needs, including the CA bundle for
 * site 1. Most tests write a small file, load it through LoadInto and look at the values or at
 * pieces of the message. Messages are matched by piece, so their wording may change around the
 * parts that matter.
 */
#include "common/site_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qstring_printer.h"
#include "site1/ca_bundle.h"
#include "site1/curl_page_fetcher.h"
#include "site1/site1_profile.h"
#include "site2/site2_profile.h"

namespace orvel {
namespace {

// The CA bundle is read as site-1 downloads will read it.
const CurlPageFetcherFactory kDownloads;

// Both sites' keys, as the program reads the file.
QList<SiteSettingKey> BothSitesKeys() {
    // Handing these keys to Load makes it check the [Sites] section strictly; without them the
    // section is taken as written.
    return Site1Profile::Keys() + Site2Profile::Keys();
}

// The settings at `path` into `s`, or the reason into `error`.
bool LoadInto(const QString& path, SiteSettings* s, QString* error) {
    // On failure only `error` is set and `s` keeps what it held; on success only `s` is set. A
    // caller that reuses both must therefore look at the returned value first.
    Result<SiteSettings> read = SiteSettings::Load(path, BothSitesKeys());
    if (!read) {
        *error = read.ErrorText();
        return false;
    }
    *s = std::move(*read);
    return true;
}

// Each test has its own folder. The settings file in it has one fixed name, so a test that writes
// several contents in turn works with one path.
class SiteSettingsTest : public ::testing::Test {
  protected:
    QString Write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("sites.ini"));
        // A second call replaces the first content, so a test must load one content before writing
        // the next. The file is closed on return, which makes the content complete for the reader.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(SiteSettingsTest, ReadsTheShippedLayoutWithCommentsAndKeepsDefaults) {
    SiteSettings s;
    QString error;
    // One file mixes LF and CR LF, spaces around the equals sign and both comment signs, so none
    // of these may depend on the rest of the file being alike.
    ASSERT_TRUE(LoadInto(Write("; origins\n"
                               "[Sites]\n"
                               "Site1Origin = https://a.example.jp/\n"
                               "# a comment\n"
                               "Site2Origin=http://127.0.0.1:8080\n"
                               "[Pacing]\r\n"
                               "ListPauseMs=0\r\n"),
                         &s, &error))
        << error.toStdString();
    // No trailing slash.
    EXPECT_EQ(Site1Profile::Origin(s), QStringLiteral("https://a.example.jp"));
    EXPECT_EQ(Site2Profile::Origin(s), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.startPage, QStringLiteral("about:blank"));
    // Zero is a setting of its own and must not be taken for an absent value. The pauses below are
    // not in the file and show the defaults.
    EXPECT_EQ(s.listPauseMs, 0);
    EXPECT_EQ(s.landingPauseMs, 1000);
    EXPECT_EQ(s.detailPauseMs, 300);
    EXPECT_EQ(s.targetPauseMs, 1000);
    EXPECT_EQ(s.refreshMaxAgeDays, 30);
}

TEST_F(SiteSettingsTest, ReadsEveryKindOfLineEndAlike) {
    // The same six lines are joined by each kind of line end and must give the same settings.
    const QByteArray lines[] = {"[Sites]",
                                "Site1Origin=https://a.example.jp",
                                "[Pacing]",
                                "ListPauseMs=7",
                                "TargetPauseMs=3600000",
                                "RefreshMaxAgeDays=365"};
    const struct {
        const char* name;
        QByteArray prefix;
        QByteArray end;
        bool endAfterLast;
    } cases[] = {
        {"LF", "", "\n", true},
        {"CR LF", "", "\r\n", true},
        {"lone CR", "", "\r", true},
        {"lone CR, none after the last line", "", "\r", false},
        {"byte-order mark, CR LF", "\xEF\xBB\xBF", "\r\n", true},
    };
    for (const auto& c : cases) {
        // join puts the line end only between lines; the one after the last line is added
        // separately. That lets one case end right after 365, where a reader waiting for a line
        // end would lose the last setting.
        QByteArray content =
            c.prefix + QByteArrayList(std::begin(lines), std::end(lines)).join(c.end);
        if (c.endAfterLast) content += c.end;
        SiteSettings s;
        QString error;
        ASSERT_TRUE(LoadInto(Write(content), &s, &error)) << c.name;
        EXPECT_EQ(Site1Profile::Origin(s), QStringLiteral("https://a.example.jp")) << c.name;
        EXPECT_EQ(s.listPauseMs, 7) << c.name;
        EXPECT_EQ(s.targetPauseMs, 3600000) << c.name;  // one hour is still a pause
        // 365 is the highest age taken; 366 is refused in the next test.
        EXPECT_EQ(s.refreshMaxAgeDays, 365) << c.name;
    }
}

TEST_F(SiteSettingsTest, RefusesWhatWouldMisleadTheCrawl) {
    // Mostly values just outside the limits: -1 and 3600001 for a pause, 0 and 366 for the age in
    // days. 99999999999 does not fit in 32 bits and must be refused rather than wrapped into some
    // other number.
    const char* bad[] = {
        "[Pacing]\nListPauseMs=fast\n",       "[Pacing]\nDetailPauseMs=-1\n",
        "[Pacing]\nLandingPauseMs=3600001\n", "[Pacing]\rTargetPauseMs=99999999999\r",
        "[Pacing]\nRefreshMaxAgeDays=0\n",    "[Pacing]\nRefreshMaxAgeDays=366\n",
    };
    for (const char* content : bad) {
        SiteSettings s;
        QString error;
        EXPECT_FALSE(LoadInto(Write(content), &s, &error)) << content;
        EXPECT_FALSE(error.isEmpty());
    }
    SiteSettings s;
    QString error;
    // A missing file is an error and does not quietly mean defaults.
    EXPECT_FALSE(LoadInto(dir_.filePath(QStringLiteral("missing.ini")), &s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.ini")));
}

TEST_F(SiteSettingsTest, TakesOnlyOriginsOfTheSiteAndNamesWhatIsWrong) {
    // One trailing slash is dropped and the rest kept as typed, capitals included. A second slash
    // is already a path, and a bare question mark already a query. For ports, 0 and 65536 lie just
    // outside 1 to 65535, an empty port is refused, and +443 is refused although a lenient number
    // parser would read it as 443.
    const struct {
        const char* key;
        QString value;
        QString taken;    // the origin as kept; empty when it is refused
        QString problem;  // a piece of the error when it is refused
    } cases[] = {
        {"Site1Origin", "https://a.example.jp", "https://a.example.jp", {}},
        {"Site1Origin", "https://a.example.jp/", "https://a.example.jp", {}},
        {"Site1Origin", "https://127.0.0.1:8443", "https://127.0.0.1:8443", {}},
        {"Site1Origin", "HTTPS://A.example.jp", "HTTPS://A.example.jp", {}},
        {"Site1Origin", "https://[::1]:8443/", "https://[::1]:8443", {}},
        {"Site2Origin", "http://127.0.0.1:8080", "http://127.0.0.1:8080", {}},
        {"Site2Origin", "https://b.example.jp/", "https://b.example.jp", {}},
        {"Site1Origin", "http://a.example.jp", {}, "https:// で始まる"},
        {"Site1Origin", "127.0.0.1:8443", {}, "https:// で始まる"},
        {"Site1Origin", "a.example.jp", {}, "https:// で始まる"},
        {"Site1Origin", "file:///etc/passwd", {}, "https:// で始まる"},
        {"Site2Origin", "ftp://b.example.jp", {}, "http:// か https:// で始まる"},
        {"Site2Origin", "127.0.0.1:8080", {}, "http:// か https:// で始まる"},
        {"Site1Origin", "https://user:pw@a.example.jp", {}, "ユーザー名やパスワード"},
        {"Site2Origin", "http://user@b.example.jp", {}, "ユーザー名やパスワード"},
        {"Site1Origin", "https://a.example.jp/search", {}, "パスは書けません"},
        {"Site1Origin", "https://a.example.jp//", {}, "パスは書けません"},
        {"Site1Origin", "https://a.example.jp?x=1", {}, "クエリ"},
        {"Site1Origin", "https://a.example.jp/?", {}, "クエリ"},
        {"Site1Origin", "https://a.example.jp#top", {}, "# から後"},
        {"Site1Origin", "https://a.example.jp:0", {}, "ポート番号"},
        {"Site1Origin", "https://a.example.jp:65536", {}, "ポート番号"},
        {"Site1Origin", "https://a.example.jp:", {}, "ポート番号"},
        {"Site1Origin", "https://a.example.jp:+443", {}, "ポート番号"},
        {"Site1Origin", "https://", {}, "ホスト名"},
        {"Site1Origin", "https://a b.example.jp", {}, "ホスト名"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1=%2").arg(QLatin1String(c.key), c.value).toStdString());
        SiteSettings s;
        QString error;
        // Each case is a file with a single origin; the other site's key is absent, and that alone
        // does not make Load fail.
        const bool read = LoadInto(
            Write("[Sites]\n" + QByteArray(c.key) + "=" + c.value.toUtf8() + "\n"), &s, &error);
        // An empty `taken` marks a case that must be refused.
        if (!c.taken.isEmpty()) {
            ASSERT_TRUE(read) << error.toStdString();
            EXPECT_EQ(s.Origin(QLatin1String(c.key)), c.taken);
        } else {
            EXPECT_FALSE(read);
            // The key must be named along with the problem, since a file usually holds two origins
            // and the user has to know which one to correct.
            EXPECT_TRUE(error.contains(QLatin1String(c.key))) << error.toStdString();
            EXPECT_TRUE(error.contains(c.problem)) << error.toStdString();
        }
    }
}

// Read without the sites' keys, [Sites] is taken as written; each site's profile then refuses
// its own wrong or missing value when a run of it starts, and only its own.
TEST_F(SiteSettingsTest, ReadWithoutTheSitesKeysEachProfileChecksItsOwn) {
    // Each wrong value is paired with a sound one for the other site, to show that a mistake stops
    // one site alone. In the last case the misspelt Site1Orign passes Load, as no keys are given,
    // and so Site1Origin counts as empty.
    const struct {
        const char* content;
        const char* site1Says;  // empty: a site-1 run may start
        const char* site2Says;
    } cases[] = {
        {"[Sites]\nSite1Origin=https://a.example/\nSite2Origin=http://b.example\n", "", ""},
        {"[Sites]\nSite1Origin=http://a.example\nSite2Origin=http://b.example\n",
         "Site1Origin が正しくありません (https:// で始まる", ""},
        {"[Sites]\nSite1Origin=https://a.example\nSite2Origin=http://b.example/find\n", "",
         "Site2Origin が正しくありません (パスは書けません"},
        {"[Sites]\nSite1Origin=https://a.example\n", "", "Site2Origin が空です"},
        {"[Sites]\nSite1Orign=https://a.example\nSite2Origin=http://b.example\n",
         "Site1Origin が空です", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = Write(c.content);
        // No keys are passed here, unlike in LoadInto, so a wrong origin must not make the load
        // fail.
        const Result<SiteSettings> read = SiteSettings::Load(path);
        ASSERT_TRUE(read) << read.ErrorText().toStdString();
        // Both checks run on the same loaded settings before either result is looked at. Site 2's
        // profile is built with a null pointer, so its check has to manage without one.
        const struct {
            Result<void> checked;
            const char* says;
        } sites[] = {{Site1Profile(&kDownloads).CheckSettings(*read), c.site1Says},
                     {Site2Profile(nullptr).CheckSettings(*read), c.site2Says}};
        for (const auto& site : sites) {
            // An empty expectation means the check must pass; there is then no message to look at.
            if (*site.says == '\0') {
                EXPECT_TRUE(site.checked) << site.checked.ErrorText().toStdString();
                continue;
            }
            ASSERT_FALSE(site.checked);
            EXPECT_TRUE(site.checked.ErrorText().contains(QString::fromUtf8(site.says)))
                << site.checked.ErrorText().toStdString();
            // CheckSettings gets only the loaded settings, yet its message names the file, so the
            // settings have to carry the path they were read from.
            EXPECT_TRUE(site.checked.ErrorText().contains(path))
                << site.checked.ErrorText().toStdString();
        }
    }
    // The trailing slash is dropped on this way of loading too, so the origin does not depend on
    // whether keys were passed.
    EXPECT_EQ(Site1Profile::Origin(*SiteSettings::Load(Write("[Sites]\nSite1Origin=https://a/\n"))),
              QStringLiteral("https://a"));
}

// The CA bundle is site 1's: a site-1 run refuses one without a certificate, a site-2 run
// never looks at it.
TEST_F(SiteSettingsTest, ACaFileWithoutACertificateStopsSite1Alone) {
    const QString junk = dir_.filePath(QStringLiteral("junk.pem"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a certificate\n");
    // This QFile lives until the end of the test, so it is closed by hand; otherwise the text
    // might still be in its buffer when the bundle is checked.
    file.close();
    SiteSettings s;
    QString error;
    // Loading succeeds although the bundle is junk: Load takes CaFile as text, and the file's
    // content is judged only by site 1's check.
    ASSERT_TRUE(LoadInto(Write("[Sites]\nSite1Origin=https://a.example\n"
                               "Site2Origin=https://b.example\nCaFile=" +
                               junk.toUtf8() + "\n"),
                         &s, &error))
        << error.toStdString();
    const Result<void> site1 = Site1Profile(&kDownloads).CheckSettings(s);
    ASSERT_FALSE(site1);
    EXPECT_TRUE(site1.ErrorText().contains(QStringLiteral("CaFile")))
        << site1.ErrorText().toStdString();
    // The message names both the setting and the file, so the user can tell where the bad path
    // comes from.
    EXPECT_TRUE(site1.ErrorText().contains(junk)) << site1.ErrorText().toStdString();
    // The very settings that site 1 has just refused pass for site 2.
    EXPECT_TRUE(Site2Profile(nullptr).CheckSettings(s));
}

// A misspelt or repeated setting would quietly leave a default in force: it is refused, naming
// the line, the key and what it may have meant; a value out of range says the range.
TEST_F(SiteSettingsTest, UnknownRepeatedOrOutOfRangeSettingsAreRefused) {
    const struct {
        const char* content;
        std::vector<const char*> says;
    } cases[] = {
        {"[pacing]\nDetailPauseMs=300\n", {"1 行目", "[pacing]", "Pacing のことですか"}},
        {"[Pacing]\nDetailPauseMS=300\n",
         {"2 行目", "DetailPauseMS", "DetailPauseMs のことですか"}},
        {"[Pacing]\nRetrys=5\n", {"2 行目", "Retrys", "Retries のことですか"}},
        {"[Sites]\nRetries=5\n", {"2 行目", "[Sites]", "Retries"}},
        {"[Pacing]\nRetries=3\n\nRetries=5\n", {"4 行目", "Retries", "2 行目にも"}},
        {"[Pacing]\nRetries=101\n", {"2 行目", "Retries", "0 から 100 まで"}},
        {"[Pacing]\nDetailPauseMs=abc\n", {"2 行目", "DetailPauseMs", "0 から 3600000 まで"}},
        {"Site1Origin=https://a.example\n", {"1 行目", "Site1Origin", "セクションの外"}},
        {"[Sites]\nSite1Origin https://a.example\n", {"2 行目", "キー=値"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        SiteSettings s;
        QString error;
        const QString path = Write(c.content);
        // The load stops with an ASSERT, because the message is worth reading only after a
        // refusal.
        ASSERT_FALSE(LoadInto(path, &s, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        for (const char* said : c.says)
            EXPECT_TRUE(error.contains(QString::fromUtf8(said))) << error.toStdString();
    }
    // The shipped template reads as it is.
    SiteSettings shipped;
    QString error;
    // LoadInto passes both sites' keys, so a key renamed in a profile but not in the template
    // fails here.
    EXPECT_TRUE(LoadInto(QStringLiteral(ORVEL_SOURCE_DIR "/src/app/sites.ini"), &shipped, &error))
        << error.toStdString();
}

TEST_F(SiteSettingsTest, ReadsThePageDeadline) {
    SiteSettings s;
    QString error;
    ASSERT_TRUE(LoadInto(Write("[Sites]\n"), &s, &error));
    // The file has no [Pacing] section at all, which leaves the default of two minutes.
    EXPECT_EQ(s.pageTimeoutMs, 120000);
    ASSERT_TRUE(LoadInto(Write("[Pacing]\nPageTimeoutMs=5000\n"), &s, &error));
    EXPECT_EQ(s.pageTimeoutMs, 5000);
    // Zero is refused here although it is allowed for a pause: a deadline of nothing would leave
    // no time for any page. The upper limit is one hour, as for the pauses.
    for (const char* bad : {"0", "-1", "3600001", "soon"}) {
        // No line end follows the value, so each of these is also the last, unfinished line of its
        // file.
        EXPECT_FALSE(LoadInto(Write(QByteArray("[Pacing]\nPageTimeoutMs=") + bad), &s, &error))
            << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("PageTimeoutMs")));
    }
}

// Only a regular file of a sensible size is read, for the settings and for the bundle they name
// (the bundle by site 1's check):
// a FIFO without a writer, /dev/zero or a folder is refused at once, never waited on or read
// without end. A link to a good file is followed.
TEST_F(SiteSettingsTest, ReadsOnlyRegularFilesOfASensibleSize) {
    const QString good = Write("[Sites]\nSite1Origin=https://a.example.jp\n");
    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir_.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString huge = dir_.filePath(QStringLiteral("huge"));
    {
        // Comments only: past the limit, and nothing else wrong with it.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // With the line end written next, the file is one byte past the limit.
        file.write(QByteArray(SiteSettings::kMaxFileBytes, ';'));
        file.write("\n");
    }
    const QString link = dir_.filePath(QStringLiteral("link.ini"));
    ASSERT_EQ(::symlink(QFile::encodeName(good).constData(), QFile::encodeName(link).constData()),
              0);
    // The bundle has a limit of its own, apart from that of the settings file, and is made one
    // byte larger than that.
    const QString bigBundle = dir_.filePath(QStringLiteral("big.pem"));
    {
        QFile file(bigBundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kMaxCaFileBytes + 1, '#'));
    }
    // A case either gives a settings file to load or leaves it empty and gives a bundle. `named`
    // and `says` together make sure that the right file is refused for the right reason.
    const struct {
        const char* name;
        QString settings;  // empty: a good file that names `caFile`
        QString caFile;
        QString named;  // the file the error names
        QString says;   // empty: read
    } cases[] = {
        {"a link to a good file", link, {}, {}, {}},
        {"a FIFO", fifo, {}, fifo, QStringLiteral("FIFO")},
        {"/dev/zero",
         QStringLiteral("/dev/zero"),
         {},
         QStringLiteral("/dev/zero"),
         QStringLiteral("デバイス")},
        {"a folder", folder, {}, folder, QStringLiteral("フォルダ")},
        {"over 1 MiB", huge, {}, huge, QStringLiteral("大きすぎます")},
        {"CaFile a FIFO", {}, fifo, fifo, QStringLiteral("FIFO")},
        {"CaFile /dev/zero",
         {},
         QStringLiteral("/dev/zero"),
         QStringLiteral("/dev/zero"),
         QStringLiteral("デバイス")},
        {"CaFile too large", {}, bigBundle, bigBundle, QStringLiteral("大きすぎます")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Write puts these settings in sites.ini, in place of the content written first, and the
        // link leads to that same file. The link case stands first, so it still reads the
        // original.
        const QString settings =
            c.settings.isEmpty()
                ? Write("[Sites]\nSite1Origin=https://a.example.jp\nCaFile=" + c.caFile.toUtf8() +
                        "\n")
                : c.settings;
        SiteSettings s;
        QString error;
        // Not const, because for the bundle cases the outcome of the later check replaces it. In
        // those cases loading itself has to succeed, or the message would not be about the bundle.
        bool read = LoadInto(settings, &s, &error);
        // The bundle is site 1's to read, when a site-1 run starts.
        if (read && !c.caFile.isEmpty()) {
            // Only this call opens the bundle. Its result and message take the place of those from
            // loading, so the checks below serve both kinds of case.
            const Result<void> checked = Site1Profile(&kDownloads).CheckSettings(s);
            read = checked.Ok();
            error = checked.ErrorText();
        }
        if (c.says.isEmpty()) {
            ASSERT_TRUE(read) << error.toStdString();
            EXPECT_EQ(Site1Profile::Origin(s), QStringLiteral("https://a.example.jp"));
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        // For a bundle the message must also give the key, as the file it names is not the
        // settings file the user was editing.
        if (!c.caFile.isEmpty()) {
            EXPECT_TRUE(error.contains(QStringLiteral("CaFile"))) << error.toStdString();
        }
    }
}

}  // namespace
}  // namespace orvel
