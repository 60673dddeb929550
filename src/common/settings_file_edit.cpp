#include "common/settings_file_edit.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "common/safe_files.h"
#include "common/site_settings.h"

namespace orvel {

namespace {

// One line of the file: its text and the bytes that end it (none for a last line without).
struct Line {
    QByteArray text;
    QByteArray end;
};

QList<Line> SplitKeepingEnds(const QByteArray& content) {
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c != '\n' && c != '\r') continue;
        const qsizetype endSize =
            c == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n' ? 2 : 1;
        lines.append({content.mid(start, i - start), content.mid(i, endSize)});
        i += endSize - 1;
        start = i + 1;
    }
    if (start < content.size()) lines.append({content.mid(start), QByteArray()});
    return lines;
}

// The section a line opens, or nothing for any other line.
std::optional<QByteArray> SectionOf(const QByteArray& text) {
    const QByteArray line = text.trimmed();
    if (line.startsWith('[') && line.endsWith(']')) return line.mid(1, line.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a "key=value" line, or nothing for a comment, a blank or a header.
std::optional<QByteArray> KeyOf(const QByteArray& text) {
    const QByteArray line = text.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || SectionOf(text))
        return std::nullopt;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return std::nullopt;
    return line.left(eq).trimmed();
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace

Result<QByteArray> WithSettingValues(const QByteArray& content, const QString& section,
                                     const SettingValues& values) {
    for (const auto& [key, value] : values)
        if (HasLineBreak(key) || HasLineBreak(value) || key.trimmed().isEmpty())
            return Error{QStringLiteral("%1 の値に改行は書けません").arg(key), ErrorKind::BadInput};
    // The byte-order mark an editor may write stays, and is no part of the first line.
    const QByteArray bom = content.startsWith("\xEF\xBB\xBF") ? content.left(3) : QByteArray();
    QList<Line> lines = SplitKeepingEnds(content.mid(bom.size()));
    QByteArray newEnd = "\n";
    for (const Line& line : lines)
        if (!line.end.isEmpty()) {
            newEnd = line.end;
            break;
        }
    const QByteArray wanted = section.toUtf8();
    QList<bool> found(values.size(), false);
    qsizetype header = -1;   // the line that opens the section
    qsizetype lastKey = -1;  // the section's last key line
    QByteArray current;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        if (const std::optional<QByteArray> name = SectionOf(line.text)) {
            inSection = *name == wanted;
            // A section written twice is read as one: keys go after its last part's keys.
            if (inSection && header < 0) header = i;
            continue;
        }
        if (!inSection) continue;
        const std::optional<QByteArray> key = KeyOf(line.text);
        if (!key) continue;
        lastKey = i;
        for (qsizetype v = 0; v < values.size(); ++v) {
            if (*key != values[v].first.toUtf8()) continue;
            // Keep the key as written and the spaces after "=".
            const qsizetype eq = line.text.indexOf('=');
            qsizetype valueStart = eq + 1;
            while (valueStart < line.text.size() &&
                   (line.text.at(valueStart) == ' ' || line.text.at(valueStart) == '\t'))
                ++valueStart;
            line.text = line.text.left(valueStart) + values[v].second.toUtf8();
            found[v] = true;
        }
    }
    QList<Line> added;
    for (qsizetype v = 0; v < values.size(); ++v)
        if (!found[v])
            added.append({values[v].first.toUtf8() + '=' + values[v].second.toUtf8(), newEnd});
    if (!added.isEmpty()) {
        if (header < 0) {
            if (!lines.isEmpty() && lines.last().end.isEmpty()) lines.last().end = newEnd;
            lines.append({'[' + wanted + ']', newEnd});
            lines += added;
        } else {
            qsizetype at = std::max(header, lastKey);
            // The line before the new ones must end, even when it was the file's last.
            if (lines[at].end.isEmpty()) {
                lines[at].end = newEnd;
                added.last().end.clear();
            }
            for (const Line& line : added) lines.insert(++at, line);
        }
    }
    QByteArray out = bom;
    for (const Line& line : lines) out += line.text + line.end;
    return out;
}

QHash<QString, QString> SettingValuesOf(const QByteArray& content, const QString& section) {
    QHash<QString, QString> values;
    const QByteArray wanted = section.toUtf8();
    bool inSection = false;
    const QByteArray bytes = content.startsWith("\xEF\xBB\xBF") ? content.mid(3) : content;
    for (const Line& line : SplitKeepingEnds(bytes)) {
        if (const std::optional<QByteArray> name = SectionOf(line.text)) {
            inSection = *name == wanted;
            continue;
        }
        const std::optional<QByteArray> key = KeyOf(line.text);
        if (!inSection || !key || values.contains(QString::fromUtf8(*key))) continue;
        const QByteArray text = line.text.trimmed();
        values.insert(QString::fromUtf8(*key),
                      QString::fromUtf8(text.mid(text.indexOf('=') + 1).trimmed()));
    }
    return values;
}

Result<void> SetSettingValues(const QString& path, const QString& section,
                              const SettingValues& values) {
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Replaced, the link would become a file of its own and the file it named would go stale.
        target = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    }
    QByteArray content;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        Result<QByteArray> read = ReadRegularFile(target, SiteSettings::kMaxFileBytes);
        if (!read)
            return Error{QStringLiteral("サイト設定ファイルを開けません: %1 (%2)")
                             .arg(path, read.ErrorText()),
                         ErrorKind::BadInput};
        content = std::move(*read);
    }
    const Result<QByteArray> edited = WithSettingValues(content, section, values);
    if (!edited) return Error{edited.ErrorText(), edited.Kind()};
    if (Result<void> written = ReplaceFile(target, *edited, Durability::Synced); !written)
        return Error{QStringLiteral("サイト設定ファイルを書けません: %1").arg(written.ErrorText())};
    return {};
}

}  // namespace orvel
