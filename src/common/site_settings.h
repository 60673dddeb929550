#pragma once

#include <QString>

namespace orvel {

// db/sites.ini: the site origins, the start page and the pacing.
struct SiteSettings {
    QString site1Origin;  // scheme://host[:port], no trailing slash
    QString site2Origin;
    QString startPage = QStringLiteral("about:blank");
    QString caFile;  // extra PEM bundle that site-1 downloads trust
    int landingPauseMs = 1000;
    int listPauseMs = 300;
    int detailPauseMs = 300;
    int targetPauseMs = 1000;
    // A navigation that has not completed after this long counts as completed on an empty page.
    int navigationTimeoutMs = 60000;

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
