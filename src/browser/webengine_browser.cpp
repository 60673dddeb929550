#include "browser/webengine_browser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace orvel {

namespace {

// A page that never opens a second window.
class BrowserPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// The engine's report of a finished load. Only the connection, DNS, certificate and HTTP error
// domains mean that no page came; the "HTTP status code" domain carries the answer's status,
// 200 included, and its failed flag only says that the status was an error.
NavigationOutcome OutcomeOf(const QWebEngineLoadingInfo& info) {
    NavigationOutcome outcome;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        outcome.httpStatus = info.errorCode();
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
        default:
            return outcome;
    }
    outcome.errorCode = info.errorCode();
    outcome.errorText = info.errorString();
    return outcome;
}

}  // namespace

QWebEnginePage* CreateBrowserPage(QObject* parent, BrowserProfile kind) {
    QWebEngineProfile* profile = nullptr;
    if (kind == BrowserProfile::OffTheRecord) {
        // A profile without a storage name keeps everything in memory.
        profile = new QWebEngineProfile();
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
    : Browser(parent), page_(page) {
    connect(page_, &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::LoadingChanged);
}

WebEngineBrowser::~WebEngineBrowser() = default;

void WebEngineBrowser::Navigate(const QString& url) {
    ++generation_;
    stopped_ = false;
    awaitingStart_ = true;
    page_->load(QUrl(url));
}

void WebEngineBrowser::RunScript(const QString& script) {
    const quint64 generation = generation_;
    QPointer<WebEngineBrowser> self(this);
    page_->runJavaScript(script, QWebEngineScript::MainWorld,
                         [self, generation](const QVariant& result) {
                             if (!self || self->generation_ != generation) return;
                             emit self->ScriptCompleted(ScriptValueToJson(result));
                         });
}

void WebEngineBrowser::Stop() {
    ++generation_;
    stopped_ = true;
    page_->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowser::LoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        awaitingStart_ = false;
        return;
    }
    if (stopped_ || awaitingStart_) return;
    emit NavigationCompleted(OutcomeOf(info));
}

}  // namespace orvel
