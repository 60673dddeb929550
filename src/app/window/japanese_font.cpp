#include "app/window/japanese_font.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>

namespace orvel {

namespace {

// Every name of the fonts fontconfig knows by `family`, in each language the font names itself
// in. Qt lists a font under one of them, chosen by the locale: the packaged IPA P Gothic is
// "IPAPGothic" under C and "IPA Pゴシック" under ja_JP.
QStringList NamesOf(const char* family) {
    QStringList names;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, wanted)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            for (int n = 0;
                 FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                names << QString::fromUtf8(reinterpret_cast<const char*>(name));
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return names;
}

QString ChooseFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP"})
        for (const QString& name : NamesOf(family))
            if (installed.contains(name)) return name;
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    return japanese.isEmpty() ? QString() : japanese.first();
}

}  // namespace

QFont JapaneseUiFont(int pixelSize) {
    static const QString family = ChooseFamily();
    QFont font;
    if (!family.isEmpty()) font.setFamily(family);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace orvel
