/*
 * Builds a throwaway program folder and a main window over it, so that window tests run without
 * real dialogs and, by default, without a real browser. SetUp fills the db folder, a test may then
 * change files or flags there, and Open builds the window. The window's calls to the outside end
 * in callbacks that record into the fixture's counters and lists. Answers are queued in dialogs_
 * before the step that asks for them, and TearDown fails the test if any are left over.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/scripted_dialogs.h"
#include "app/window/main_window.h"
#include "app/window_driver.h"
#include "area/area_database.h"
#include "common/cp932.h"
#include "run/run_files.h"
#include "run/run_journal.h"
#include "site2/site2_layout.h"
#include "site2/site2_profile.h"
#include "support/event_wait.h"
#include "support/fake_browser.h"

namespace orvel::testing {

// A program folder of its own (a db folder with the reference database and site settings)
// and a window over it with scripted dialogs and, unless a test wants the real one, a fake
// browser.
class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        dbDir_ = temp_.filePath(QStringLiteral("db"));
        ASSERT_TRUE(QDir().mkpath(dbDir_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db"),
                                DbPath(QStringLiteral("orv_data.db"))))
            << "the reference database is built with the program";
        // Both pages point at the local machine, so a test that forgets to name its own server
        // does not reach a real site.
        WriteSiteSettings(QStringLiteral("https://127.0.0.1:9"),
                          QStringLiteral("http://127.0.0.1:9"));
    }

    // The window goes first because its options hold pointers to dialogs_ and browser_; answers it
    // uses while closing still count as used.
    void TearDown() override {
        window_.reset();
        EXPECT_FALSE(dialogs_.Unanswered()) << "scripted answers left over";
    }

    QString DbPath(const QString& name) const { return dbDir_ + QLatin1Char('/') + name; }
    QString OutPath(const QString& name) const { return temp_.filePath(name); }

    void WriteSiteSettings(const QString& site1, const QString& site2,
                           const QString& caFile = QString()) {
        // The three-argument arg() fills all places in one pass, so a "%2" inside an address is
        // not replaced again. Zero pauses keep runs from waiting.
        WriteFile(DbPath(QStringLiteral("sites.ini")),
                  QStringLiteral("[Sites]\nSite1Origin=%1\nSite2Origin=%2\nStartPage=about:blank\n"
                                 "CaFile=%3\n"
                                 "[Pacing]\nLandingPauseMs=0\nListPauseMs=0\nDetailPauseMs=0\n"
                                 "TargetPauseMs=0\nRetryPauseMs=0\n")
                      .arg(site1, site2, caFile));
    }

    // A site-2 run of `selection` whose first target is done: its journal, and the output that
    // journal names (the header and `line`).
    struct InterruptedRun {
        RunJournal journal;
        QByteArray output;
    };
    InterruptedRun InterruptedSite2Run(const AreaSelection& selection, const QString& line) {
        AreaDatabase db;
        EXPECT_TRUE(db.Open(DbPath(QStringLiteral("orv_data.db"))));
        InterruptedRun run;
        run.journal.site = Site::Two;
        run.journal.selection = selection;
        // EXPECT is used since ASSERT cannot return from a function with a result; a failed plan
        // leaves the journal's plan empty.
        const Result<CrawlPlan> plan = Site2Profile(nullptr).BuildPlan(db, selection);
        EXPECT_TRUE(plan) << plan.ErrorText().toStdString();
        if (plan) run.journal.plan = *plan;
        run.journal.targetsDone = 1;
        run.output = ToCp932(kSite2Header) + "\r\n" + ToCp932(line) + "\r\n";
        // Size and tail mark come from the encoded bytes, so a test must write output to disk
        // unchanged. The line "target 0" with its quotes adds 12 bytes after the header: 10
        // characters and CR LF.
        run.journal.outputBytes = run.output.size();
        run.journal.outputMark = TailMarkOf(run.output);
        return run;
    }

    // A failed open ends only this helper; the calling test goes on.
    static void WriteFile(const QString& path, const QString& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    static QString ReadFile(const QString& path) {
        QFile f(path);
        // A missing file and an empty one look the same to the caller.
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(f.readAll());
    }

    // Builds the window; with `show` it is shown and the deferred start has run.
    TFrmMain* Open(bool show = true, bool realBrowser = false) {
        WindowOptions o;
        o.paths = paths_ ? *paths_ : AppPaths::Portable(dbDir_);
        o.dialogs = &dialogs_;
        if (!realBrowser) o.browser = &browser_;
        // The callbacks read the flags when called, so a test can change them after Open.
        o.browserHelperFound = [this](QString* path) {
            *path = QStringLiteral("/usr/lib/QtWebEngineProcess");
            return helperFound_;
        };
        o.cp932ConverterOpens = [this] { return converterFound_; };
        o.quit = [this] { ++quitCalls_; };
        o.openFile = [this](const QString& path, std::function<void()> failed) {
            opened_.append(path);
            if (!openSucceeds_) failed();
        };
        o.questionSound = [this] { ++sounds_; };
        o.flash = [this] { ++flashes_; };
        // The new window is built before the old one is destroyed; call window_.reset() first when
        // the two must not overlap.
        window_ = std::make_unique<TFrmMain>(std::move(o));
        if (show) {
            window_->show();
            // A question asked by the deferred start appears here, so its answer must be queued
            // before Open.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return window_.get();
    }

    // The window as a user uses it.
    WindowDriver Ui() const { return WindowDriver(window_.get()); }

    QTemporaryDir temp_;
    QString dbDir_;
    std::optional<AppPaths> paths_;  // default: everything in dbDir_
    ScriptedDialogs dialogs_;
    FakeBrowser browser_;
    bool helperFound_ = true;
    bool converterFound_ = true;
    int quitCalls_ = 0;
    int sounds_ = 0;
    int flashes_ = 0;
    QStringList opened_;
    bool openSucceeds_ = true;  // whether the desktop has a program for the file
    // Declared last and so destroyed first, before the members its callbacks use.
    std::unique_ptr<TFrmMain> window_;
};

}  // namespace orvel::testing
