#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

#include "common/result.h"

namespace orvel {

using SettingValues = QList<std::pair<QString, QString>>;  // key, new value; in order

// `content` (an INI file such as sites.ini) with each key of `values` in [section] set to its
// value: every other line, comment, blank line and line end stays as it was, and a key line keeps
// what stands before its value. A key the section lacks goes after the section's last key line;
// a missing section goes at the end. New lines end as the file's first line does (LF in a file
// without one). A value or key with a line break is refused: it would make lines of its own.
Result<QByteArray> WithSettingValues(const QByteArray& content, const QString& section,
                                     const SettingValues& values);

// The values of [section] of `content` by key, as written (spaces around them aside), whatever
// else the file holds: for showing values of a file that does not read as a whole.
QHash<QString, QString> SettingValuesOf(const QByteArray& content, const QString& section);

// The same for the file at `path`, replaced whole or not at all. A link is followed: the file
// it names is the one replaced. Refused as SiteSettings refuses to read it: no regular file, or
// larger than SiteSettings::kMaxFileBytes. A missing file is made.
Result<void> SetSettingValues(const QString& path, const QString& section,
                              const SettingValues& values);

}  // namespace orvel
