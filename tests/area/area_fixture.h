#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>

// The SQL driver is a plugin, and plugins are loaded through the application object.
class QtCoreEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "area_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The database the build generates beside the program.
inline QString GeneratedReferenceDb() {
    return QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");
}

// Writes a small reference database with the given statements (tests only).
inline bool WriteSqliteFile(const QString& path, const QStringList& statements) {
    bool ok = true;
    const QString name = QStringLiteral("fixture_writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& sql : statements) ok = ok && query.exec(sql);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

inline const QStringList kReferenceSchema = {
    QStringLiteral("CREATE TABLE T01_AREA (AreaCode INTEGER, AreaName TEXT, AreaAlpha TEXT)"),
    QStringLiteral(
        "CREATE TABLE T02_CITY (ID INTEGER, AreaCode INTEGER, CItyCode TEXT, CityName TEXT)"),
};
