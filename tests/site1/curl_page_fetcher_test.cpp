#include "common/curl_page_fetcher.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "support/file_bytes.h"
#include "support/https_raw_capture.h"
#include "support/https_test_server.h"

namespace orvel {
namespace {

using testing::ReadFile;

using testing::HttpsReply;
using testing::HttpsRequest;
using testing::HttpsTestServer;

const std::set<std::string> kAgents = {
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

CurlPageFetcher::Options TrustTestCa() {
    CurlPageFetcher::Options options;
    options.caFile = QString::fromStdString(testing::TestCertificate("ca.pem"));
    return options;
}

HttpsReply Reply(int status, std::string body) {
    HttpsReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class CurlPageFetcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Start());
    }
    QString Url(const std::string& path) const {
        return QString::fromStdString(server_.Origin() + path);
    }

    QTemporaryDir dir_;
    QString scratch_ = dir_.filePath("tmp.dat");
    HttpsTestServer server_;
};

TEST_F(CurlPageFetcherTest, AnnouncesOneOfTheFiveAgentsDrawnAnewEachCall) {
    CurlPageFetcher fetcher(TrustTestCa());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(fetcher.DownloadToFile(Url("/p"), scratch_));
    std::set<std::string> seen;
    for (const HttpsRequest& request : server_.Requests()) {
        const std::string agent = request.Header("User-Agent");
        EXPECT_EQ(kAgents.count(agent), 1u) << agent;
        seen.insert(agent);
    }
    // A hundred draws miss one of five agents with a chance of about 1 in a billion.
    EXPECT_EQ(seen, kAgents);
}

TEST_F(CurlPageFetcherTest, SendsTheHeaderBlockInOrderAndNothingElseOfOurOwn) {
    testing::RawHttpsCapture capture;
    CurlPageFetcher fetcher(TrustTestCa());
    const QString url = QString::fromStdString(capture.Origin() + "/search/zentaku/agent/1");
    ASSERT_TRUE(fetcher.DownloadToFile(url, scratch_));

    const QStringList lines = QString::fromStdString(capture.RequestHead())
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("GET /search/zentaku/agent/1 HTTP/1.1"));
    QStringList ours;
    for (const QString& line : lines.mid(1)) {
        if (line.startsWith(QStringLiteral("Host: "))) continue;
        if (line.startsWith(QStringLiteral("User-Agent: "))) {
            EXPECT_EQ(kAgents.count(line.mid(12).toStdString()), 1u) << line.toStdString();
            continue;
        }
        ours << line;
    }
    EXPECT_EQ(ours, QStringList({"Accept: text/html, application/xhtml+xml, image/jxr, */*",
                                 "Accept-Language: ja-JP", "Accept-Encoding: identity",
                                 "Connection: Keep-Alive"}));
    EXPECT_EQ(ReadFile(scratch_), QByteArray("ok"));
}

TEST_F(CurlPageFetcherTest, CookieOfTheLandingPageComesBackOnLaterRequestsOfAnyFetcher) {
    server_.Handle("/landing", [](const HttpsRequest&) {
        HttpsReply reply;
        reply.headers.push_back({"Set-Cookie", "session=abc123; Path=/"});
        return reply;
    });
    CurlPageFetcher landing(TrustTestCa());
    ASSERT_TRUE(landing.DownloadToFile(Url("/landing"), scratch_));
    ASSERT_TRUE(landing.DownloadToFile(Url("/list"), scratch_));
    // The store belongs to the process, not to one fetcher.
    CurlPageFetcher another(TrustTestCa());
    ASSERT_TRUE(another.DownloadToFile(Url("/detail"), scratch_));

    const std::vector<HttpsRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
    EXPECT_EQ(requests[2].Header("Cookie"), "session=abc123");
}

struct StoredCase {
    const char* name;
    HttpsReply reply;
    std::string expectedBody;
};

