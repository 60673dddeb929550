#pragma once

#include <QString>
#include <ostream>

// Shows texts as UTF-8 in test failures instead of code unit dumps.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
