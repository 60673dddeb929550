#pragma once

#include <QString>

namespace orvel {

// db/sites.ini: the site origins, the start page and the pacing.
struct SiteSettings {
    QString site1Origin;  // scheme://host[:port], no trailing slash
    QString site2Origin;
    QString startPage = QStringLiteral("about:blank");
    QString caFile;       // extra PEM bundle that site-1 downloads trust
    int landingPauseMs = 1000;
    int listPauseMs = 300;
    int detailPauseMs = 300;
    int targetPauseMs = 1000;
    // A navigation that has not completed after this long counts as completed on an empty page.
    int navigationTimeoutMs = 60000;

    // Reads the file. A missing or unreadable file is an error; missing keys keep the defaults.
    static bool Load(const QString& path, SiteSettings* out, QString* error);
};

}  // namespace orvel
