#pragma once

#include <QString>

#include "common/result.h"

namespace orvel {

// The largest answer kept unless the settings say otherwise: 8 MiB.
inline constexpr qint64 kDefaultMaxPageBytes = 8 * 1024 * 1024;
// How long one page may take unless the settings say otherwise.
inline constexpr int kDefaultPageTimeoutMs = 120000;

// sites.ini: the site origins, the start page and the pacing.
struct SiteSettings {
    QString file;         // the file these were read from, for messages that send the user there
    QString site1Origin;  // https://host[:port], no trailing slash
    QString site2Origin;  // http(s)://host[:port], no trailing slash
    QString startPage = QStringLiteral("about:blank");
    QString caFile;  // extra PEM bundle that site-1 downloads trust; site 1's profile checks it
    int landingPauseMs = 1000;
    int listPauseMs = 300;
    int detailPauseMs = 300;
    int targetPauseMs = 1000;
    // A navigation that has not completed after this long has failed.
    int navigationTimeoutMs = 60000;
    // Tries after the first for a page that did not come (or came with a passing error), the
    // pause before the first of them (doubled for each further one), and how many such pages in
    // a row end the run (0: never).
    int retries = 3;
    int retryPauseMs = 2000;
    int stopAfterFailures = 10;
    // A site-1 page not complete after this long is abandoned like one that did not come.
    int pageTimeoutMs = kDefaultPageTimeoutMs;
    // A page answer larger than this is abandoned.
    qint64 maxPageBytes = kDefaultMaxPageBytes;

    // A refresh reads a detail page again once its recorded copy is this many days old.
    int refreshMaxAgeDays = 30;

    // Pauses and time-outs above an hour are refused: they would only come from a slip of the
    // keyboard.
    static constexpr int kMaxPauseMs = 3600 * 1000;

    // `origin` (the value of `key`), or an error naming the key and the file to set it in when
    // it is empty: a run of its site cannot start without it.
    Result<QString> RequiredOrigin(const QString& key, const QString& origin) const;

    // Far more than any settings file needs; what is larger is no settings file.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Reads the file. A missing or unreadable file is an error, and so is one that is no regular
    // file or is over kMaxFileBytes; missing keys keep the defaults. An origin that is not
    // scheme://host[:port] (https only for site 1) is an error that names the key and what is
    // wrong.
    static Result<SiteSettings> Load(const QString& path);
    // Reads the file's content (UTF-8; CR LF, LF and a lone CR end a line alike). `path` only
    // names the file in the error text.
    static Result<SiteSettings> Parse(const QByteArray& content, const QString& path);
};

}  // namespace orvel
