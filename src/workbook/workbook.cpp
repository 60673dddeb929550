// One file, though long: the list sheets, the summary sheet and its charts share the book's
// formats and libxlsxwriter's handles, which stay private to it.
#include "workbook/workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "area/area_index.h"
#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "workbook/area_summary.h"
#include "workbook/xlsx_library.h"

namespace orvel {

namespace {

// Wide enough for an address or a URL without making a long introduction fill the screen.
constexpr int kMaxColumnWidth = 60;
constexpr int kMinColumnWidth = 6;

// The characters a spreadsheet shows twice as wide: East Asian scripts and full-width forms.
bool IsWide(char16_t u) {
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u < 0xD800) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
           (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
}

// The width of the widest line of `text`, counted up to `cap`.
int DisplayWidth(const QString& text, int cap) {
    int widest = 0;
    int line = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            line = 0;
            continue;
        }
        // A character beyond the basic plane (𠮷, an emoji) is drawn wide; count its pair once.
        if (QChar::isLowSurrogate(u)) continue;
        line += IsWide(u) || QChar::isHighSurrogate(u) ? 2 : 1;
        widest = std::max(widest, line);
        if (widest >= cap) return cap;
    }
    return widest;
}

bool IsHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A spreadsheet reads "_xHHHH_" in a cell's text as the character HHHH: a value holding one is
// kept as it is by escaping its underscore. U+FFFE and U+FFFF have no place in the file's XML
// and go the same escaped way. (The library escapes control characters itself.)
QString CellText(const QString& value) {
    if (!value.contains(QLatin1String("_x")) && !value.contains(QChar(0xFFFE)) &&
        !value.contains(QChar(0xFFFF)))
        return value;
    QString text;
    text.reserve(value.size() + 16);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QChar(0xFFFE) || c == QChar(0xFFFF)) {
            text += QStringLiteral("_x%1_").arg(QString::number(c.unicode(), 16).toUpper());
            continue;
        }
        if (c == QLatin1Char('_') && i + 6 < value.size() && value.at(i + 1) == QLatin1Char('x') &&
            IsHex(value.at(i + 2)) && IsHex(value.at(i + 3)) && IsHex(value.at(i + 4)) &&
            IsHex(value.at(i + 5)) && value.at(i + 6) == QLatin1Char('_'))
            text += QStringLiteral("_x005F");
        text += c;
    }
    return text;
}

// A sheet's rows: the header, then at most this many.
constexpr qint64 kSheetMaxRecords = LXW_ROW_MAX - 1;

// Why the table at `path` cannot be one sheet; `records`: how many it has, when known.
QString TooManyRecordsText(const QString& path, qint64 records) {
    const QString most = QLocale(QLocale::English).toString(kSheetMaxRecords);
    const QString has =
        records >= 0 ? QStringLiteral("%1 は %2 件ありますが、一つのシートには %3 件までです")
                           .arg(path, QLocale(QLocale::English).toString(records), most)
                     : QStringLiteral("%1 は一つのシートに入る件数（%2 件まで）より多くあります")
                           .arg(path, most);
    return has +
           QStringLiteral("。取得を都道府県ごとに分けるか、ブックを作らずにCSVファイルを使います");
}

// Counted before anything is written where that is cheap: in a regular file (a FIFO can be read
// once only) large enough to hold more, each record at least `columns` empty values.
std::optional<qint64> RecordsOverASheet(const QString& path, qsizetype columns) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < (kSheetMaxRecords + 1) * 3 * qint64(columns))
        return std::nullopt;
    const Result<qint64> lines = CountCsvLines(path);
    // One that cannot be read is told as the sheet is written.
    if (!lines || *lines - 1 <= kSheetMaxRecords) return std::nullopt;
    return *lines - 1;
}

QString Why(lxw_error error) {
    return QString::fromUtf8(Xlsx().lxw_strerror(error));
}

// One worksheet, written row after row (the library keeps only the current row in memory).
class Sheet {
  public:
    Sheet(lxw_workbook* book, const QString& name, lxw_format* bold)
        : sheet_(book ? Xlsx().workbook_add_worksheet(book, name.toUtf8().constData()) : nullptr),
          bold_(bold) {}

    bool Valid() const { return sheet_ != nullptr; }

