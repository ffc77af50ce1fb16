// Names of the embedded resources and their checked loading at start.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx5 {

inline const QString kImageResource = QStringLiteral(":/HEXDATA/HexData1");
inline const QString kRingResource = QStringLiteral(":/WAVE/Sound_ring5");
inline const QString kAlarmResource = QStringLiteral(":/WAVE/Sound_alarm1");
inline const QString kVersionResource = QStringLiteral(":/VERSION/VS_VERSION_INFO");

// The whole resource; an empty array when it does not exist.
QByteArray LoadResource(const QString& path);

// Empty when every resource the tool needs is there and usable, else a message for
// the operator naming what is wrong.
QString CheckResources();

} // namespace vx5
