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
            *error = QStringLiteral("%1「%2」はありません").arg(what, name);
            return false;
        }
        if (!indexes.contains(index)) indexes << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes) checked->append({index, rows[index]});
    return true;
}

// Continuation lines line up under the program name, after "使い方: " (8 columns wide).
const char kProgramUsage[] =
    "使い方: orvel [--help | --version]\n"
    "        orvel collect --help\n"
    "        orvel history --help | orvel diff --help\n"
    "        orvel convert FILE.csv [--out FILE.xlsx]\n"
    "        orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]\n";
const char kProgramAbout[] =
    "不動産事業所の公開情報をCSVファイルに取得するウィンドウを開きます。\n"
    "\"orvel collect\" はウィンドウを開かずに一回の取得を行います。\n";

const char kCollectUsage[] =
    "使い方: orvel collect --site 1|2 --out FILE\n"
    "                      (--prefectures NAME[,NAME...] | --prefecture NAME "
    "[--cities NAME[,NAME...]])\n"
    "                      [--sites FILE] [--encoding cp932|utf-8] [--register FILE] [--xlsx]\n"
    "                      [--refresh]\n"
    "        orvel collect --resume --out FILE [--sites FILE] [--register FILE] [--xlsx]\n";
const char kCollectAbout[] =
    "選んだ地域の事業所をウィンドウと同じように一つのサイトから取得し、状況を標準エラーに書きます。"
    "\n"
    "SIGINT または SIGTERM でキャンセルし、書き出した行はすべて残ります。\n";
const char kCollectExitCodes[] =
    "終了コード:\n"
    "  0  すべてのページを取得し、事業所を書き出した\n"
    "  1  すべてのページを取得したが、事業所はなかった\n"
    "  2  使い方または設定の誤り（再開する取得がない場合を含む）\n"
    "  3  キャンセルされた\n"
    "  4  出力ファイルまたは未取得一覧を作成・書き込みできなかった\n"
    "  5  サイトに接続できなかった、またはサイトが応答しなくなった\n"
    "  6  すべての対象を処理したが、取得できなかったページがある（FILE_未取得.csv）\n";

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// Every command takes these two.
const QCommandLineOption& HelpOption() {
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("このヘルプを表示します。"));
    return option;
}

const QCommandLineOption& VersionOption() {
    static const QCommandLineOption option({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("バージョンを表示します。"));
    return option;
}

// The option list of a command's help, laid out as Qt's would be but headed in Japanese. A
// description may span lines; they line up under its first.
QString OptionsHelp(const QList<QCommandLineOption>& options) {
    QStringList names;
    qsizetype width = 0;
    for (const QCommandLineOption& option : options) {
        QStringList dashed;
        for (const QString& name : option.names())
            dashed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString text = dashed.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty()) text += QStringLiteral(" <%1>").arg(option.valueName());
        width = std::max(width, text.size());
        names << text;
    }
    const QString indent(2 + width + 2, QLatin1Char(' '));
    QString help = QStringLiteral("オプション:\n");
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString description = options[i].description();
        description.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        help += QStringLiteral("  ") + names[i].leftJustified(width + 2) + description +
                QLatin1Char('\n');
    }
    return help;
}

