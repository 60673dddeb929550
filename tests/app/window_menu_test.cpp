#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextBrowser>

#include "app/window/area_settings.h"
#include "app/window/schedule_dialog.h"
#include "app/window/site_settings_dialog.h"
#include "app/window_fixture.h"
#include "common/cp932.h"
#include "run/run_controller.h"
#include "run/run_journal.h"
#include "schedule/schedule_store.h"
#include "site2/site2_layout.h"
#include "support/scoped_env.h"

namespace orvel::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// The menu bar, and going on with an interrupted run from the menu or at the start.
class WindowMenuTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        out_ = OutPath(QStringLiteral("out.csv"));
    }

    // An interrupted site-2 run of 北海道 and 青森県 beside out.csv, its first target done.
    void WriteInterruptedRun() {
        AreaSelection selection;
        selection.areas = {{QStringLiteral("1"), QStringLiteral("北海道")},
                           {QStringLiteral("2"), QStringLiteral("青森県")}};
        const InterruptedRun run = InterruptedSite2Run(selection, QStringLiteral("\"target 0\""));
        const RunJournal& journal = run.journal;
        done_ = run.output;
        firstLeft_ = journal.plan.targets.at(1).municipalityCode;
        ASSERT_TRUE(journal.Save(RunJournal::PathFor(out_)));
        QFile file(out_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(done_);
    }

    // The run went on where it stood: the areas ticked again, the next target asked for, what
    // the first gave kept.
    void ExpectResumed() {
        ASSERT_TRUE(Ui().Controller()->IsRunning()) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(Ui().ChosenSite(), Site::Two);
        EXPECT_EQ(Ui().Prefecture(), 0);
        EXPECT_EQ(Ui().TickedRows(),
                  (QStringList{QStringLiteral("北海道"), QStringLiteral("青森県")}));
        // After the start page, the first target not done.
        browser_.navigations.removeAll(QStringLiteral("about:blank"));
        ASSERT_FALSE(browser_.navigations.isEmpty());
        EXPECT_TRUE(browser_.navigations.first().endsWith(firstLeft_))
            << browser_.navigations.first().toStdString();
        QFile file(out_);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), done_);
    }

    void CancelRun() {
        dialogs_.AnswerYes();
        Ui().Cancel();
        browser_.CompleteNavigation();
        ASSERT_FALSE(Ui().Controller()->IsRunning());
    }

    QString out_;
    QByteArray done_;
    QString firstLeft_;
};

TEST_F(WindowMenuTest, TheMenuBarIsAboveTheFormWithEveryEntry) {
    TFrmMain* w = Open();
    const struct {
        const char* menu;
        const char* entry;
    } entries[] = {
        {"ファイル(F)", "Excelブックに変換…"},
        {"ファイル(F)", "終了"},
        {"ツール(T)", "サイト設定…"},
        {"ツール(T)", "取得履歴…"},
        {"ツール(T)", "両サイトを統合…"},
        {"ツール(T)", "2つの一覧を比較…"},
        {"ツール(T)", "中断した取得を再開…"},
        {"ツール(T)", "定期取得…"},
        {"ヘルプ(H)", "使い方"},
        {"ヘルプ(H)", "バージョン情報"},
    };
    for (const auto& e : entries)
        EXPECT_NE(Ui().MenuAction(QString::fromUtf8(e.menu), QString::fromUtf8(e.entry)), nullptr)
            << e.menu << " " << e.entry;
    // The form below it keeps its size; the controls keep their places within it.
    EXPECT_EQ(w->Form()->size(), QSize(393, 308));
    EXPECT_EQ(w->Form()->y(), w->MenuBar()->geometry().bottom() + 1);
    EXPECT_EQ(w->btnAction->parentWidget(), w->Form());
    EXPECT_EQ(w->btnAction->geometry(), QRect(8, 170, 150, 30));
    EXPECT_EQ(w->height(), w->MenuBar()->height() + 308);
}

