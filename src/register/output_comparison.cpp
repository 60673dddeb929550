#include "register/output_comparison.h"

#include "common/safe_files.h"

namespace orvel {

Result<void> CheckComparisonReport(const QString& reportPath, const QStringList& files) {
    return CheckReplacedOutputs(
        {reportPath}, files,
        QStringLiteral("--out が比べるファイルの一つです: %1 は %2 と同じファイルです"));
}

QString DifferentSitesText(const QString& olderPath, Site olderSite, const QString& newerPath,
                           Site newerSite) {
    return QStringLiteral("サイトの異なるファイルです: %1 はサイト %2、%3 はサイト %4")
        .arg(olderPath)
        .arg(SiteNumber(olderSite))
        .arg(newerPath)
        .arg(SiteNumber(newerSite));
}

QString ComparedText(int added, int changed, int removed, const QString& reportPath) {
    return QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件: %4\n")
        .arg(added)
        .arg(changed)
        .arg(removed)
        .arg(reportPath);
}

}  // namespace orvel
