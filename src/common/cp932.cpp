#include "common/cp932.h"

#include <iconv.h>

#include <cerrno>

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
    QString out;
    if (bytes.isEmpty()) return out;
    Converter converter("UTF-16LE", "CP932");
    if (!converter.IsValid()) return QString(bytes.size(), QChar::ReplacementCharacter);

    QByteArray utf16;
    const char* in = bytes.constData();
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        if (converter.Convert(in, inLeft, utf16) == 0) break;
        // A byte that starts no character of the code page, or a lead byte cut off at the end.
        const char16_t replacement = QChar::ReplacementCharacter;
        utf16.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        ++in;
        --inLeft;
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()),
                              utf16.size() / 2);
}

}  // namespace orvel
