#include "site1/curl_page_fetcher.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <ctime>
#include <mutex>
#include <string>

#include "site1/ca_bundle.h"

namespace orvel {

namespace {

const std::array<const char*, 5> kUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/117.0",
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/64.0.3282.140 Safari/537.36 Edge/17.17134",
    "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.36 Edge/16.16299",
};

// Sent with every request, in this order. Our own Accept also keeps curl from adding its own.
const std::array<const char*, 4> kRequestHeaders = {
    "Accept: text/html, application/xhtml+xml, image/jxr, */*",
    "Accept-Language: ja-JP",
    "Accept-Encoding: identity",
    "Connection: Keep-Alive",
};

// One cookie store (and DNS cache) for every handle of the process.
struct ProcessShare {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ProcessShare*>(user)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<ProcessShare*>(user)->locks[data].unlock();
}

ProcessShare& TheShare() {
    // Lives until the process ends: handles of other threads may still use it at exit.
    static ProcessShare* share = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* s = new ProcessShare;
        s->share = curl_share_init();
        curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        // Not the TLS sessions: a resumed session skips the check of the site's certificate,
        // and each handle has the CAs of its own settings, which curl does not compare.
        return s;
    }();
    return *share;
}

const char* DrawUserAgent() {
    return kUserAgents[QRandomGenerator::global()->bounded(int(kUserAgents.size()))];
}

// Where a transfer's body goes, and how much of it there may be.
struct Transfer {
    QByteArray body;
    qint64 limit = 0;
    bool tooLarge = false;
    const StopCheck* stop = nullptr;
    bool cancelled = false;
    QByteArray retryAfter;  // of the last response
};

// Keeps the last response's Retry-After (curl's own reading takes the day of a date for
// seconds).
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) transfer->retryAfter.clear();  // a new response begins
    const QByteArray name = "retry-after:";
    if (line.size() > name.size() && line.left(name.size()).toLower() == name)
        transfer->retryAfter = line.mid(name.size()).trimmed();
    return bytes;
}

// The longest Retry-After taken from an answer: a day.
constexpr qint64 kMaxRetryAfterSeconds = 24 * 3600;

// Seconds from now that a Retry-After value names: a number, or an HTTP date; -1 for none.
int RetryAfterSeconds(const QByteArray& value) {
    if (value.isEmpty()) return -1;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber) return seconds < 0 ? -1 : int(std::min(seconds, kMaxRetryAfterSeconds));
    const time_t date = curl_getdate(value.constData(), nullptr);
    if (date < 0) return -1;
    return int(
        std::clamp<qint64>(qint64(date) - qint64(std::time(nullptr)), 0, kMaxRetryAfterSeconds));
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->limit > 0 && transfer->body.size() + qint64(bytes) > transfer->limit) {
        transfer->tooLarge = true;
        return 0;  // abandons the transfer at once
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

// Called about once a second even while nothing moves, so a stop is obeyed within a second.
int TransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop && StopRequested(*transfer->stop)) {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

QString SizeText(qint64 bytes) {
    if (bytes >= 1048576 && bytes % 1048576 == 0)
        return QStringLiteral("%1 MiB").arg(bytes / 1048576);
    return QStringLiteral("%1 バイト").arg(bytes);
}

// The outcome of a transfer that ended with `code`, and why, in plain words with curl's own.
FetchResult Failure(CURLcode code, const char* errorBuffer) {
    const QString detail = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code));
    FetchResult result;
    result.outcome = FetchResult::Outcome::NoAnswer;
    QString words;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            words = QStringLiteral("接続できませんでした");
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            words = QStringLiteral("サイトの名前を解決できませんでした");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            words = QStringLiteral("応答がありません");
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            words = detail.contains(QLatin1String("reset"), Qt::CaseInsensitive)
                        ? QStringLiteral("接続がリセットされました")
                        : QStringLiteral("接続が切れました");
            break;
        case CURLE_PARTIAL_FILE:
            words = QStringLiteral("ページが途中で切れました");
            break;
        case CURLE_GOT_NOTHING:
            words = QStringLiteral("空の応答が返りました");
            break;
        case CURLE_SSL_CONNECT_ERROR:
            words = QStringLiteral("暗号化通信を始められませんでした");
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            words = QStringLiteral("サイトの証明書を確認できませんでした");
            result.outcome = FetchResult::Outcome::Refused;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            words = QStringLiteral("転送が繰り返されました");
            result.outcome = FetchResult::Outcome::Refused;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            words = QStringLiteral("アドレスが正しくありません");
            result.outcome = FetchResult::Outcome::Refused;
            break;
        default:
            words = QStringLiteral("ページを取得できませんでした");
            break;
    }
    result.reason = QStringLiteral("%1 (%2)").arg(words, detail);
    return result;
}

// Each new connection gets the CAs read once; curl would read its bundle again for every one.
CURLcode UseTrust(CURL*, void* sslContext, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// curl's compiled-in CA bundle or folder.
std::optional<QString> CurlDefault(CURL* curl, CURLINFO what) {
    char* path = nullptr;
    if (curl && curl_easy_getinfo(curl, what, &path) == CURLE_OK && path)
        return QString::fromLocal8Bit(path);
    return std::nullopt;
}

// Scheme, host and port of an address, the port filled in when it is the scheme's default;
// empty when the address cannot be read.
std::string OriginOf(const char* url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = QByteArray(scheme).toLower().toStdString() + "://" +
                 QByteArray(host).toLower().toStdString() + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return origin;
}

}  // namespace

CurlPageFetcher::CurlPageFetcher() : CurlPageFetcher(FetcherOptions{}) {}

