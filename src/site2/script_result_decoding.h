#pragma once

#include <QString>

namespace orvel {

// Turns the page script's value (the URL-encoded document in JSON string notation) into the
// page text. The text is read as URL-encoded text without parsing the JSON first, so the two
// enclosing double quotes stay: "%XX" gives one byte, "%%" gives "%", "+" gives a space, a "%"
// that starts neither passes through as itself, and the bytes are read as UTF-8.
QString DecodeScriptResult(const QString& resultJson);

}  // namespace orvel
