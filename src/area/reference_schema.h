#pragma once

#include <QString>
#include <QStringList>

// The reference database's tables, as the generator writes them and the program reads them.
namespace orvel::reference_schema {

inline const QStringList kCreate = {
    QStringLiteral("CREATE TABLE T01_AREA (AreaCode INTEGER PRIMARY KEY, "
                   "AreaName TEXT NOT NULL, AreaAlpha TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE T02_CITY (ID INTEGER PRIMARY KEY, AreaCode INTEGER NOT NULL, "
                   "CItyCode TEXT NOT NULL, CityName TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX T02_CITY_AreaCode ON T02_CITY (AreaCode)"),
};

inline const QString kInsertArea = QStringLiteral("INSERT INTO T01_AREA VALUES (?, ?, ?)");
inline const QString kInsertCity = QStringLiteral("INSERT INTO T02_CITY VALUES (?, ?, ?, ?)");

// Every column the program reads: a file that answers these is a reference database.
inline const QStringList kProbes = {
    QStringLiteral("SELECT AreaCode, AreaName, AreaAlpha FROM T01_AREA LIMIT 1"),
    QStringLiteral("SELECT ID, AreaCode, CItyCode, CityName FROM T02_CITY LIMIT 1"),
};

}  // namespace orvel::reference_schema