    lxw_error Header(const QStringList& names) {
        widths_.fill(0, names.size());
        return Row(names, bold_, nullptr);
    }

    // A value over a cell's size is cut there and counted in `cut`.
    lxw_error Row(const QStringList& values, lxw_format* format, qint64* cut) {
        for (qsizetype col = 0; col < values.size(); ++col) {
            QString value = values.at(col);
            // An empty value is an empty cell, never an empty text.
            if (value.isEmpty()) continue;
            if (value.size() > kCellMaxChars) {
                qsizetype keep = kCellMaxChars;
                if (value.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
                value.truncate(keep);
                if (cut) ++*cut;
            }
            if (col < widths_.size())
                widths_[col] = std::max(widths_[col], DisplayWidth(value, kMaxColumnWidth));
            const lxw_error error =
                Xlsx().worksheet_write_string(sheet_, lxw_row_t(row_), lxw_col_t(col),
                                              CellText(value).toUtf8().constData(), format);
            if (error != LXW_NO_ERROR) return error;
        }
        ++row_;
        return LXW_NO_ERROR;
    }

    // Rows written after the header.
    qint64 DataRows() const { return std::max<qint64>(row_ - 1, 0); }
    // Whether it has room for no more rows.
    bool Full() const { return row_ >= LXW_ROW_MAX; }

    // The header stays in view and filters its columns; each column as wide as its content.
    lxw_error Finish() {
        if (widths_.isEmpty()) return LXW_NO_ERROR;
        Xlsx().worksheet_freeze_panes(sheet_, 1, 0);
        const lxw_col_t last = lxw_col_t(widths_.size() - 1);
        lxw_error error = Xlsx().worksheet_autofilter(
            sheet_, 0, 0, lxw_row_t(std::max<qint64>(row_ - 1, 0)), last);
        for (qsizetype col = 0; error == LXW_NO_ERROR && col < widths_.size(); ++col) {
            // The header's filter button takes about two characters more.
            const int width = std::clamp(widths_[col] + 2, kMinColumnWidth, kMaxColumnWidth + 2);
            error =
                Xlsx().worksheet_set_column(sheet_, lxw_col_t(col), lxw_col_t(col), width, nullptr);
        }
        return error;
    }

  private:
    lxw_worksheet* sheet_;
    lxw_format* bold_;
    QList<int> widths_;
    qint64 row_ = 0;
};

// The workbook written where no one sees it, renamed into its place once whole (see
// ReplacementFile). The library writes only to a name: it is given one for that very file.
class Book {
  public:
    ~Book() {
        if (book_) Xlsx().lxw_workbook_free(book_);
    }

    // False with `error` when the new file cannot be made.
    bool Begin(const QString& xlsxPath, QString* error) {
        if (const Result<const XlsxLibrary*> library = LoadXlsxLibrary(); !library) {
            *error = library.ErrorText();
            return false;
        }
        if (Result<void> opened = file_.Open(xlsxPath); !opened) {
            *error = QStringLiteral("%1 に書き込めません: %2").arg(xlsxPath, opened.ErrorText());
            return false;
        }
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        book_ = Xlsx().workbook_new_opt(file_.NativeName().constData(), &options);
        if (!book_) {
            *error = QStringLiteral("%1 に書き込めません").arg(xlsxPath);
            return false;
        }
        bold_ = Xlsx().workbook_add_format(book_);
        Xlsx().format_set_bold(bold_);
        return true;
    }

    lxw_workbook* Get() const { return book_; }
    lxw_format* Bold() const { return bold_; }

    // Writes the file and puts it at `xlsxPath`.
    bool Finish(const QString& xlsxPath, QString* error) {
        const lxw_error closed = Xlsx().workbook_close(book_);
        book_ = nullptr;
        if (closed != LXW_NO_ERROR) {
            *error = QStringLiteral("%1 に書き込めません (%2)").arg(xlsxPath, Why(closed));
            return false;
        }
        if (Result<void> committed = file_.Commit(Durability::Synced); !committed) {
            *error = QStringLiteral("%1 に書き込めません: %2").arg(xlsxPath, committed.ErrorText());
            return false;
        }
        return true;
    }

