#pragma once

#include <QString>
#include <QStringList>

// Text helpers shared by both crawlers. Positions count UTF-16 code units from 1; 0 means
// "not found". All functions are pure and safe on any thread.
namespace orvel {

// Drops code units <= U+0020 from both ends; U+3000 stays.
QString TrimText(const QString& text);

// Exact, case-sensitive search for the first occurrence; 0 if none or the pattern is empty.
int FindText(const QString& text, const QString& pattern);

// Replaces every occurrence of `from`, ignoring letter case; inserted text is not searched again.
QString ReplaceAll(const QString& text, const QString& from, const QString& to);

// Appends the non-empty pieces between delimiters to `list` (which is not cleared).
void SplitText(const QString& text, const QString& delimiter, QStringList& list);

// Splits a text into lines the way a string list loads a file: CR LF, LF and a lone CR each
// end a line, and a break at the very end adds no empty line.
QStringList SplitLines(const QString& text);

// Full-width spaces, dashes and digits to half-width.
QString NormalizeText(const QString& text);

// Removes every match of <([^>]+)>.
QString StripTags(const QString& text);

// Writes abbreviated company types out, e.g. (株) -> 株式会社.
QString ExpandCompanyType(const QString& text);

}  // namespace orvel
