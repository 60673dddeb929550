#pragma once

// Answers a hostile or broken site 2 could give at a municipality's address: pages that try to
// take the browser over, stall it, blow it up or send it elsewhere, and answers without a page.
#include <QByteArray>
#include <QList>
#include <QString>

#include "support/site2_server.h"

namespace orvel::testing {

// A page with something of its own in the head and at the end of the body.
inline QByteArray PageWith(const QString& head, const QString& body = QString()) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">%1</head>"
               "<body><div id=\"app\">page</div>%2</body></html>\n")
        .arg(head, body)
        .toUtf8();
}

struct HostileAnswer {
    const char* name;
    RawAnswer answer;
    bool readable = false;  // it carries the agencies given, and they must come out
};

inline RawAnswer PageAnswer(const QByteArray& page) {
    RawAnswer answer;
    answer.body = page;
    return answer;
}

// `away`: a page on another origin; `hugeChars`: the length of the huge document; `agencies`:
// what the pages that can still be read carry.
inline QList<HostileAnswer> HostileAnswers(const QString& away, qsizetype hugeChars,
                                           const QList<Site2Agency>& agencies) {
    // The site's own page with a script of the page's own in its head.
    const auto agencyPageWith = [&agencies](const QString& script) {
        return Site2AgencyPage(agencies)
            .replace(QStringLiteral("</head>"),
                     QStringLiteral("<script>") + script + QStringLiteral("</script></head>"))
            .toUtf8();
    };
    RawAnswer download;
    download.headers = {{"Content-Disposition", "attachment; filename=\"list.html\""}};
    download.body = PageWith(QString());
    RawAnswer noContent;
    noContent.status = 204;
    RawAnswer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", away.toUtf8()}};
    const QString afterLoad = QStringLiteral(
        "<script>addEventListener('load', function () { setTimeout(function () { %1 }, 0); "
        "});</script>");
    return {
        {"loop in the head", PageAnswer(PageWith(QStringLiteral("<script>for (;;) {}</script>")))},
        {"loop after load", PageAnswer(PageWith(QString(), afterLoad.arg("for (;;) {}")))},
        {"redefined encodeURI",
         PageAnswer(agencyPageWith(
             QStringLiteral("encodeURI = function () { for (;;) {} };"
                            "String.prototype.charCodeAt = function () { return 65; };"))),
         true},
        {"unbounded allocation",
         PageAnswer(PageWith(QStringLiteral("<script>var keep = []; for (;;) keep.push(new "
                                            "Array(1000000).fill(keep.length));</script>")))},
        {"huge document", PageAnswer(PageWith(QString(), QString(hugeChars, QLatin1Char('a'))))},
        {"alert, confirm, prompt",
         PageAnswer(agencyPageWith(
             QStringLiteral("alert('hello'); confirm('sure?'); prompt('name?', 'x');"))),
         true},
        {"meta refresh away",
         PageAnswer(PageWith(
             QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=%1\">").arg(away)))},
        {"navigation away",
         PageAnswer(PageWith(QString(),
                             afterLoad.arg(QStringLiteral("location.href = '%1';").arg(away))))},
        {"redirect away", redirect},
        {"download", download},
        {"204", noContent},
    };
}

}  // namespace orvel::testing