  private:
    ReplacementFile file_;
    lxw_workbook* book_ = nullptr;
    lxw_format* bold_ = nullptr;
};

// A chart's copy of the cells it shows. The library reads it from the sheet, which it cannot in
// constant memory mode: without it categories are written as numbers and a reader that shows the
// copy (a preview) shows no bars. The library frees the points with the chart.
bool CacheValues(lxw_series_range* range, const QStringList& texts, const QList<double>& numbers) {
    if (!range || !range->data_cache) return false;
    const qsizetype count = texts.isEmpty() ? numbers.size() : texts.size();
    for (qsizetype i = 0; i < count; ++i) {
        auto* point =
            static_cast<lxw_series_data_point*>(std::calloc(1, sizeof(lxw_series_data_point)));
        if (!point) return false;
        if (texts.isEmpty()) {
            point->number = numbers.at(i);
        } else {
            point->is_string = LXW_TRUE;
            point->string = strdup(texts.at(i).toUtf8().constData());
        }
        STAILQ_INSERT_TAIL(range->data_cache, point, list_pointers);
    }
    range->num_data_points = uint16_t(count);
    range->has_string_cache = texts.isEmpty() ? LXW_FALSE : LXW_TRUE;
    range->ignore_cache = LXW_TRUE;  // nothing for the library to read back
    return true;
}

// The first sheet: the records per area, in number cells, and a bar chart of them.
class SummarySheet {
  public:
    SummarySheet(lxw_workbook* book, lxw_format* bold)
        : book_(book), sheet_(Xlsx().workbook_add_worksheet(book, kName.toUtf8().constData())) {
        number_ = Xlsx().workbook_add_format(book);
        Xlsx().format_set_num_format(number_, "#,##0");
        totalNumber_ = Xlsx().workbook_add_format(book);
        Xlsx().format_set_num_format(totalNumber_, "#,##0");
        Xlsx().format_set_bold(totalNumber_);
        bold_ = bold;
    }

    bool Valid() const { return sheet_ && number_ && totalNumber_; }

    lxw_error Write(const AreaTally::Table& table, bool merged, bool changes) {
        struct Column {
            QString name;
            qint64 AreaCounts::*count;
        };
        QList<Column> columns = {{QStringLiteral("件数"), &AreaCounts::records}};
        if (merged)
            columns << Column{SiteName(Site::One) + QStringLiteral("のみ"), &AreaCounts::site1Only}
                    << Column{SiteName(Site::Two) + QStringLiteral("のみ"), &AreaCounts::site2Only}
                    << Column{QStringLiteral("両方"), &AreaCounts::both};
        const int firstChange = int(columns.size()) + 1;
        if (changes)
            columns << Column{QStringLiteral("新規"), &AreaCounts::added}
                    << Column{QStringLiteral("変更"), &AreaCounts::changed}
                    << Column{QStringLiteral("掲載終了"), &AreaCounts::removed};

        const QString areaName =
            table.byMunicipality ? QStringLiteral("市区町村") : QStringLiteral("都道府県");
        QList<int> widths;
        lxw_error error = Text(0, 0, areaName, bold_);
        widths << DisplayWidth(areaName, kMaxColumnWidth);
        for (qsizetype c = 0; error == LXW_NO_ERROR && c < columns.size(); ++c) {
            error = Text(0, lxw_col_t(c + 1), columns.at(c).name, bold_);
            widths << DisplayWidth(columns.at(c).name, kMaxColumnWidth);
        }
        const auto row = [&](lxw_row_t at, const QString& name, const AreaCounts& counts,
                             lxw_format* text, lxw_format* number) {
            lxw_error e = Text(at, 0, name, text);
            widths[0] = std::max(widths[0], DisplayWidth(name, kMaxColumnWidth));
            for (qsizetype c = 0; e == LXW_NO_ERROR && c < columns.size(); ++c) {
                const qint64 value = counts.*(columns.at(c).count);
                e = Xlsx().worksheet_write_number(sheet_, at, lxw_col_t(c + 1), double(value),
                                                  number);
                // As the "#,##0" format shows it.
                const int digits = int(QString::number(value).size());
                widths[c + 1] = std::max(widths[c + 1], digits + (digits - 1) / 3);
            }
            return e;
        };
        lxw_row_t at = 1;
        for (const AreaTally::Row& area : table.rows) {
            if (error != LXW_NO_ERROR) break;
            error = row(at++, area.name, area.counts, nullptr, number_);
        }
        if (error == LXW_NO_ERROR)
            error = row(at, QStringLiteral("合計"), table.total, bold_, totalNumber_);
        if (error != LXW_NO_ERROR) return error;

        Xlsx().worksheet_freeze_panes(sheet_, 1, 0);
        for (qsizetype c = 0; error == LXW_NO_ERROR && c < widths.size(); ++c)
            error = Xlsx().worksheet_set_column(
                sheet_, lxw_col_t(c), lxw_col_t(c),
                std::clamp(widths.at(c) + 2, kMinColumnWidth, kMaxColumnWidth + 2), nullptr);
        if (error != LXW_NO_ERROR || table.rows.isEmpty()) return error;

        // Beside the table, the total row left out of the bars.
        const lxw_col_t chartColumn = lxw_col_t(columns.size() + 2);
        const QString scope = table.byMunicipality
                                  ? table.prefectureName + QStringLiteral("の市区町村別")
                                  : QStringLiteral("都道府県別");
        QStringList areas;
        for (const AreaTally::Row& area : table.rows) areas << area.name;
        const auto values = [&](int column) {
            QList<double> numbers;
            for (const AreaTally::Row& area : table.rows)
                numbers << double(area.counts.*(columns.at(column - 1).count));
            return std::pair<QString, QList<double>>{columns.at(column - 1).name, numbers};
        };
        error = Chart(1, chartColumn, scope + QStringLiteral("の件数"), areas, {values(1)}, {1});
        if (error == LXW_NO_ERROR && changes)
            error = Chart(kChartRows + 2, chartColumn, scope + QStringLiteral("の新規と掲載終了"),
                          areas, {values(firstChange), values(firstChange + 2)},
                          {firstChange, firstChange + 2});
        return error;
    }

