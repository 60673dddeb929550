#include "register/recorded_detail_reader.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "common/site.h"
#include "register/agency_changes.h"

namespace orvel {

struct RecordedDetailReader::Connection {
    QString name;
    QSqlQuery details;
};

namespace {

QString NextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("orvel_recorded_details_%1").arg(++counter);
}

}  // namespace

RecordedDetailReader::RecordedDetailReader(const QString& registerPath) {
    const QString name = NextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(registerPath);
        // Never makes a file, never writes; waits out the recorder's short transactions.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=30000"));
        if (db.open()) {
            QStringList columns;
            for (int c = 1; c <= kRecordValues; ++c) columns << QStringLiteral("a.c%1").arg(c);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (q.prepare(
                    QStringLiteral(
                        "SELECT a.fingerprint, a.fetched, %1 FROM agencies a"
                        " WHERE a.fingerprint IS NOT NULL AND a.crawl = (SELECT c.id FROM crawls c"
                        " JOIN runs r ON r.id = c.run WHERE c.site = ? AND c.municipality = ?"
                        " AND c.complete = 1 AND r.finished IS NOT NULL ORDER BY c.id DESC LIMIT 1)"
                        " ORDER BY a.seq")
                        .arg(columns.join(QStringLiteral(", ")))))
                connection_.reset(new Connection{name, std::move(q)});
        }
    }
    if (!connection_) QSqlDatabase::removeDatabase(name);
}

RecordedDetailReader::~RecordedDetailReader() {
    if (!connection_) return;
    const QString name = connection_->name;
    connection_.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QHash<QString, RecordedDetail> RecordedDetailReader::Of(const QString& municipality) {
    QHash<QString, RecordedDetail> found;
    if (!connection_) return found;
    QSqlQuery& q = connection_->details;
    q.addBindValue(SiteNumber(Site::One));
    q.addBindValue(municipality);
    if (!q.exec()) return found;
    while (q.next()) {
        RecordedDetail detail;
        detail.fingerprint = q.value(0).toString().toLatin1();
        detail.fetched = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        detail.values.reserve(kRecordValues);
        for (int c = 0; c < kRecordValues; ++c) detail.values << q.value(2 + c).toString();
        found.insert(detail.values.first(), detail);
    }
    q.finish();
    return found;
}

}  // namespace orvel