TEST_F(CurlPageFetcherTest, StoresTheBodyOfEveryResponse) {
    std::string longBody;
    for (int i = 0; i < 2500; ++i) longBody += char('a' + i % 26);
    const StoredCase cases[] = {
        {"page in several chunks", Reply(200, longBody), longBody},
        {"empty body gives an empty file", Reply(200, ""), ""},
        {"error page stored like a page", Reply(404, "<html>見つかりません</html>"),
         "<html>見つかりません</html>"},
        {"server error stored too", Reply(500, "<p>error</p>"), "<p>error</p>"},
        {"non-UTF-8 bytes kept as they are", Reply(200, "\x82\xA0\xFF\r\n"), "\x82\xA0\xFF\r\n"},
    };
    CurlPageFetcher fetcher(TrustTestCa());
    for (const StoredCase& c : cases) {
        server_.Handle("/page", [&c](const HttpsRequest&) { return c.reply; });
        WriteFile(scratch_, "an earlier, longer page that must not shine through");
        EXPECT_TRUE(fetcher.DownloadToFile(Url("/page"), scratch_)) << c.name;
        EXPECT_EQ(ReadFile(scratch_).toStdString(), c.expectedBody) << c.name;
        EXPECT_TRUE(QFile::exists(scratch_)) << c.name;
    }
    // Nothing but the target is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"tmp.dat"});
}

TEST_F(CurlPageFetcherTest, FollowsRedirects) {
    server_.Handle("/old", [this](const HttpsRequest&) {
        HttpsReply reply = Reply(302, "");
        reply.headers.push_back({"Location", server_.Origin() + "/new"});
        return reply;
    });
    server_.Handle("/new", [](const HttpsRequest&) { return Reply(200, "moved here"); });
    CurlPageFetcher fetcher(TrustTestCa());
    ASSERT_TRUE(fetcher.DownloadToFile(Url("/old"), scratch_));
    EXPECT_EQ(ReadFile(scratch_), QByteArray("moved here"));
}

