/*
 * Opens the SQLite reference file read-only under a private Qt connection name and answers the
 * area queries from it. Open checks the file, registers the connection and probes the schema; a
 * failure at any step ends in Close, so the object is either fully usable or closed. Every query
 * method passes through Run, which prepares, binds and executes, and then copies the rows out into
 * plain values. Database errors travel back as Result texts and are not thrown. The connection
 * name is the only state: empty means that nothing is registered with Qt.
 */
#include "area/area_database.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "area/reference_schema.h"

namespace orvel {

namespace {

// Qt keeps connections in one registry for the whole process, and adding a name twice replaces the
// earlier connection. The counter gives every Open its own name, starting with orvel_area_db_1, so
// two AreaDatabase objects can be open side by side.
QString NextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("orvel_area_db_%1").arg(++counter);
}

// "?, ?, ?" for `count` parameters.
QString Placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

}  // namespace

AreaDatabase::AreaDatabase() = default;

AreaDatabase::~AreaDatabase() {
    Close();
}

void AreaDatabase::Close() {
    // Makes Close harmless to repeat: Open, its failure path and the destructor call it without
    // asking whether anything is open.
    if (connectionName_.isEmpty()) return;
    {
        // The false keeps Qt from opening the connection just to close it. The inner block matters
        // too: the handle must be destroyed before removeDatabase, which otherwise finds the
        // connection still in use.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
}

Result<void> AreaDatabase::Open(const QString& path) {
    // An earlier database is dropped before the new path is even looked at, so after a failed Open
    // the object is closed and does not fall back to the old file.
    Close();
    // Checked first: the read-only open below must never be the one to find out.
    const QFileInfo info(path);
    QString problem;
    if (!info.exists() || !info.isFile()) {
        problem = QStringLiteral("参照データベースが見つかりません: %1").arg(path);
    } else {
        // The name is stored before Connect runs, so that Close can find and remove the connection
        // whichever step of Connect fails.
        connectionName_ = NextConnectionName();
        problem = Connect(path);
    }
    if (problem.isEmpty()) return {};
    // Runs only after Connect has returned, when its local database handle and probe query are
    // gone and the connection can be removed.
    Close();
    return Error{problem};
}

QString AreaDatabase::Connect(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!db.isValid()) {
        return QStringLiteral("SQLite ドライバ (QSQLITE) を読み込めません: %1")
            .arg(db.lastError().text());
    }
    db.setDatabaseName(path);
    // Connect options take effect only when the connection is opened, so this has to come before
    // open().
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        return QStringLiteral("参照データベースを開けません: %1 (%2)")
            .arg(path, db.lastError().text());
    }
    // SQLite reads the file lazily: only a query shows whether it is a database with the
    // tables and columns the program reads.
    QSqlQuery probe(db);
    for (const QString& sql : reference_schema::kProbes) {
        if (!probe.exec(sql)) {
            return QStringLiteral("参照データベースの形式が正しくありません: %1 (%2)")
                .arg(path, probe.lastError().text());
        }
    }
    return QString();
}

bool AreaDatabase::IsOpen() const {
    // With false this only asks; by default, looking up a connection would open it.
    return !connectionName_.isEmpty() && QSqlDatabase::database(connectionName_, false).isOpen();
}

// Values are bound by position, so their order must be that of the question marks in the SQL. The
// returned query stands before its first row, and callers must call next() before reading. It uses
// the connection, so it must be gone before Close.
Result<QSqlQuery> AreaDatabase::Run(const QString& sql, const QVariantList& values) {
    if (connectionName_.isEmpty())
        return Error{QStringLiteral("参照データベースが開かれていません")};
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    // The rows are read once from front to back, so Qt need not cache them for moving backwards.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) return Error{query.lastError().text()};
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec()) return Error{query.lastError().text()};
    return query;
}

// Reads the first column only. No matching rows is a success with an empty list, not an error.
Result<QStringList> AreaDatabase::TextColumn(const QString& sql, const QVariantList& values) {
    Result<QSqlQuery> query = Run(sql, values);
    if (!query) return Error{query.ErrorText()};
    QStringList texts;
    while (query->next()) texts << query->value(0).toString();
    return texts;
}

