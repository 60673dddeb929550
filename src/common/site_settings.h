#pragma once

#include <QString>

namespace orvel {

// sites.ini: the site origins, the start page and the pacing.
struct SiteSettings {
    QString file;         // the file these were read from, for messages that send the user there
    QString site1Origin;  // scheme://host[:port], no trailing slash
    QString site2Origin;
    QString startPage = QStringLiteral("about:blank");
    QString caFile;  // extra PEM bundle that site-1 downloads trust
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
    // A page answer larger than this is abandoned.
    qint64 maxPageBytes = 8388608;

    // Pauses above this are refused: they would only come from a slip of the keyboard.
    static constexpr int kMaxPauseMs = 3600 * 1000;

    // Reads the file. A missing or unreadable file is an error; missing keys keep the defaults.
    static bool Load(const QString& path, SiteSettings* out, QString* error);
    // Reads the file's content (UTF-8; CR LF, LF and a lone CR end a line alike). `path` only
    // names the file in the error text.
    static bool Parse(const QByteArray& content, const QString& path, SiteSettings* out,
                      QString* error);
};

}  // namespace orvel
