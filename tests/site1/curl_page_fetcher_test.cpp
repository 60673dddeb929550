/*
 * Checks a curl-based page fetcher end to end against HTTPS servers on the local machine. A
 * typical test registers a handler for a path, builds FetcherOptions that trust the test CA, calls
 * Fetch and compares the FetchResult; where the traffic itself matters, it also reads back the
 * requests the server recorded. The fixture gives its tests a server with a trusted certificate,
 * while the failure and CA tests build their own servers or files because they need other
 * certificates. Cookies outlive a single fetcher, so tests in one process are not fully isolated
 * from one another. Expected reasons are compared as literal Japanese text, so rewording a message
 * means changing it here too.
 */
#include "site1/curl_page_fetcher.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "site1/ca_bundle.h"
#include "support/file_bytes.h"
#include "support/https_raw_capture.h"
#include "support/https_test_server.h"

namespace orvel {
namespace {

using testing::ReadFile;

using testing::HttpsReply;
using testing::HttpsRequest;
using testing::HttpsTestServer;

// Adjacent literals join into one string, so the nine lines make five entries; a comma lost
// between two agents would silently merge them. Being a std::set, it can be compared directly with
// the set of agents seen, whatever order they were drawn in.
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

// Sets nothing but the extra CA file, so the other options keep their defaults. Callers that need
// a timeout, a size limit or a stop hook change the copy they get back.
FetcherOptions TrustTestCa() {
    FetcherOptions options;
    options.caFile = QString::fromStdString(testing::TestCertificate("ca.pem"));
    return options;
}

// Fields other than status and body keep the defaults of HttpsReply; callers add headers, repeats
// or delays to the returned value before handing it to a handler.
HttpsReply Reply(int status, std::string body) {
    HttpsReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. The QFile is closed by
// its destructor, so the bytes are flushed before a caller reads the path back.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// GoogleTest builds a new fixture object for each test, so handlers and recorded requests do not
// carry over from one to the next. A server that fails to start is a fatal failure in SetUp, which
// skips the test body.
class CurlPageFetcherTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()); }
    // The path is appended as it stands and must bring its own leading slash.
    QString Url(const std::string& path) const {
        return QString::fromStdString(server_.Origin() + path);
    }

    HttpsTestServer server_;
};

TEST_F(CurlPageFetcherTest, AnnouncesOneOfTheFiveAgentsDrawnAnewEachCall) {
    CurlPageFetcher fetcher(TrustTestCa());
    // One fetcher makes all the calls, which shows that the agent is drawn per call and not once
    // per fetcher. The chance of missing a given agent is 0.8 to the power of 100, about 2 in 10
    // billion; times five agents, that is the 1 in a billion named below.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(fetcher.Fetch(Url("/p")).Arrived());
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
    // Order and exact spelling of the headers matter here, so the test reads the raw request head
    // instead of looking headers up by name.
    testing::RawHttpsCapture capture;
    CurlPageFetcher fetcher(TrustTestCa());
    const QString url = QString::fromStdString(capture.Origin() + "/search/zentaku/agent/1");
    const FetchResult result = fetcher.Fetch(url);
    ASSERT_TRUE(result.Arrived());

    // Skipping empty parts drops the blank line that ends a request head, which would otherwise
    // show up as an unexpected header.
    const QStringList lines = QString::fromStdString(capture.RequestHead())
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("GET /search/zentaku/agent/1 HTTP/1.1"));
    QStringList ours;
    for (const QString& line : lines.mid(1)) {
        // The host line carries the port of this run and cannot be compared with fixed text. Since
        // Host and User-Agent are left out of the list, their place among the other headers is not
        // checked.
        if (line.startsWith(QStringLiteral("Host: "))) continue;
        if (line.startsWith(QStringLiteral("User-Agent: "))) {
            // The prefix "User-Agent: " is 12 characters long, so mid(12) leaves the bare agent
            // string.
            EXPECT_EQ(kAgents.count(line.mid(12).toStdString()), 1u) << line.toStdString();
            continue;
        }
        ours << line;
    }
    // List equality covers presence, order and extras together: a header that curl adds by itself,
    // such as one more Accept line, fails the test just as a missing one does.
    EXPECT_EQ(ours, QStringList({"Accept: text/html, application/xhtml+xml, image/jxr, */*",
                                 "Accept-Language: ja-JP", "Accept-Encoding: identity",
                                 "Connection: Keep-Alive"}));
    EXPECT_EQ(result.body, QByteArray("ok"));
}

