#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <utility>

#include "common/csv_output.h"
#include "common/site.h"
#include "outputs/output_file.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "support/output_files.h"

namespace orvel::testing {

// The program run as a child process, and what it said.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

inline Finished Orvel(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), args);
    Finished run;
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// 17 values "<tag>-1" ... "<tag>-17".
inline QStringList Record(const QString& tag) {
    QStringList values;
    for (int i = 1; i <= kRecordValues; ++i) values << QStringLiteral("%1-%2").arg(tag).arg(i);
    return values;
}

// A report beside an output: a header line and rows.
inline void WriteTable(const QString& path, OutputEncoding encoding, const QStringList& header,
                       const QList<QStringList>& rows) {
    CsvOutput out;
    ASSERT_TRUE(out.Create(path, encoding));
    ASSERT_TRUE(out.WriteCsvLine(FormatCsvValues(header)));
    for (const QStringList& row : rows) ASSERT_TRUE(out.WriteCsvLine(FormatCsvValues(row)));
}

// The workbook as a spreadsheet program reads it (openpyxl); see dump_workbook.py.
inline QJsonObject DumpWorkbook(const QString& xlsxPath) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVEL_WORKBOOK_DUMP), xlsxPath});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "cannot read " << xlsxPath.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The named sheet of a dump; empty when it has none.
inline QJsonObject SheetOf(const QJsonObject& dump, const QString& name) {
    for (const QJsonValue sheet : dump.value(QStringLiteral("sheets")).toArray())
        if (sheet.toObject().value(QStringLiteral("name")).toString() == name)
            return sheet.toObject();
    return {};
}

inline QStringList SheetNames(const QJsonObject& dump) {
    QStringList names;
    for (const QJsonValue sheet : dump.value(QStringLiteral("sheets")).toArray())
        names << sheet.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// A cell's value as text: a number as its digits, an empty cell "".
inline QString CellTextOf(const QJsonValue& v) {
    return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
}

// A row of a sheet (from 0, the header) as texts.
inline QStringList RowOf(const QJsonObject& sheet, int row) {
    QStringList values;
    for (const QJsonValue v : sheet.value(QStringLiteral("rows")).toArray().at(row).toArray())
        values << CellTextOf(v);
    return values;
}

// The texts of the cells a reference such as "'集計'!$B$2:$B$5" (a chart's) points at, row by
// row; empty when it names no sheet of the dump.
inline QStringList CellsAt(const QJsonObject& dump, const QString& reference) {
    const qsizetype bang = reference.lastIndexOf(QLatin1Char('!'));
    if (bang < 0) return {};
    QString sheetName = reference.left(bang);
    if (sheetName.startsWith(QLatin1Char('\'')) && sheetName.endsWith(QLatin1Char('\'')))
        sheetName = sheetName.mid(1, sheetName.size() - 2)
                        .replace(QStringLiteral("''"), QStringLiteral("'"));
    const QJsonObject sheet = SheetOf(dump, sheetName);
    if (sheet.isEmpty()) return {};
    // "$B$2" -> (row 1, column 1), from 0.
    const auto cell = [](QString text) {
        text.remove(QLatin1Char('$'));
        int col = 0;
        qsizetype i = 0;
        for (; i < text.size() && text.at(i).isLetter(); ++i)
            col = col * 26 + (text.at(i).toLatin1() - 'A' + 1);
        return std::pair<int, int>{text.mid(i).toInt() - 1, col - 1};
    };
    const QStringList corners = reference.mid(bang + 1).split(QLatin1Char(':'));
    const auto [top, left] = cell(corners.first());
    const auto [bottom, right] = cell(corners.last());
    const QJsonArray rows = sheet.value(QStringLiteral("rows")).toArray();
    QStringList texts;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) texts << CellTextOf(rows.at(r).toArray().at(c));
    return texts;
}

inline int RowCount(const QJsonObject& sheet) {
    return int(sheet.value(QStringLiteral("rows")).toArray().size());
}

}  // namespace orvel::testing
