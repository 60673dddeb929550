#include "common/curl_page_fetcher.h"

#include <curl/curl.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <array>
#include <mutex>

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

// One cookie store (and DNS and TLS session cache) for every handle of the process.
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
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return *share;
}

const char* DrawUserAgent() {
    return kUserAgents[QRandomGenerator::global()->bounded(int(kUserAgents.size()))];
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* file = static_cast<QSaveFile*>(user);
    const size_t bytes = size * count;
    // Without a file the body is read and dropped, so that the caller still learns whether
    // the site answered.
    if (!file) return bytes;
    return file->write(data, static_cast<qint64>(bytes)) == static_cast<qint64>(bytes) ? bytes : 0;
}

QByteArray ReadWholeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

}  // namespace

CurlPageFetcher::CurlPageFetcher() : CurlPageFetcher(Options{}) {}

CurlPageFetcher::CurlPageFetcher(const Options& options) : options_(options) {
    TheShare();
    handle_ = curl_easy_init();
    if (!options_.caFile.isEmpty()) LoadCaBundle();
    if (handle_) SetFixedOptions();
}

CurlPageFetcher::~CurlPageFetcher() {
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void CurlPageFetcher::LoadCaBundle() {
    // CURLOPT_CAINFO would replace the system bundle; a blob of both keeps it and adds ours
    // (the system's certificate folder stays in use as well).
    QByteArray extra = ReadWholeFile(options_.caFile, &caError_);
    if (extra.isEmpty()) {
        if (caError_.isEmpty()) caError_ = QStringLiteral("%1: empty file").arg(options_.caFile);
        return;
    }
    char* systemBundle = nullptr;
    if (handle_ && curl_easy_getinfo(handle_, CURLINFO_CAINFO, &systemBundle) == CURLE_OK &&
        systemBundle)
        caBundle_ = ReadWholeFile(QString::fromLocal8Bit(systemBundle), nullptr);
    if (!caBundle_.isEmpty() && !caBundle_.endsWith('\n')) caBundle_.append('\n');
    caBundle_.append(extra);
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
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle_.isEmpty()) {
        curl_blob bundle{};
        bundle.data = caBundle_.data();
        bundle.len = static_cast<size_t>(caBundle_.size());
        bundle.flags = CURL_BLOB_COPY;
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &bundle);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
}

bool CurlPageFetcher::DownloadToFile(const QString& url, const QString& targetPath) {
    CURL* curl = handle_;
    if (!curl) {
        QFile::remove(targetPath);
        return false;
    }
    QSaveFile file(targetPath);
    const bool fileOpen = file.open(QIODevice::WriteOnly);

    // Only the address, the agent and the file change between calls; the open connection
    // stays for the next one.
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, DrawUserAgent());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, fileOpen ? &file : nullptr);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

    const bool arrived = result == CURLE_OK;
    if (arrived && fileOpen && file.commit()) return true;
    if (fileOpen) file.cancelWriting();
    // No page, or one that could not be stored: never leave an earlier page behind.
    QFile::remove(targetPath);
    return arrived;
}

}  // namespace orvel
