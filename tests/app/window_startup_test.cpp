#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/window_fixture.h"
#include "browser/browser_helper.h"
#include "support/scoped_env.h"

namespace orvel::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// Counts the events of one type that reach the object it filters.
class EventCounter : public QObject {
  public:
    EventCounter(QEvent::Type type, int* count) : type_(type), count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++*count_;
        return false;
    }

  private:
    QEvent::Type type_;
    int* count_;
};

class WindowStartupTest : public WindowFixture {};

TEST_F(WindowStartupTest, ChecksWaitUntilTheWindowIsShown) {
    QFile::remove(DbPath(QStringLiteral("orv_data.db")));
    TFrmMain* w = Open(/*show=*/false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_EQ(quitCalls_, 0);

    w->show();
    ASSERT_TRUE(WaitUntil([&] { return quitCalls_ > 0; }));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_TRUE(w->isVisible());  // the box shows over the window
}

TEST_F(WindowStartupTest, ReadyWindowNavigatesToTheStartPage) {
    TFrmMain* w = Open();
    EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(browser_.navigations, QStringList{QStringLiteral("about:blank")});
    EXPECT_EQ(quitCalls_, 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("オルベル事業所取得ソフト"));
}

struct FailedStartCase {
    const char* name;
    bool removeDb;
    bool helperFound;
    bool converterFound;
    bool removeSites;
    QString text;
};

class FailedStartTest : public WindowFixture,
                        public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, ReportsOnceAndEndsWithoutTouchingSettings) {
    const FailedStartCase& c = GetParam();
    if (c.removeDb) QFile::remove(DbPath(QStringLiteral("orv_data.db")));
    if (c.removeSites) QFile::remove(DbPath(QStringLiteral("sites.ini")));
    helperFound_ = c.helperFound;
    converterFound_ = c.converterFound;
    const QByteArray saved = "[Config]\nSelMode=1\nArea=13\nSelArea=1\n";
    WriteFile(DbPath(QStringLiteral("orv.ini")), QString::fromLatin1(saved));

    TFrmMain* w = Open();
    ASSERT_TRUE(WaitUntil([&] { return quitCalls_ > 0; }));
    ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[0].kind, Kind::Info);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(c.text)) << dialogs_.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs_.shown[0].text.endsWith(QStringLiteral("\n管理者に確認してください。")));

    // Settings not read, browser not started, and the ending close saves nothing.
    EXPECT_EQ(Ui().ChosenSite(), Site::One);
    EXPECT_EQ(Ui().Prefecture(), 0);
    EXPECT_TRUE(browser_.navigations.isEmpty());
    EXPECT_EQ(Ui().Controller(), nullptr);
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ReadFile(DbPath(QStringLiteral("orv.ini"))).toLatin1(), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStartTest,
    ::testing::Values(
        FailedStartCase{"DatabaseMissing", true, true, true, false,
                        QStringLiteral("DBファイルの設定が正しくありません。")},
        // With several missing only the first is reported: database, helper, converter.
        FailedStartCase{"DatabaseAndHelperMissing", true, false, false, false,
                        QStringLiteral("DBファイルの設定が正しくありません。")},
        // The place looked at is named.
        FailedStartCase{"HelperMissing", false, false, false, false,
                        QStringLiteral("'QtWebEngineProcess' のファイルが見つかりません。\n"
                                       "/usr/lib/QtWebEngineProcess\n")},
        FailedStartCase{"Cp932ConverterMissing", false, true, false, false,
                        QStringLiteral("文字コード変換 'CP932' (iconv) が使えません。")},
        FailedStartCase{"SiteSettingsMissing", false, true, true, true,
                        QStringLiteral("sites.ini")}),
    [](const auto& info) { return std::string(info.param.name); });

// Installed, the reference database comes from the shared data folder and the user's settings
// go to the user's configuration folder.
TEST_F(WindowStartupTest, InstalledWindowMakesTheUsersSiteSettingsAndNamesThem) {
    const ScopedEnv home("HOME", temp_.filePath(QStringLiteral("home")).toUtf8());
    const QString share = temp_.filePath(QStringLiteral("share/orvel"));
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(QFile::copy(DbPath(QStringLiteral("orv_data.db")), share + "/orv_data.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEL_BIN_DIR "/db/sites.ini"), share + "/sites.ini"));
    paths_ = AppPaths::Installed(share);
    ASSERT_TRUE(paths_->siteSettings.startsWith(temp_.filePath(QStringLiteral("home/"))));

    TFrmMain* w = Open();
    EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(paths_->siteSettings));
    Ui().Tick(0);
    dialogs_.AnswerNo();  // サイト設定 is offered
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(paths_->siteSettings))
        << dialogs_.shown[0].text.toStdString();

    w->close();
    EXPECT_TRUE(ReadFile(paths_->areaSettings).contains(QStringLiteral("SelArea=1")));
}

