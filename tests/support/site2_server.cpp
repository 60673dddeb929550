/*
 * Plays site 2 over plain HTTP on loopback and builds the pages it serves. Agencies are turned
 * into JSON, and the JSON into a page whose script writes it into the document. For each request
 * the route looks, in this order, for a raw answer to the path, a planned failure, the page stored
 * for the key and code, and the default page; otherwise it answers 404. One mutex guards these
 * tables and the list of requested paths, so a test may change them while the server runs.
 */
#include "support/site2_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMap>
#include <QPair>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvel::testing {

namespace {

// A JSON string literal that is also safe inside a script element.
QString JsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                out += QStringLiteral("\\\"");
                break;
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            // Keeps a "</script>" inside a value from ending the script element; the parser turns
            // the escape back into "<".
            case u'<':
                out += QStringLiteral("\\u003c");
                break;
            default:
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

QString Site2AgencyJson(const QList<Site2Agency>& agencies) {
    // arg() is applied to this prefix alone, before agency text is appended, so a percent sign in
    // that text is not taken for a placeholder.
    QString json = QStringLiteral("{\"total_size\":%1,\"data\":[").arg(agencies.size());
    for (qsizetype a = 0; a < agencies.size(); ++a) {
        const Site2Agency& g = agencies.at(a);
        if (a > 0) json += QLatin1Char(',');
        const QList<QPair<const char*, QString>> fields = {
            {"kai_nm", g.kai_nm},     {"kai_kn", g.kai_kn},       {"kai_no", g.kai_no},
            {"datail_p", g.datail_p}, {"syz1_pos", g.syz1_pos},   {"syz1_nm1", g.syz1_nm1},
            {"tel1", g.tel1},         {"fax1", g.fax1},           {"ensen_nm", g.ensen_nm},
            {"eki_nm", g.eki_nm},     {"toho", g.toho},           {"bus", g.bus},
            {"daihyo_n", g.daihyo_n}, {"kyujitsu1", g.kyujitsu1}, {"kyujitsu2", g.kyujitsu2},
            {"eigyo_s", g.eigyo_s},   {"eigyo_e", g.eigyo_e},     {"kyokai_nm", g.kyokai_nm},
            {"menkyo_n", g.menkyo_n}, {"hp_l", g.hp_l},           {"system_n", g.system_n},
        };
        json += QLatin1Char('{');
        // The comma after each field can stay, because the features follow in the same object.
        for (const auto& [key, value] : fields)
            json += JsonString(QString::fromLatin1(key)) + QLatin1Char(':') + JsonString(value) +
                    QLatin1Char(',');
        // Index 0 becomes feature_1 and index 26 feature_27, whose turn also closes the object.
        // The values are bare booleans, unlike the quoted strings before them.
        for (int n = 0; n < 27; ++n) {
            json += QStringLiteral("\"feature_%1\":%2")
                        .arg(n + 1)
                        .arg(g.features[n] ? QStringLiteral("true") : QStringLiteral("false"));
            json += n < 26 ? QStringLiteral(",") : QStringLiteral("}");
        }
    }
    return json + QStringLiteral("]}");
}

// The script puts a backslash before each quote, so {"bus":"0"} shows in the document as
// {\"bus\":\"0\"}. Setting textContent keeps markup in the values as text. The script then removes
// itself, so a dump of the loaded document carries the data once, inside the app element.
QString Site2AgencyPage(const QList<Site2Agency>& agencies) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
               "<title>agency</title></head><body><div id=\"app\"></div><script>\n"
               "(function () {\n"
               "  var data = %1;\n"
               "  document.getElementById('app').textContent =\n"
               "      JSON.stringify(data).replace(/\"/g, '\\\\\"');\n"
               "  document.currentScript.remove();\n"
               "})();\n"
               "</script></body></html>\n")
        .arg(Site2AgencyJson(agencies));
}

// Encodes the UTF-8 bytes as JavaScript's encodeURI does and wraps the result in quotes, like a
// JSON string. Quotes and backslashes in the input become %22 and %5C, so they cannot end or
// escape that string.
QString Site2ScriptResult(const QString& outerHtml) {
    static const QByteArray kKept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
        ";,/?:@&=+$-_.!~*'()#";
    QString result = QStringLiteral("\"");
    for (const char byte : outerHtml.toUtf8()) {
        // "東" is the bytes E6 9D B1 and becomes %E6%9D%B1; a line feed becomes %0A, which needs
        // the padding. The cast matters where char is signed, since E6 would otherwise convert to
        // a negative number.
        if (kKept.contains(byte))
            result += QLatin1Char(byte);
        else
            result += QLatin1Char('%') + QString::number(static_cast<unsigned char>(byte), 16)
                                             .rightJustified(2, QLatin1Char('0'))
                                             .toUpper();
    }
    return result + QLatin1Char('"');
}

QString AreaPath(const QString& key, const QString& code) {
    return QStringLiteral("/agency/%1/area/%2").arg(key, code);
}

