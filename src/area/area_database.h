#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <exception>

namespace orvel {

struct AreaCityRow {
    QString areaAlpha;
    QString areaName;
    QString cityName;
    QString cityCode;
    int areaCode = 0;
};

// The read-only reference database of prefectures and municipalities (db/orv_data.db).
// Main thread only. Codes are integers, names are bound parameters.
class AreaDatabase {
  public:
    AreaDatabase();
    ~AreaDatabase();
    AreaDatabase(const AreaDatabase&) = delete;
    AreaDatabase& operator=(const AreaDatabase&) = delete;

    // Opens the file read-only. Returns false with a clear `error` when the file is missing or
    // not a valid reference database.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const;
    void Close();

    // The queries throw DatabaseError on a failure of the database itself, and when not open.
    QStringList PrefectureNames();                                      // 1: AreaName by AreaCode
    QStringList CityNames(int areaCode);                                // 2: CityName by ID
    QString AreaAlpha(int areaCode);                                    // 3: "" when no row
    QVector<AreaCityRow> CitiesOfAreas(const QVector<int>& areaCodes);  // 4
    QVector<AreaCityRow> CitiesByName(int areaCode, const QStringList& cityNames);  // 5
    QVector<AreaCityRow> CitiesOfArea(int areaCode);  // 6: CItyCode and CityName by ID
    QVector<AreaCityRow> CitiesNamed(int areaCode, const QString& cityName);  // 7: as 6

  private:
    QString Connect(const QString& path);  // "" on success, else the reason
    QSqlQuery Run(const QString& sql, const QVariantList& values);
    QStringList TextColumn(const QString& sql, const QVariantList& values);
    QVector<AreaCityRow> CodeNameRows(const QString& sql, const QVariantList& values);

    QString connectionName_;
};

// A failure of the database itself: the driver's text.
struct DatabaseError : std::exception {
    explicit DatabaseError(QString text) : message(std::move(text)), bytes_(message.toUtf8()) {}
    const char* what() const noexcept override { return bytes_.constData(); }

    QString message;

  private:
    QByteArray bytes_;
};

}  // namespace orvel
