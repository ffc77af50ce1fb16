// Font substitutes for the layout fonts: the MS families where they exist
// (Windows), the Noto CJK families elsewhere, then whatever has Japanese glyphs.
#include "ui/Fonts.h"
#include "ui/Logging.h"

#include <QFontDatabase>
#include <QStringList>

namespace vx5 {

// Only warnings and above are logged for this category unless logging rules enable more.
Q_LOGGING_CATEGORY(lcUi, "vx5.ui", QtWarningMsg)

namespace {

// The list ends in sans families: where no Mincho face is installed, any family with Japanese
// glyphs still beats one without them. Order sets preference, as the first installed entry wins.
const QStringList kSerifFallbacks = {QStringLiteral("ＭＳ 明朝"), QStringLiteral("MS Mincho"),
                                     QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAexMincho"),
                                     QStringLiteral("IPAMincho"), QStringLiteral("Noto Sans CJK JP"),
                                     QStringLiteral("Droid Sans Fallback")};
const QStringList kMonoFallbacks = {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                                    QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Droid Sans Fallback")};
const QStringList kPropFallbacks = {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                                    QStringLiteral("Droid Sans Fallback")};
const QStringList kUiFallbacks = {QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
                                  QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP"),
                                  QStringLiteral("Droid Sans Fallback")};

// Only the families that are really installed, so the first one wins everywhere.
QStringList Installed(const QString& self, const QStringList& candidates)
{
    const QStringList families = QFontDatabase::families();
    QStringList out;
    for (const QString& c : candidates) {
        // The layout name itself is dropped from its own candidates, since the first entry of
        // three of these lists is that very name; matching ignores case.
        if (c != self && families.contains(c, Qt::CaseInsensitive))
            out << c;
    }
    return out;
}

} // namespace

void InstallFontSubstitutions()
{
    // Each layout name gets only the installed candidates, in list order; a name whose list is
    // empty gets no substitutes.
    QFont::insertSubstitutions(kFontMincho, Installed(kFontMincho, kSerifFallbacks));
    QFont::insertSubstitutions(kFontGothic, Installed(kFontGothic, kMonoFallbacks));
    QFont::insertSubstitutions(kFontPGothic, Installed(kFontPGothic, kPropFallbacks));
    // "System" has no Japanese candidate of its own, so it maps to the UI families.
    QFont::insertSubstitutions(kFontSystem, Installed(kFontSystem, kUiFallbacks));
}

QFont LayoutFont(const QString& family, int pixelHeight)
{
    QFont f(family);
    // Sizing in pixels keeps text at the height the pixel-based layouts were drawn for, whatever
    // the screen's point scaling.
    f.setPixelSize(pixelHeight);
    // If no substitute resolves, the TypeWriter hint steers Qt's font matching toward a
    // fixed-pitch family, keeping Gothic text monospaced.
    if (family == kFontGothic)
        f.setStyleHint(QFont::TypeWriter);
    return f;
}

} // namespace vx5
