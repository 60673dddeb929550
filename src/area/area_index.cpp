/*
 * Tells which prefecture and municipality an address text belongs to by comparing its beginning
 * with names from the reference database. Load adds the prefectures first and then the
 * municipalities in city-code order, because a municipality is attached to a prefecture already
 * present and its number comes from the order of arrival. Locate then only reads: it strips the
 * lead, finds the prefecture, and looks for the longest municipality name after it. The index
 * keeps its own copies of the names, so the database may be closed once loading is done.
 */
#include "area/area_index.h"

#include <QVector>
#include <algorithm>

#include "area/area_database.h"

namespace orvel {

namespace {

// An address may start with blanks (full-width among them) or its postal code.
QStringView SkipLead(QStringView text) {
    // "〒060-0042 北海道" becomes "北海道". Digits are skipped only after the postal mark. The result is
    // a view into the caller's text and lives no longer than that.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    if (i < text.size() && text.at(i) == QChar(u'〒')) {
        ++i;
        while (i < text.size() && (text.at(i).isDigit() || text.at(i) == QLatin1Char('-') ||
                                   text.at(i) == QChar(u'－') || text.at(i).isSpace()))
            ++i;
    }
    return text.mid(i);
}

QStringView SkipSpaces(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    return text.mid(i);
}

// "札幌市中央区" -> "札幌市"; any other name is its own.
QString CityOfWard(const QString& name) {
    if (!name.endsWith(QChar(u'区'))) return name;
    const qsizetype city = name.indexOf(QChar(u'市'));
    // For "札幌市中央区" 市 is at 2 and the size is 6, so 3 < 5 holds and the first three characters are
    // kept. At least one character must stand before 市 and one between it and 区; "千代田区" has no 市
    // and stays whole.
    return city > 0 && city + 1 < name.size() - 1 ? name.left(city + 1) : name;
}

// A county name ("虻田郡") comes before a town or village; no county name is this long.
constexpr qsizetype kMaxCountyChars = 8;

}  // namespace

Result<AreaIndex> AreaIndex::Load(AreaDatabase& db) {
    const Result<QStringList> prefectures = db.PrefectureNames();
    if (!prefectures) return Error{prefectures.ErrorText()};
    AreaIndex index;
    QVector<int> codes;
    for (qsizetype i = 0; i < prefectures->size(); ++i) {
        // Area codes run from 1 in the prefectures' order.
        codes << int(i + 1);
        index.AddPrefecture(int(i + 1), prefectures->at(i));
    }
    Result<QVector<AreaCityRow>> cities = db.CitiesOfAreas(codes);
    if (!cities) return Error{cities.ErrorText()};
    // The query sorts by area first; this orders all rows by city code alone, which decides the
    // unit numbers. The codes are compared as text, so the order is numeric only among codes of
    // equal length.
    std::stable_sort(
        cities->begin(), cities->end(),
        [](const AreaCityRow& a, const AreaCityRow& b) { return a.cityCode < b.cityCode; });
    for (const AreaCityRow& city : *cities) index.AddMunicipality(city.areaCode, city.cityName);
    return index;
}

Result<AreaIndex> AreaIndex::LoadFile(const QString& path) {
    AreaDatabase db;
    if (Result<void> opened = db.Open(path); !opened) return Error{opened.ErrorText()};
    return Load(db);
}

void AreaIndex::AddPrefecture(int areaCode, const QString& name) {
    // An empty name would match the start of any address in Locate and hide the prefectures after
    // it.
    if (name.isEmpty()) return;
    Prefecture prefecture;
    prefecture.code = areaCode;
    prefecture.name = name;
    prefectures_ << prefecture;
}

// Numbers are looked up per prefecture but drawn from the one shared list, so cities of the same
// name in two prefectures get different units.
int AreaIndex::UnitOf(Prefecture& prefecture, const QString& unitName) {
    const auto found = prefecture.units.constFind(unitName);
    if (found != prefecture.units.constEnd()) return *found;
    units_ << unitName;
    prefecture.units.insert(unitName, int(units_.size() - 1));
    return int(units_.size() - 1);
}

// The text must not be empty, since its first character picks the bucket. A name already there
// keeps its first unit.
void AreaIndex::AddName(Prefecture& prefecture, const QString& text, int unit) {
    QList<Name>& names = prefecture.names[text.at(0).unicode()];
    for (const Name& name : names)
        if (name.text == text) return;
    // Inserting before the first shorter name keeps the bucket longest first: "札幌市中央区" lands ahead
    // of "札幌市", whichever was added first. LongestAt relies on this.
    const auto at = std::find_if(names.begin(), names.end(),
                                 [&](const Name& name) { return name.text.size() < text.size(); });
    names.insert(at, Name{text, unit});
}

void AreaIndex::AddMunicipality(int areaCode, const QString& name) {
    if (name.isEmpty()) return;
    for (Prefecture& prefecture : prefectures_) {
        if (prefecture.code != areaCode) continue;
        const QString city = CityOfWard(name);
        const int unit = UnitOf(prefecture, city);
        AddName(prefecture, name, unit);
        // The city's bare name leads to the same unit as its wards, so an address without a ward
        // is counted with them.
        if (city != name) AddName(prefecture, city, unit);
        return;
    }
}

const AreaIndex::Name* AreaIndex::LongestAt(const Prefecture& prefecture, QStringView text) const {
    if (text.isEmpty()) return nullptr;
    const auto bucket = prefecture.names.constFind(text.at(0).unicode());
    if (bucket == prefecture.names.constEnd()) return nullptr;
    // The first hit is the longest because of the bucket's order. The pointer refers into the
    // index and is valid only until names are added.
    for (const Name& name : *bucket)
        if (text.startsWith(name.text)) return &name;
    return nullptr;
}

AddressArea AreaIndex::Locate(QStringView address) const {
    AddressArea area;
    const QStringView text = SkipLead(address);
    for (const Prefecture& prefecture : prefectures_) {
        if (!text.startsWith(prefecture.name)) continue;
        area.prefecture = prefecture.code;
        area.prefectureName = prefecture.name;
        const QStringView rest = SkipSpaces(text.mid(prefecture.name.size()));
        const Name* name = LongestAt(prefecture, rest);
        if (!name) {
            // Tried only after the direct match fails, so a municipality whose own name contains 郡
            // is found first. In "虻田郡倶知安町" 郡 is at 2, and the search resumes at "倶知安町".
            const qsizetype county = rest.left(kMaxCountyChars).indexOf(QChar(u'郡'));
            if (county > 0) name = LongestAt(prefecture, SkipSpaces(rest.mid(county + 1)));
        }
        if (name) {
            area.municipality = name->unit;
            area.municipalityName = units_.at(name->unit);
        }
        // The first matching prefecture settles the search. If no municipality was recognised, the
        // prefecture is still reported and municipality stays -1.
        return area;
    }
    return area;
}

}  // namespace orvel