TEST_F(CurlPageFetcherTest, CookieOfTheLandingPageComesBackOnLaterRequestsOfAnyFetcher) {
    server_.Handle("/landing", [](const HttpsRequest&) {
        HttpsReply reply;
        // Path=/ makes the cookie match /list and /detail as well as the page that set it.
        reply.headers.push_back({"Set-Cookie", "session=abc123; Path=/"});
        return reply;
    });
    CurlPageFetcher landing(TrustTestCa());
    ASSERT_TRUE(landing.Fetch(Url("/landing")).Arrived());
    ASSERT_TRUE(landing.Fetch(Url("/list")).Arrived());
    // The store belongs to the process, not to one fetcher.
    CurlPageFetcher another(TrustTestCa());
    ASSERT_TRUE(another.Fetch(Url("/detail")).Arrived());

    const std::vector<HttpsRequest> requests = server_.Requests();
    // Guards the indexing below. Requests are in the order sent: 0 is the landing page, 1 the same
    // fetcher's next page, 2 the page asked for by the second fetcher.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
    EXPECT_EQ(requests[2].Header("Cookie"), "session=abc123");
}

struct BodyCase {
    const char* name;
    HttpsReply reply;
    // Kept apart from reply.body because a repeated reply puts that body on the wire many times.
    std::string expectedBody;
};

TEST_F(CurlPageFetcherTest, HoldsTheBodyOfEveryResponseInMemoryAsItCame) {
    std::string longBody;
    // The running alphabet makes a lost, doubled or swapped piece visible in most places, which
    // 2500 equal letters would not.
    for (int i = 0; i < 2500; ++i) longBody += char('a' + i % 26);
    // The block is 20 bytes in UTF-8, so 1000 repeats make a body of 20,000 bytes whose end the
    // client cannot know from a length header.
    HttpsReply chunked = Reply(200, "<p>ブロック</p>\n");
    chunked.repeat = 1000;
    chunked.announceLength = false;
    std::string chunkedBody;
    for (int i = 0; i < 1000; ++i) chunkedBody += chunked.body;
    // The byte case passes the length 6 explicitly because its fourth byte is NUL; built from the
    // bare literal, the string would end after three bytes. The 404 and 500 rows expect their
    // bodies back just like the 200 rows.
    const BodyCase cases[] = {
        {"page in several chunks", Reply(200, longBody), longBody},
        {"chunks without an announced length", chunked, chunkedBody},
        {"empty body", Reply(200, ""), ""},
        {"error page kept like a page", Reply(404, "<html>見つかりません</html>"),
         "<html>見つかりません</html>"},
        {"server error kept too", Reply(500, "<p>error</p>"), "<p>error</p>"},
        {"non-UTF-8 bytes kept as they are", Reply(200, std::string("\x82\xA0\xFF\0\r\n", 6)),
         std::string("\x82\xA0\xFF\0\r\n", 6)},
    };
    CurlPageFetcher fetcher(TrustTestCa());
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering /page again replaces the handler of the previous case. Capturing c by
        // reference is enough because the array outlives the requests made in the loop.
        server_.Handle("/page", [&c](const HttpsRequest&) { return c.reply; });
        const FetchResult result = fetcher.Fetch(Url("/page"));
        EXPECT_TRUE(result.Arrived());
        // toStdString on a QByteArray goes by its size, so the embedded NUL and what follows it
        // take part in the comparison.
        EXPECT_EQ(result.body.toStdString(), c.expectedBody);
    }
}

