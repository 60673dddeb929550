#include "browser/webengine_browser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include "common/platform/process.h"
#include "common/site_settings.h"

namespace orvel {

namespace {

const QUrl kBlank(QStringLiteral("about:blank"));

// net::ERR_ABORTED: the engine dropped the load without a page (a 204, a download, a stop).
constexpr int kAborted = -3;
// How long a navigation after Reset waits for the old process's end to be told.
constexpr int kEndWaitMs = 3000;
// A page that does not give way to a blank one within this is stuck in a script.
constexpr int kBlankWaitMs = 2000;
// How long a load abandoned without a page waits for the engine to tell of a download.
constexpr int kDownloadWaitMs = 300;
// How often the page's process is weighed while its page loads or is read. A document of
// hundreds of megabytes grows it by 150 to 200 MB a second.
constexpr int kMemoryWatchMs = 100;
// What the page's process holds for a page of nothing (its libraries and fonts included,
// about 85 MB), with room to spare.
constexpr qint64 kPageProcessBase = qint64(256) << 20;
// What it may hold for each byte of the page: the engine's document and layout, and the page
// script's copies of the text. Measured: 72 for a page of plain text read by the page script,
// 117 for a page of 1 MB that builds its text from a script of its own. With the usual limit
// of 8 MiB a page, the process may take 1 GiB; the program and the engine's other helpers
// take about 250 MB beside it.
constexpr qint64 kPageProcessPerByte = 96;

// The engine's report of a finished load. Only the connection, DNS, certificate and HTTP error
// domains mean that no page came; the "HTTP status code" domain carries the answer's status,
// 200 included, and its failed flag only says that the status was an error. A load abandoned
// without any of those kept no page either.
NavigationOutcome OutcomeOf(const QWebEngineLoadingInfo& info) {
    NavigationOutcome outcome;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        outcome.httpStatus = info.errorCode();
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        outcome.failure = NavigationOutcome::Failure::NoPage;
        outcome.errorCode = kAborted;
        outcome.errorText = QStringLiteral("net::ERR_ABORTED");
        return outcome;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return outcome;
    switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
            outcome.failure = NavigationOutcome::Failure::Connection;
            break;
        case QWebEngineLoadingInfo::DnsErrorDomain:
            outcome.failure = NavigationOutcome::Failure::Dns;
            break;
        case QWebEngineLoadingInfo::CertificateErrorDomain:
            outcome.failure = NavigationOutcome::Failure::Certificate;
            break;
        case QWebEngineLoadingInfo::HttpErrorDomain:
            outcome.failure = NavigationOutcome::Failure::Http;
            break;
        case QWebEngineLoadingInfo::HttpStatusCodeDomain:
            return outcome;
        default:
            if (info.errorCode() != kAborted) return outcome;
            outcome.failure = NavigationOutcome::Failure::NoPage;
            break;
    }
    outcome.errorCode = info.errorCode();
    outcome.errorText = info.errorString();
    return outcome;
}

QString TerminationText(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            return QStringLiteral("ended");
        case QWebEnginePage::AbnormalTerminationStatus:
            return QStringLiteral("ended abnormally");
        case QWebEnginePage::CrashedTerminationStatus:
            return QStringLiteral("crashed");
        case QWebEnginePage::KilledTerminationStatus:
            return QStringLiteral("killed");
    }
    return QString();
}

}  // namespace

qint64 PageMemoryLimitFor(qint64 maxPageBytes) {
    return kPageProcessBase + kPageProcessPerByte * maxPageBytes;
}

QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(defaultPort));
}

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // The page's own frames, images and scripts may come from anywhere; the page read may not.
    if (!isMainFrame || origin_.isEmpty() || url == kBlank || OriginOf(url) == origin_) return true;
    emit NavigationRefused(url);
    return false;
}

bool BrowserPage::javaScriptConfirm(const QUrl&, const QString& msg) {
    // The engine asks "leave this page?" (a beforeunload handler) in these words: yes, so
    // that the next navigation goes ahead. Any other question is answered no.
    static const QString leave = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return msg == leave;
}

BrowserPage* CreateBrowserPage(QObject* parent, BrowserProfile kind) {
    QWebEngineProfile* profile = nullptr;
    if (kind == BrowserProfile::OffTheRecord) {
        // A profile without a storage name keeps everything in memory.
        profile = new QWebEngineProfile();
        // Its cache would be in memory and keep a part of every page of the run (about 1.2 KB a
        // municipality over a national run, whatever its size limit).
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
    } else {
        const QString dataDir =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/browser");
        profile = new QWebEngineProfile(QStringLiteral("orvel"));
        profile->setPersistentStoragePath(dataDir);
        profile->setCachePath(dataDir + QStringLiteral("/cache"));
    }
    auto* page = new BrowserPage(profile, parent);
    // A profile must outlive its pages: it goes once the page itself is gone.
    QObject::connect(page, &QObject::destroyed, [profile] { delete profile; });
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    return page;
}

