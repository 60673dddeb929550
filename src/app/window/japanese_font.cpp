#include "app/window/japanese_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace orvel {

namespace {

QString ChooseFamily() {
    const QStringList preferred = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : preferred)
        if (installed.contains(family)) return family;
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
