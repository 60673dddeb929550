/*
 * Turns the pieces of one page into site-2 records and finds the total the page announces. The
 * record walk goes through the pieces in order and lets the key at the start of each decide which
 * column it fills. A kai_no piece starts a record and the first feature_ piece after it writes the
 * record to the sink, so a column has to be filled between the two. Access, hours and features
 * span several neighbouring pieces, which are read by position, so the pieces must keep the page's
 * order. The scan for the total is separate and shares no state with the walk.
 */
#include "site2/site2_records.h"

#include <algorithm>
#include <optional>

#include "common/text_utils.h"
#include "site2/feature_labels.h"
#include "site2/site2_layout.h"

namespace orvel {

namespace {

// The pieces still carry their quotes escaped, a backslash and a quote, so an opening quote takes
// two characters; HasKey skips 2 for that reason.
const QString kEscapedQuote = QStringLiteral("\\\"");
const QString kNull = QStringLiteral("null");

// The text clean-up of names and addresses, but a link keeps the "?" of its query.
QString NormalizeLink(const QString& link) {
    // Each part is normalized by itself and the question marks are put back between them, so
    // NormalizeText never sees one.
    QStringList parts = link.split(QLatin1Char('?'));
    for (QString& part : parts) part = NormalizeText(part);
    return parts.join(QLatin1Char('?'));
}

// The key sits right behind the escaped quote that opens the piece; only the key's own length
// is compared, so "feature_" matches every numbered flag.
bool HasKey(const QString& piece, QStringView key) {
    return piece.size() >= 2 + key.size() && QStringView(piece).mid(2, key.size()) == key;
}

// The text after the first colon; none when the piece has no colon.
std::optional<QString> PieceValue(const QString& piece) {
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    return piece.mid(colon + 1);
}

QString RemoveEscapedQuotes(const QString& text) {
    return ReplaceAll(text, kEscapedQuote, QString());
}

// An unquoted null thus ends as an empty value, the same as an empty string.
QString RemoveEscapedQuotesAndNull(const QString& text) {
    return ReplaceAll(RemoveEscapedQuotes(text), kNull, QString());
}

// A companion piece of the access or hours group: its value cleaned, none without a value.
std::optional<QString> CleanedValue(const QString& rawPiece) {
    const std::optional<QString> value = PieceValue(TrimText(rawPiece));
    if (!value) return std::nullopt;
    return TrimText(RemoveEscapedQuotesAndNull(*value));
}

// The separator goes in only between two texts: with nothing before it, a part stands alone.
void AppendJoined(QString& text, const QString& part, const QString& separator) {
    if (!text.isEmpty()) text += separator;
    text += part;
}

// Carries one record's values from piece to piece. The list keeps kSite2ColumnCount entries
// throughout, since the columns are assigned by index.
class Walk {
  public:
    Walk(const QStringList& pieces, const QString& origin, Site2RecordSink& sink)
        : pieces_(pieces), origin_(origin), sink_(sink), values_(kSite2ColumnCount) {}

    // The sink is asked after each piece, so a stop lets the current piece finish, but a record
    // that has not reached its feature_ piece is not written.
    void Run() {
        for (qsizetype i = 0; i < pieces_.size(); ++i) {
            HandlePiece(i);
            if (sink_.StopRequested()) return;
        }
    }