CurlPageFetcher::CurlPageFetcher(const FetcherOptions& options) : options_(options) {
    TheShare();
    handle_ = curl_easy_init();
    if (handle_) {
        BuildTrust();
        SetFixedOptions();
    }
}

CurlPageFetcher::~CurlPageFetcher() {
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    X509_STORE_free(static_cast<X509_STORE*>(trust_));
}

void CurlPageFetcher::BuildTrust() {
    // The trust curl would give (its bundle and its folder) and the extra bundle, in one store
    // that every connection shares. curl reads a bundle anew for each connection (some 30 ms of
    // CPU for the system's) and keeps none while a folder is set, as it is by default here.
    std::optional<QByteArray> extra;
    if (!options_.caFile.isEmpty()) {
        Result<QByteArray> read = ReadCaFile(options_.caFile);
        if (read)
            extra = std::move(*read);
        else
            caError_ = read.ErrorText();
    }
    CURL* curl = handle_;
    const std::optional<QString> bundle =
        options_.systemCaFile ? options_.systemCaFile : CurlDefault(curl, CURLINFO_CAINFO);
    const std::optional<QString> folder =
        options_.systemCaFolder ? options_.systemCaFolder : CurlDefault(curl, CURLINFO_CAPATH);
    X509_STORE* store = X509_STORE_new();
    if (!store) return;
    // A bundle or folder that is missing adds nothing.
    if (bundle && !bundle->isEmpty())
        X509_STORE_load_file(store, QFile::encodeName(*bundle).constData());
    if (folder && !folder->isEmpty())
        X509_STORE_load_path(store, QFile::encodeName(*folder).constData());
    if (extra) AddPemCertificates(*extra, store);
    // What a missing bundle left in the thread's error queue, which curl's TLS calls share.
    ERR_clear_error();
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseTrust) != CURLE_OK) {
        // Not OpenSSL under curl: its own trust stays, without the extra bundle.
        X509_STORE_free(store);
        if (extra)
            caError_ =
                QStringLiteral("%1: この curl (OpenSSL 以外) では使えません").arg(options_.caFile);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    trust_ = store;
}

void CurlPageFetcher::SetFixedOptions() {
    CURL* curl = handle_;
    curl_slist* headers = nullptr;
    for (const char* line : kRequestHeaders) headers = curl_slist_append(headers, line);
    headers_ = headers;

    curl_easy_setopt(curl, CURLOPT_SHARE, TheShare().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing loaded
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed by hand, each target checked against the page's origin.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferProgress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // An announced size over the limit is refused before the body starts.
    if (options_.maxPageBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options_.maxPageBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_.data());
}

FetchResult CurlPageFetcher::Fetch(const QString& url) {
    FetchResult result;
    CURL* curl = handle_;
    if (!curl) {
        result.outcome = FetchResult::Outcome::Refused;
        result.reason = QStringLiteral("通信の準備ができませんでした (curl_easy_init)");
        return result;
    }
    QByteArray address = url.toUtf8();
    const std::string home = OriginOf(address.constData());
    QElapsedTimer clock;
    clock.start();
    for (int redirects = 0;; ++redirects) {
        Transfer transfer;
        transfer.limit = options_.maxPageBytes;
        transfer.stop = &options_.stop;
        // The page's deadline covers its redirects too.
        long timeLeftMs = 0;
        if (options_.pageTimeoutMs > 0)
            timeLeftMs = std::max(1L, options_.pageTimeoutMs - long(clock.elapsed()));

        // Only the address, the agent and the deadline change between calls; the open
        // connection stays for the next one.
        errorBuffer_.fill('\0');
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, DrawUserAgent());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeLeftMs);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);

        if (code != CURLE_OK) {
            if (transfer.cancelled) {
                result.outcome = FetchResult::Outcome::Cancelled;
            } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                result.outcome = FetchResult::Outcome::TooLarge;
                result.reason = QStringLiteral("ページが大きすぎます (%1 超)")
                                    .arg(SizeText(options_.maxPageBytes));
            } else {
                result = Failure(code, errorBuffer_.data());
                // curl ends a transfer at its deadline by its own clock, which may run a
                // millisecond or so behind ours.
                constexpr long kClockSlackMs = 5;
                if (code == CURLE_OPERATION_TIMEDOUT && options_.pageTimeoutMs > 0 &&
                    clock.elapsed() + kClockSlackMs >= options_.pageTimeoutMs)
                    result.reason = QStringLiteral("ページが %1 秒以内に届きませんでした")
                                        .arg(double(options_.pageTimeoutMs) / 1000.0);
            }
            return result;
        }

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location) {
            const QByteArray target(location);
            // Another scheme, host or port would bring another site's pages (or ours in clear)
            // under this site's name.
            if (home.empty() || OriginOf(target.constData()) != home) {
                result.outcome = FetchResult::Outcome::OffSite;
                result.reason =
                    QStringLiteral("サイトの外へ転送されました: %1").arg(QString::fromUtf8(target));
                return result;
            }
            if (redirects >= kMaxRedirects) {
                result.outcome = FetchResult::Outcome::Refused;
                result.reason =
                    QStringLiteral("転送が繰り返されました (%1 回を超えました)").arg(kMaxRedirects);
                return result;
            }
            address = target;
            continue;
        }
        result.outcome = FetchResult::Outcome::Answered;
        result.httpStatus = status;
        result.retryAfterSeconds = RetryAfterSeconds(transfer.retryAfter);
        if (status >= 400) result.reason = QStringLiteral("HTTP %1").arg(status);
        result.body = std::move(transfer.body);
        return result;
    }
}

Result<QByteArray> CurlPageFetcherFactory::ReadCaFile(const QString& path) const {
    return orvel::ReadCaFile(path);
}

}  // namespace orvel
