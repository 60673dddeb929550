#include "common/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

// One iconv conversion descriptor for the length of one call.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (IsValid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsValid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts into the room at `out`; returns errno of the stop, 0 once all input is consumed.
    int ConvertInto(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        const size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &out, &outLeft);
        return rc == static_cast<size_t>(-1) ? errno : 0;
    }

    // Converts as much as it can; returns errno of the stop, 0 once all input is consumed.
    int Convert(const char*& in, size_t& inLeft, QByteArray& out) {
        char buffer[1024];
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
            const int error = rc == static_cast<size_t>(-1) ? errno : 0;
            out.append(buffer, dst - buffer);
            if (error != 0 && error != E2BIG) return error;
        }
        return 0;
    }

  private:
    iconv_t cd_;
};

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// FromCp932 growing its output as it goes.
QString FromCp932Appending(const QByteArray& bytes) {
    Converter converter("UTF-16LE", "CP932");
    QByteArray utf16;
    const char* in = bytes.constData();
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        if (converter.Convert(in, inLeft, utf16) == 0) break;
        const char16_t replacement = QChar::ReplacementCharacter;
        utf16.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        ++in;
        --inLeft;
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()),
                              utf16.size() / 2);
}

}  // namespace

QByteArray ToCp932(const QString& text) {
    QByteArray out;
    if (text.isEmpty()) return out;
    Converter converter("CP932", "UTF-16LE");
    if (!converter.IsValid()) return QByteArray(text.size(), '?');

    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the UTF-16 text is handed to iconv as LE");
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const char* in = reinterpret_cast<const char*>(units);
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    out.reserve(text.size() * 2);
    while (inLeft > 0) {
        if (converter.Convert(in, inLeft, out) == 0) break;
        // The code point at `in` has no place in the code page (or is a lone surrogate):
        // one '?' for it, a surrogate pair counting as one code point.
        const char16_t* at = reinterpret_cast<const char16_t*>(in);
        size_t skip = 1;
        if (IsHighSurrogate(at[0]) && inLeft >= 4 && IsLowSurrogate(at[1])) skip = 2;
        out.append('?');
        in += skip * sizeof(char16_t);
        inLeft -= skip * sizeof(char16_t);
    }
    return out;
}

bool Cp932ConverterOpens(const char* codeset) {
    return Converter(codeset, "UTF-16LE").IsValid();
}

QString FromCp932(const QByteArray& bytes) {
    if (bytes.isEmpty()) return QString();
    Converter converter("UTF-16LE", "CP932");
    if (!converter.IsValid()) return QString(bytes.size(), QChar::ReplacementCharacter);

    // Every character of the code page is one or two bytes and one UTF-16 unit, and so is a
    // replaced byte: the text is never longer than the bytes, and is converted in place.
    QString out(bytes.size(), Qt::Uninitialized);
    char* const start = reinterpret_cast<char*>(out.data());
    char* dst = start;
    size_t dstLeft = static_cast<size_t>(out.size()) * sizeof(char16_t);
    const char* in = bytes.constData();
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        const int error = converter.ConvertInto(in, inLeft, dst, dstLeft);
        if (error == 0) break;
        // Not expected (see above); the slower way never runs out of room.
        if (error == E2BIG || dstLeft < sizeof(char16_t)) return FromCp932Appending(bytes);
        // A byte that starts no character of the code page, or a lead byte cut off at the end.
        const char16_t replacement = QChar::ReplacementCharacter;
        std::memcpy(dst, &replacement, sizeof replacement);
        dst += sizeof replacement;
        dstLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    out.truncate((dst - start) / qsizetype(sizeof(char16_t)));
    return out;
}

}  // namespace orvel
