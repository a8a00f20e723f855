/*
 * Chooses a font by comparing an ordered list of family names with the installed ones. The fixed
 * font has two further fallbacks, first a fixed-pitch family that supports Japanese and then the
 * system's fixed font, while the proportional one falls back to the default font. Both get their
 * size in pixels as the last step.
 */
#include "controls/JapaneseFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace yorukana {
namespace {

// The order of wanted is the preference: with only IPAGothic and VL Gothic installed, the fixed
// list yields IPAGothic. Case is ignored, and an empty string means no match.
QString FirstInstalled(const QStringList& wanted)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return {};
}

// Any installed fixed-pitch family that writes Japanese, for desktops without the
// families we know by name.
QString AnyFixedJapanese()
{
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (QFontDatabase::isFixedPitch(family))
            return family;
    return {};
}

QFont WithPixelSize(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

QFont JapaneseFixedFont(int pixelSize)
{
    QString family = FirstInstalled({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                                     QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                                     QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("TakaoGothic"),
                                     QStringLiteral("VL Gothic")});
    if (family.isEmpty())
        family = AnyFixedJapanese();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setFixedPitch(true);
    // The hint guides Qt's substitution if the family cannot supply a character or a match.
    font.setStyleHint(QFont::TypeWriter);
    // Kerning would pull pairs of half-width letters off their columns.
    font.setKerning(false);
    return WithPixelSize(font, pixelSize);
}

QFont JapaneseProportionalFont(int pixelSize)
{
    const QString family = FirstInstalled({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                           QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                           QStringLiteral("Noto Sans CJK JP")});
    return WithPixelSize(family.isEmpty() ? QFont() : QFont(family), pixelSize);
}

}  // namespace yorukana