// Qt's parser errors (untranslated: there is no application object yet) in Japanese.
QString ParserError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("不明なオプション '%1'").arg(unknown.join(QStringLiteral("', '")));
    const QString text = parser.errorText();
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    const QString argument =
        open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
    if (text.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("'%1' の後に値がありません").arg(argument);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("'%1' は値を取りません").arg(argument);
    return text;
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
    const QCommandLineOption site(
        QStringLiteral("site"),
        QStringLiteral("サイト: 1（全国宅建協会）または 2（全日本不動産協会）。"),
        QStringLiteral("1|2"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("書き出すCSVファイル（既にあれば置き換えます）。"),
                                 QStringLiteral("FILE"));
    const QCommandLineOption prefectures(QStringLiteral("prefectures"),
                                         QStringLiteral("これらの都道府県の、すべての市区町村。"),
                                         QStringLiteral("NAME[,NAME...]"));
    const QCommandLineOption prefecture(
        QStringLiteral("prefecture"),
        QStringLiteral("この都道府県の市区町村: --cities のもの、なければすべて。"),
        QStringLiteral("NAME"));
    const QCommandLineOption cities(QStringLiteral("cities"),
                                    QStringLiteral("--prefecture の市区町村。"),
                                    QStringLiteral("NAME[,NAME...]"));
    const QCommandLineOption sites(
        QStringLiteral("sites"),
        QStringLiteral("sites.ini の代わりに FILE のサイト設定を使います。"),
        QStringLiteral("FILE"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QStringLiteral("cp932（既定。ない文字は \"?\" になります）または\n"
                       "utf-8（BOM付き。すべての文字を保ちます）。"),
        QStringLiteral("cp932|utf-8"));
    const QCommandLineOption registerFile(
        QStringLiteral("register"),
        QStringLiteral("プログラムの agencies.db の代わりに FILE の事業所台帳を使います。"),
        QStringLiteral("FILE"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("FILE の横に記録された中断した取得（FILE.resume）を続けます。\n"
                       "サイトと選択はそこから取り、指定するなら一致が必要です。"));
    const QCommandLineOption xlsx(
        QStringLiteral("xlsx"),
        QStringLiteral("取得の終わりに、FILE の横に文字列セルのExcelブックも作ります\n"
                       "（out.csv → out.xlsx、未取得と変更の一覧を含む）。"));
    const QCommandLineOption refresh(
        QStringLiteral("refresh"),
        QStringLiteral("差分取得: サイト 1 で、一覧の内容が前回と同じ事業所は詳細ページを\n"
                       "取得せず、事業所台帳の前回の内容を書き出します（台帳の記録が\n"
                       "sites.ini の RefreshMaxAgeDays 日より古いものは取得します）。\n"
                       "サイト 2 は市区町村ごとに一ページで読むため、変わりません。"));
    const QList<QCommandLineOption> options = {
        site,         out,    prefectures, prefecture, cities,       sites,          encoding,
        registerFile, resume, xlsx,        refresh,    HelpOption(), VersionOption()};
    QCommandLineParser parser;
    parser.addOptions(options);
    const QString who = QStringLiteral("orvel collect");
    if (!parser.parse(arguments)) return UsageError(kCollectUsage, who, ParserError(parser));
    if (parser.isSet(HelpOption()))
        return Print(Utf8(kCollectUsage) + QLatin1Char('\n') + Utf8(kCollectAbout) +
                     QLatin1Char('\n') + OptionsHelp(options) + QLatin1Char('\n') +
                     Utf8(kCollectExitCodes));
    if (parser.isSet(VersionOption())) return Print(VersionText());
    const auto fail = [&](const QString& error) { return UsageError(kCollectUsage, who, error); };
    // The first two are the program's name and "collect".
    if (parser.positionalArguments().size() > 1)
        return fail(QStringLiteral("余分な引数 '%1'").arg(parser.positionalArguments().at(1)));

    CollectOptions o;
    if (parser.isSet(site)) {
        const QString value = parser.value(site);
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return fail(QStringLiteral("--site は 1 か 2 です"));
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
        if (!e) return fail(QStringLiteral("--encoding は cp932 か utf-8 です"));
        o.encoding = *e;
    }
    o.resume = parser.isSet(resume);
    o.xlsx = parser.isSet(xlsx);
    o.refresh = parser.isSet(refresh);
    if (o.resume) {
        // The journal holds the site, the selection and the encoding; any given must agree.
        if (o.outputPath.isEmpty()) return fail(QStringLiteral("--resume には --out が必要です"));
        if (parser.isSet(encoding))
            return fail(QStringLiteral("--resume はファイルを始めたときの文字コードで続けます"));
        if (o.refresh)
            return fail(QStringLiteral("--resume は始めたときの --refresh の指定のまま続けます"));
        if (!o.prefecture.isEmpty() && !o.prefectures.isEmpty())
            return fail(QStringLiteral("--prefectures か --prefecture のどちらかを指定します"));
        if (parser.isSet(cities) && o.prefecture.isEmpty())
            return fail(QStringLiteral("--cities は --prefecture と指定します"));
        return {CommandLine::Action::Collect, o, {}};
    }
    if (!o.site || o.outputPath.isEmpty())
        return fail(QStringLiteral("--site と --out が必要です"));
    if (o.prefectures.isEmpty() == o.prefecture.isEmpty())
        return fail(QStringLiteral("--prefectures か --prefecture のどちらかを指定します"));
    if (parser.isSet(cities) && (o.prefecture.isEmpty() || o.cities.isEmpty()))
        return fail(
            QStringLiteral("--cities は --prefecture と指定し、市区町村を一つ以上挙げます"));
    return {CommandLine::Action::Collect, o, {}};
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    const QList<QCommandLineOption> options = {HelpOption(), VersionOption()};
    QCommandLineParser parser;
    parser.addOptions(options);
    // What follows the command is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QString who = QStringLiteral("orvel");
    if (!parser.parse(arguments)) return UsageError(kProgramUsage, who, ParserError(parser));
    const QStringList rest = parser.positionalArguments();
    if (!rest.isEmpty()) {
        if (rest.first() == QLatin1String("collect"))
            return ParseCollect(arguments.mid(0, 1) + rest);
        if (rest.first() == QLatin1String("convert"))
            return {CommandLine::Action::Convert, {}, {}, arguments.mid(0, 1) + rest};
        if (rest.first() == QLatin1String("merge"))
            return {CommandLine::Action::Merge, {}, {}, arguments.mid(0, 1) + rest};
        if (rest.first() == QLatin1String("history"))
            return {CommandLine::Action::History, {}, {}, rest.mid(1)};
        if (rest.first() == QLatin1String("diff"))
            return {CommandLine::Action::Diff, {}, {}, rest.mid(1)};
        return UsageError(kProgramUsage, who,
                          QStringLiteral("不明なコマンド '%1'").arg(rest.first()));
    }
    if (parser.isSet(HelpOption()))
        return Print(Utf8(kProgramUsage) + QLatin1Char('\n') + Utf8(kProgramAbout) +
                     QLatin1Char('\n') + OptionsHelp(options));
    if (parser.isSet(VersionOption())) return Print(VersionText());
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
    const Result<QStringList> names = db.PrefectureNames();
    if (!names) {
        *error = names.ErrorText();
        return false;
    }
    const QStringList& prefectures = *names;
    SelectionSnapshot s;
    if (!options.prefectures.isEmpty()) {
        s.areaIndex = 0;
        s.areaText = QStringLiteral("（全都道府県）");
        if (!CheckRows(prefectures, options.prefectures, QStringLiteral("都道府県"), &s.checked,
                       error))
            return false;
    } else {
        const int index = static_cast<int>(prefectures.indexOf(options.prefecture));
        if (index < 0) {
            *error = QStringLiteral("都道府県「%1」はありません").arg(options.prefecture);
            return false;
        }
        s.areaIndex = index + 1;
        s.areaText = options.prefecture;
        const Result<QStringList> found = db.CityNames(s.areaIndex);
        if (!found) {
            *error = found.ErrorText();
            return false;
        }
        const QStringList& cities = *found;
        const QStringList wanted = options.cities.isEmpty() ? cities : options.cities;
        if (!CheckRows(cities, wanted, options.prefecture + QStringLiteral("の市区町村"),
                       &s.checked, error))
            return false;
    }
    *selection = s;
    return true;
}

}  // namespace orvel
