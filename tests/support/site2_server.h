#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

namespace orvel::testing {

// One agency as the site-2 page carries it; the fields are written in this order.
struct Site2Agency {
    QString kai_nm;  // company name
    QString kai_kn;  // its reading
    QString kai_no;
    QString datail_p;
    QString syz1_pos;
    QString syz1_nm1;
    QString tel1;
    QString fax1;
    QString ensen_nm;  // line, then station, walking and bus minutes
    QString eki_nm;
    QString toho;
    QString bus;
    QString daihyo_n;  // representative, then two holidays and the hours
    QString kyujitsu1;
    QString kyujitsu2;
    QString eigyo_s;
    QString eigyo_e;
    QString kyokai_nm;
    QString menkyo_n;
    QString hp_l;
    QString system_n;
    std::array<bool, 27> features{};
};

// `count` agencies told apart by a number, every field that makes a line filled.
QList<Site2Agency> MakeSite2Agencies(int count);

// The agency list as JSON text, keys in the site's order: {"total_size":N,"data":[...]}.
QString Site2AgencyJson(const QList<Site2Agency>& agencies);

// A page whose script writes the agency JSON into the document, every double quote preceded
// by a backslash, and then removes itself.
QString Site2AgencyPage(const QList<Site2Agency>& agencies);

// What the page script gives for a document with this markup: encodeURI's result in JSON
// string notation (commas, "+" and the other reserved characters stay as they are).
QString Site2ScriptResult(const QString& outerHtml);

// An answer set by hand: status, headers and body as they are sent.
struct RawAnswer {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A municipality's address on the site: /agency/<key>/area/<code>.
QString AreaPath(const QString& key, const QString& code);

// http://127.0.0.1:PORT where nothing listens: every connection is refused.
QString ClosedLocalOrigin();

// A local site-2 server: /agency/<key>/area/<code> serves the agencies registered for that
// pair; any other address answers 404. Plain HTTP on 127.0.0.1, a free port.
// A pair can be made to fail first: it then answers with an error status a given number of
// times before it serves its page.
class Site2Server {
  public:
    Site2Server();
    ~Site2Server();
    Site2Server(const Site2Server&) = delete;
    Site2Server& operator=(const Site2Server&) = delete;

    bool Start();
    QString origin() const;  // http://127.0.0.1:PORT
    void AddAgencies(const QString& key, const QString& code, const QList<Site2Agency>& agencies);
    // The next `times` requests for the pair are answered with `status` (-1: every request).
    void FailFirst(const QString& key, const QString& code, int status, int times);
    // Every municipality with nothing registered for it serves these agencies.
    void SetDefaultAgencies(const QList<Site2Agency>& agencies);
    // `path` (any address) is answered with `answer`, before anything registered for it.
    void SetAnswer(const QString& path, const RawAnswer& answer);
    // The first request for the pair, and every other one after it, is answered with `status`:
    // each run that tries the page again sees one failure.
    void FailAlternately(const QString& key, const QString& code, int status);
    QStringList RequestedPaths() const;  // in the order they arrived

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::testing
