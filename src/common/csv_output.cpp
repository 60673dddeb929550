#include "common/csv_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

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

bool CsvOutput::Create(const QString& path, QString* error, OutputEncoding encoding) {
    Close();
    // Truncated only once it is known to be a regular file of its own.
    Result<int> fd = OpenRegularForWriting(path, true);
    if (!fd || ::ftruncate(*fd, 0) != 0 || (file_ = ::fdopen(*fd, "wb")) == nullptr) {
        const int reason = errno;
        if (fd) ::close(*fd);
        if (error != nullptr) {
            *error = QStringLiteral("出力ファイルを作成できません: %1")
                         .arg(fd ? QStringLiteral("%1 (%2)").arg(path, qt_error_string(reason))
                                 : fd.ErrorText());
        }
        return false;
    }
    return StartFile(path, encoding, error);
}

bool CsvOutput::StartFile(const QString& path, OutputEncoding encoding, QString* error) {
    path_ = path;
    encoding_ = encoding;
    wholeLinesEnd_ = 0;
    error_.clear();
    // Without the mark spreadsheet programs would take the file for the local code page.
    if (encoding_ == OutputEncoding::Utf8 && !WriteWhole(QByteArrayLiteral("\xEF\xBB\xBF"))) {
        if (error != nullptr)
            *error = QStringLiteral("出力ファイルを作成できません: %1").arg(error_);
        return false;
    }
    return true;
}

bool CsvOutput::CreateReplacing(const QString& path, QString* error, OutputEncoding encoding) {
    Close();
    auto replacement = std::make_unique<ReplacementFile>();
    Result<void> opened = replacement->Open(path);
    const int fd = opened ? ::dup(replacement->Descriptor()) : -1;
    if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        if (error != nullptr) {
            *error = QStringLiteral("出力ファイルを作成できません: %1")
                         .arg(opened ? QStringLiteral("%1 (%2)").arg(path, qt_error_string(reason))
                                     : opened.ErrorText());
        }
        return false;
    }
    replacement_ = std::move(replacement);
    return StartFile(path, encoding, error);
}

bool CsvOutput::Commit() {
    if (file_ == nullptr || !replacement_) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        error_ = QStringLiteral("%1 (%2)").arg(path_, qt_error_string(errno));
        replacement_.reset();
        return false;
    }
    const Result<void> committed = replacement_->Commit(Durability::Synced);
    replacement_.reset();
    if (!committed) error_ = committed.ErrorText();
    return committed.Ok();
}

bool CsvOutput::Continue(const QString& path, qint64 size, QString* error,
                         OutputEncoding encoding) {
    Close();
    Result<int> fd = OpenRegularForWriting(path, false);
    if (!fd) {
        if (error) *error = QStringLiteral("出力ファイルを開けません: %1").arg(fd.ErrorText());
        return false;
    }
    struct stat st {};
    if (::fstat(*fd, &st) != 0 || st.st_size < size) {
        ::close(*fd);
        if (error)
            *error = QStringLiteral("出力ファイルが記録より短いか、ありません: %1").arg(path);
        return false;
    }
    if (::ftruncate(*fd, off_t(size)) != 0 || ::lseek(*fd, 0, SEEK_END) < 0 ||
        (file_ = ::fdopen(*fd, "ab")) == nullptr) {
        const int reason = errno;
        ::close(*fd);
        if (error)
            *error = QStringLiteral("出力ファイルを開けません: %1 (%2)")
                         .arg(path, qt_error_string(reason));
        return false;
    }
    path_ = path;
    encoding_ = encoding;
    wholeLinesEnd_ = size;
    error_.clear();
    return true;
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
    if (file_ == nullptr) return false;
    return WriteWhole(CsvLineBytes(text, encoding_));
}

bool CsvOutput::WriteWhole(const QByteArray& bytes) {
    errno = 0;
    const size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file_);
    // Flushed per line, so that a crash or a kill loses no line already produced.
    const bool flushed = std::fflush(file_) == 0;
    if (written == static_cast<size_t>(bytes.size()) && flushed) {
        wholeLinesEnd_ += bytes.size();
        return true;
    }
    const int reason = errno != 0 ? errno : EIO;
    error_ = QStringLiteral("%1 (%2)").arg(path_, qt_error_string(reason));
    if (replacement_) {
        // Nothing of it was ever in place.
        Close();
        return false;
    }
    // Never leave half a line: drop what the stream still holds and cut the file back, through
    // the descriptor, never the name.
    const int fd = ::dup(::fileno(file_));
    std::fclose(file_);
    file_ = nullptr;
    if (fd >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(wholeLinesEnd_));
        ::close(fd);
    }
    return false;
}

bool CsvOutput::Sync() {
    if (file_ == nullptr) return false;
    return std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
}

void CsvOutput::Close() {
    // A file not committed goes with its stream.
    replacement_.reset();
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
}

OutputFailure BeginRunOutput(CsvOutput& out, const QString& path, const QString& header,
                             OutputEncoding encoding, qint64 keepBytes, QString* error) {
    if (keepBytes > 0)
        return out.Continue(path, keepBytes, error, encoding) ? OutputFailure::None
                                                              : OutputFailure::Open;
    if (!out.Create(path, error, encoding)) return OutputFailure::Open;
    if (!out.WriteCsvLine(header)) {
        if (error) *error = out.Error();
        return OutputFailure::Write;
    }
    return OutputFailure::None;
}

}  // namespace orvel