QString ScriptValueToJson(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("null");
    // One value wrapped in an array, so that strings and numbers come out as JSON text too.
    const QByteArray json =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

WebEngineBrowser::WebEngineBrowser(QWebEnginePage* page, QObject* parent)
    : Browser(parent),
      page_(page),
      ownPage_(qobject_cast<BrowserPage*>(page)),
      memoryLimit_(PageMemoryLimitFor(kDefaultMaxPageBytes)) {
    connect(page_, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::LoadingChanged);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            &WebEngineBrowser::RendererTerminated);
    if (ownPage_)
        connect(ownPage_, &BrowserPage::NavigationRefused, this,
                &WebEngineBrowser::NavigationRefused);
    connect(page_->profile(), &QWebEngineProfile::downloadRequested, this,
            &WebEngineBrowser::DownloadRequested);
    settleWait_.setSingleShot(true);
    connect(&settleWait_, &QTimer::timeout, this, &WebEngineBrowser::SettleTimedOut);
    heldOutcomeWait_.setSingleShot(true);
    connect(&heldOutcomeWait_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Loading) Complete(heldOutcome_);
    });
    connect(&memoryWatch_, &QTimer::timeout, this, &WebEngineBrowser::WatchMemory);
}

WebEngineBrowser::~WebEngineBrowser() = default;

void WebEngineBrowser::Navigate(const QString& url) {
    ++generation_;
    phase_ = Phase::Loading;
    awaitingStart_ = true;
    url_ = url;
    leftFor_.clear();
    download_ = false;
    heldOutcomeWait_.stop();
    if (ownPage_) ownPage_->SetOrigin(OriginOf(QUrl(url)));
    memoryWatch_.start(kMemoryWatchMs);
    // A load issued while the blank page is on its way, or before the engine has noticed the
    // end of a process it was told to end, can be dropped by the engine.
    if (settling_ != Settling::None) {
        loadWhenSettled_ = true;
        return;
    }
    StartLoad();
}

void WebEngineBrowser::StartLoad() {
    loadWhenSettled_ = false;
    // One page after another would otherwise pile up in the history for the whole run.
    page_->history()->clear();
    page_->load(QUrl(url_));
}

void WebEngineBrowser::RunScript(const QString& script) {
    const quint64 generation = generation_;
    QPointer<WebEngineBrowser> self(this);
    // A world of its own: the page's redefinitions of built-ins and prototypes do not reach it.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [self, generation](const QVariant& result) {
                             if (!self || self->generation_ != generation) return;
                             emit self->ScriptCompleted(ScriptValueToJson(result));
                         });
}

void WebEngineBrowser::Abandon() {
    ++generation_;
    phase_ = Phase::Idle;
    loadWhenSettled_ = false;
    heldOutcomeWait_.stop();
}

void WebEngineBrowser::Stop() {
    Abandon();
    if (settling_ == Settling::Ending) return;
    page_->triggerAction(QWebEnginePage::Stop);
    // A blank document ends the page's timers and scheduled refreshes.
    // Nothing but the blank page from now on: the page may still try to leave meanwhile.
    if (ownPage_) ownPage_->SetOrigin(QStringLiteral("about:blank"));
    settling_ = Settling::Blank;
    settleWait_.start(kBlankWaitMs);
    page_->load(kBlank);
}

void WebEngineBrowser::Reset() {
    Abandon();
    EndRenderer();
}

void WebEngineBrowser::SetMaxPageBytes(qint64 bytes) {
    memoryLimit_ = PageMemoryLimitFor(bytes);
}

void WebEngineBrowser::EndRenderer() {
    const qint64 pid = page_->renderProcessPid();
    if (platform::EndProcess(pid)) {
        afterEnd_ = true;
        settling_ = Settling::Ending;
        settleWait_.start(kEndWaitMs);
        return;
    }
    Settled();
}

void WebEngineBrowser::SettleTimedOut() {
    if (settling_ == Settling::Blank) {
        // The page did not even let go for a blank one: its process is stuck in a script.
        EndRenderer();
        return;
    }
    // Not told of the end in time: go on all the same; the engine starts a process when it
    // needs one.
    Settled();
}

void WebEngineBrowser::Settled() {
    settling_ = Settling::None;
    settleWait_.stop();
    if (loadWhenSettled_) StartLoad();
}

