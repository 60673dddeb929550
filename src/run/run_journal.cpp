#include "run/run_journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Field readers: a wrong type or a number out of range is a damaged journal, never a crash.
class Reader {
  public:
    explicit Reader(QString* error) : error_(error) {}
    bool ok() const { return ok_; }

    qint64 Number(const QJsonObject& object, const char* key, qint64 min, qint64 max) {
        const QJsonValue value = object.value(QLatin1String(key));
        const double n = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(n) || n != std::floor(n) || n < double(min) ||
            n > double(max))
            return Fail(key), min;
        return qint64(n);
    }
    QString Text(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) return Fail(key), QString();
        return value.toString();
    }
    QJsonObject Object(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isObject()) return Fail(key), QJsonObject();
        return value.toObject();
    }
    QJsonArray Array(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray()) return Fail(key), QJsonArray();
        return value.toArray();
    }
    QJsonObject Element(const QJsonValue& value, const char* what) {
        if (!value.isObject()) return Fail(what), QJsonObject();
        return value.toObject();
    }
    void Fail(const char* key) {
        if (ok_ && error_)
            *error_ = QStringLiteral("再開記録が壊れています (%1)").arg(QLatin1String(key));
        ok_ = false;
    }

  private:
    QString* error_;
    bool ok_ = true;
};

constexpr qint64 kMaxCount = std::numeric_limits<int>::max();
constexpr qint64 kMaxBytes = qint64(1) << 50;
constexpr qint64 kMaxTargets = 100000;

}  // namespace

bool RunJournal::Save(const QString& path, QString* error) const {
    QJsonArray checked;
    for (const SelectionSnapshot::Item& item : selection.checked)
        checked.append(QJsonObject{{"index", item.index}, {"text", item.text}});
    QJsonArray targets;
    for (const CrawlTarget& t : plan.targets)
        targets.append(QJsonObject{{"prefectureCode", t.prefectureCode},
                                   {"prefectureKey", t.prefectureKey},
                                   {"municipalityCode", t.municipalityCode},
                                   {"label", t.label},
                                   {"progress", t.progress}});
    const QJsonObject root{
        {"format", kFormat},
        {"site", SiteNumber(site)},
        {"encoding", OutputEncodingName(encoding)},
        {"selection", QJsonObject{{"areaIndex", selection.areaIndex},
                                  {"areaText", selection.areaText},
                                  {"checked", checked}}},
        {"plan", QJsonObject{{"progressMaximum", plan.progressMaximum}, {"targets", targets}}},
        {"targetsDone", targetsDone},
        {"outputBytes", double(outputBytes)},
        {"reportBytes", double(reportBytes)},
        {"register", QJsonObject{{"run", double(registerRun)},
                                 {"path", registerPath},
                                 {"reportBytes", double(changeReportBytes)}}},
        {"counts", QJsonObject{{"records", recordsWritten},
                               {"pagesTried", pagesTried},
                               {"pagesArrived", pagesArrived},
                               {"gaps", gaps}}},
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        if (error) *error = QStringLiteral("%1 (%2)").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<RunJournal> RunJournal::Load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        if (error) *error = QStringLiteral("再開記録がありません: %1").arg(path);
        return std::nullopt;
    }
    // A journal is a few hundred kilobytes at most; a larger file is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024) {
        if (error) *error = QStringLiteral("再開記録を読めません: %1").arg(path);
        return std::nullopt;
    }
    std::optional<RunJournal> journal = Parse(file.readAll(), error);
    if (!journal && error) *error += QStringLiteral(": ") + path;
    return journal;
}

std::optional<RunJournal> RunJournal::Parse(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) *error = QStringLiteral("再開記録が壊れています");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Reader r(error);
    const qint64 format = r.Number(root, "format", 1, kMaxCount);
    if (r.ok() && format > kFormat) {
        if (error) *error = QStringLiteral("再開記録が新しい版のものです (%1)").arg(format);
        return std::nullopt;
    }
    RunJournal j;
    j.site = *SiteFromNumber(int(r.Number(root, "site", 1, 2)));
    const std::optional<OutputEncoding> encoding = OutputEncodingFromName(r.Text(root, "encoding"));
    if (!encoding) r.Fail("encoding");
    j.encoding = encoding.value_or(OutputEncoding::Cp932);
    const QJsonObject selection = r.Object(root, "selection");
    j.selection.areaIndex = int(r.Number(selection, "areaIndex", -1, 1000));
    j.selection.areaText = r.Text(selection, "areaText");
    const QJsonArray checked = r.Array(selection, "checked");
    if (checked.size() > kMaxTargets) r.Fail("checked");
    for (qsizetype i = 0; r.ok() && i < checked.size(); ++i) {
        const QJsonObject item = r.Element(checked.at(i), "checked");
        j.selection.checked.append(
            {int(r.Number(item, "index", 0, kMaxTargets)), r.Text(item, "text")});
    }
    const QJsonObject plan = r.Object(root, "plan");
    j.plan.progressMaximum = int(r.Number(plan, "progressMaximum", 0, kMaxTargets));
    const QJsonArray targets = r.Array(plan, "targets");
    if (targets.size() > kMaxTargets) r.Fail("targets");
    for (qsizetype i = 0; r.ok() && i < targets.size(); ++i) {
        const QJsonObject t = r.Element(targets.at(i), "targets");
        CrawlTarget target;
        target.prefectureCode = int(r.Number(t, "prefectureCode", 0, 1000));
        target.prefectureKey = r.Text(t, "prefectureKey");
        target.municipalityCode = r.Text(t, "municipalityCode");
        target.label = r.Text(t, "label");
        target.progress = int(r.Number(t, "progress", 0, kMaxTargets));
        j.plan.targets.append(target);
    }
    j.targetsDone = int(r.Number(root, "targetsDone", 0, qint64(j.plan.targets.size())));
    j.outputBytes = r.Number(root, "outputBytes", 0, kMaxBytes);
    j.reportBytes = r.Number(root, "reportBytes", 0, kMaxBytes);
    // Journals written before the register have none.
    if (root.contains(QLatin1String("register"))) {
        const QJsonObject reg = r.Object(root, "register");
        j.registerRun = r.Number(reg, "run", 0, kMaxBytes);
        j.registerPath = r.Text(reg, "path");
        j.changeReportBytes = r.Number(reg, "reportBytes", 0, kMaxBytes);
    }
    const QJsonObject counts = r.Object(root, "counts");
    j.recordsWritten = int(r.Number(counts, "records", 0, kMaxCount));
    j.pagesTried = int(r.Number(counts, "pagesTried", 0, kMaxCount));
    j.pagesArrived = int(r.Number(counts, "pagesArrived", 0, kMaxCount));
    j.gaps = int(r.Number(counts, "gaps", 0, kMaxCount));
    if (!r.ok()) return std::nullopt;
    return j;
}

bool RunJournal::SameRun(Site otherSite, const SelectionSnapshot& other) const {
    // Prefecture mode is one mode whether the drop-down says -1 or 0.
    const bool sameMode = other.PrefectureMode() ? selection.PrefectureMode()
                                                 : other.areaIndex == selection.areaIndex &&
                                                       other.areaText == selection.areaText;
    if (otherSite != site || !sameMode || other.checked.size() != selection.checked.size())
        return false;
    for (qsizetype i = 0; i < other.checked.size(); ++i) {
        if (other.checked[i].index != selection.checked[i].index ||
            other.checked[i].text != selection.checked[i].text)
            return false;
    }
    return true;
}

}  // namespace orvel