  private:
    // Sorts one piece by its key; a piece with an unknown key is ignored. Keys match as prefixes
    // and the first match wins, so a new key that begins with an existing one must be tested
    // before it.
    void HandlePiece(qsizetype i) {
        const QString p = TrimText(pieces_.at(i));
        const std::optional<QString> value = PieceValue(p);
        if (HasKey(p, u"kai_no")) {
            NewRecord(i, value);
        } else if (HasKey(p, u"syz1_pos")) {
            if (!value) return;
            const QString code = RemoveEscapedQuotes(*value);
            // Eight characters is the length of a code such as "123-4567". Anything shorter leaves
            // the column as it was, which also drops a null, as it has only four.
            if (!code.isEmpty() && code.size() >= 8)
                values_[kSite2PostalCode] = QStringLiteral("〒") + TrimText(code);
        } else if (HasKey(p, u"syz1_nm1")) {
            if (value)
                values_[kSite2Address] =
                    TrimText(NormalizeText(RemoveEscapedQuotesAndNull(*value)));
        } else if (HasKey(p, u"ensen_nm")) {
            AccessGroup(i, value);
        } else if (HasKey(p, u"tel1")) {
            if (value) values_[kSite2Phone] = TrimText(RemoveEscapedQuotesAndNull(*value));
        } else if (HasKey(p, u"fax1")) {
            if (!value) return;
            const QString fax = TrimText(RemoveEscapedQuotesAndNull(*value));
            // A number of all zeros counts as no fax.
            values_[kSite2Fax] = fax == QLatin1String("000-0000-0000") ? QString() : fax;
        } else if (HasKey(p, u"daihyo_n")) {
            if (value) values_[kSite2Representative] = TrimText(RemoveEscapedQuotesAndNull(*value));
            // The holidays and hours are taken from the four pieces behind the representative,
            // even when that piece itself has no value.
            HoursGroup(i);
        } else if (HasKey(p, u"kyokai_nm")) {
            if (value) values_[kSite2Association] = TrimText(RemoveEscapedQuotes(*value));
        } else if (HasKey(p, u"menkyo_n")) {
            if (value)
                values_[kSite2Licence] = TrimText(NormalizeText(RemoveEscapedQuotes(*value)));
        } else if (HasKey(p, u"hp_l")) {
            if (value)
                values_[kSite2HomePage] =
                    TrimText(NormalizeLink(RemoveEscapedQuotesAndNull(*value)));
        } else if (HasKey(p, u"datail_p")) {
            if (value) values_[kSite2Introduction] = TrimText(RemoveEscapedQuotesAndNull(*value));
        } else if (HasKey(p, u"system_n")) {
            if (value)
                values_[kSite2Registered] = TrimText(ReplaceAll(
                    RemoveEscapedQuotesAndNull(*value), QStringLiteral("-"), QStringLiteral("/")));
        } else if (HasKey(p, u"feature_")) {
            // The first flag reads all the others ahead and writes the record; without this test
            // each later flag would write it again.
            if (!written_) FeatureGroup(i);
        }
    }

    void NewRecord(qsizetype i, const std::optional<QString>& value) {
        // Empties the strings but keeps the list's length, so no value of the previous company
        // carries over and the indexes stay valid.
        for (QString& v : values_) v.clear();
        if (value) {
            values_[kSite2CompanyCode] = TrimText(RemoveEscapedQuotes(*value));
            values_[kSite2DetailUrl] =
                origin_ + QStringLiteral("/agency/") + values_[kSite2CompanyCode];
        }
        // The company name comes before its code, two pieces back. If kai_nm is not found there,
        // the name stays empty.
        if (i >= 3) {
            const QString q = TrimText(pieces_.at(i - 2));
            const int pos = FindText(q, QStringLiteral("kai_nm"));
            if (pos > 0) {
                QString name = q.mid(pos - 1);
                name = ReplaceAll(name, kEscapedQuote, QString());
                name = ReplaceAll(name, QStringLiteral("kai_nm"), QString());
                name = ReplaceAll(name, QStringLiteral(":"), QString());
                values_[kSite2CompanyName] = TrimText(ExpandCompanyType(name));
            }
        }
        written_ = false;
    }

    // The three pieces behind the line name are taken as station, walking minutes and bus minutes,
    // without a look at their keys. Line "A", station "B", walk "5" and bus "0" give "A / B 徒歩5分",
    // as a "0" is left out. Near the end of the pieces only the line name is kept.
    void AccessGroup(qsizetype i, const std::optional<QString>& value) {
        QString text = value ? TrimText(RemoveEscapedQuotesAndNull(*value)) : QString();
        if (i + 4 < pieces_.size()) {
            if (const auto station = CleanedValue(pieces_.at(i + 1));
                station && !station->isEmpty())
                AppendJoined(text, *station, QStringLiteral(" / "));
            if (const auto walk = CleanedValue(pieces_.at(i + 2));
                walk && *walk != QLatin1String("0"))
                text += QStringLiteral(" 徒歩") + *walk + QStringLiteral("分");
            if (const auto bus = CleanedValue(pieces_.at(i + 3)); bus && *bus != QLatin1String("0"))
                text += QStringLiteral(" バス") + *bus + QStringLiteral("分");
        }
        values_[kSite2Access] = TrimText(text);
    }