  private:
    static inline const QString kName = QStringLiteral("集計");
    // A chart's height in rows of the default height.
    static constexpr lxw_row_t kChartRows = 15;

    lxw_error Text(lxw_row_t row, lxw_col_t col, const QString& text, lxw_format* format) {
        return Xlsx().worksheet_write_string(sheet_, row, col, CellText(text).toUtf8().constData(),
                                             format);
    }

    // A bar of each area's value in each of `valueColumns` (named and valued as `bars` give
    // them), side by side.
    lxw_error Chart(lxw_row_t row, lxw_col_t col, const QString& title, const QStringList& areas,
                    const QList<std::pair<QString, QList<double>>>& bars,
                    const QList<int>& valueColumns) {
        lxw_chart* chart = Xlsx().workbook_add_chart(book_, LXW_CHART_COLUMN);
        if (!chart) return LXW_ERROR_MEMORY_MALLOC_FAILED;
        const QByteArray name = kName.toUtf8();
        const lxw_row_t lastArea = lxw_row_t(areas.size());
        for (qsizetype i = 0; i < valueColumns.size(); ++i) {
            const lxw_col_t column = lxw_col_t(valueColumns.at(i));
            lxw_chart_series* series = Xlsx().chart_add_series(chart, nullptr, nullptr);
            if (!series) return LXW_ERROR_MEMORY_MALLOC_FAILED;
            Xlsx().chart_series_set_categories(series, name.constData(), 1, 0, lastArea, 0);
            Xlsx().chart_series_set_values(series, name.constData(), 1, column, lastArea, column);
            Xlsx().chart_series_set_name_range(series, name.constData(), 0, column);
            if (!CacheValues(series->categories, areas, {}) ||
                !CacheValues(series->values, {}, bars.at(i).second) ||
                !CacheValues(series->title.range, {bars.at(i).first}, {}))
                return LXW_ERROR_MEMORY_MALLOC_FAILED;
        }
        Xlsx().chart_title_set_name(chart, title.toUtf8().constData());
        if (valueColumns.size() == 1)
            Xlsx().chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        else
            Xlsx().chart_legend_set_position(chart, LXW_CHART_LEGEND_TOP);
        // Every area's name under its bar: the chart grows with the areas.
        lxw_chart_options options = {};
        options.x_scale = std::max(1.0, (120.0 + 24.0 * double(areas.size())) / 480.0);
        options.y_scale = 1.0;
        return Xlsx().worksheet_insert_chart_opt(sheet_, row, col, chart, &options);
    }

