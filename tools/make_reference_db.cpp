// Builds the reference database of prefectures and municipalities from the two CSV files in
// data/. Usage: make_reference_db PREFECTURES.csv MUNICIPALITIES.csv OUT.db
//
// The database is written to a temporary file beside OUT.db and renamed over it only when
// complete, so a failed run never leaves half a database behind.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "area/reference_schema.h"

namespace {

// Rows from each CSV pass the checks common to both files in ReadRows, then those of their own
// columns, and come back as sorted vectors for WriteDatabase to insert in one transaction.
// Prefectures are read first because their count bounds the area codes accepted for
// municipalities. A failed check or SQL step throws through Fail, and main catches it to clear up.
// WriteDatabase and main share the connection name "out", which main removes on success and on
// failure.
struct Prefecture {
    int code = 0;
    QString name;
    QString alpha;
};

// areaCode refers to Prefecture::code. cityCode stays text so that a leading zero, as in 01101, is
// kept.
struct Municipality {
    int areaCode = 0;
    QString cityCode;
    QString name;
};

// Throws instead of exiting, so that open files, queries and database handles are destroyed before
// main's handler runs.
[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Reads a plain comma-separated file (the reference data has no quoted fields), checks the
// header and returns the rows.
std::vector<QStringList> ReadRows(const QString& path, const QString& header) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // The whole header must match, column order included, because the callers pick fields by
    // position.
    if (in.readLine().trimmed() != header)
        Fail(QStringLiteral("%1: header is not %2").arg(path, header));
    // Two commas in the header mean three columns. Each row must have as many, so callers can
    // index a row without checking its size.
    const int columns = static_cast<int>(header.count(QLatin1Char(','))) + 1;
    std::vector<QStringList> rows;
    int lineNo = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty()) continue;
        QStringList fields = line.split(QLatin1Char(','));
        // A quoted field could hold a comma that split() would cut at, so any quote is refused.
        if (fields.size() != columns || line.contains(QLatin1Char('"'))) {
            Fail(QStringLiteral("%1:%2: expected %3 plain fields")
                     .arg(path)
                     .arg(lineNo)
                     .arg(columns));
        }
        for (QString& field : fields) {
            field = field.trimmed();
            if (field.isEmpty()) Fail(QStringLiteral("%1:%2: empty field").arg(path).arg(lineNo));
        }
        rows.push_back(fields);
    }
    return rows;
}

// toInt also returns 0 for text it cannot read; only the flag tells that from a real 0. The second
// argument just names the file in the message.
int ToCode(const QString& text, const QString& where) {
    bool ok = false;
    const int code = text.toInt(&ok);
    if (!ok) Fail(QStringLiteral("%1: '%2' is not a number").arg(where, text));
    return code;
}

std::vector<Prefecture> ReadPrefectures(const QString& path) {
    std::vector<Prefecture> prefectures;
    for (const QStringList& row :
         ReadRows(path, QStringLiteral("area_code,area_name,area_alpha"))) {
        prefectures.push_back({ToCode(row[0], path), row[1], row[2]});
    }
    std::sort(prefectures.begin(), prefectures.end(),
              [](const Prefecture& a, const Prefecture& b) { return a.code < b.code; });
    // After sorting, one comparison finds a wrong start, a gap and a duplicate: codes 1, 2, 2 fail
    // at index 2, where 3 is due. An empty list passes here and is stopped by the count below.
    for (size_t i = 0; i < prefectures.size(); ++i) {
        if (prefectures[i].code != static_cast<int>(i) + 1) {
            Fail(QStringLiteral("%1: area codes must run from 1 without gaps").arg(path));
        }
    }
    if (prefectures.size() != 47) Fail(QStringLiteral("%1: expected 47 prefectures").arg(path));
    return prefectures;
}