// The real helper lookup and the real browser engine, which ends any process that starts it
// without its helper: so in a child process, which reports the boxes it was shown.
TEST_F(WindowStartupTest, MissingHelperIsReportedBeforeTheEngineStarts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
            WindowOptions o;
            o.paths = AppPaths::Portable(dbDir_);
            o.dialogs = &dialogs_;
            bool ended = false;
            o.quit = [&] { ended = true; };
            TFrmMain w(std::move(o));
            w.show();
            WaitUntil([&] { return ended; });
            for (const auto& shown : dialogs_.shown)
                std::fprintf(stderr, "[%s] %s\n", shown.title.toUtf8().constData(),
                             shown.text.toUtf8().constData());
            std::fflush(stderr);
            std::_Exit(ended && dialogs_.shown.size() == 1 && !w.webBrowser1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "'QtWebEngineProcess' .*\n/nonexistent/QtWebEngineProcess\n");
}

// Where the engine looks, in its order; a file it would pick but cannot run counts as missing.
TEST(BrowserHelperTest, LooksWhereTheEngineLooks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("QtWebEngineProcess");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString libexec =
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
    const QString runnable = QCoreApplication::applicationFilePath();
    const struct {
        const char* name;
        QByteArray variable;  // null: unset
        bool found;
        QString where;
    } cases[] = {
        {"variable only, even when Qt's own is there", "/nonexistent/QtWebEngineProcess", false,
         "/nonexistent/QtWebEngineProcess"},
        {"variable to a program", runnable.toLocal8Bit(), true, runnable},
        {"variable to a file that cannot run", plain.toLocal8Bit(), false, plain},
        {"empty variable is none", "", true, libexec},
        {"Qt's libexec folder first", QByteArray(), true, libexec},
    };
    ASSERT_TRUE(QFileInfo::exists(libexec)) << "the engine's tests need the installed helper";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env("QTWEBENGINEPROCESS_PATH", c.variable);
        QString where;
        EXPECT_EQ(BrowserHelperFound(&where), c.found);
        EXPECT_EQ(where, c.where);
    }
}

// The hidden browser view is made with the window, before it first shows: a view added to a
// shown window has the window's native window made again (a flicker, and a window manager may
// move it).
TEST_F(WindowStartupTest, TheBrowserViewIsMadeBeforeTheWindowShows) {
    TFrmMain* w = Open(/*show=*/false, /*realBrowser=*/true);
    ASSERT_NE(w->webBrowser1, nullptr);
    EXPECT_EQ(w->webBrowser1->parentWidget(), w);
    w->show();
    const WId shown = w->winId();
    int nativeChanges = 0;
    EventCounter counter(QEvent::WinIdChange, &nativeChanges);
    w->installEventFilter(&counter);
    ASSERT_TRUE(WaitUntil([&] { return Ui().Controller() != nullptr; }));
    // The start page loads into the view meanwhile.
    QTest::qWait(1500);
    EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(w->winId(), shown);
    EXPECT_EQ(nativeChanges, 0);
    EXPECT_FALSE(w->webBrowser1->isHidden());
}

// The window draws with the font the package brings (IPA P Gothic), found by a name that holds
// in every locale, although other Japanese fonts are installed (CTest runs it under ja_JP, where
// the font list calls it "IPA Pゴシック", and under C).
TEST_F(WindowStartupTest, TheWindowDrawsWithThePackagedFont) {
    TFrmMain* w = Open();
    for (QWidget* widget : {static_cast<QWidget*>(w), static_cast<QWidget*>(w->clstArea)}) {
        const QString family = QFontInfo(widget->font()).family();
        EXPECT_TRUE(family.contains(QStringLiteral("IPA")))
            << "measured with " << family.toStdString();
    }
}

struct FontCase {
    const char* name;
    QStringList names;  // each name the font list may give it, by locale
};

class EveryTextFitsTest : public WindowFixture, public ::testing::WithParamInterface<FontCase> {};