// Each entry opens its dialog over the window, which goes on answering; closed, it is gone.
TEST_F(WindowMenuTest, EachToolOpensItsDialog) {
    TFrmMain* w = Open();
    const struct {
        const char* menu;
        const char* entry;
        const char* dialog;
    } entries[] = {
        {"ファイル(F)", "Excelブックに変換…", "orvel::ConvertDialog"},
        {"ツール(T)", "サイト設定…", "orvel::SiteSettingsDialog"},
        {"ツール(T)", "取得履歴…", "orvel::HistoryDialog"},
        {"ツール(T)", "両サイトを統合…", "orvel::MergeDialog"},
        {"ツール(T)", "2つの一覧を比較…", "orvel::CompareDialog"},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        ASSERT_TRUE(Ui().UseMenu(QString::fromUtf8(e.menu), QString::fromUtf8(e.entry)));
        QPointer<QDialog> dialog = w->findChild<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(dialog.isNull());
        EXPECT_STREQ(dialog->metaObject()->className(), e.dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(WindowMenuTest, HelpShowsTheGuideAndTheVersion) {
    TFrmMain* w = Open();
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ヘルプ(H)"), QStringLiteral("使い方")));
    auto* guide = w->findChild<QTextBrowser*>(QStringLiteral("guideText"));
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    // The guide as the program ships it, its pictures with it.
    EXPECT_TRUE(guide->toPlainText().contains(QStringLiteral("差分取得")));
    EXPECT_FALSE(guide->document()
                     ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("window.png")))
                     .isNull());

    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ヘルプ(H)"), QStringLiteral("バージョン情報")));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("バージョン情報"));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(
        QRegularExpression(QStringLiteral("バージョン [0-9]+\\.[0-9]+"))))
        << dialogs_.shown[0].text.toStdString();
}

TEST_F(WindowMenuTest, QuitClosesTheIdleWindowSavingTheSelection) {
    TFrmMain* w = Open();
    Ui().Tick(2);
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ファイル(F)"), QStringLiteral("終了")));
    EXPECT_FALSE(w->isVisible());
    AreaSettings saved;
    ASSERT_TRUE(AreaSettings::Read(DbPath(QStringLiteral("orv.ini")), &saved));
    EXPECT_EQ(saved.selArea.left(3), QStringLiteral("001"));
}

TEST_F(WindowMenuTest, TheMenuResumesAnInterruptedRunWithoutTicking) {
    WriteInterruptedRun();
    Open();
    dialogs_.AnswerOpen(out_);
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("中断した取得を再開…")));
    EXPECT_EQ(dialogs_.shown.size(), 1u);  // the open dialog, nothing more
    ExpectResumed();
    // Not a second time while it runs.
    EXPECT_FALSE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("中断した取得を再開…")));
    CancelRun();
}

TEST_F(WindowMenuTest, TheMenuSaysWhenTheFileHasNoInterruptedRun) {
    QFile file(out_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ToCp932(kSite2Header) + "\r\n");
    file.close();
    Open();
    dialogs_.AnswerOpen(out_);
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("中断した取得を再開…")));
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].text,
              QStringLiteral("out.csv には中断した取得の続きがありません。"));
    EXPECT_FALSE(Ui().Controller()->IsRunning());

    // Cancelling the open dialog does nothing.
    dialogs_.CancelSave();
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("中断した取得を再開…")));
    EXPECT_EQ(dialogs_.shown.size(), 3u);
}

// orv.ini names the run as it starts, so that a run cut short by a kill is offered at the next
// start with the question a start on its file asks; a run that got its end is not.
TEST_F(WindowMenuTest, ARunCutShortIsOfferedAtTheNextStart) {
    Open();
    Ui().ChooseSite(Site::Two);
    Ui().Tick(0);
    Ui().Tick(1);
    dialogs_.AnswerSave(out_);
    Ui().Start();
    ASSERT_TRUE(Ui().Controller()->IsRunning());
    AreaSettings saved;
    ASSERT_TRUE(AreaSettings::Read(DbPath(QStringLiteral("orv.ini")), &saved));
    EXPECT_EQ(saved.lastRun, out_);
    EXPECT_EQ(saved.selMode, 1);
    EXPECT_EQ(saved.selArea.left(3), QStringLiteral("110"));

    // The program is killed: nothing more is written. Its journal says where it stood.
    window_.reset();
    WriteInterruptedRun();
    QFile::remove(DbPath(QStringLiteral("orv.ini")));
    saved.selMode = 0;  // nothing ticked: the journal's areas come back
    saved.selArea = QString(47, QLatin1Char('0'));
    ASSERT_TRUE(saved.Write(DbPath(QStringLiteral("orv.ini"))));

    struct Case {
        const char* name;
        int answer;  // 1 yes, 0 no, -1 cancel
    } cases[] = {{"yes: goes on", 1}, {"cancel: nothing, and not asked again", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        browser_.navigations.clear();
        if (c.answer > 0)
            dialogs_.AnswerYes();
        else
            dialogs_.AnswerCancel();
        Open();
        ASSERT_EQ(dialogs_.shown.size(), 1u);
        EXPECT_EQ(dialogs_.shown[0].kind, Kind::ThreeWay);
        EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("再開確認"));
        if (c.answer > 0) {
            ExpectResumed();
            CancelRun();
            // It got its end: the next start asks nothing.
            window_.reset();
            dialogs_.shown.clear();
            Open();
            EXPECT_TRUE(dialogs_.shown.empty());
            window_.reset();
            WriteInterruptedRun();
            ASSERT_TRUE(saved.Write(DbPath(QStringLiteral("orv.ini"))));
        } else {
            EXPECT_FALSE(Ui().Controller()->IsRunning());
            EXPECT_TRUE(QFile::exists(RunJournal::PathFor(out_)));
            window_.reset();
            dialogs_.shown.clear();
            Open();
            EXPECT_TRUE(dialogs_.shown.empty());
        }
    }
}

