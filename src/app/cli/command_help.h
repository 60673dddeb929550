#pragma once

#include <QCommandLineParser>
#include <QString>
#include <cstdio>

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

// Writes `text` as it is, in UTF-8.
inline void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

// A usage error of `command`: the usage and what is wrong on standard error.
inline void PrintUsageError(const char* usage, const char* command, const QString& error) {
    Print(stderr, QString::fromUtf8(usage) +
                      QStringLiteral("orvel %1: ").arg(QLatin1String(command)) + error +
                      QLatin1Char('\n'));
}

}  // namespace orvel
