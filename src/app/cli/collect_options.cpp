#include "app/cli/collect_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>

#include "area/area_database.h"

namespace orvel {

namespace {

QStringList SplitNames(const QString& text) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) names << trimmed;
    }
    return names;
}

// Checked rows in list order, as the window's check list would give them.
bool CheckRows(const QStringList& rows, const QStringList& names, const QString& what,
               QList<SelectionSnapshot::Item>* checked, QString* error) {
    QList<int> indexes;
    for (const QString& name : names) {
        const int index = static_cast<int>(rows.indexOf(name));
        if (index < 0) {
            *error = QStringLiteral("unknown %1: %2").arg(what, name);
            return false;
        }
        if (!indexes.contains(index)) indexes << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes) checked->append({index, rows[index]});
    return true;
}

const char kProgramUsage[] =
    "Usage: orvel [--help | --version]\n"
    "       orvel collect --help\n"
    "       orvel history --help | orvel diff --help\n";
const char kProgramAbout[] =
    "Opens the window that collects real-estate agency listings into a CSV file; "
    "\"orvel collect\"\ndoes one collection without it.\n";

const char kCollectUsage[] =
    "Usage: orvel collect --site 1|2 --out FILE\n"
    "                     (--prefectures NAME[,NAME...] | --prefecture NAME "
    "[--cities NAME[,NAME...]])\n"
    "                     [--sites FILE] [--encoding cp932|utf-8] [--register FILE]\n"
    "       orvel collect --resume --out FILE [--sites FILE] [--register FILE]\n";
const char kCollectAbout[] =
    "Collects the listings of the ticked areas from one site, as the window does, writing status\n"
    "lines to standard error. SIGINT or SIGTERM cancels, keeping every line written.\n";
const char kCollectExitCodes[] =
    "Exit codes: 0 every page had, records written; 1 every page had, nothing found; 2 usage or\n"
    "settings error (nothing to resume); 3 cancelled; 4 the output or its gap report could not\n"
    "be created or written; 5 the site could not be reached, or stopped answering; 6 every\n"
    "target gone through, but some pages are gaps (see FILE_未取得.csv).\n";

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// The options part of Qt's help. Its usage line would not name the program without an
// application object, and it cannot show which options exclude each other: ours goes first.
QString OptionsHelp(const QCommandLineParser& parser) {
    const QString help = parser.helpText();
    const qsizetype options = help.indexOf(QLatin1String("\n\n"));
    return options < 0 ? help : help.mid(options + 2);
}

QString VersionText() {
    return QStringLiteral("orvel " ORVEL_VERSION "\n");
}

CommandLine Print(const QString& text) {
    return {CommandLine::Action::Print, {}, text};
}

CommandLine UsageError(const char* usage, const QString& who, const QString& error) {
    return {CommandLine::Action::UsageError,
            {},
            Utf8(usage) + who + QStringLiteral(": ") + error + QLatin1Char('\n')};
}

