#include "common/site_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "qstring_printer.h"

namespace orvel {
namespace {

class SiteSettingsTest : public ::testing::Test {
  protected:
    QString Write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("sites.ini"));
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
    ASSERT_TRUE(SiteSettings::Load(Write("; origins\n"
                                         "[Sites]\n"
                                         "Site1Origin = https://a.example.jp/\n"
                                         "# a comment\n"
                                         "Site2Origin=http://127.0.0.1:8080\n"
                                         "CaFile=/etc/extra.pem\n"
                                         "[Pacing]\r\n"
                                         "ListPauseMs=0\r\n"
                                         "[Other]\n"
                                         "LandingPauseMs=5\n"),
                                   &s, &error))
        << error.toStdString();
    EXPECT_EQ(s.site1Origin, QStringLiteral("https://a.example.jp"));  // no trailing slash
    EXPECT_EQ(s.site2Origin, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.caFile, QStringLiteral("/etc/extra.pem"));
    EXPECT_EQ(s.startPage, QStringLiteral("about:blank"));
    EXPECT_EQ(s.listPauseMs, 0);
    EXPECT_EQ(s.landingPauseMs, 1000);  // a key of another section is not a pause
    EXPECT_EQ(s.detailPauseMs, 300);
    EXPECT_EQ(s.targetPauseMs, 1000);
}

TEST_F(SiteSettingsTest, ReadsEveryKindOfLineEndAlike) {
    const QByteArray lines[] = {"[Sites]", "Site1Origin=https://a.example.jp", "[Pacing]",
                                "ListPauseMs=7", "TargetPauseMs=3600000"};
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
        QByteArray content =
            c.prefix + QByteArrayList(std::begin(lines), std::end(lines)).join(c.end);
        if (c.endAfterLast) content += c.end;
        SiteSettings s;
        QString error;
        ASSERT_TRUE(SiteSettings::Load(Write(content), &s, &error)) << c.name;
        EXPECT_EQ(s.site1Origin, QStringLiteral("https://a.example.jp")) << c.name;
        EXPECT_EQ(s.listPauseMs, 7) << c.name;
        EXPECT_EQ(s.targetPauseMs, 3600000) << c.name;  // one hour is still a pause
    }
}

TEST_F(SiteSettingsTest, RefusesWhatWouldMisleadTheCrawl) {
    const char* bad[] = {
        "[Pacing]\nListPauseMs=fast\n",
        "[Pacing]\nDetailPauseMs=-1\n",
        "[Pacing]\nLandingPauseMs=3600001\n",
        "[Pacing]\rTargetPauseMs=99999999999\r",
    };
    for (const char* content : bad) {
        SiteSettings s;
        QString error;
        EXPECT_FALSE(SiteSettings::Load(Write(content), &s, &error)) << content;
        EXPECT_FALSE(error.isEmpty());
    }
    SiteSettings s;
    QString error;
    EXPECT_FALSE(SiteSettings::Load(dir_.filePath(QStringLiteral("missing.ini")), &s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.ini")));
}

}  // namespace
}  // namespace orvel
