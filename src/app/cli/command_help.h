#pragma once

#include <QCommandLineParser>
#include <QString>

namespace orvel {

// A sub-command's help: its usage, what it does, and Qt's list of its options without Qt's own
// usage line (it would not name the program without an application object), the headings in
// the language of the rest of the program.
inline QString CommandHelp(const char* usage, const char* about, const QCommandLineParser& parser) {
    QString options = parser.helpText();
    const qsizetype from = options.indexOf(QLatin1String("\n\n"));
    if (from >= 0) options = options.mid(from + 2);
    options.replace(QLatin1String("Options:"), QStringLiteral("オプション:"))
        .replace(QLatin1String("Arguments:"), QStringLiteral("引数:"));
    return QString::fromUtf8(usage) + QLatin1Char('\n') + QString::fromUtf8(about) +
           QLatin1Char('\n') + options;
}

}  // namespace orvel
