#pragma once

#include <QByteArray>
#include <QString>

namespace orvel {

// Converts to code page 932 the way Windows does (glibc iconv "CP932"); every code point
// the code page lacks becomes one '?', a surrogate pair included.
QByteArray ToCp932(const QString& text);

// Whether this C library converts to code page 932 at all. Without the converter every
// character would come out as '?', so the program checks once at start. `codeset` is iconv's
// name for it.
bool Cp932ConverterOpens(const char* codeset = "CP932");

// The reverse, for tests and for reading files this program wrote.
QString FromCp932(const QByteArray& bytes);

}  // namespace orvel