TEST_F(CurlPageFetcherTest, FollowsRedirectsOnlyWithinThePagesOrigin) {
    // A second server on the same host differs from the page's server in its port alone. It
    // answers any path, so a redirect wrongly followed there would succeed and be noticed.
    HttpsTestServer otherPort;
    otherPort.SetFallback([](const HttpsRequest&) { return Reply(200, "another site"); });
    ASSERT_TRUE(otherPort.Start());
    const std::string port = std::to_string(server_.Port());
    // The location is sent as written in the Location header, and followed says whether the
    // fetcher may go there.
    struct Case {
        const char* name;
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {"same origin, absolute", server_.Origin() + "/new", true},
        {"same origin, relative", "/new", true},
        {"same origin, the scheme in capitals", "HTTPS://127.0.0.1:" + port + "/new", true},
        {"down to plain http", "http://127.0.0.1:" + port + "/new", false},
        {"another host on the same port", "https://localhost:" + port + "/new", false},
        {"another port", otherPort.Origin() + "/new", false},
        {"the default port", "https://127.0.0.1/new", false},
        {"with a user name", "https://user:pw@other.example:" + port + "/new", false},
    };
    server_.Handle("/new", [](const HttpsRequest&) { return Reply(200, "moved here"); });
    CurlPageFetcher fetcher(TrustTestCa());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Handle("/old", [&c](const HttpsRequest&) {
            HttpsReply reply = Reply(302, "<a href=...>moved</a>");
            reply.headers.push_back({"Location", c.location});
            return reply;
        });
        // Without clearing, the request counts below would include those of earlier cases.
        server_.ClearRequests();
        const FetchResult result = fetcher.Fetch(Url("/old"));
        if (c.followed) {
            EXPECT_TRUE(result.Arrived());
            EXPECT_EQ(result.httpStatus, 200);
            EXPECT_EQ(result.body, QByteArray("moved here"));
            // Two requests are /old and then /new; in the refused branch a count of one shows that
            // the fetcher stopped after /old.
            EXPECT_EQ(server_.Requests().size(), 2u);
        } else {
            EXPECT_EQ(result.outcome, FetchResult::Outcome::OffSite);
            // The 302 carried a small HTML body of its own, which must not be handed over as if it
            // were the page.
            EXPECT_TRUE(result.body.isEmpty());
            EXPECT_TRUE(result.reason.startsWith(QStringLiteral("サイトの外へ転送されました: ")))
                << result.reason.toStdString();
            // The target is part of the message, so a reader of the reason can see where the site
            // tried to send the fetcher.
            EXPECT_TRUE(result.reason.contains(QStringLiteral("/new")))
                << result.reason.toStdString();
            EXPECT_EQ(server_.Requests().size(), 1u);
        }
    }
    // Covers the whole table at once: not even a connection that was dropped after its request
    // reached the other port.
    EXPECT_TRUE(otherPort.Requests().empty());
}

