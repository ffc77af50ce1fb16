// Loading and start-up check of the embedded resources.
#include "ui/Resources.h"

#include <QFile>

#include "update/FirmwareImage.h"

namespace vx5 {

namespace {
const QString kMissingResource = QStringLiteral("リソース %1 がありません。プログラムを終了します。");
}

QByteArray LoadResource(const QString& path)
{
    QFile f(path);
    // A resource that cannot be opened gives an empty array, the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString CheckResources()
{
    // The first missing resource ends the check, and mid(2) drops the leading ":/" from its name.
    // Only then does the image's size decide the result.
    for (const QString& path : {kImageResource, kRingResource, kAlarmResource, kVersionResource}) {
        if (!QFile::exists(path))
            return kMissingResource.arg(path.mid(2));
    }
    return FirmwareImage::CheckSize(QFile(kImageResource).size());
}

} // namespace vx5