// Every row but the designated cities themselves: their wards are the units.
std::vector<Municipality> ReadMunicipalities(const QString& path, int prefectureCount) {
    static const QStringList kKinds = {QStringLiteral("city"),
                                       QStringLiteral("ward"),
                                       QStringLiteral("town"),
                                       QStringLiteral("village"),
                                       QStringLiteral("designated_city"),
                                       QStringLiteral("designated_ward")};
    std::vector<Municipality> cities;
    std::map<QString, int> seen;
    for (const QStringList& row :
         ReadRows(path, QStringLiteral("area_code,city_code,city_name,kind"))) {
        const int areaCode = ToCode(row[0], path);
        const QString& code = row[1];
        if (areaCode < 1 || areaCode > prefectureCount) {
            Fail(QStringLiteral("%1: unknown area code %2").arg(path).arg(areaCode));
        }
        // Length is tested first. Five characters that are not a number fail inside ToCode with
        // its own message; 00000 is refused here.
        if (code.size() != 5 || ToCode(code, path) <= 0) {
            Fail(QStringLiteral("%1: city code '%2' is not five digits").arg(path, code));
        }
        // Without this a misspelt designated_city would be taken for an ordinary municipality.
        if (!kKinds.contains(row[3]))
            Fail(QStringLiteral("%1: unknown kind '%2'").arg(path, row[3]));
        // The old count is compared: 0 for a first sighting, 1 for a repeat. This stands before
        // the skip below, so a designated city's own code cannot be reused either.
        if (seen[code]++ > 0) Fail(QStringLiteral("%1: city code %2 twice").arg(path, code));
        if (row[3] == QLatin1String("designated_city")) continue;
        cities.push_back({areaCode, code, row[2]});
    }
    // Codes are unique, so this order, and the ids WriteDatabase derives from it, do not depend on
    // the order of the rows.
    std::sort(cities.begin(), cities.end(),
              [](const Municipality& a, const Municipality& b) { return a.cityCode < b.cityCode; });
    return cities;
}

void Exec(QSqlQuery& query, const QString& sql) {
    if (!query.exec(sql)) Fail(sql + QStringLiteral(": ") + query.lastError().text());
}

// SQLite opens an existing file as it is, so the caller must first remove any leftover at this
// path.
void WriteDatabase(const QString& path, const std::vector<Prefecture>& prefectures,
                   const std::vector<Municipality>& cities) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("out"));
    db.setDatabaseName(path);
    if (!db.open()) Fail(QStringLiteral("cannot create %1: %2").arg(path, db.lastError().text()));
    QSqlQuery query(db);
    for (const QString& sql : orvel::reference_schema::kCreate) Exec(query, sql);
    // Without a transaction SQLite would commit each insert by itself, which is far slower.
    if (!db.transaction()) Fail(db.lastError().text());

    if (!query.prepare(orvel::reference_schema::kInsertArea)) {
        Fail(query.lastError().text());
    }
    // Values bind by position, so their order must match the placeholders of the prepared
    // statement. After each exec, binding starts again at the first.
    for (const Prefecture& p : prefectures) {
        query.addBindValue(p.code);
        query.addBindValue(p.name);
        query.addBindValue(p.alpha);
        if (!query.exec()) Fail(query.lastError().text());
    }
    if (!query.prepare(orvel::reference_schema::kInsertCity)) {
        Fail(query.lastError().text());
    }
    // Ids run from 1 in city code order, so a code added in the middle shifts the ids of those
    // after it.
    int id = 0;
    for (const Municipality& c : cities) {
        query.addBindValue(++id);
        query.addBindValue(c.areaCode);
        query.addBindValue(c.cityCode);
        query.addBindValue(c.name);
        if (!query.exec()) Fail(query.lastError().text());
    }
    if (!db.commit()) Fail(db.lastError().text());
    query.finish();
    db.close();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the SQL driver is a plugin, loaded through the app
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr,
                     "usage: make_reference_db PREFECTURES.csv MUNICIPALITIES.csv OUT.db\n");
        return 2;
    }
    const QString outPath = args[3];
    const QString tempPath = outPath + QStringLiteral(".tmp");
    try {
        const auto prefectures = ReadPrefectures(args[1]);
        const auto cities = ReadMunicipalities(args[2], static_cast<int>(prefectures.size()));
        // A run that was killed may have left this file; usually there is none, so the result is
        // ignored.
        QFile::remove(tempPath);
        WriteDatabase(tempPath, prefectures, cities);
        // Only possible once WriteDatabase has returned: its local handle and query must be gone
        // before the connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("out"));
        // rename() replaces the old file in one step: readers see the old or the new database.
        if (std::rename(QFile::encodeName(tempPath).constData(),
                        QFile::encodeName(outPath).constData()) != 0) {
            Fail(QStringLiteral("cannot rename %1 to %2").arg(tempPath, outPath));
        }
        std::printf("%s: %zu prefectures, %zu municipalities\n", qPrintable(outPath),
                    prefectures.size(), cities.size());
        return 0;
    } catch (const std::exception& e) {
        // If a CSV check failed, the connection was never added and this does nothing. It comes
        // before the file's removal so that the database is no longer open.
        QSqlDatabase::removeDatabase(QStringLiteral("out"));
        QFile::remove(tempPath);
        std::fprintf(stderr, "make_reference_db: %s\n", e.what());
        return 1;
    }
}