// Every option of `orvel collect` and what they must say together.
CommandLine ParseCollect(const QStringList& arguments) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version."));
    const QCommandLineOption site(QStringLiteral("site"), QStringLiteral("The site: 1 or 2."),
                                  QStringLiteral("1|2"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("The CSV file to write (replaced if it exists)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption prefectures(
        QStringLiteral("prefectures"),
        QStringLiteral("These prefectures, every municipality of each."),
        QStringLiteral("NAME[,NAME...]"));
    const QCommandLineOption prefecture(
        QStringLiteral("prefecture"),
        QStringLiteral("The municipalities of this prefecture: those of --cities, or all."),
        QStringLiteral("NAME"));
    const QCommandLineOption cities(QStringLiteral("cities"),
                                    QStringLiteral("Municipalities of --prefecture."),
                                    QStringLiteral("NAME[,NAME...]"));
    const QCommandLineOption sites(QStringLiteral("sites"),
                                   QStringLiteral("Site settings from FILE instead of sites.ini."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QStringLiteral("cp932 (the default; a character it lacks becomes \"?\") or utf-8 (with "
                       "a byte-order mark, every character kept)."),
        QStringLiteral("cp932|utf-8"));

    const QCommandLineOption registerFile(
        QStringLiteral("register"),
        QStringLiteral("The agency register FILE instead of the program's own agencies.db."),
        QStringLiteral("FILE"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("Goes on with the interrupted run recorded beside FILE (FILE.resume); its "
                       "site and selection are used, and must match any given."));
    QCommandLineParser parser;
    parser.addOptions({site, out, prefectures, prefecture, cities, sites, encoding, registerFile,
                       resume, help, version});
    const QString who = QStringLiteral("orvel collect");
    if (!parser.parse(arguments)) return UsageError(kCollectUsage, who, parser.errorText());
    if (parser.isSet(help))
        return Print(Utf8(kCollectUsage) + QLatin1Char('\n') + Utf8(kCollectAbout) +
                     QLatin1Char('\n') + OptionsHelp(parser) + QLatin1Char('\n') +
                     Utf8(kCollectExitCodes));
    if (parser.isSet(version)) return Print(VersionText());
    const auto fail = [&](const QString& error) { return UsageError(kCollectUsage, who, error); };
    // The first two are the program's name and "collect".
    if (parser.positionalArguments().size() > 1)
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().at(1)));

    CollectOptions o;
    if (parser.isSet(site)) {
        const QString value = parser.value(site);
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return fail(QStringLiteral("--site takes 1 or 2"));
        o.site = SiteFromNumber(value.toInt());
    }
    o.outputPath = parser.value(out);
    o.prefectures = SplitNames(parser.value(prefectures));
    o.prefecture = parser.value(prefecture).trimmed();
    o.cities = SplitNames(parser.value(cities));
    o.sitesFile = parser.value(sites);
    o.registerPath = parser.value(registerFile);
    if (parser.isSet(encoding)) {
        const std::optional<OutputEncoding> e = OutputEncodingFromName(parser.value(encoding));
        if (!e) return fail(QStringLiteral("--encoding takes cp932 or utf-8"));
        o.encoding = *e;
    }
    o.resume = parser.isSet(resume);
    if (o.resume) {
        // The journal holds the site, the selection and the encoding; any given must agree.
        if (o.outputPath.isEmpty()) return fail(QStringLiteral("--resume needs --out"));
        if (parser.isSet(encoding))
            return fail(QStringLiteral("--resume goes on in the encoding the file was begun in"));
        if (!o.prefecture.isEmpty() && !o.prefectures.isEmpty())
            return fail(QStringLiteral("give either --prefectures or --prefecture"));
        if (parser.isSet(cities) && o.prefecture.isEmpty())
            return fail(QStringLiteral("--cities goes with --prefecture"));
        return {CommandLine::Action::Collect, o, {}};
    }
    if (!o.site || o.outputPath.isEmpty())
        return fail(QStringLiteral("--site and --out are required"));
    if (o.prefectures.isEmpty() == o.prefecture.isEmpty())
        return fail(QStringLiteral("give either --prefectures or --prefecture"));
    if (parser.isSet(cities) && (o.prefecture.isEmpty() || o.cities.isEmpty()))
        return fail(
            QStringLiteral("--cities goes with --prefecture and names at least one municipality"));
    return {CommandLine::Action::Collect, o, {}};
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version."));
    QCommandLineParser parser;
    parser.addOptions({help, version});
    // What follows the command is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QString who = QStringLiteral("orvel");
    if (!parser.parse(arguments)) return UsageError(kProgramUsage, who, parser.errorText());
    const QStringList rest = parser.positionalArguments();
    if (!rest.isEmpty()) {
        if (rest.first() == QLatin1String("collect"))
            return ParseCollect(arguments.mid(0, 1) + rest);
        if (rest.first() == QLatin1String("history"))
            return {CommandLine::Action::History, {}, {}, rest.mid(1)};
        if (rest.first() == QLatin1String("diff"))
            return {CommandLine::Action::Diff, {}, {}, rest.mid(1)};
        return UsageError(kProgramUsage, who,
                          QStringLiteral("unknown command '%1'").arg(rest.first()));
    }
    if (parser.isSet(help))
        return Print(Utf8(kProgramUsage) + QLatin1Char('\n') + Utf8(kProgramAbout) +
                     QLatin1Char('\n') + OptionsHelp(parser));
    if (parser.isSet(version)) return Print(VersionText());
    return {};
}

bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error) {
    const CommandLine command =
        ParseCommandLine(QStringList{QStringLiteral("orvel"), QStringLiteral("collect")} + args);
    if (command.action != CommandLine::Action::Collect) {
        *error = command.text;
        return false;
    }
    *options = command.collect;
    return true;
}

bool SelectionFromOptions(AreaDatabase& db, const CollectOptions& options,
                          SelectionSnapshot* selection, QString* error) {
    const QStringList prefectures = db.PrefectureNames();
    SelectionSnapshot s;
    if (!options.prefectures.isEmpty()) {
        s.areaIndex = 0;
        s.areaText = QStringLiteral("（全都道府県）");
        if (!CheckRows(prefectures, options.prefectures, QStringLiteral("prefecture"), &s.checked,
                       error))
            return false;
    } else {
        const int index = static_cast<int>(prefectures.indexOf(options.prefecture));
        if (index < 0) {
            *error = QStringLiteral("unknown prefecture: %1").arg(options.prefecture);
            return false;
        }
        s.areaIndex = index + 1;
        s.areaText = options.prefecture;
        const QStringList cities = db.CityNames(s.areaIndex);
        const QStringList wanted = options.cities.isEmpty() ? cities : options.cities;
        if (!CheckRows(cities, wanted, QStringLiteral("municipality of ") + options.prefecture,
                       &s.checked, error))
            return false;
    }
    *selection = s;
    return true;
}

}  // namespace orvel