// An empty address is refused as a run starts, with サイト設定 offered: what is typed there is
// written to the sites.ini the window reads, keeping its comments, and the next start goes on.
TEST_F(WindowMenuTest, ASettingsErrorOffersTheSiteSettings) {
    const QString sites = DbPath(QStringLiteral("sites.ini"));
    WriteFile(sites, QStringLiteral("; 会員検索のアドレス\n[Sites]\nSite1Origin=\nSite2Origin=\n"
                                    "[Pacing]\nLandingPauseMs=0\nListPauseMs=0\n"));
    TFrmMain* w = Open();
    Ui().ChooseSite(Site::Two);
    Ui().Tick(0);
    dialogs_.AnswerYes();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(dialogs_.shown[0].text.endsWith(QStringLiteral("サイト設定を開きますか？")));
    auto* dialog = w->findChild<SiteSettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->Field(QStringLiteral("Site2Origin"))->setText(QStringLiteral("http://127.0.0.1:9"));
    ASSERT_TRUE(dialog->Save());
    const QString written = ReadFile(sites);
    EXPECT_TRUE(written.startsWith(QStringLiteral("; 会員検索のアドレス\n[Sites]\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("Site2Origin=http://127.0.0.1:9\n")));
    dialog->close();

    dialogs_.CancelSave();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[1].kind, Kind::Save);

    // The same dialog from the menu shows what the file holds now.
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("サイト設定…")));
    auto* again = w->findChild<SiteSettingsDialog*>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Field(QStringLiteral("Site2Origin"))->text(),
              QStringLiteral("http://127.0.0.1:9"));
    again->close();
}

// 定期取得… starts from the window's selection and options and writes the schedule's files
// (where the test mode of QStandardPaths puts the user's folders; removed at the end).
TEST_F(WindowMenuTest, SchedulesStartFromTheWindowsSelection) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", OutPath(QStringLiteral("run")).toUtf8());
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                        "unix:path=" + OutPath(QStringLiteral("run/none")).toUtf8());
    const QString name = QStringLiteral("menu-%1").arg(QCoreApplication::applicationPid());
    const auto removeSchedule = qScopeGuard([&] { ScheduleBook().Remove(name); });
    TFrmMain* w = Open();
    Ui().ChooseSite(Site::Two);
    Ui().ChoosePrefecture(31);  // 鳥取県
    Ui().Tick(0);
    ASSERT_TRUE(Ui().UseMenu(QStringLiteral("ツール(T)"), QStringLiteral("定期取得…")));
    auto* dialog = w->findChild<ScheduleDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->SelectionLabel()->text().contains(Ui().RowText(0)))
        << dialog->SelectionLabel()->text().toStdString();
    dialog->NameEdit()->setText(name);
    dialogs_.AnswerOpen(OutPath(QStringLiteral("lists")));
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("参照"))) b->click();
    dialog->AddButton()->click();
    const QString timer = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/systemd/user/orvel-schedule-%1.timer").arg(name);
    ASSERT_TRUE(QFileInfo::exists(timer)) << dialogs_.Texts().join('\n').toStdString() << "\n"
                                          << dialog->StatusLabel()->text().toStdString();
    dialog->close();
    // The service beside it runs the program on the window's selection into the chosen folder.
    QFile service(timer.chopped(6) + QStringLiteral(".service"));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(service.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("schedule run ") + name)) << text.toStdString();
    // Its settings: the window's site, prefecture and areas.
    const Result<Schedule> saved = ScheduleStore().Load(name);
    ASSERT_TRUE(saved) << saved.ErrorText().toStdString();
    EXPECT_EQ(saved->site, Site::Two);
    EXPECT_EQ(saved->prefecture, QStringLiteral("鳥取県"));
    EXPECT_EQ(saved->cities, QStringList{Ui().RowText(0)});
    EXPECT_EQ(saved->outDir, OutPath(QStringLiteral("lists")));
}

}  // namespace
}  // namespace orvel::testing
