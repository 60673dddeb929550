// The real Qt WebEngine, offscreen, against a local site-2 server: the browser's reports and
// script values, and whole crawls that write the CSV file. One file: the engine starts once per
// program, and every case shares its server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "browser/webengine_browser.h"
#include "common/csv_output.h"
#include "common/qstring_printer.h"
#include "run/run_outcome.h"
#include "run/run_texts.h"
#include "site2/page_script.h"
#include "site2/site2_crawl.h"
#include "site2/site2_layout.h"
#include "site2/site2_profile.h"
#include "site2/two_cities_fixture.h"
#include "support/crawl_recorder.h"
#include "support/event_wait.h"
#include "support/site2_hostile_pages.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

using testing::WaitUntil;

// Milliseconds allowed for one wait on the browser. Crawl allows four times as much, because it
// covers several pages with their pauses and retries.
constexpr int kWaitMs = 30000;

// Accepts connections and never answers: a navigation to it does not complete by itself.
class SilentServer {
  public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. port_ is
    // set only when bind, listen and getsockname all succeed, so ok() covers the whole set-up.
    // There is no accept call: the kernel completes connections from the listen backlog, so a
    // client connects and then waits for an answer that does not come.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    bool ok() const { return port_ > 0; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Turns the browser's signals into lists that only grow. A caller notes a list's size, makes its
// request and waits until the list is longer, which separates the new entry from those of earlier
// pages.
class RecordingBrowser {
  public:
    explicit RecordingBrowser(WebEngineBrowser& browser) {
        QObject::connect(&browser, &Browser::NavigationCompleted,
                         [this](const NavigationOutcome& outcome) {
                             // Both lists are filled in the same handler, so once a wait sees
                             // reports grow, outcomes.last() belongs to that same navigation.
                             reports.append(outcome.Failed());
                             outcomes.append(outcome);
                         });
        QObject::connect(&browser, &Browser::ScriptCompleted,
                         [this](const QString& json) { results.append(json); });
        QObject::connect(&browser, &Browser::PageLost,
                         [this](const NavigationOutcome& outcome) { lost.append(outcome); });
    }
    QList<bool> reports;  // whether it failed
    QList<NavigationOutcome> outcomes;
    QList<NavigationOutcome> lost;
    QStringList results;
};

class WebEngineBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        testing::AddTwoCities(server_);
    }

    // True means only that a report came, not that the page did: a refused connection returns true
    // as well, and the caller looks at outcomes.last() for the result. The count is taken before
    // Navigate, so a report made during the call is not missed.
    bool Load(const QString& url) {
        const qsizetype before = seen_.reports.size();
        browser_.Navigate(url);
        return WaitUntil([&] { return seen_.reports.size() > before; }, kWaitMs);
    }

    // The value comes back through a signal, so the call is made synchronous by waiting for one
    // more result. "(none)" is not valid JSON and so cannot be confused with a script's own value;
    // a script that yields nothing gives "null".
    QString Run(const QString& script) {
        const qsizetype before = seen_.results.size();
        browser_.RunScript(script);
        if (!WaitUntil([&] { return seen_.results.size() > before; }, kWaitMs)) return "(none)";
        return seen_.results.last();
    }

    testing::Site2Server server_;
    // The order of these members matters: browser_ takes a raw pointer to the page and seen_
    // connects to browser_. Destruction runs in reverse, so the page outlives the browser that
    // uses it.
    std::unique_ptr<BrowserPage> page_{CreateBrowserPage(nullptr)};
    WebEngineBrowser browser_{page_.get()};
    RecordingBrowser seen_{browser_};
};

