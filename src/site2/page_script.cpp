#include "site2/page_script.h"

namespace orvel {

QString PageScript(qint64 maxBytes) {
    // The text's length first, counted without copying it, then the markup's characters (each
    // takes at least one byte), so that a huge document is judged without a copy of it; then
    // the markup's UTF-8 length, as it would reach us.
    return QStringLiteral(
               "(function (limit) {\n"
               "  var root = document.documentElement;\n"
               "  if (!root) return null;\n"
               "  var text = 0;\n"
               "  var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);\n"
               "  while (walker.nextNode()) {\n"
               "    text += walker.currentNode.length;\n"
               "    if (text > limit) return text;\n"
               "  }\n"
               "  var html;\n"
               "  try { html = root.outerHTML; } catch (e) { return -1; }\n"
               "  if (html.length > limit) return html.length;\n"
               "  var bytes = 0;\n"
               "  for (var i = 0; i < html.length; ++i) {\n"
               "    var c = html.charCodeAt(i);\n"
               "    if (c < 0x80) bytes += 1;\n"
               "    else if (c < 0x800) bytes += 2;\n"
               "    else if (c >= 0xD800 && c < 0xDC00 && i + 1 < html.length) { bytes += 4; ++i; "
               "}\n"
               "    else bytes += 3;\n"
               "  }\n"
               "  if (bytes > limit) return bytes;\n"
               "  return encodeURI(html);\n"
               "})(%1)")
        .arg(maxBytes);
}

std::optional<qint64> OversizedPage(const QString& resultJson) {
    // The engine's numbers are doubles; their JSON may come with an exponent.
    bool isNumber = false;
    const double size = resultJson.toDouble(&isNumber);
    if (!isNumber) return std::nullopt;
    return static_cast<qint64>(size);
}

}  // namespace orvel