TEST(CurlPageFetcherFailureTest, SaysWhyNoCompletePageArrived) {
    using Outcome = FetchResult::Outcome;
    HttpsTestServer trusted;
    // The body is 5000 bytes but the reply is cut after 1200, so the client has received part of a
    // page when the connection goes away.
    trusted.Handle("/cut", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, std::string(5000, 'x'));
        reply.cutAfter = 1200;
        return reply;
    });
    // The silence of 4 seconds outlasts the 1 second stall limit set below, yet is short enough
    // not to hold the test up for long.
    trusted.Handle("/stall", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, "late");
        reply.stallMs = 4000;
        return reply;
    });
    // The target stays within the origin, so the same-origin rule lets it through and it is the
    // repetition that has to end it.
    trusted.Handle("/loop", [](const HttpsRequest&) {
        HttpsReply reply = Reply(302, "");
        reply.headers.push_back({"Location", "/loop"});
        return reply;
    });
    trusted.Handle("/big", [](const HttpsRequest&) { return Reply(200, std::string(3000, 'x')); });
    // Three blocks of 1000 bytes, with no length announced: two blocks (2000) still fit under the
    // limit of 2048 and the third crosses it, so the limit has to be kept by counting what
    // arrives.
    trusted.Handle("/big-chunked", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, std::string(1000, 'x'));
        reply.repeat = 3;
        reply.announceLength = false;
        return reply;
    });
    trusted.Handle("/drip", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, std::string(200, 'x'));
        reply.dripMs = 50;
        return reply;
    });
    // Reaches the slow page through a redirect, to show that a hop does not start a new deadline.
    trusted.Handle("/hop", [](const HttpsRequest&) {
        HttpsReply reply = Reply(302, "");
        reply.headers.push_back({"Location", "/drip"});
        return reply;
    });
    HttpsTestServer selfSigned(HttpsTestServer::Certificate::SelfSigned);
    HttpsTestServer wrongName(HttpsTestServer::Certificate::WrongName);
    ASSERT_TRUE(trusted.Start() && selfSigned.Start() && wrongName.Start());

    FetcherOptions stallQuickly = TrustTestCa();
    stallQuickly.stallTimeoutSeconds = 1;
    FetcherOptions small = TrustTestCa();
    small.maxPageBytes = 2048;
    // The drip keeps moving, so only the page's deadline ends it.
    FetcherOptions deadline = TrustTestCa();
    deadline.pageTimeoutMs = 1500;
    struct Case {
        const char* name;
        std::string url;
        FetcherOptions options;
        Outcome outcome;
        QString reason;  // its start
    };
    // Reasons ending in an open bracket are followed by details that vary, so the table stops
    // there. The size and deadline texts name their limits, which ties them to the options above:
    // 2048 bytes, and 1500 ms shown as 1.5 seconds. The row with empty options uses the good
    // server, so its refusal comes from the absent CA file and not from the certificate.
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
        {"answer over the size limit, its length not announced", trusted.Origin() + "/big-chunked",
         small, Outcome::TooLarge, QStringLiteral("ページが大きすぎます (2048 バイト 超)")},
        {"a drip past the page's deadline", trusted.Origin() + "/drip", deadline, Outcome::NoAnswer,
         QStringLiteral("ページが 1.5 秒以内に届きませんでした")},
        {"the deadline counts the redirect too", trusted.Origin() + "/hop", deadline,
         Outcome::NoAnswer, QStringLiteral("ページが 1.5 秒以内に届きませんでした")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options are given at construction, so each case needs a fetcher of its own.
        CurlPageFetcher fetcher(c.options);
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = fetcher.Fetch(QString::fromStdString(c.url));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.reason.startsWith(c.reason)) << result.reason.toStdString();
        // Holds for the cut and oversized pages too, where some bytes had already arrived: a
        // partial body is not passed on.
        EXPECT_TRUE(result.body.isEmpty());
        // A loose ceiling that catches a hang; it does not measure the individual timeouts.
        EXPECT_LT(clock.elapsed(), 30000);
    }
}

TEST_F(CurlPageFetcherTest, ErrorStatusesAreAnswersThatNameTheirStatusAndWhenToComeBack) {
    // Computed once, ahead of the requests, so the seconds left have shrunk by the time the
    // fetcher reads it.
    const std::string date =
        QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::RFC2822Date).toStdString();
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        // An inclusive range: equal bounds demand an exact value, as 7 to 7 does, while the date
        // case allows 25 to 31 around its 30 seconds for time passing and rounding. -1 stands for
        // a reply that named no time.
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
        const FetchResult result = fetcher.Fetch(Url("/page"));
        // Arrived is true for 503 and 429 as well, so a caller has to look at httpStatus to tell
        // an error page from a real one.
        EXPECT_TRUE(result.Arrived());
        EXPECT_EQ(result.httpStatus, c.status);
        EXPECT_GE(result.retryAfterSeconds, c.minRetryAfter);
        EXPECT_LE(result.retryAfterSeconds, c.maxRetryAfter);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.body, QByteArray("body"));  // the body of any status is kept
    }
}

