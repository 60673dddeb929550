// The site settings file (db/sites.ini).
#include "common/site_settings.h"
#include "fuzz_support.h"

using namespace orvel;

namespace {

// Compares field by field, so a setting added to SiteSettings goes uncompared until it is listed
// here too.
bool Same(const SiteSettings& a, const SiteSettings& b) {
    return a.sites == b.sites && a.startPage == b.startPage &&
           a.landingPauseMs == b.landingPauseMs && a.listPauseMs == b.listPauseMs &&
           a.detailPauseMs == b.detailPauseMs && a.targetPauseMs == b.targetPauseMs &&
           a.navigationTimeoutMs == b.navigationTimeoutMs;
}

// Origin keys as the sites declare them, so that the rule's paths are reached too.
const QList<SiteSettingKey>& Keys() {
    static const QList<SiteSettingKey> keys = {
        {QStringLiteral("Site1Origin"),
         SiteSettingKey::Kind::Origin,
         {},
         {},
         [](const QString& v) { return OriginProblem(v, {QStringLiteral("https")}); },
         {}},
        {QStringLiteral("Site2Origin"),
         SiteSettingKey::Kind::Origin,
         {},
         {},
         [](const QString& v) {
             return OriginProblem(v, {QStringLiteral("http"), QStringLiteral("https")});
         },
         {}},
    };
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    // Both parses get this same name, so the error texts compared at the end cannot differ because
    // of it.
    const QString path = QStringLiteral("sites.ini");
    const Result<SiteSettings> s = SiteSettings::Parse(content, path, Keys());
    if (s) {
        for (int pause : {s->landingPauseMs, s->listPauseMs, s->detailPauseMs, s->targetPauseMs})
            FUZZ_CHECK(pause >= 0 && pause <= SiteSettings::kMaxPauseMs);
        for (const SiteSettingKey& key : Keys()) {
            FUZZ_CHECK(!s->Origin(key.name).endsWith(QLatin1Char('/')));
            // Settings that Parse accepts must also pass the separate check of each key.
            FUZZ_CHECK(s->Check(key).Ok());
        }
    } else {
        FUZZ_CHECK(!s.ErrorText().isEmpty());
    }

    // The same file with lone CRs for line ends reads the same.
    QByteArray crOnly = content;
    // CRLF has to shrink to LF first: "a\r\nb\n" becomes "a\nb\n", then "a\rb\r". Turning each LF
    // into CR straight away would leave two CRs for one CRLF, an extra line end.
    crOnly.replace("\r\n", "\n").replace('\n', '\r');
    const Result<SiteSettings> t = SiteSettings::Parse(crOnly, path, Keys());
    FUZZ_CHECK(bool(t) == bool(s));
    if (s) {
        // Dereferencing t is valid here, since the check above has shown that it holds a value
        // whenever s does.
        FUZZ_CHECK(Same(*s, *t));
    } else {
        FUZZ_CHECK(t.ErrorText() == s.ErrorText());
    }
    return 0;
}