    lxw_workbook* book_;
    lxw_worksheet* sheet_;
    lxw_format* bold_ = nullptr;
    lxw_format* number_ = nullptr;
    lxw_format* totalNumber_ = nullptr;
};

WorkbookResult Refused(const QString& path, const QString& why) {
    return {WorkbookResult::Status::NotAnOutputFile, path + QStringLiteral(": ") + why, {}};
}

WorkbookResult NotWritten(const QString& why) {
    return {WorkbookResult::Status::NotWritten, why, {}};
}

// The records: a site's output, checked record by record, or both sites' merged into one.
class Records {
  public:
    Result<void> Open(const QString& path) {
        Result<void> opened = output_.Open(path);
        if (opened) {
            header_ = OutputColumns(output_.OutputSite());
            title_ = SiteName(output_.OutputSite());
            return opened;
        }
        // A line that cannot be read is no more readable as a merged file's.
        if (!output_.Unreadable() && merged_.Open(path) && merged_.Header() == MergedColumns()) {
            isMerged_ = true;
            header_ = MergedColumns();
            title_ = SiteName(Site::One) + QStringLiteral("・") + SiteName(Site::Two);
            return {};
        }
        return opened;
    }
    Result<bool> Next(QStringList* values) {
        return isMerged_ ? merged_.Next(values) : output_.Next(values);
    }
    const QStringList& Header() const { return header_; }
    const QString& Title() const { return title_; }
    bool IsMerged() const { return isMerged_; }

  private:
    OutputFileReader output_;
    CsvTableReader merged_;
    bool isMerged_ = false;
    QStringList header_;
    QString title_;
};

const QString kAddressColumn = QStringLiteral("住所");

// The value in `column` (-1: none), or nothing.
QStringView ValueAt(const QStringList& values, qsizetype column) {
    return column >= 0 && column < values.size() ? QStringView(values.at(column)) : QStringView();
}

// The reports a workbook shows beside the records, each as a sheet of this name.
const QString kReportNames[] = {QStringLiteral("未取得"), QStringLiteral("変更"),
                                QStringLiteral("統合確認")};

// A report beside the output, when there is one, and its sheet.
struct Report {
    QString name;
    QString path;
    CsvTableReader reader;
    bool present = false;
    qint64* rows = nullptr;
};

}  // namespace

QStringList WorkbookSources(const QString& outputPath) {
    QStringList sources{outputPath};
    for (const QString& name : kReportNames) {
        const QString path = ReportPathFor(outputPath, name);
        if (QFileInfo(path).isFile()) sources << path;
    }
    return sources;
}

QString WorkbookPathFor(const QString& outputPath) {
    QString base = outputPath;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".xlsx");
}