// The SQL must select the code first and the name second. The other fields of each row keep their
// defaults, so areaCode is 0 here even though the caller asked for one area.
Result<QVector<AreaCityRow>> AreaDatabase::CodeNameRows(const QString& sql,
                                                        const QVariantList& values) {
    Result<QSqlQuery> found = Run(sql, values);
    if (!found) return Error{found.ErrorText()};
    QSqlQuery& query = *found;
    QVector<AreaCityRow> rows;
    while (query.next()) {
        AreaCityRow row;
        row.cityCode = query.value(0).toString();
        row.cityName = query.value(1).toString();
        rows.append(row);
    }
    return rows;
}

Result<QStringList> AreaDatabase::PrefectureNames() {
    return TextColumn(QStringLiteral("SELECT AreaName FROM T01_AREA ORDER BY AreaCode"), {});
}

Result<QStringList> AreaDatabase::CityNames(int areaCode) {
    return TextColumn(
        QStringLiteral("SELECT CityName FROM T02_CITY WHERE AreaCode = ? ORDER BY ID"), {areaCode});
}

Result<QString> AreaDatabase::AreaAlpha(int areaCode) {
    const Result<QStringList> rows =
        TextColumn(QStringLiteral("SELECT AreaAlpha FROM T01_AREA WHERE AreaCode = ?"), {areaCode});
    if (!rows) return Error{rows.ErrorText()};
    // An unknown code succeeds with an empty string, which the caller cannot tell from a row whose
    // AreaAlpha is empty.
    return rows->isEmpty() ? QString() : rows->first();
}

Result<QVector<AreaCityRow>> AreaDatabase::CitiesOfAreas(const QVector<int>& areaCodes) {
    QVector<AreaCityRow> rows;
    // Without codes the condition would become "WHERE ()", which is not valid SQL.
    if (areaCodes.isEmpty()) return rows;
    QStringList clauses;
    QVariantList values;
    // One clause and one bound value per code: {1, 13} gives two clauses joined by OR, bound to 1
    // and 13. A code given twice does not repeat its rows.
    for (int code : areaCodes) {
        clauses << QStringLiteral("T01_AREA.AreaCode = ?");
        values << code;
    }
    Result<QSqlQuery> found = Run(
        QStringLiteral("SELECT T01_AREA.AreaAlpha, T01_AREA.AreaName, T02_CITY.CityName, "
                       "T02_CITY.CItyCode, T01_AREA.AreaCode FROM T02_CITY INNER JOIN T01_AREA ON "
                       "T02_CITY.AreaCode = "
                       "T01_AREA.AreaCode WHERE (%1) ORDER BY T01_AREA.AreaCode, T02_CITY.CItyCode")
            .arg(clauses.join(QStringLiteral(" OR "))),
        values);
    if (!found) return Error{found.ErrorText()};
    QSqlQuery& query = *found;
    while (query.next()) {
        // Filled by position: the SELECT list above and the field order of AreaCityRow must be
        // changed together.
        rows.append({query.value(0).toString(), query.value(1).toString(),
                     query.value(2).toString(), query.value(3).toString(), query.value(4).toInt()});
    }
    return rows;
}

Result<QVector<AreaCityRow>> AreaDatabase::CitiesByCode(int areaCode,
                                                        const QStringList& cityCodes) {
    if (cityCodes.isEmpty()) return QVector<AreaCityRow>();
    // The area code goes first because its question mark precedes the IN list. Two city codes make
    // three values for "AreaCode = ? AND CItyCode IN (?, ?)".
    QVariantList values{areaCode};
    for (const QString& code : cityCodes) values << code;
    return CodeNameRows(QStringLiteral("SELECT CItyCode, CityName FROM T02_CITY WHERE AreaCode = ? "
                                       "AND CItyCode IN (%1) ORDER BY AreaCode, CItyCode")
                            .arg(Placeholders(cityCodes.size())),
                        values);
}

Result<QVector<AreaCityRow>> AreaDatabase::CitiesOfArea(int areaCode) {
    // Ordered by ID, as CityNames is, so both lists of an area run in the same order; CitiesByCode
    // sorts by city code instead.
    return CodeNameRows(
        QStringLiteral("SELECT CItyCode, CityName FROM T02_City WHERE AreaCode = ? ORDER BY ID"),
        {areaCode});
}

}  // namespace orvel
