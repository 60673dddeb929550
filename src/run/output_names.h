#pragma once

#include <QFileInfo>
#include <QString>

#include "area/selection.h"
#include "common/site.h"

namespace orvel {

// The file name the save dialog proposes: "東京都_オルベル事業所一覧.csv" and the like.
inline QString ProposedFileName(Site site, const AreaSelection& selection) {
    const QString prefix =
        selection.PrefectureMode() ? QString() : selection.prefectureName + QLatin1Char('_');
    return prefix + SiteName(site) + QStringLiteral("事業所一覧.csv");
}

// Appends ".csv" unless the name already ends in it, in any letter case.
inline QString WithCsvExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    if (extension.compare(QLatin1String(".CSV"), Qt::CaseInsensitive) != 0)
        return path + QStringLiteral(".csv");
    return path;
}

}  // namespace orvel