WorkbookResult WriteWorkbook(const QString& outputPath, const QString& xlsxPath,
                             const AreaIndex& areas) {
    Records records;
    if (Result<void> opened = records.Open(outputPath); !opened)
        return Refused(outputPath, opened.ErrorText());
    WorkbookSummary summary;
    Report reports[] = {{kReportNames[0], {}, {}, false, &summary.gapRows},
                        {kReportNames[1], {}, {}, false, &summary.changeRows},
                        {kReportNames[2], {}, {}, false, &summary.checkRows}};
    for (Report& report : reports) {
        report.path = ReportPathFor(outputPath, report.name);
        if (!QFileInfo(report.path).isFile()) continue;
        if (Result<void> opened = report.reader.Open(report.path); !opened)
            return Refused(report.path, opened.ErrorText());
        report.present = true;
    }

    if (const std::optional<qint64> over = RecordsOverASheet(outputPath, records.Header().size()))
        return NotWritten(TooManyRecordsText(outputPath, *over));
    for (const Report& report : reports) {
        if (!report.present) continue;
        if (const auto over = RecordsOverASheet(report.path, report.reader.Header().size()))
            return NotWritten(TooManyRecordsText(report.path, *over));
    }

    Book book;
    QString error;
    if (!book.Begin(xlsxPath, &error)) return NotWritten(error);
    const QByteArray title = QStringLiteral("%1 事業所一覧 %2")
                                 .arg(records.Title(), QFileInfo(outputPath).fileName())
                                 .toUtf8();
    lxw_doc_properties properties = {};
    properties.title = const_cast<char*>(title.constData());
    properties.created = std::time(nullptr);
    Xlsx().workbook_set_properties(book.Get(), &properties);
    const auto failed = [&](lxw_error e) {
        return NotWritten(QStringLiteral("%1 に書き込めません (%2)").arg(xlsxPath, Why(e)));
    };

    // The library writes the sheets in the order they were added; each sheet's rows go to a
    // file of its own, so the summary is added first and written last.
    SummarySheet summarySheet(book.Get(), book.Bold());
    if (!summarySheet.Valid()) return failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
    AreaTally tally(areas);
    Sheet list(book.Get(), QStringLiteral("事業所一覧"), book.Bold());
    if (!list.Valid()) return failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
    std::vector<std::unique_ptr<Sheet>> sheets;
    for (const Report& report : reports) {
        sheets.push_back(std::make_unique<Sheet>(report.present ? book.Get() : nullptr, report.name,
                                                 book.Bold()));
        if (report.present && !sheets.back()->Valid())
            return failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    if (lxw_error e = list.Header(records.Header()); e) return failed(e);
    const qsizetype address = records.Header().indexOf(kAddressColumn);
    const qsizetype listed =
        records.IsMerged() ? records.Header().indexOf(QStringLiteral("所属")) : -1;
    QStringList values;
    for (;;) {
        const Result<bool> read = records.Next(&values);
        if (!read) return Refused(outputPath, read.ErrorText());
        if (!*read) break;
        if (list.Full()) return NotWritten(TooManyRecordsText(outputPath, -1));
        tally.AddRecord(ValueAt(values, address), ValueAt(values, listed));
        if (lxw_error e = list.Row(values, nullptr, &summary.cutValues); e) return failed(e);
    }
    summary.records = list.DataRows();
    if (lxw_error e = list.Finish(); e) return failed(e);

    for (size_t r = 0; r < std::size(reports); ++r) {
        Report& report = reports[r];
        Sheet& sheet = *sheets[r];
        if (!report.present) continue;
        if (lxw_error e = sheet.Header(report.reader.Header()); e) return failed(e);
        const bool isChanges = report.rows == &summary.changeRows;
        const qsizetype changeKind = report.reader.Header().indexOf(QStringLiteral("区分"));
        const qsizetype changeAddress = report.reader.Header().indexOf(kAddressColumn);
        for (;;) {
            const Result<bool> read = report.reader.Next(&values);
            if (!read) return Refused(report.path, read.ErrorText());
            if (!*read) break;
            if (sheet.Full()) return NotWritten(TooManyRecordsText(report.path, -1));
            if (isChanges)
                tally.AddChange(ValueAt(values, changeAddress), ValueAt(values, changeKind));
            if (lxw_error e = sheet.Row(values, nullptr, &summary.cutValues); e) return failed(e);
        }
        *report.rows = sheet.DataRows();
        if (lxw_error e = sheet.Finish(); e) return failed(e);
    }
    if (lxw_error e = summarySheet.Write(tally.Rows(), records.IsMerged(), summary.changeRows >= 0);
        e)
        return failed(e);

    if (!book.Finish(xlsxPath, &error)) return NotWritten(error);
    return {WorkbookResult::Status::Written, {}, summary};
}

std::optional<WorkbookResult> WriteRunWorkbook(const QString& outputPath, const AreaIndex& areas) {
    if (!OutputFileReader().Open(outputPath)) return std::nullopt;
    return WriteWorkbook(outputPath, WorkbookPathFor(outputPath), areas);
}

QString WorkbookNote(const WorkbookResult& result, const QString& xlsxPath) {
    if (!result.Written())
        return QStringLiteral("Excelブックを作成できませんでした: %1").arg(result.error);
    QString note = QStringLiteral("Excelブックを作成しました: %1").arg(xlsxPath);
    if (result.summary.cutValues > 0)
        note += QStringLiteral("\nセルに収まらない値 %1 件を %2 文字で切りました。")
                    .arg(result.summary.cutValues)
                    .arg(kCellMaxChars);
    return note;
}

}  // namespace orvel