TEST_F(CurlPageFetcherTest, AStopAbandonsATransferThatHangs) {
    server_.Handle("/stall", [](const HttpsRequest&) {
        HttpsReply reply = Reply(200, "late");
        // Far longer than the 300 ms before the stop, so the transfer is still hanging when the
        // flag changes.
        reply.stallMs = 60000;
        return reply;
    });
    // Atomic because the asker thread writes it while the fetcher's stop hook reads it. The hook
    // holds a reference, so the flag is declared before the options and the fetcher and outlives
    // both.
    std::atomic<bool> stop{false};
    FetcherOptions options = TrustTestCa();
    options.stop = [&stop] { return stop.load(); };
    CurlPageFetcher fetcher(options);
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const FetchResult result = fetcher.Fetch(Url("/stall"));
    // Joined before the checks: destroying a thread that is still joinable would end the process
    // through std::terminate.
    asker.join();
    // Cancelled, as opposed to NoAnswer, shows that the hook ended the transfer and not a timeout.
    EXPECT_EQ(result.outcome, FetchResult::Outcome::Cancelled);
    EXPECT_TRUE(result.body.isEmpty());
}

TEST(CurlPageFetcherCaTest, TakesOnlyACaFileThatHoldsACertificate) {
    QTemporaryDir dir;
    const QByteArray testCa = ReadFile(QString::fromStdString(testing::TestCertificate("ca.pem")));
    const struct {
        const char* name;
        std::optional<QByteArray> content;  // none: the file is missing
        QString error;                      // its end; empty when the file is taken
    } cases[] = {
        {"the test CA", testCa, {}},
        {"the test CA after a comment", "# extra\n" + testCa, {}},
        {"missing", std::nullopt, QStringLiteral("No such file or directory")},
        {"empty", QByteArray(), QStringLiteral("空のファイルです")},
        {"junk", QByteArray("not a certificate at all\n"),
         QStringLiteral("読み取れる証明書 (PEM) がありません")},
        {"a private key only",
         ReadFile(QString::fromStdString(testing::TestCertificate("server.key"))),
         QStringLiteral("読み取れる証明書 (PEM) がありません")},
        {"a certificate cut short", testCa.left(testCa.size() / 2),
         QStringLiteral("読み取れる証明書 (PEM) がありません")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name per case keeps an earlier file from standing in for the missing one: the
        // third case looks for ca3.pem, which is not written.
        const QString path = dir.filePath(QStringLiteral("ca%1.pem").arg(++n));
        if (c.content) WriteFile(path, *c.content);
        const Result<QByteArray> read = ReadCaFile(path);
        FetcherOptions options;
        options.caFile = path;
        // No page is fetched, so the error must already be known once the fetcher is constructed.
        const QString fetcherError = CurlPageFetcher(options).CaError();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(read.Ok()) << read.ErrorText().toStdString();
            EXPECT_TRUE(fetcherError.isEmpty());
        } else {
            ASSERT_FALSE(read.Ok());
            // The message starts with the path and ends with the cause; what stands between them
            // is left open.
            EXPECT_TRUE(read.ErrorText().startsWith(path));
            EXPECT_TRUE(read.ErrorText().endsWith(c.error)) << read.ErrorText().toStdString();
            // Both ways in must give the same text, so a caller may check the file beforehand or
            // ask the fetcher.
            EXPECT_EQ(fetcherError, read.ErrorText());
        }
    }
}

