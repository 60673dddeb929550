/*
 * Joins the CSV lists of two sites into one, optionally with a workbook. The site 2 list is held
 * in memory and indexed by licence, while the site 1 list is streamed twice: first to collect
 * candidate pairs, then to write rows. The record index from the first pass is the key that the
 * second pass looks matches up by, so the site 1 file must stay the same between them. The merged
 * output is committed before the check file and the workbook are dealt with, because the workbook
 * is made from the finished CSV.
 */
#include "merge/merge.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

#include "area/area_index.h"
#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "workbook/conversion.h"

namespace orvel {

namespace {

// Columns of a record that the pairing reads, the same on both sites.
constexpr int kCode = kColCompanyCode;
constexpr int kName = kColCompanyName;
constexpr int kAddress = kColAddress;
constexpr int kPhone = kColPhone;
constexpr int kLicense = kColLicense;
// KeysOf() and the check rows use one set of column numbers on records of either site. If a layout
// moves one of these columns, the build stops here instead of phones being compared with
// addresses.
static_assert(kSite2CompanyCode == kCode && kSite2CompanyName == kName &&
              kSite2Address == kAddress && kSite2Phone == kPhone && kSite2Licence == kLicense);

// Where each merged column after 所属 comes from: a column of site 1, of site 2 (-1: none).
struct Source {
    int site1;
    int site2;
};
constexpr Source kSources[] = {
    {kColCompanyName, kSite2CompanyName},        // 会社名
    {kColPostalCode, kSite2PostalCode},          // 郵便番号
    {kColAddress, kSite2Address},                // 住所
    {kColPhone, kSite2Phone},                    // 電話番号
    {kColFax, kSite2Fax},                        // FAX番号
    {kColLicense, kSite2Licence},                // 免許番号
    {kColRepresentative, kSite2Representative},  // 代表者
    {kColHomepage, kSite2HomePage},              // 会社ホームページ
    {kColAccess, kSite2Access},                  // 交通
    {kColBusinessHours, kSite2Hours},            // 営業時間
    {kColHolidays, kSite2Holidays},              // 定休日
    {kColIntroduction, kSite2Introduction},      // 会社紹介
    {kColServices, kSite2Services},              // サービス内容
    {kColMainProperties, -1},                    // 主な取扱物件
    {-1, kSite2Registered},                      // 登録日
    {kColCompanyCode, -1},                       // オルベル会社コード
    {-1, kSite2CompanyCode},                     // ウサギマーク会社コード
    {kColDetailUrl, -1},                         // オルベル詳細ページURL
    {-1, kSite2DetailUrl},                       // ウサギマーク詳細ページURL
};
// Together with 所属 these 19 sources fill the 20 headings of MergedColumns(). Just the count is
// checked: two entries swapped would still build, and would put values under the wrong headings.
static_assert(std::size(kSources) == 19);

const QString kBoth = QStringLiteral("両方");

// The first character outside ASCII sends the whole text through normalization, so "０３-12" becomes
// "03-12". Plain ASCII text goes back unconverted.
QString Nfkc(const QString& text) {
    // Most values are plain ASCII already; NFKC leaves those as they are.
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return text.normalized(QString::NormalizationForm_KC);
    return text;
}

// isSpace() also covers the ideographic space, tabs and line feeds, so a value broken over two
// lines gives the same key as one written on a single line.
QString WithoutSpaces(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

// The values a matching compares.
struct Keys {
    QString license;
    QString phone;
    QString address;
};

// Needs a record of full width, as at() does not check the index in release builds.
// OutputFileReader::Next() has already refused records of another width.
Keys KeysOf(const QStringList& record) {
    return {LicenseKey(record.at(kLicense)), PhoneKey(record.at(kPhone)),
            AddressKey(record.at(kAddress))};
}

// An empty key equals nothing, not even another empty one, so two records that both lack a phone
// do not match on that. The licence alone is not enough either: with equal licences, different
// phones and equal addresses the result is true, but with both different it is false.
bool SameOffice(const Keys& a, const Keys& b) {
    return !a.license.isEmpty() && a.license == b.license &&
           ((!a.phone.isEmpty() && a.phone == b.phone) ||
            (!a.address.isEmpty() && a.address == b.address));
}

// A null pointer stands for a site that has no record of the office. Each source adds exactly one
// value, empty if need be, so the row stays in step with the headings.
QStringList MergedRow(const QString& belongs, const QStringList* one, const QStringList* two) {
    QStringList row;
    row.reserve(1 + qsizetype(std::size(kSources)));
    row << belongs;
    for (const Source& s : kSources) {
        // An empty value of site 1 falls through to site 2. If site 1 has no fax and site 2 has
        // "03-1", the merged row gets "03-1"; without a site 2 record it gets an empty value.
        if (one && s.site1 >= 0 && !one->at(s.site1).isEmpty())
            row << one->at(s.site1);
        else if (two && s.site2 >= 0)
            row << two->at(s.site2);
        else
            row << QString();
    }
    return row;
}

// The value of both records of a pair: once when the same, else site 1's and site 2's.
QString BothValues(const QString& one, const QString& two) {
    // The values are compared as written, not by their keys, so "０３-1" and "03-1" are both shown.
    // An empty side keeps the separator: "" and "X" give " / X", which tells which site the value
    // came from.
    return one == two ? one : one + QStringLiteral(" / ") + two;
}

// Lines in the file's encoding, the file replaced only once all are written.
class CsvFile {
  public:
    CsvFile(const QString& path, OutputEncoding encoding) : path_(path), encoding_(encoding) {}

    // Must succeed before the first Write(). The UTF-8 mark goes into the buffer rather than
    // straight to the file, so it leaves with the first flush, ahead of the heading line.
    bool Open() {
        if (Result<void> opened = file_.Open(path_); !opened) return Failed(opened);
        buffer_.reserve(kFlushBytes + 64 * 1024);
        if (encoding_ == OutputEncoding::Utf8) buffer_.append("\xEF\xBB\xBF");
        return true;
    }
    // Reports nothing itself: a failed flush is remembered in error_ and comes out at Commit(), so
    // callers can write in a loop and check once.
    void Write(const QStringList& values) {
        buffer_ += CsvLineBytes(FormatCsvValues(values), encoding_);
        if (buffer_.size() >= kFlushBytes) Flush();
    }
    // Writes the rest of the buffer first. If that or an earlier flush failed, the file's own
    // Commit() is not reached.
    bool Commit() {
        Flush();
        if (!error_.isEmpty()) return false;
        Result<void> committed = file_.Commit(Durability::Synced);
        return committed || Failed(committed);
    }
    QString Error() const { return QStringLiteral("%1 に書き込めません: %2").arg(path_, error_); }

  private:
    void Flush() {
        // After a failure the rest only waits for Commit() to tell it.
        if (error_.isEmpty())
            if (Result<void> written = file_.Write(buffer_); !written) Failed(written);
        // Emptied after a failure too, so the lines still to come do not pile up in memory.
        buffer_.truncate(0);  // keeps its room for the next lines
    }
    // Returns false so that callers can record the error and return in one expression. A non-empty
    // error_ is also what stops further writes.
    bool Failed(const Result<void>& result) {
        error_ = result.ErrorText();
        return false;
    }

    static constexpr qsizetype kFlushBytes = 1 << 20;

    QString path_;
    ReplacementFile file_;
    OutputEncoding encoding_;
    QByteArray buffer_;
    QString error_;
};

MergeResult Refused(const QString& why) {
    return {MergeResult::Status::NotAnOutputFile, why, {}};
}

MergeResult Refused(const QString& path, const QString& why) {
    return Refused(QStringLiteral("出力ファイルではありません: %1: %2").arg(path, why));
}

// The summary goes back empty, even when the merged output is already in place and it was the
// check file or the workbook that failed.
MergeResult NotWritten(const QString& why) {
    return {MergeResult::Status::NotWritten, why, {}};
}

// Hands each record of the output file at `path` to `each`, with its index, streamed; the
// reader's error when the file cannot be read to its end.
Result<void> ForEachRecord(const QString& path,
                           const std::function<void(qint64, const QStringList&)>& each) {
    // Open() has read the heading line, so index 0 is the first office. One list is reused for all
    // records, so a callback that keeps a record must copy it. Records before a broken line have
    // been handed out by the time the error is returned.
    OutputFileReader reader;
    if (Result<void> opened = reader.Open(path); !opened) return opened;
    QStringList record;
    for (qint64 index = 0;; ++index) {
        const Result<bool> read = reader.Next(&record);
        if (!read) return Error{read.ErrorText()};
        if (!*read) return {};
        each(index, record);
    }
}

}  // namespace

QString LicenseKey(const QString& license) {
    return WithoutSpaces(Nfkc(license));
}

// "０３（１２３４）５６７８" becomes "0312345678". NFKC must come first, because the comparison accepts ASCII
// digits alone. Text without a digit gives an empty key, which matches nothing.
QString PhoneKey(const QString& phone) {
    QString digits;
    for (const QChar c : Nfkc(phone))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    return digits;
}

QString AddressKey(const QString& address) {
    static const QRegularExpression postal(QStringLiteral("^〒?[0-9]{3}[-‐−ー]?[0-9]{4}"));
    // Widths and spaces are settled before the postal code is looked for, since the pattern knows
    // ASCII digits and allows no gaps. "〒１００－０００１ 東京都" turns into "〒100-0001東京都" and then "東京都".
    QString key = WithoutSpaces(Nfkc(address));
    // Spares the pattern for addresses that begin with a place name. One that begins with a short
    // number, such as "1-2-3", is tried and left whole.
    if (key.startsWith(QChar(u'〒')) || (!key.isEmpty() && key.front().isDigit()))
        key.remove(postal);
    return key;
}

QString MergeCheckPathFor(const QString& outputPath) {
    return ReportPathFor(outputPath, QStringLiteral("統合確認"));
}

Result<void> CheckMergeTargets(const MergeOptions& options) {
    // Each of these is renamed into place, or removed.
    QStringList outputs{options.outputPath, MergeCheckPathFor(options.outputPath)};
    if (options.workbook) outputs << WorkbookPathFor(options.outputPath);
    return CheckReplacedOutputs(
        outputs, {options.site1Path, options.site2Path},
        QStringLiteral(
            "--out が入力ファイルを置き換えることになります: %1 は %2 と同じファイルです"));
}

QString MergedText(const QString& outputPath, const MergeSummary& s) {
    QString text = QStringLiteral("%1: %2行（両方 %3行）、確認する組 %4件")
                       .arg(outputPath)
                       .arg(s.rows)
                       .arg(s.both)
                       .arg(s.pairsToCheck);
    // checkPath is filled in even when no check file was written, so the number of pairs decides
    // whether it is shown.
    if (s.pairsToCheck > 0) text += QStringLiteral(": ") + s.checkPath;
    text += QLatin1Char('\n');
    if (!s.workbookPath.isEmpty()) text += s.workbookPath + QStringLiteral(": 書き出しました\n");
    return text + CutValuesLine(s.cutValues);
}

MergeResult MergeOutputs(const MergeOptions& options) {
    // Which file is which site, from their header lines.
    QString paths[2] = {options.site1Path, options.site2Path};
    {
        OutputFileReader first;
        OutputFileReader second;
        if (Result<void> r = first.Open(paths[0]); !r) return Refused(paths[0], r.ErrorText());
        if (Result<void> r = second.Open(paths[1]); !r) return Refused(paths[1], r.ErrorText());
        // Tested before the swap, so the message names the files in the order they were given.
        // Once the sites differ, looking at the first file is enough to put both in order.
        if (first.OutputSite() == second.OutputSite())
            return Refused(QStringLiteral("%1 と %2 はどちらも%3の出力ファイルです。各サイトの"
                                          "ものを一つずつ指定します")
                               .arg(paths[0], paths[1], SiteName(first.OutputSite())));
        if (first.OutputSite() == Site::Two) std::swap(paths[0], paths[1]);
    }
    const QString& site1Path = paths[0];
    const QString& site2Path = paths[1];

    // Site 2 (the smaller list) in memory, looked up by license.
    QList<QStringList> two;
    // Runs parallel to `two`: position j in either list is the same record, and the indices in
    // byLicense and Candidates refer to it.
    QList<Keys> twoKeys;
    QHash<QString, QList<int>> byLicense;
    if (Result<void> read = ForEachRecord(site2Path,
                                          [&](qint64, const QStringList& record) {
                                              Keys keys = KeysOf(record);
                                              // The size before the append is the position this
                                              // record is about to take. A record without a
                                              // licence is left out of the lookup but stays in
                                              // `two`, so it still gets its own row.
                                              if (!keys.license.isEmpty())
                                                  byLicense[keys.license].append(int(two.size()));
                                              two.append(record);
                                              twoKeys.append(std::move(keys));
                                          });
        !read)
        return Refused(site2Path, read.ErrorText());

    // Site 1 streamed: the candidates of each record, and how many each site-2 record has.
    struct Candidates {
        QList<int> two;
        // Kept here because the rest of the site 1 record is dropped once the callback returns.
        QStringList shown;  // 会社コード, 会社名, 住所, 電話番号, 免許番号 for the check file
    };
    // Ordered by record index, so the check file lists its pairs in the order of the site 1 file.
    QMap<qint64, Candidates> candidates;
    QList<int> candidatesOfTwo(two.size(), 0);
    if (Result<void> read =
            ForEachRecord(site1Path,
                          [&](qint64 index, const QStringList& record) {
                              const Keys keys = KeysOf(record);
                              const auto sameLicense = byLicense.constFind(keys.license);
                              if (keys.license.isEmpty() || sameLicense == byLicense.constEnd())
                                  return;
                              Candidates c;
                              for (int j : *sameLicense)
                                  if (SameOffice(keys, twoKeys.at(j))) c.two.append(j);
                              if (c.two.isEmpty()) return;
                              for (int j : c.two) ++candidatesOfTwo[j];
                              c.shown = {record.at(kCode), record.at(kName), record.at(kAddress),
                                         record.at(kPhone), record.at(kLicense)};
                              candidates.insert(index, std::move(c));
                          });
        !read)
        return Refused(site1Path, read.ErrorText());

    // One to one: a pair whose records have no other candidate is one office; every other
    // candidate pair waits for a person.
    QHash<qint64, int> matchOfOne;
    QList<bool> twoMatched(two.size(), false);
    MergeSummary summary;
    summary.checkPath = MergeCheckPathFor(options.outputPath);
    QList<QStringList> checks;
    // Cannot be decided while streaming, as a later site 1 record may claim the same site 2
    // record. If A and B of site 1 both fit X, X has two candidates: both pairs go to the check
    // file, and A, B and X each get a row of their own.
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const QList<int>& js = it->two;
        if (js.size() == 1 && candidatesOfTwo.at(js.front()) == 1) {
            matchOfOne.insert(it.key(), js.front());
            twoMatched[js.front()] = true;
            continue;
        }
        // One check row per pair. At least one of the two reasons applies, since a pair with
        // neither was matched above; when both do, they are joined.
        for (int j : js) {
            QStringList reasons;
            if (js.size() > 1)
                reasons << QStringLiteral("%1の1件に%2の候補が%3件")
                               .arg(SiteName(Site::One), SiteName(Site::Two))
                               .arg(js.size());
            if (candidatesOfTwo.at(j) > 1)
                reasons << QStringLiteral("%1の1件に%2の候補が%3件")
                               .arg(SiteName(Site::Two), SiteName(Site::One))
                               .arg(candidatesOfTwo.at(j));
            const QStringList& o = it->shown;
            const QStringList& t = two.at(j);
            checks.append({reasons.join(QStringLiteral("、")), o.at(0), t.at(kCode),
                           BothValues(o.at(1), t.at(kName)), BothValues(o.at(2), t.at(kAddress)),
                           BothValues(o.at(3), t.at(kPhone)), BothValues(o.at(4), t.at(kLicense))});
        }
    }