// Every text of the window fits its control with each font a Japanese desktop may draw it with:
// the package's two, and those other packages bring (Noto Sans CJK JP with desktops, Droid Sans
// Fallback with ImageMagick and Ghostscript).
TEST_P(EveryTextFitsTest, WithTheFont) {
    QString family;
    for (const QString& name : GetParam().names)
        if (QFontDatabase::families().contains(name)) family = name;
    ASSERT_FALSE(family.isEmpty()) << "not installed (scripts/setup.sh installs it)";
    TFrmMain* w = Open();
    QFont form = w->font();
    form.setFamily(family);
    QFont list = w->clstArea->font();
    list.setFamily(family);
    const QString drawn = QFontInfo(form).family();
    ASSERT_EQ(drawn, family);
    w->setFont(form);
    w->clstArea->setFont(list);
    SCOPED_TRACE(drawn.toStdString());
    // The form under the menu bar: a few pixels more at most.
    EXPECT_LE(w->Form()->width(), 400);
    EXPECT_LE(w->Form()->height(), 316);
    // The menu bar's titles fit on one line above it.
    EXPECT_LE(w->MenuBar()->sizeHint().width(), w->width());
    const auto where = [](QWidget* c) {
        return (c->metaObject()->className() + (" " + c->objectName())).toStdString();
    };
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    for (QLabel* label : w->findChildren<QLabel*>()) {
        // The status line is sized to its text each time; the result summary shows after a run.
        if (label == w->lblStatus || !label->isVisibleTo(w)) continue;
        SCOPED_TRACE(label->text().toStdString());
        const QFontMetrics fm(label->font());
        EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width());
        // What is drawn: a font's line may be taller than its letters (Noto's is).
        EXPECT_LE(fm.tightBoundingRect(label->text()).height(), label->contentsRect().height());
        EXPECT_LE(fm.ascent(), label->contentsRect().height());
        // Inside its parent, not over the frame.
        const QRect inside = label->parentWidget()->contentsRect();
        EXPECT_TRUE(inside.contains(label->geometry()))
            << inside.left() << ".." << inside.right() << " " << inside.top() << ".."
            << inside.bottom();
    }
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(w) || button->parentWidget() == w->cmbArea) continue;
        SCOPED_TRACE(plain(button->text()).toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width()) << where(button);
        EXPECT_LE(button->fontMetrics().ascent(), button->height()) << where(button);
    }
    for (QGroupBox* group : w->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->title().toStdString());
        EXPECT_LE(group->minimumSizeHint().width(), group->width());
    }
    // The longest entry of the drop-down, "（全都道府県）", shows whole.
    EXPECT_LE(w->cmbArea->sizeHint().width(), w->cmbArea->width());
    EXPECT_LE(w->cmbArea->fontMetrics().ascent(), w->cmbArea->height());
    // The list's longest row, its check box and name, shows whole.
    EXPECT_LE(w->clstArea->sizeHintForColumn(0), w->clstArea->viewport()->width());
    // The longest status lines stay inside the window, their place and count shown.
    for (const QString& status :
         {QStringLiteral("北海道 - 札幌市中央区 : 1234/1234件 取得中..."),
          QStringLiteral("和歌山県 - 東牟婁郡那智勝浦町 : 応答待ち（再試行 3/3、120 秒後）")}) {
        SCOPED_TRACE(status.toStdString());
        w->SetStatus(status);
        EXPECT_GE(w->lblStatus->x(), 0);
        EXPECT_LE(w->lblStatus->fontMetrics().horizontalAdvance(Ui().Status()),
                  w->lblStatus->width());
        EXPECT_EQ(Ui().Status().left(3), status.left(3));
        EXPECT_EQ(Ui().Status().right(6), status.right(6));
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, EveryTextFitsTest,
                         ::testing::Values(FontCase{"IpaPGothic", {"IPAPGothic", "IPA Pゴシック"}},
                                           FontCase{"IpaGothic", {"IPAGothic", "IPAゴシック"}},
                                           FontCase{"NotoSansCjkJp", {"Noto Sans CJK JP"}},
                                           FontCase{"DroidSansFallback", {"Droid Sans Fallback"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStartupTest, BrokenDatabaseFileCountsAsMissing) {
    WriteFile(DbPath(QStringLiteral("orv_data.db")), QStringLiteral("not a database"));
    Open();
    ASSERT_TRUE(WaitUntil([&] { return quitCalls_ > 0; }));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_TRUE(dialogs_.shown[0].text.startsWith(QStringLiteral("DBファイル")));
}

struct RestoreCase {
    const char* name;
    const char* ini;  // nullptr: no file
    bool site2;
    int areaIndex;
    int rows;
    QString firstRow;
    QString checks;  // leading check marks of the list; the rest are unchecked unless all
    bool allChecked;
    int currentRow;
};

class SettingsRestoreTest : public WindowFixture,
                            public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SettingsRestoreTest, RestoresSiteAreaAndChecks) {
    const RestoreCase& c = GetParam();
    if (c.ini) WriteFile(DbPath(QStringLiteral("orv.ini")), QString::fromLatin1(c.ini));
    Open();
    ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();

    EXPECT_EQ(Ui().ChosenSite(), c.site2 ? Site::Two : Site::One);
    EXPECT_EQ(Ui().Prefecture(), c.areaIndex);
    ASSERT_EQ(Ui().RowCount(), c.rows);
    EXPECT_EQ(Ui().RowText(0), c.firstRow);
    const QString checks = Ui().TickString();
    if (c.allChecked) {
        EXPECT_EQ(checks, QString(c.rows, QLatin1Char('1')));
    } else {
        EXPECT_TRUE(checks.startsWith(c.checks)) << checks.toStdString();
        EXPECT_EQ(checks.count(QLatin1Char('1')), c.checks.count(QLatin1Char('1')));
    }
    EXPECT_EQ(Ui().AllTicked(), c.allChecked);
    EXPECT_EQ(Ui().CurrentRow(), c.currentRow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRestoreTest,
    ::testing::Values(
        RestoreCase{"NoFile", nullptr, false, 0, 47, "北海道", "", false, 0},
        RestoreCase{"TokyoFirstTwo", "[Config]\nSelMode=1\nArea=13\nSelArea=1100\n", true, 13, 62,
                    "千代田区", "11", false, 0},
        RestoreCase{"NoSelAreaChecksAll", "[Config]\nArea=13\n", false, 13, 62, "千代田区", "",
                    true, 0},
        RestoreCase{"EmptySelAreaChecksAll", "[Config]\nArea=-3\nSelArea=\n", false, 0, 47,
                    "北海道", "", true, 0},
        RestoreCase{"FirstCheckedIsSelected", "[Config]\nArea=0\nSelArea=0001\n", false, 0, 47,
                    "北海道", "0001", false, 3},
        RestoreCase{"LongerTextIsCut",
                    "[Config]\nArea=0\nSelArea="
                    "11111111111111111111111111111111111111111111111111111111111111111111111\n",
                    false, 0, 47, "北海道", "", true, 0},
        RestoreCase{"AreaBeyondTheListListsPrefectures", "[Config]\nArea=99\nSelArea=01\n", false,
                    -1, 47, "北海道", "01", false, 1},
        RestoreCase{"OtherSelModeMeansSite2", "[Config]\nSelMode=7\n", true, 0, 47, "北海道", "",
                    true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStartupTest, SelectionSurvivesCloseAndRestart) {
    TFrmMain* w = Open();
    Ui().ChooseSite(Site::Two);
    w->cmbArea->setCurrentIndex(27);  // 大阪府
    w->cmbAreaClick();
    Ui().Tick(1);
    Ui().Tick(4);
    const QString checks = Ui().TickString();
    ASSERT_TRUE(w->close());

    QSettings saved(DbPath(QStringLiteral("orv.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("Config/Area")).toInt(), 27);
    EXPECT_EQ(saved.value(QStringLiteral("Config/SelMode")).toInt(), 1);
    EXPECT_EQ(saved.value(QStringLiteral("Config/SelArea")).toString(), checks);

    window_.reset();
    browser_.navigations.clear();
    w = Open();
    EXPECT_EQ(Ui().ChosenSite(), Site::Two);
    EXPECT_EQ(Ui().PrefectureText(), QStringLiteral("大阪府"));
    EXPECT_EQ(Ui().TickString(), checks);
    EXPECT_EQ(Ui().CurrentRow(), 1);
    EXPECT_FALSE(Ui().AllTicked());
}

TEST_F(WindowStartupTest, FailedSettingsWriteIsReportedAndTheWindowStillCloses) {
    TFrmMain* w = Open();
    // A folder in place of the file refuses the write, even to root.
    ASSERT_TRUE(QDir().mkpath(DbPath(QStringLiteral("orv.ini"))));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, Kind::Info);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(
        dialogs_.shown[0].text.startsWith(QStringLiteral("設定ファイルに書き込めませんでした。")));
}

TEST_F(WindowStartupTest, MissingDbFolderAtCloseWritesNothing) {
    TFrmMain* w = Open();
    ASSERT_TRUE(QDir(dbDir_).removeRecursively());
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_FALSE(QFile::exists(DbPath(QStringLiteral("orv.ini"))));
}

}  // namespace
}  // namespace orvel::testing
