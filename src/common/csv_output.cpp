#include "common/csv_output.h"

#include "common/cp932.h"
#include "common/safe_files.h"

namespace orvel {

namespace {

// A quote inside a value is doubled, so that CSV readers keep the line's fields apart.
void AppendQuoted(QString& line, const QString& value) {
    line += QLatin1Char('"');
    if (value.contains(QLatin1Char('"'))) {
        QString doubled = value;
        line += doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    } else {
        line += value;
    }
    line += QLatin1Char('"');
}

// The room a line of these values takes without doubled quotes.
qsizetype LineSize(const QStringList& values) {
    qsizetype size = 0;
    for (const QString& value : values) size += value.size() + 3;
    return size;
}

}  // namespace

QString OutputEncodingName(OutputEncoding encoding) {
    return encoding == OutputEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("cp932");
}

std::optional<OutputEncoding> OutputEncodingFromName(const QString& name) {
    for (OutputEncoding e : {OutputEncoding::Cp932, OutputEncoding::Utf8})
        if (name.compare(OutputEncodingName(e), Qt::CaseInsensitive) == 0) return e;
    return std::nullopt;
}

QString FormatCsvValues(const QStringList& values, bool trailingComma) {
    QString line;
    line.reserve(LineSize(values));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) line += QLatin1Char(',');
        AppendQuoted(line, values.at(i));
    }
    if (trailingComma) line += QLatin1Char(',');
    return line;
}

CsvOutput::~CsvOutput() {
    Close();
}

Result<void> CsvOutput::Create(const QString& path, OutputEncoding encoding) {
    Close();
    // Truncated only once it is known to be a regular file of its own.
    Result<platform::File> opened = OpenRegularForWriting(path, true);
    const Result<void> emptied = opened ? opened->Truncate(0) : Result<void>();
    if (!opened || !emptied)
        return orvel::Error{QStringLiteral("出力ファイルを作成できません: %1")
                                .arg(opened
                                         ? QStringLiteral("%1 (%2)").arg(path, emptied.ErrorText())
                                         : opened.ErrorText())};
    file_ = std::move(*opened);
    return StartFile(path, encoding);
}

Result<void> CsvOutput::StartFile(const QString& path, OutputEncoding encoding) {
    path_ = path;
    encoding_ = encoding;
    wholeLinesEnd_ = 0;
    error_.clear();
    // Without the mark spreadsheet programs would take the file for the local code page.
    if (encoding_ == OutputEncoding::Utf8 && !WriteWhole(QByteArrayLiteral("\xEF\xBB\xBF")))
        return orvel::Error{QStringLiteral("出力ファイルを作成できません: %1").arg(error_)};
    return {};
}

Result<void> CsvOutput::CreateReplacing(const QString& path, OutputEncoding encoding) {
    Close();
    auto replacement = std::make_unique<ReplacementFile>();
    if (const Result<void> opened = replacement->Open(path); !opened)
        return orvel::Error{
            QStringLiteral("出力ファイルを作成できません: %1").arg(opened.ErrorText())};
    Result<platform::File> own = replacement->Contents().Duplicate();
    if (!own)
        return orvel::Error{
            QStringLiteral("出力ファイルを作成できません: %1 (%2)").arg(path, own.ErrorText())};
    file_ = std::move(*own);
    replacement_ = std::move(replacement);
    return StartFile(path, encoding);
}

bool CsvOutput::Commit() {
    if (!file_.IsOpen() || !replacement_) return false;
    if (const Result<void> closed = file_.Close(); !closed) {
        error_ = QStringLiteral("%1 (%2)").arg(path_, closed.ErrorText());
        replacement_.reset();
        return false;
    }
    const Result<void> committed = replacement_->Commit(Durability::Synced);
    replacement_.reset();
    if (!committed) error_ = committed.ErrorText();
    return committed.Ok();
}

Result<void> CsvOutput::Continue(const QString& path, qint64 size, OutputEncoding encoding) {
    Close();
    Result<platform::File> opened = OpenRegularForWriting(path, false);
    if (!opened)
        return orvel::Error{QStringLiteral("出力ファイルを開けません: %1").arg(opened.ErrorText())};
    const Result<platform::FileFacts> facts = opened->Facts();
    if (!facts || facts->size < size)
        return orvel::Error{
            QStringLiteral("出力ファイルが記録より短いか、ありません: %1").arg(path)};
    Result<void> ready = opened->Truncate(size);
    if (ready) ready = opened->AppendFromNowOn();
    if (!ready)
        return orvel::Error{
            QStringLiteral("出力ファイルを開けません: %1 (%2)").arg(path, ready.ErrorText())};
    file_ = std::move(*opened);
    path_ = path;
    encoding_ = encoding;
    wholeLinesEnd_ = size;
    error_.clear();
    return {};
}

QByteArray CsvLineBytes(const QString& text, OutputEncoding encoding) {
    // Line feeds become CR LF as a text-mode stream on the target platform writes them; a lone
    // carriage return stays. 0x0A is never a trail byte in code page 932 or in UTF-8, so this is
    // safe on the converted bytes.
    QByteArray bytes = encoding == OutputEncoding::Utf8 ? text.toUtf8() : ToCp932(text);
    if (bytes.contains('\n')) bytes.replace("\n", "\r\n");
    bytes.append("\r\n");
    return bytes;
}

bool CsvOutput::WriteCsvLine(const QString& text) {
    if (!file_.IsOpen()) return false;
    return WriteWhole(CsvLineBytes(text, encoding_));
}

bool CsvOutput::WriteWhole(const QByteArray& bytes) {
    // Straight to the file, so that a crash or a kill loses no line already produced.
    const Result<void> written = file_.WriteAll(bytes);
    if (written) {
        wholeLinesEnd_ += bytes.size();
        return true;
    }
    error_ = QStringLiteral("%1 (%2)").arg(path_, written.ErrorText());
    if (replacement_) {
        // Nothing of it was ever in place.
        Close();
        return false;
    }
    // Never leave half a line: cut the file back through the open file, never the name.
    [[maybe_unused]] const Result<void> cut = file_.Truncate(wholeLinesEnd_);
    file_.Close();
    return false;
}

bool CsvOutput::Sync() {
    return file_.IsOpen() && file_.Sync().Ok();
}

void CsvOutput::Close() {
    // A file not committed goes with its stream.
    replacement_.reset();
    file_.Close();
}

OutputFailure BeginRunOutput(CsvOutput& out, const QString& path, const QString& header,
                             OutputEncoding encoding, qint64 keepBytes, QString* error) {
    const Result<void> opened =
        keepBytes > 0 ? out.Continue(path, keepBytes, encoding) : out.Create(path, encoding);
    if (!opened) {
        if (error) *error = opened.ErrorText();
        return OutputFailure::Open;
    }
    if (keepBytes > 0) return OutputFailure::None;
    if (!out.WriteCsvLine(header)) {
        if (error) *error = out.Error();
        return OutputFailure::Write;
    }
    return OutputFailure::None;
}

}  // namespace orvel