QString ClosedLocalOrigin() {
    // A port the system just handed out and took back is free for a while.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The mutex covers the tables, the default page and the requested paths. The server, thread and
// port are outside it: Start sets them up, and the destructor ends the thread.
struct Site2Server::Impl {
    httplib::Server server;
    std::thread thread;
    int port = -1;
    mutable std::mutex mutex;
    QMap<QPair<QString, QString>, QString> pages;
    struct Failing {
        int status = 0;
        // Counts the failures still to come. For an alternating plan it is a switch instead:
        // nonzero means that the next request fails.
        int left = 0;  // -1: never ends
        bool alternate = false;
    };
    QMap<QPair<QString, QString>, Failing> failing;
    QStringList requested;
    QMap<QString, RawAnswer> answers;
    QString defaultPage;  // empty: none
};

Site2Server::Site2Server() : impl_(std::make_unique<Impl>()) {
    impl_->server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.path);
        QString page;
        bool found = false;
        int failStatus = 0;
        RawAnswer raw;
        bool isRaw = false;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // Noted before the answer is chosen, so failed and unknown paths are listed as well.
            impl_->requested.append(path);
            isRaw = impl_->answers.contains(path);
            if (isRaw) raw = impl_->answers.value(path);  // shares the body, copies nothing
            // The leading slash yields an empty first part, so the paths AreaPath builds split
            // into exactly five. A trailing slash would make six and match no page.
            const QStringList parts = path.split(QLatin1Char('/'));
            // "", "agency", key, "area", code
            if (parts.size() == 5 && parts[1] == QLatin1String("agency") &&
                parts[3] == QLatin1String("area")) {
                // The entry is changed in place under the lock, so concurrent requests each use up
                // their own turn. A path with a raw answer uses up turns too, although the raw
                // answer is what goes out.
                const auto failing = impl_->failing.find({parts[2], parts[4]});
                if (failing != impl_->failing.end() && failing->alternate) {
                    // Starting from 1, the first request fails and sets 0, the second passes and
                    // sets 1, and the third fails again.
                    if (failing->left != 0) failStatus = failing->status;
                    failing->left = failing->left != 0 ? 0 : 1;
                } else if (failing != impl_->failing.end() && failing->left != 0) {
                    // With 2 the first two requests fail and the third passes. A negative count is
                    // not decremented and so never runs out.
                    failStatus = failing->status;
                    if (failing->left > 0) --failing->left;
                }
                const auto it = impl_->pages.constFind({parts[2], parts[4]});
                if (it != impl_->pages.constEnd()) {
                    page = *it;
                    found = true;
                } else if (!impl_->defaultPage.isEmpty()) {
                    page = impl_->defaultPage;
                    found = true;
                }
            }
        }
        if (isRaw) {
            // Outside the lock: a huge body takes a while to copy.
            res.status = raw.status;
            for (const auto& [name, value] : raw.headers)
                res.set_header(name.toStdString(), value.toStdString());
            // A 204 response has no content, so neither a body nor a content type is set.
            if (raw.status != 204)
                res.set_content(raw.body.toStdString(), raw.contentType.toStdString());
            return;
        }
        if (failStatus != 0) {
            res.status = failStatus;
            res.set_content("<html><body>try again later</body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        if (!found) {
            res.status = 404;
            res.set_content("<html><body>not found</body></html>", "text/html; charset=utf-8");
            return;
        }
        res.set_content(page.toUtf8().toStdString(), "text/html; charset=utf-8");
    });
}

// The thread uses the server inside impl_, so it must be joined before impl_ is destroyed. If
// Start was not called or could not bind, there is nothing to join.
Site2Server::~Site2Server() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

bool Site2Server::Start() {
    // Binding here rather than on the thread makes the port known to origin() as soon as Start
    // returns.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return false;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // A stop before the loop runs would be lost and leave the destructor waiting for ever.
    for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return impl_->server.is_running();
}

QString Site2Server::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port);
}

// The page is rendered now, so later changes to the list do not show. It replaces an earlier page
// for the same pair. An empty list still gives a page, with total_size 0, and not a 404.
void Site2Server::AddAgencies(const QString& key, const QString& code,
                              const QList<Site2Agency>& agencies) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pages.insert({key, code}, Site2AgencyPage(agencies));
}

// A times of -1 fails for ever and 0 not at all. Each pair has one plan, so this replaces an
// earlier one, including that of FailAlternately.
void Site2Server::FailFirst(const QString& key, const QString& code, int status, int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->failing.insert({key, code}, {status, times, false});
}

void Site2Server::FailAlternately(const QString& key, const QString& code, int status) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->failing.insert({key, code}, {status, 1, true});
}

// Even an empty list renders to a page that is not empty, so after this call area paths without a
// page of their own no longer get a 404.
void Site2Server::SetDefaultAgencies(const QList<Site2Agency>& agencies) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultPage = Site2AgencyPage(agencies);
}

// The path must equal the request's path without its query, and it need not be an area path.
void Site2Server::SetAnswer(const QString& path, const RawAnswer& answer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->answers.insert(path, answer);
}

QStringList Site2Server::RequestedPaths() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requested;
}

// The index goes into the name, the number and the address to tell the agencies apart: the first
// gets kai_no 100000, the second 100001. Fields not set here keep the defaults of Site2Agency.
QList<Site2Agency> MakeSite2Agencies(int count) {
    QList<Site2Agency> agencies;
    for (int i = 0; i < count; ++i) {
        Site2Agency a;
        a.kai_nm = QStringLiteral("(株)テスト不動産%1").arg(i);
        a.kai_kn = QStringLiteral("テストフドウサン");
        a.kai_no = QString::number(100000 + i);
        a.syz1_pos = QStringLiteral("100-0001");
        a.syz1_nm1 = QStringLiteral("東京都千代田区千代田１－１－%1").arg(i);
        a.tel1 = QStringLiteral("03-1234-5678");
        a.eki_nm = QStringLiteral("東京駅");
        a.toho = QStringLiteral("5");
        a.bus = QStringLiteral("0");
        a.kyokai_nm = QStringLiteral("全日本不動産協会");
        a.menkyo_n = QStringLiteral("東京都知事（３）第１２３４５号");
        a.system_n = QStringLiteral("2015-06-01");
        agencies.append(a);
    }
    return agencies;
}

}  // namespace orvel::testing
