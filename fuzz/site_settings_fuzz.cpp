// The site settings file (db/sites.ini).
#include "common/site_settings.h"
#include "fuzz_support.h"

using namespace orvel;

namespace {

bool Same(const SiteSettings& a, const SiteSettings& b) {
    return a.site1Origin == b.site1Origin && a.site2Origin == b.site2Origin &&
           a.startPage == b.startPage && a.caFile == b.caFile &&
           a.landingPauseMs == b.landingPauseMs && a.listPauseMs == b.listPauseMs &&
           a.detailPauseMs == b.detailPauseMs && a.targetPauseMs == b.targetPauseMs &&
           a.navigationTimeoutMs == b.navigationTimeoutMs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QStringLiteral("sites.ini");
    const Result<SiteSettings> s = SiteSettings::Parse(content, path);
    if (s) {
        for (int pause : {s->landingPauseMs, s->listPauseMs, s->detailPauseMs, s->targetPauseMs})
            FUZZ_CHECK(pause >= 0 && pause <= SiteSettings::kMaxPauseMs);
        FUZZ_CHECK(!s->site1Origin.endsWith(QLatin1Char('/')));
        FUZZ_CHECK(!s->site2Origin.endsWith(QLatin1Char('/')));
    } else {
        FUZZ_CHECK(!s.ErrorText().isEmpty());
    }

    // The same file with lone CRs for line ends reads the same.
    QByteArray crOnly = content;
    crOnly.replace("\r\n", "\n").replace('\n', '\r');
    const Result<SiteSettings> t = SiteSettings::Parse(crOnly, path);
    FUZZ_CHECK(bool(t) == bool(s));
    if (s) {
        FUZZ_CHECK(Same(*s, *t));
    } else {
        FUZZ_CHECK(t.ErrorText() == s.ErrorText());
    }
    return 0;
}
