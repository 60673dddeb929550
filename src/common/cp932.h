#pragma once

#include <QByteArray>
#include <QString>

namespace orvel {

// Converts to code page 932 the way Windows does (glibc iconv "CP932"); every code point
// the code page lacks becomes one '?', a surrogate pair included.
QByteArray ToCp932(const QString& text);

// The reverse, for tests and for reading files this program wrote.
QString FromCp932(const QByteArray& bytes);

}  // namespace orvel