void WebEngineBrowser::Complete(const NavigationOutcome& outcome) {
    heldOutcomeWait_.stop();
    phase_ = Phase::Loaded;
    emit NavigationCompleted(outcome);
}

void WebEngineBrowser::LoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.url() == kBlank) {
        // The blank page between targets is ours, not the target's.
        // Only its arrival counts: a load issued while the blank one is still on its way can be
        // dropped by the engine.
        if (settling_ == Settling::Blank &&
            info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            Settled();
        return;
    }
    if (phase_ != Phase::Loading) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        awaitingStart_ = false;
        afterEnd_ = false;
        return;
    }
    // After a page process ended, or a navigation was refused, the engine may not tell the next
    // load's start; a report of the very address asked for is then this navigation's.
    if (awaitingStart_ && !(afterEnd_ && info.url() == QUrl(url_))) return;
    awaitingStart_ = false;
    NavigationOutcome outcome = OutcomeOf(info);
    if (!leftFor_.isEmpty()) {
        outcome.failure = NavigationOutcome::Failure::LeftSite;
        outcome.errorText = leftFor_;
    } else if (download_) {
        outcome.failure = NavigationOutcome::Failure::Download;
    } else if (outcome.failure == NavigationOutcome::Failure::NoPage) {
        // The engine tells of a download only after the load it ended.
        heldOutcome_ = outcome;
        heldOutcomeWait_.start(kDownloadWaitMs);
        return;
    }
    Complete(outcome);
}

void WebEngineBrowser::NavigationRefused(const QUrl& url) {
    // The engine may not tell the next load's start either.
    afterEnd_ = true;
    // While the blank page is on its way the page trying to leave is the last target's.
    if (phase_ == Phase::Idle || settling_ != Settling::None || !leftFor_.isEmpty()) return;
    leftFor_ = url.toString();
    if (phase_ == Phase::Loaded) {
        NavigationOutcome outcome;
        outcome.failure = NavigationOutcome::Failure::LeftSite;
        outcome.errorText = leftFor_;
        // Told after the engine's call has returned: the crawl may navigate at once.
        const quint64 generation = generation_;
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome] {
                if (generation_ == generation && phase_ == Phase::Loaded) LosePage(outcome);
            },
            Qt::QueuedConnection);
    }
}

void WebEngineBrowser::DownloadRequested(QWebEngineDownloadRequest* download) {
    if (download->page() != page_) return;
    // Nothing is saved; the navigation that asked for it has no page.
    download->cancel();
    if (phase_ != Phase::Loading) return;
    download_ = true;
    if (heldOutcomeWait_.isActive()) {
        NavigationOutcome outcome = heldOutcome_;
        outcome.failure = NavigationOutcome::Failure::Download;
        Complete(outcome);
    }
}

void WebEngineBrowser::RendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                          int exitCode) {
    afterEnd_ = true;
    if (settling_ != Settling::None) {
        // Ended on purpose, or ended while it was sent to the blank page: no news either way.
        Settled();
        return;
    }
    NavigationOutcome outcome;
    outcome.failure = NavigationOutcome::Failure::RendererEnded;
    outcome.errorCode = exitCode;
    outcome.errorText = TerminationText(status);
    if (phase_ == Phase::Loading) {
        // Nothing of that page is left to read.
        ++generation_;
        phase_ = Phase::Idle;
        heldOutcomeWait_.stop();
        emit NavigationCompleted(outcome);
    } else if (phase_ == Phase::Loaded) {
        LosePage(outcome);
    }
}

void WebEngineBrowser::WatchMemory() {
    if (phase_ == Phase::Idle) {
        memoryWatch_.stop();
        return;
    }
    // The process is still the last page's (or the blank page's) until this load starts.
    if (settling_ != Settling::None) return;
    const qint64 pid = page_->renderProcessPid();
    if (pid <= 0) return;
    const qint64 resident = platform::ResidentBytes(pid);
    if (resident <= memoryLimit_) return;
    // The engine builds the whole document before the page script could measure it; by then
    // a page of hundreds of megabytes has taken gigabytes. Its process goes now.
    NavigationOutcome outcome;
    outcome.failure = NavigationOutcome::Failure::TooLarge;
    outcome.memoryBytes = resident;
    outcome.memoryLimit = memoryLimit_;
    const bool loading = phase_ == Phase::Loading;
    Abandon();
    memoryWatch_.stop();
    EndRenderer();
    if (loading)
        emit NavigationCompleted(outcome);
    else
        emit PageLost(outcome);
}

void WebEngineBrowser::LosePage(const NavigationOutcome& outcome) {
    ++generation_;
    phase_ = Phase::Idle;
    emit PageLost(outcome);
}

}  // namespace orvel
