/*
 * Keeps the window's last choices in an INI file and turns the stored row selection back into
 * ticks. Read() and Write() share the section and key names, so a key changed in one must change
 * in the other. RestoreChecks() touches no file: it fits the saved text to however many rows the
 * list has now.
 */
#include "app/window/area_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace orvel {

namespace {

const QString kSection = QStringLiteral("Config");

// Goes through text so that surrounding blanks are tolerated: " 3 " gives 3, while "x" or a
// missing key gives 0.
int ReadInt(const QSettings& ini, const QString& key) {
    bool ok = false;
    const int value = ini.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

// Resetting first means that values left in `out` from earlier use cannot survive a missing file.
bool AreaSettings::Read(const QString& path, AreaSettings* out) {
    *out = AreaSettings();
    if (!QFileInfo(path).isFile()) return false;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(kSection);
    out->selMode = ReadInt(ini, QStringLiteral("SelMode"));
    out->area = ReadInt(ini, QStringLiteral("Area"));
    // A value with a comma would come back as a list; the written form never has one.
    const QVariant sel = ini.value(QStringLiteral("SelArea"));
    out->selArea =
        sel.typeId() == QMetaType::QStringList ? sel.toStringList().join(',') : sel.toString();
    out->encoding = OutputEncodingFromName(ini.value(QStringLiteral("Encoding")).toString())
                        .value_or(OutputEncoding::Cp932);
    out->workbook = ReadInt(ini, QStringLiteral("Workbook")) != 0;
    out->refresh = ReadInt(ini, QStringLiteral("Refresh")) != 0;
    out->lastRun = ini.value(QStringLiteral("LastRun")).toString();
    out->lastRunWorkbook = ReadInt(ini, QStringLiteral("LastRunWorkbook")) != 0;
    return true;
}

Result<void> AreaSettings::Write(const QString& path) const {
    if (!QFileInfo(path).absoluteDir().exists()) return {};
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(kSection);
    ini.setValue(QStringLiteral("Area"), area);
    ini.setValue(QStringLiteral("SelArea"), selArea);
    ini.setValue(QStringLiteral("SelMode"), selMode);
    ini.setValue(QStringLiteral("Encoding"), OutputEncodingName(encoding));
    ini.setValue(QStringLiteral("Workbook"), workbook ? 1 : 0);
    ini.setValue(QStringLiteral("Refresh"), refresh ? 1 : 0);
    // The two keys are removed together, so a workbook flag never outlives the run it belongs to.
    if (lastRun.isEmpty()) {
        ini.remove(QStringLiteral("LastRun"));
        ini.remove(QStringLiteral("LastRunWorkbook"));
    } else {
        ini.setValue(QStringLiteral("LastRun"), lastRun);
        ini.setValue(QStringLiteral("LastRunWorkbook"), lastRunWorkbook ? 1 : 0);
    }
    ini.endGroup();
    // QSettings writes lazily; without this sync, status() could not yet tell of a failed write.
    ini.sync();
    if (ini.status() != QSettings::NoError) return Error{path};
    return {};
}

RestoredChecks RestoreChecks(const QString& selArea, int rowCount) {
    RestoredChecks r;
    // No stored text means every row is ticked, and selectedRow stays 0.
    if (selArea.isEmpty()) {
        r.checked = QList<bool>(rowCount, true);
        r.all = true;
        return r;
    }
    r.all = true;
    int firstChecked = -1;
    for (int i = 0; i < rowCount; ++i) {
        // Text shorter than the list leaves the extra rows unticked, and surplus characters are
        // ignored. With "011" and 4 rows, the ticks are off, on, on, off; `all` is false and row 1
        // is highlighted.
        const bool on = i < selArea.size() && selArea[i] == QLatin1Char('1');
        r.checked.append(on);
        if (!on)
            r.all = false;
        else if (firstChecked < 0)
            firstChecked = i;
    }
    // An empty list counts as fully restored, as every one of its rows got a "1".
    r.selectedRow = (r.all || firstChecked < 0) ? 0 : firstChecked;
    return r;
}

}  // namespace orvel