    // Reads two holiday pieces, then opening and closing time, by position. With fewer than four
    // pieces left, both columns stay as they are.
    void HoursGroup(qsizetype i) {
        if (i + 4 >= pieces_.size()) return;
        // For the times, a lone ":" is a time not filled in and counts as empty; the holidays keep
        // it.
        const auto valueOrEmpty = [this](qsizetype j, bool colonIsEmpty) {
            const std::optional<QString> v = CleanedValue(pieces_.at(j));
            if (!v || (colonIsEmpty && *v == QLatin1String(":"))) return QString();
            return *v;
        };
        QString holidays = valueOrEmpty(i + 1, false);
        if (const QString second = valueOrEmpty(i + 2, false); !second.isEmpty())
            AppendJoined(holidays, second, QStringLiteral("、"));
        values_[kSite2Holidays] = TrimText(holidays);

        // "10:00" and "18:00" give "10:00～18:00"; a closing time alone stands without the "～".
        QString hours = valueOrEmpty(i + 3, true);
        if (const QString until = valueOrEmpty(i + 4, true); !until.isEmpty())
            AppendJoined(hours, until, QStringLiteral("～"));
        values_[kSite2Hours] = TrimText(hours);
    }

    // Labels go by distance from the first flag, not by the number in the key: true, false, true
    // picks labels 0 and 2. The record is written even when no flag is true.
    void FeatureGroup(qsizetype i) {
        QString labels;
        for (qsizetype n = 0; n < qsizetype(FeatureLabels.size()); ++n) {
            const qsizetype j = i + n;
            if (j >= pieces_.size()) break;
            if (const auto flag = CleanedValue(pieces_.at(j));
                flag && *flag == QLatin1String("true"))
                AppendJoined(labels, FeatureLabels[n], QStringLiteral("、"));
        }
        values_[kSite2Services] = TrimText(labels);
        sink_.WriteRecord(values_);
        written_ = true;
    }

    const QStringList& pieces_;
    const QString& origin_;
    Site2RecordSink& sink_;
    QStringList values_;
    bool written_ = false;
};

}  // namespace

// Returns at the first marker piece that has a colon. A marker without one sets only sawMarker,
// and the search goes on. `stop` may be empty; when it ends the scan, the result so far is
// returned.
AnnouncedTotal ScanAnnouncedTotal(const QStringList& pieces, const std::function<bool()>& stop) {
    static const QString marker = QStringLiteral("\\\"total_size\\\"");
    AnnouncedTotal result;
    for (const QString& piece : pieces) {
        if (FindText(piece, marker) > 0) {
            result.sawMarker = true;
            const QString s = TrimText(piece);
            const qsizetype colon = s.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                // A value `25}</div>` is cut to `25}` at the tag, then becomes "25".
                QString v = s.mid(colon + 1);
                // The page's markup may follow the last value of the data.
                if (const qsizetype tag = v.indexOf(QLatin1Char('<')); tag >= 0) v.truncate(tag);
                v = ReplaceAll(v, QStringLiteral(","), QString());
                v = ReplaceAll(v, QStringLiteral("}"), QString());
                result.text = TrimText(v);
                // The digit test keeps out signs, which toInt would accept; toInt in turn fails on
                // a number too large for int. Either way, as with an empty text, found is true but
                // isCount is false and the total 0.
                bool ok = !result.text.isEmpty() &&
                          std::all_of(result.text.begin(), result.text.end(), [](QChar c) {
                              return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                          });
                const int total = ok ? result.text.toInt(&ok) : 0;
                result.found = true;
                result.isCount = ok;
                result.total = ok ? total : 0;
                return result;
            }
        }
        if (stop && stop()) break;
    }
    return result;
}

// The walk keeps references to all three arguments and lives only for this call, so records reach
// the sink before it returns.
void ExtractSite2Records(const QStringList& pieces, const QString& site2Origin,
                         Site2RecordSink& sink) {
    Walk(pieces, site2Origin, sink).Run();
}

}  // namespace orvel
