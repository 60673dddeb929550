#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace orvel::testing {

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's text, read as UTF-8; empty when it cannot be read.
inline QString ReadText(const QString& path) {
    return QString::fromUtf8(ReadFile(path));
}

// Makes an empty file at `path` (or empties the one there); false when it cannot.
inline bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Lines of a CR LF file, without the line ends.
inline QList<QByteArray> CsvLines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) line.chop(1);  // the CR
    return lines;
}

}  // namespace orvel::testing