TEST(CurlPageFetcherFailureTest, LeavesNoFileWhenNoCompletePageArrivesAndSaysWhy) {
    using Outcome = FetchResult::Outcome;
    HttpsTestServer trusted;
    trusted.Handle("/cut", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, std::string(5000, 'x'));
        reply.cutAfter = 1200;
        return reply;
    });
    trusted.Handle("/stall", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, "late");
        reply.stallMs = 4000;
        return reply;
    });
    trusted.Handle("/loop", [](const HttpsRequest&) {
        HttpsReply reply = Reply(302, "");
        reply.headers.push_back({"Location", "/loop"});
        return reply;
    });
    trusted.Handle("/big", [](const HttpsRequest&) { return Reply(200, std::string(3000, 'x')); });
    HttpsTestServer selfSigned(HttpsTestServer::Certificate::SelfSigned);
    HttpsTestServer wrongName(HttpsTestServer::Certificate::WrongName);
    ASSERT_TRUE(trusted.Start() && selfSigned.Start() && wrongName.Start());

    CurlPageFetcher::Options stallQuickly = TrustTestCa();
    stallQuickly.stallTimeoutSeconds = 1;
    CurlPageFetcher::Options small = TrustTestCa();
    small.maxPageBytes = 2048;
    struct Case {
        const char* name;
        std::string url;
        CurlPageFetcher::Options options;
        Outcome outcome;
        QString reason;  // its start
    };
    const Case cases[] = {
        {"nothing listens",
         "https://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()) + "/p", TrustTestCa(),
         Outcome::NoAnswer, QStringLiteral("接続できませんでした (")},
        {"connection dropped in the middle of the body", trusted.Origin() + "/cut", TrustTestCa(),
         Outcome::NoAnswer, QStringLiteral("ページが途中で切れました (")},
        {"server stops sending", trusted.Origin() + "/stall", stallQuickly, Outcome::NoAnswer,
         QStringLiteral("応答がありません (")},
        {"certificate of an unknown issuer", selfSigned.Origin() + "/p", TrustTestCa(),
         Outcome::Refused, QStringLiteral("サイトの証明書を確認できませんでした (")},
        {"certificate for another host", wrongName.Origin() + "/p", TrustTestCa(), Outcome::Refused,
         QStringLiteral("サイトの証明書を確認できませんでした (")},
        {"test CA not trusted without CaFile",
         trusted.Origin() + "/p",
         {},
         Outcome::Refused,
         QStringLiteral("サイトの証明書を確認できませんでした (")},
        {"redirect loop", trusted.Origin() + "/loop", TrustTestCa(), Outcome::Refused,
         QStringLiteral("転送が繰り返されました (")},
        {"answer over the size limit", trusted.Origin() + "/big", small, Outcome::TooLarge,
         QStringLiteral("ページが大きすぎます (2048 バイト 超)")},
    };
    QTemporaryDir dir;
    const QString scratch = dir.filePath("tmp.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurlPageFetcher fetcher(c.options);
        for (bool earlier : {false, true}) {
            if (earlier) WriteFile(scratch, "page of the call before");
            const FetchResult result = fetcher.Fetch(QString::fromStdString(c.url), scratch);
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_TRUE(result.reason.startsWith(c.reason)) << result.reason.toStdString();
            EXPECT_FALSE(QFile::exists(scratch)) << (earlier ? "earlier file" : "");
        }
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(CurlPageFetcherTest, ErrorStatusesAreAnswersThatNameTheirStatusAndWhenToComeBack) {
    const std::string date =
        QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::RFC2822Date).toStdString();
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        int minRetryAfter;
        int maxRetryAfter;
        QString reason;
    };
    const Case cases[] = {
        {"seconds", 503, {{"Retry-After", "7"}}, 7, 7, "HTTP 503"},
        {"an HTTP date", 429, {{"Retry-After", date}}, 25, 31, "HTTP 429"},
        {"none named", 500, {}, -1, -1, "HTTP 500"},
        {"a page", 200, {}, -1, -1, ""},
    };
    CurlPageFetcher fetcher(TrustTestCa());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Handle("/page", [&c](const HttpsRequest&) {
            HttpsReply reply = Reply(c.status, "body");
            reply.headers = c.headers;
            return reply;
        });
        const FetchResult result = fetcher.Fetch(Url("/page"), scratch_);
        EXPECT_TRUE(result.Arrived());
        EXPECT_EQ(result.httpStatus, c.status);
        EXPECT_GE(result.retryAfterSeconds, c.minRetryAfter);
        EXPECT_LE(result.retryAfterSeconds, c.maxRetryAfter);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(ReadFile(scratch_), QByteArray("body"));  // the body of any status is kept
    }
}

TEST_F(CurlPageFetcherTest, AStopAbandonsATransferThatHangs) {
    server_.Handle("/stall", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, "late");
        reply.stallMs = 60000;
        return reply;
    });
    std::atomic<bool> stop{false};
    CurlPageFetcher::Options options = TrustTestCa();
    options.stop = [&stop] { return stop.load(); };
    CurlPageFetcher fetcher(options);
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const FetchResult result = fetcher.Fetch(Url("/stall"), scratch_);
    asker.join();
    EXPECT_EQ(result.outcome, FetchResult::Outcome::Cancelled);
    EXPECT_FALSE(QFile::exists(scratch_));
}

TEST(CurlPageFetcherCaTest, ReportsAnUnreadableCaFile) {
    CurlPageFetcher::Options options;
    options.caFile = QStringLiteral("/nonexistent/ca.pem");
    EXPECT_FALSE(CurlPageFetcher(options).CaError().isEmpty());
    EXPECT_TRUE(CurlPageFetcher(TrustTestCa()).CaError().isEmpty());
}

}  // namespace
}  // namespace orvel