// The CAs a fetcher trusts: the system's bundle and hashed folder (as curl would use them) and
// the extra bundle, read once and given to every connection of the fetcher.
TEST(CurlPageFetcherCaTest, TrustsTheSystemBundleAndFolderBesideTheExtraOne) {
    // Two servers with unrelated certificates let a case tell which source of trust was used:
    // ca.pem vouches for the first, selfsigned.pem for the second.
    HttpsTestServer testCa(HttpsTestServer::Certificate::Trusted);
    HttpsTestServer selfSigned(HttpsTestServer::Certificate::SelfSigned);
    for (HttpsTestServer* server : {&testCa, &selfSigned}) {
        // Each page on a connection of its own.
        server->Handle("/close", [](const HttpsRequest&) {
            // A connection kept alive would serve the second page without another handshake, and
            // the certificate check would not be exercised again.
            HttpsReply reply = Reply(200, "ok");
            reply.headers.push_back({"Connection", "close"});
            return reply;
        });
    }
    ASSERT_TRUE(testCa.Start() && selfSigned.Start());

    const QString extra = QString::fromStdString(testing::TestCertificate("ca.pem"));
    const QString bundle = QString::fromStdString(testing::TestCertificate("selfsigned.pem"));
    // A folder as c_rehash makes it, holding the self-signed certificate under its hash.
    QTemporaryDir folder;
    {
        const QByteArray pem = ReadFile(bundle);
        // The memory BIO reads straight from the array without copying it, so pem has to stay
        // alive until BIO_free. The certificate returned is a separate object that this block owns
        // and frees.
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_NE(certificate, nullptr);
        // OpenSSL finds a CA in such a folder by file name: the subject hash as eight hex digits,
        // then a counter for certificates that share it. A hash of 0x1a2b3c gives 001a2b3c.0;
        // without the zero padding the lookup would miss the file.
        const QString name = QString::asprintf("%08lx.0", X509_subject_name_hash(certificate));
        X509_free(certificate);
        WriteFile(folder.filePath(name), pem);
    }
    // Assigns all three sources, even the empty ones, so that no default location of the machine
    // running the test can add trust. The arguments are of one type and easily swapped: system
    // file, system folder, extra file.
    const auto trusting = [](const QString& systemFile, const QString& systemFolder,
                             const QString& caFile) {
        FetcherOptions options;
        options.systemCaFile = systemFile;
        options.systemCaFolder = systemFolder;
        options.caFile = caFile;
        return options;
    };
    const struct {
        const char* name;
        FetcherOptions options;
        bool testCaTrusted;
        bool selfSignedTrusted;
    } cases[] = {
        {"the extra bundle", trusting({}, {}, extra), true, false},
        {"the system bundle beside the extra one", trusting(bundle, {}, extra), true, true},
        {"the system folder beside the extra one", trusting({}, folder.path(), extra), true, true},
        // After fetchers that trusted the test CA: their TLS sessions are not taken up here.
        {"the system bundle", trusting(bundle, {}, {}), false, true},
        {"the system folder", trusting({}, folder.path(), {}), false, true},
        {"nothing", trusting({}, {}, {}), false, false},
        {"a bundle and folder that are missing",
         trusting(folder.filePath("missing.pem"), folder.filePath("missing"), {}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurlPageFetcher fetcher(c.options);
        // Expected in the row with missing system paths too: an absent system bundle or folder
        // just adds no trust, whereas a missing extra file is reported as an error.
        EXPECT_TRUE(fetcher.CaError().isEmpty());
        for (const auto& [server, trusted] :
             {std::pair(&testCa, c.testCaTrusted), std::pair(&selfSigned, c.selfSignedTrusted)}) {
            // The second page needs a new handshake, so trust, or its refusal, has to hold beyond
            // the fetcher's first connection to a server.
            for (int page = 1; page <= 2; ++page) {
                SCOPED_TRACE(server == &testCa ? "issued by the test CA" : "self-signed");
                SCOPED_TRACE(page);
                const FetchResult result =
                    fetcher.Fetch(QString::fromStdString(server->Origin() + "/close"));
                if (trusted) {
                    EXPECT_EQ(result.outcome, FetchResult::Outcome::Answered)
                        << result.reason.toStdString();
                } else {
                    EXPECT_EQ(result.outcome, FetchResult::Outcome::Refused);
                    EXPECT_TRUE(result.reason.startsWith(
                        QStringLiteral("サイトの証明書を確認できませんでした (")))
                        << result.reason.toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvel
