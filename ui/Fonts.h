// The Japanese font names of the window layouts, mapped to families that exist
// on the machine, so that every Japanese text renders.
#pragma once

#include <QFont>
#include <QString>

namespace vx5 {

inline const QString kFontMincho = QStringLiteral("ＭＳ 明朝");
inline const QString kFontGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString kFontPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kFontSystem = QStringLiteral("System");

// Registers substitutes for the four names above; call once after QApplication exists.
void InstallFontSubstitutions();

// A font of the layouts: family by its layout name, size by character height in pixels.
QFont LayoutFont(const QString& family, int pixelHeight);

} // namespace vx5
