#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include "common/result.h"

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

    // Opens the file read-only; an error that says why when the file is missing or not a valid
    // reference database.
    Result<void> Open(const QString& path);
    bool IsOpen() const;
    void Close();

    // The queries give the driver's text as the error on a failure of the database itself,
    // and when it is not open.
    Result<QStringList> PrefectureNames();        // 1: AreaName by AreaCode
    Result<QStringList> CityNames(int areaCode);  // 2: CityName by ID
    Result<QString> AreaAlpha(int areaCode);      // 3: "" when no row
    Result<QVector<AreaCityRow>> CitiesOfAreas(const QVector<int>& areaCodes);              // 4
    Result<QVector<AreaCityRow>> CitiesByCode(int areaCode, const QStringList& cityCodes);  // 5
    Result<QVector<AreaCityRow>> CitiesOfArea(int areaCode);  // 6: CItyCode and CityName by ID

  private:
    QString Connect(const QString& path);  // "" on success, else the reason
    Result<QSqlQuery> Run(const QString& sql, const QVariantList& values);
    Result<QStringList> TextColumn(const QString& sql, const QVariantList& values);
    Result<QVector<AreaCityRow>> CodeNameRows(const QString& sql, const QVariantList& values);

    QString connectionName_;
};

}  // namespace orvel