TEST_F(WebEngineBrowserTest, ScriptValuesArriveAsJsonText) {
    ASSERT_TRUE(Load(server_.origin() + "/agency/tokyo/area/13101"));
    struct Case {
        const char* script;
        const char* json;
    };
    // The first script's value is a"b\c東京; its JSON text escapes the quote and the backslash but
    // leaves the Japanese as it is. undefined has no JSON form and comes out as null. encodeURI
    // turns the space into %20 and keeps the plus sign and the comma.
    const Case cases[] = {
        {R"('a"b\\c' + '東京')", R"("a\"b\\c東京")"},
        {"''", R"("")"},
        {"null", "null"},
        {"undefined", "null"},
        {"42", "42"},
        {"true", "true"},
        {"encodeURI('東京 +,')", R"("%E6%9D%B1%E4%BA%AC%20+,")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(QString::fromUtf8(c.script)), QString::fromUtf8(c.json)) << c.script;
}

TEST_F(WebEngineBrowserTest, OnlyAnUnreachablePageCountsAsFailed) {
    using Failure = NavigationOutcome::Failure;
    // The single request this test makes for 13102 is the one answered with 503.
    server_.FailFirst("tokyo", "13102", 503, 1);
    struct Case {
        QString url;
        Failure failure;
        int httpStatus;
        const char* errorText;
    };
    // A 404 or 503 still brings a page, so its failure is None and only the status tells it apart.
    // Where no page came, the status is 0 and the engine's error name is kept.
    const Case cases[] = {
        {server_.origin() + "/agency/tokyo/area/13101", Failure::None, 200, ""},
        {server_.origin() + "/agency/tokyo/area/99999", Failure::None, 404, ""},
        {server_.origin() + "/agency/tokyo/area/13102", Failure::None, 503, ""},
        {testing::ClosedLocalOrigin() + "/agency/tokyo/area/13101", Failure::Connection, 0,
         "net::ERR_CONNECTION_REFUSED"},
        // A port the engine refuses to use: nothing is sent, and no page arrives either.
        {"http://127.0.0.1:9/agency/tokyo/area/13101", Failure::Http, 0, "net::ERR_UNSAFE_PORT"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(c.url)) << c.url.toStdString();
        const NavigationOutcome& outcome = seen_.outcomes.last();
        EXPECT_EQ(outcome.failure, c.failure) << c.url.toStdString();
        EXPECT_EQ(outcome.httpStatus, c.httpStatus) << c.url.toStdString();
        EXPECT_EQ(outcome.errorText, QString::fromLatin1(c.errorText)) << c.url.toStdString();
    }
    // Five entries for five loads: each navigation reported exactly once, and the two HTTP error
    // pages did not count as failed.
    EXPECT_EQ(seen_.reports, (QList<bool>{false, false, false, true, true}));
}

TEST_F(WebEngineBrowserTest, PagesCannotOpenWindows) {
    ASSERT_TRUE(Load(server_.origin() + "/agency/tokyo/area/13101"));
    // window.open returns null when the window is refused; the comparison makes that a plain true.
    EXPECT_EQ(Run("window.open('about:blank') === null"), "true");
    EXPECT_FALSE(page_->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
}

TEST_F(WebEngineBrowserTest, ProfileLivesUnderTheLocalApplicationData) {
    // An off-the-record profile would keep its data in memory only. The path compared below
    // depends on the application name and the test mode, both set in main before any test runs.
    EXPECT_FALSE(page_->profile()->isOffTheRecord());
    EXPECT_EQ(page_->profile()->persistentStoragePath(),
              QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/browser");
}

TEST_F(WebEngineBrowserTest, StoppedNavigationReportsNothing) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    browser_.Navigate(silent.origin() + "/agency/tokyo/area/13101");
    // The condition is never true, so this uses up the full 300 ms and lets the navigation get
    // under way before it is stopped.
    WaitUntil([] { return false; }, 300);
    browser_.Stop();
    ASSERT_TRUE(Load(server_.origin() + "/agency/tokyo/area/13102"));
    // Give a late report of the stopped navigation the time to arrive.
    WaitUntil([] { return false; }, 500);
    // Exactly one entry, that of the second page. A report of the stopped navigation would add
    // another, whether it came before or after.
    EXPECT_EQ(seen_.reports, QList<bool>{false});
    EXPECT_EQ(Run("document.getElementById('app').textContent.indexOf('200001') > 0"), "true");
}

// Pages that try to take the browser over, stall it or blow it up. Each is given up or
// reported, and the healthy page read after it gives the very same script value as before.
class HostilePageTest : public WebEngineBrowserTest {
  protected:
    static constexpr qint64 kMaxBytes = 200000;

    // The base set-up comes first because the healthy page is served by server_. foreign_ offers a
    // real agency list at the same path, so a page that did escape would find something to load
    // there and leave a request behind. The baseline must be a JSON string: "null" or "(none)"
    // would make the later comparisons meaningless.
    void SetUp() override {
        WebEngineBrowserTest::SetUp();
        ASSERT_TRUE(foreign_.Start());
        foreign_.AddAgencies("tokyo", "13101", testing::ChuoAgencies());
        ASSERT_TRUE(Load(Healthy()));
        baseline_ = Run(PageScript(kMaxBytes));
        ASSERT_TRUE(baseline_.startsWith("\"")) << baseline_.toStdString();
    }

    QString Healthy() const { return server_.origin() + testing::AreaPath("tokyo", "13101"); }
    // All hostile pages share one path, so each call sets the answer for the next navigation, and
    // a page must be finished with before the following one is set.
    QString Hostile(const testing::RawAnswer& answer) {
        server_.SetAnswer("/hostile", answer);
        return server_.origin() + "/hostile";
    }
    QString Hostile(const QByteArray& page) {
        testing::RawAnswer answer;
        answer.body = page;
        return Hostile(answer);
    }

    // Equality with the baseline is stricter than a successful load: it also catches a script
    // result left over from the hostile page, or one altered by it.
    void ExpectHealthyPageReadsAsBefore() {
        ASSERT_TRUE(Load(Healthy()));
        EXPECT_FALSE(seen_.outcomes.last().Failed())
            << seen_.outcomes.last().errorText.toStdString();
        EXPECT_EQ(Run(PageScript(kMaxBytes)), baseline_);
    }

    // How the page at `url` was given up: at the end of its navigation or, once it had come,
    // as its loss; nothing when it was neither within the wait.
    std::optional<NavigationOutcome> GivenUp(const QString& url) {
        // Both counts are taken before navigating, so losses and failures of earlier pages are not
        // mistaken for this one's.
        const qsizetype reports = seen_.reports.size();
        const qsizetype lost = seen_.lost.size();
        browser_.Navigate(url);
        const bool told = WaitUntil(
            [&] {
                // A successful report does not end the wait, since a page may arrive first and be
                // lost afterwards, as when a timer sends it elsewhere.
                return seen_.lost.size() > lost ||
                       (seen_.reports.size() > reports && seen_.outcomes.last().Failed());
            },
            kWaitMs);
        if (!told) return std::nullopt;
        // A loss goes first: when the page had already arrived, outcomes.last() would still hold
        // its success.
        return seen_.lost.size() > lost ? seen_.lost.last() : seen_.outcomes.last();
    }

    static void Idle(int ms) {
        WaitUntil([] { return false; }, ms);
    }

    testing::Site2Server foreign_;
    QString baseline_;
};

TEST_F(HostilePageTest, AnswersWithoutAPageAreToldApart) {
    using Failure = NavigationOutcome::Failure;
    const QString away = foreign_.origin() + testing::AreaPath("tokyo", "13101");
    testing::RawAnswer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", away.toUtf8()}};
    testing::RawAnswer download;
    download.headers = {{"Content-Disposition", "attachment; filename=\"list.html\""}};
    download.body = testing::PageWith("");
    testing::RawAnswer noContent;
    noContent.status = 204;
    struct Case {
        const char* name;
        testing::RawAnswer answer;
        Failure failure;
        QString errorText;
    };
    // An empty errorText here means the text is not compared, not that it must be empty.
    const Case cases[] = {
        {"redirect away", redirect, Failure::LeftSite, away},
        {"download", download, Failure::Download, QString()},
        {"204", noContent, Failure::NoPage, "net::ERR_ABORTED"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(Hostile(c.answer))) << c.name;
        EXPECT_EQ(seen_.outcomes.last().failure, c.failure) << c.name;
        if (!c.errorText.isEmpty()) {
            EXPECT_EQ(seen_.outcomes.last().errorText, c.errorText) << c.name;
        }
        // Load takes the next report whatever page it belongs to, so anything still pending from
        // the hostile answer has to be stopped before the healthy page is asked for.
        browser_.Stop();
        ExpectHealthyPageReadsAsBefore();
    }
    // The navigation must be halted before a request goes out, not just reported as a failure.
    // Only agency paths are counted, because the engine may ask a server for its icon by itself.
    EXPECT_TRUE(foreign_.RequestedPaths().filter(QRegularExpression("^/agency/")).isEmpty());
}

TEST_F(HostilePageTest, TopFrameIsKeptOnTheSite) {
    using Failure = NavigationOutcome::Failure;
    const QString away = foreign_.origin() + testing::AreaPath("tokyo", "13101");
    // Three ways to leave: a script at once, a refresh without delay, and a timer that fires after
    // 100 ms. The page may thus be given up before or after its own arrival, which is why GivenUp
    // accepts either signal.
    const QByteArray pages[] = {
        testing::PageWith("<script>location.href = '" + away + "';</script>"),
        testing::PageWith("<meta http-equiv=\"refresh\" content=\"0; url=" + away + "\">"),
        testing::PageWith("", "<script>setTimeout(function () { location.href = '" + away +
                                  "'; }, 100);</script>"),
    };
    for (const QByteArray& page : pages) {
        const std::optional<NavigationOutcome> outcome = GivenUp(Hostile(page));
        ASSERT_TRUE(outcome.has_value()) << page.constData();
        EXPECT_EQ(outcome->failure, Failure::LeftSite) << page.constData();
        EXPECT_EQ(outcome->errorText, away) << page.constData();
        browser_.Stop();
        ExpectHealthyPageReadsAsBefore();
    }
    EXPECT_TRUE(foreign_.RequestedPaths().filter(QRegularExpression("^/agency/")).isEmpty());
}

TEST_F(HostilePageTest, RefreshScheduledForLaterNeverReachesTheNextPage) {
    const QString away = foreign_.origin() + testing::AreaPath("tokyo", "13101");
    ASSERT_TRUE(Load(Hostile(
        testing::PageWith("<meta http-equiv=\"refresh\" content=\"1; url=" + away + "\">"))));
    EXPECT_FALSE(seen_.outcomes.last().Failed());
    browser_.Stop();
    // The refresh is due one second after the page loads, so 1.5 seconds would let it fire if Stop
    // had left it scheduled.
    Idle(1500);
    ExpectHealthyPageReadsAsBefore();
    EXPECT_TRUE(seen_.lost.isEmpty());
    EXPECT_TRUE(foreign_.RequestedPaths().filter(QRegularExpression("^/agency/")).isEmpty());
}

TEST_F(HostilePageTest, PageCannotChangeWhatTheScriptComputes) {
    // Every built-in the page script uses, redefined by the page; the last one stalls.
    const QString redefined = QStringLiteral(
        "<script>"
        "Object.defineProperty(Element.prototype, 'outerHTML', {get: function () { return 'x'; }});"
        "Object.defineProperty(Document.prototype, 'documentElement', {get: function () { return "
        "null; }});"
        "String.prototype.charCodeAt = function () { return 0x41; };"
        "encodeURI = function () { for (;;) {} };"
        "</script>");
    ASSERT_TRUE(Load(Hostile(testing::PageWith(redefined))));
    const QString value = Run(PageScript(kMaxBytes));
    // %3C is the encoded "<". With the page's replacements in force the script would see 'x', a
    // null root or the letter A for each character, or hang in encodeURI until Run gave up with
    // "(none)".
    EXPECT_TRUE(value.startsWith("\"%3C!DOCTYPE") || value.startsWith("\"%3Chtml"))
        << value.toStdString();
    // The text found is the page's own redefinition with its spaces encoded, which shows that the
    // real source of the document was read.
    EXPECT_TRUE(value.contains("encodeURI%20=%20function")) << value.toStdString();
    ExpectHealthyPageReadsAsBefore();
}

TEST_F(HostilePageTest, StalledPagesAreEndedAndTheNextStartsAfresh) {
    struct Case {
        const char* name;
        QByteArray page;
        bool completes;  // its navigation ends; only the script gets no answer
    };
    const Case cases[] = {
        {"loop in the head", testing::PageWith("<script>for (;;) {}</script>"), false},
        {"loop after load",
         testing::PageWith("",
                           "<script>addEventListener('load', function () {"
                           " setTimeout(function () { for (;;) {} }, 0); });</script>"),
         true},
    };
    for (const Case& c : cases) {
        // Navigate is called directly, since Load would wait the full 30 seconds for a report that
        // the loop in the head holds back.
        const qsizetype before = seen_.reports.size();
        browser_.Navigate(Hostile(c.page));
        if (c.completes) {
            ASSERT_TRUE(WaitUntil([&] { return seen_.reports.size() > before; }, kWaitMs))
                << c.name;
            // Gives the timer time to start the loop; a script sent earlier could still be
            // answered.
            Idle(200);
            const qsizetype results = seen_.results.size();
            browser_.RunScript(PageScript(kMaxBytes));
            Idle(1000);
            EXPECT_EQ(seen_.results.size(), results) << c.name;
        } else {
            Idle(1500);
            EXPECT_EQ(seen_.reports.size(), before) << c.name;
        }
        // The page is still in its loop here, so the healthy load depends on Reset where other
        // tests use Stop. A reset that was asked for must not be told as a lost page.
        browser_.Reset();
        ExpectHealthyPageReadsAsBefore();
        EXPECT_TRUE(seen_.lost.isEmpty()) << c.name;
    }
}

TEST_F(HostilePageTest, PageAllocatingWithoutEndLosesItsProcess) {
    // Each round keeps another array of a million elements in a list that stays reachable, so
    // garbage collection can free none of them.
    const std::optional<NavigationOutcome> outcome = GivenUp(Hostile(testing::PageWith(
        "",
        "<script>addEventListener('load', function () { var keep = [];"
        " for (;;) keep.push(new Array(1000000).fill(keep.length)); });</script>")));
    // The script heap is capped; the page's process runs out long before the machine does.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->failure, NavigationOutcome::Failure::RendererEnded);
    EXPECT_EQ(outcome->errorText, "crashed");
    // Neither Stop nor Reset comes first: the browser has to recover from the ended process on the
    // next navigation.
    ExpectHealthyPageReadsAsBefore();
}

TEST_F(HostilePageTest, OversizedDocumentGivesOnlyItsSize) {
    const QByteArray big = testing::PageWith("", QString(300000, QLatin1Char('a')));
    const QByteArray wide = testing::PageWith("", QString(80000, QChar(0x6771)));  // 240,000 bytes
    // The wide page has only 80,000 characters, below the limit of 200,000, so it is caught only
    // if the script counts UTF-8 bytes, three for each of them.
    for (const QByteArray& page : {big, wide}) {
        ASSERT_TRUE(Load(Hostile(page)));
        const std::optional<qint64> size = OversizedPage(Run(PageScript(kMaxBytes)));
        ASSERT_TRUE(size.has_value());
        EXPECT_GT(*size, kMaxBytes);
        // The upper bound of 400,000 rules out a count of the encoded text: percent-encoding turns
        // each wide character into nine, 720,000 in all.
        EXPECT_LT(*size, 2 * kMaxBytes);
    }
    EXPECT_FALSE(OversizedPage(baseline_).has_value());
    ExpectHealthyPageReadsAsBefore();
}

TEST_F(HostilePageTest, DialogsAreAnsweredWithoutShowingAnything) {
    // Shown in a view, as in the window, where the engine's own dialogs would open.
    QWebEngineView view;
    view.setPage(page_.get());
    view.resize(50, 50);
    view.show();
    // The beforeunload handler asks to keep the page open, so the healthy load at the end also
    // checks that leaving is not held up by a question.
    const QString page = QStringLiteral(
        "<script>addEventListener('load', function () {"
        " alert('hello');"
        " var answers = [confirm('sure?'), prompt('name?', 'x')];"
        " addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = ''; "
        "});"
        " document.getElementById('app').textContent = JSON.stringify(answers); });</script>");
    ASSERT_TRUE(Load(Hostile(testing::PageWith(page))));
    // The dialogs block the page's script until answered, so this text exists only if all three
    // returned. confirm gives false and prompt gives null, as if cancelled; the outer quotes come
    // from the JSON form of a string.
    EXPECT_EQ(Run("document.getElementById('app').textContent"), R"("[false,null]")");
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible());
    ExpectHealthyPageReadsAsBefore();
    // The view is destroyed at the end of this test but the fixture still owns the page, so the
    // two are parted first.
    view.setPage(nullptr);
}

// Hears the crawl as the run controller does, for a run without a window.
class RunHost : public testing::CrawlRecorder {
  public:
    // Closes the output once the crawl is over, so that File() reads everything written. The
    // outcome goes into a list, which lets the tests see that a crawl finished exactly once. out
    // must be set before the crawl starts.
    void Finished(const CrawlSummary& summary) override {
        CrawlRecorder::Finished(summary);
        finished.append(summary.NothingArrived() ? RunOutcome::SiteUnreachable : RunOutcome::Done);
        out->Close();
    }
    QList<RunOutcome> finished;
    CsvOutput* out = nullptr;
};

class Site2CrawlInBrowserTest : public WebEngineBrowserTest {
  protected:
    void SetUp() override {
        WebEngineBrowserTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(out_.Create(dir_.filePath("out.csv")));
        // The header is written here and not by the crawl, so a run without any records still
        // leaves a file with this one line.
        out_.WriteCsvLine(kSite2Header);
        host_.out = &out_;
        settings_.targetPauseMs = 100;
        settings_.retries = 1;
        settings_.retryPauseMs = 50;
    }

    // Waits for any end, good or bad, and the tests then look at host_.finished. settings_ is
    // copied into the job here, so a test has to change it before this call.
    bool Crawl(const QString& origin, const QList<CrawlTarget>& targets) {
        settings_.sites[Site2Profile::kOriginKey] = origin;
        CrawlJob job;
        job.settings = settings_;
        job.targets = targets;
        job.output = &out_;
        job.workDir = dir_.path();
        crawl_.Start(job, &host_);
        return WaitUntil([&] { return !host_.finished.isEmpty(); }, 4 * kWaitMs);
    }

    QByteArray File() {
        QFile file(dir_.filePath("out.csv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    CsvOutput out_;
    SiteSettings settings_;
    RunHost host_;
    // Declared last and so destroyed first, while the host, the output and the browser it works
    // with still exist.
    Site2Crawl crawl_{&browser_};
};

TEST_F(Site2CrawlInBrowserTest, TwoMunicipalitiesGiveTheExpectedFile) {
    ASSERT_TRUE(Crawl(server_.origin(), testing::TwoCitiesTargets()));
    EXPECT_EQ(host_.finished, QList<RunOutcome>{RunOutcome::Done});
    EXPECT_EQ(File(), testing::TwoCitiesCsv(server_.origin()));
    // (the engine asks for the site's icon on its own)
    EXPECT_EQ(server_.RequestedPaths().filter(QRegularExpression("^/agency/")),
              (QStringList{"/agency/tokyo/area/13101", "/agency/tokyo/area/13102"}));
    EXPECT_EQ(host_.statuses.last(), QStringLiteral("東京都中央区 : 1/1件 取得中..."));
    EXPECT_TRUE(QFile::exists(dir_.filePath("log1.dat")));
}

TEST_F(Site2CrawlInBrowserTest, PageThatFailsTwiceComesOnItsThirdTry) {
    server_.FailFirst("tokyo", "13101", 503, 2);
    settings_.retries = 3;
    ASSERT_TRUE(Crawl(server_.origin(), testing::TwoCitiesTargets()));
    EXPECT_EQ(host_.finished, QList<RunOutcome>{RunOutcome::Done});
    EXPECT_EQ(File(), testing::TwoCitiesCsv(server_.origin()));
    // The three requests for 13101 come before the one for 13102: a page's retries are finished
    // before the crawl moves on.
    EXPECT_EQ(server_.RequestedPaths().filter(QRegularExpression("^/agency/")),
              (QStringList{"/agency/tokyo/area/13101", "/agency/tokyo/area/13101",
                           "/agency/tokyo/area/13101", "/agency/tokyo/area/13102"}));
    // One entry for each municipality, not for each request; the failed tries show only in the
    // count, and the status is that of the last one.
    ASSERT_EQ(host_.pages.size(), 2);
    EXPECT_EQ(host_.pages[0].tries, 3);
    EXPECT_TRUE(host_.pages[0].arrived);
    EXPECT_EQ(host_.pages[0].httpStatus, 200);
    EXPECT_FALSE(host_.pages[0].IsGap());
    EXPECT_EQ(host_.pages[1].tries, 1);
}

TEST_F(Site2CrawlInBrowserTest, HugeDocumentIsGivenUpWhileItLoadsAndTheNextComesWhole) {
    // Far more than the engine could build within the limit: its page process is ended as it
    // grows, long before the document is whole or the time-out is near.
    server_.SetAnswer(testing::AreaPath("tokyo", "13101"),
                      testing::PageAnswer(testing::PageWith("", QString(24000000, 'a'))));
    settings_.maxPageBytes = 200000;
    settings_.navigationTimeoutMs = 60000;
    ASSERT_TRUE(Crawl(server_.origin(), testing::TwoCitiesTargets()));
    EXPECT_EQ(host_.finished, QList<RunOutcome>{RunOutcome::Done});
    ASSERT_EQ(host_.pages.size(), 2);
    EXPECT_TRUE(host_.pages[0].IsGap());
    EXPECT_EQ(host_.pages[0].tries, 1);
    // The shift by 20 turns bytes into MiB, the unit of the message. The limit is worked out from
    // the settings and must match exactly, while the measured memory differs from run to run and
    // may be any number.
    const QString limit = QString::number(PageMemoryLimitFor(settings_.maxPageBytes) >> 20);
    EXPECT_TRUE(host_.pages[0].reason.contains(QRegularExpression(
        QStringLiteral("^ページが大きすぎます \\(読み込み中のメモリ \\d+ MiB、上限 %1 MiB\\)$")
            .arg(limit))))
        << host_.pages[0].reason.toStdString();
    EXPECT_FALSE(host_.pages[1].IsGap());
    // Not tried again; the next municipality's lines as they always are.
    EXPECT_EQ(server_.RequestedPaths().filter(QRegularExpression("^/agency/")),
              (QStringList{"/agency/tokyo/area/13101", "/agency/tokyo/area/13102"}));
    const QStringList lines = FromCp932(testing::TwoCitiesCsv(server_.origin())).split("\r\n");
    EXPECT_EQ(File(), ToCp932(lines[0] + "\r\n" + lines[3] + "\r\n"));
}

TEST_F(Site2CrawlInBrowserTest, ClosedSiteEndsUnreachable) {
    ASSERT_TRUE(Crawl(testing::ClosedLocalOrigin(), testing::TwoCitiesTargets()));
    EXPECT_EQ(host_.finished, QList<RunOutcome>{RunOutcome::SiteUnreachable});
    // No page arrived, so only the header from SetUp is in the file.
    EXPECT_EQ(File(), ToCp932(kSite2Header + "\r\n"));
}

TEST_F(Site2CrawlInBrowserTest, SilentSiteTimesOutTargetByTarget) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    // The silent server never answers, so each of the two targets runs into this limit; a short
    // one keeps the test quick.
    settings_.navigationTimeoutMs = 700;
    ASSERT_TRUE(Crawl(silent.origin(), testing::TwoCitiesTargets()));
    EXPECT_EQ(host_.finished, QList<RunOutcome>{RunOutcome::SiteUnreachable});
    // The browser is usable again at once: its stopped navigation does not get in the way.
    ASSERT_TRUE(Load(server_.origin() + "/agency/tokyo/area/13101"));
    // False means the page arrived. A late failure from the silent server would have ended the
    // wait in Load early and stood here as true.
    EXPECT_EQ(seen_.reports.last(), false);
}

}  // namespace
}  // namespace orvel