    CsvFile out(options.outputPath, options.encoding);
    if (!out.Open()) return NotWritten(out.Error());
    out.Write(MergedColumns());
    if (Result<void> read =
            ForEachRecord(site1Path,
                          [&](qint64 index, const QStringList& record) {
                              const auto match = matchOfOne.constFind(index);
                              // Records whose pairs wait in the check file land here too, as rows
                              // of site 1 alone.
                              if (match == matchOfOne.constEnd()) {
                                  out.Write(MergedRow(SiteName(Site::One), &record, nullptr));
                              } else {
                                  out.Write(MergedRow(kBoth, &record, &two.at(*match)));
                                  ++summary.both;
                              }
                              ++summary.rows;
                          });
        !read)
        return Refused(site1Path, read.ErrorText());
    // Adds what the site 1 pass did not use up. With 5 records in site 1, 3 in site 2 and 2
    // matched, that pass writes 5 rows and this loop 1, so rows is 6.
    for (qsizetype j = 0; j < two.size(); ++j) {
        if (twoMatched.at(j)) continue;
        out.Write(MergedRow(SiteName(Site::Two), nullptr, &two.at(j)));
        ++summary.rows;
    }
    if (!out.Commit()) return NotWritten(out.Error());

    // The check file belongs to this output: one from an earlier merge goes.
    summary.pairsToCheck = checks.size();
    if (checks.isEmpty()) {
        QFile::remove(summary.checkPath);
    } else {
        CsvFile check(summary.checkPath, options.encoding);
        if (!check.Open()) return NotWritten(check.Error());
        check.Write({QStringLiteral("理由"), QStringLiteral("オルベル会社コード"),
                     QStringLiteral("ウサギマーク会社コード"), QStringLiteral("会社名"),
                     QStringLiteral("住所"), QStringLiteral("電話番号"),
                     QStringLiteral("免許番号")});
        for (const QStringList& row : checks) check.Write(row);
        if (!check.Commit()) return NotWritten(check.Error());
    }

    if (options.workbook) {
        const QString xlsx = WorkbookPathFor(options.outputPath);
        const WorkbookResult book =
            WriteWorkbook(options.outputPath, xlsx, options.areas ? *options.areas : AreaIndex());
        if (!book.Written()) return NotWritten(book.error);
        // Set after success alone, because MergedText() takes a non-empty path as a workbook that
        // was written.
        summary.workbookPath = xlsx;
        summary.cutValues = book.summary.cutValues;
    }
    return {MergeResult::Status::Merged, {}, summary};
}

}  // namespace orvel
