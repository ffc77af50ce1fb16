// Outputs on Windows: no device nodes, FIFOs or shared sticky folders there, so a
// file is always written whole and renamed into place, as QSaveFile does (it
// follows a symlink to its target itself).
#include "files/Output.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vx5::files {

bool SaveWhole(const QString& path, const QByteArray& data, QString* why)
{
    QString reason;
    why = why ? why : &reason;
    if (path.isEmpty()) {
        *why = QStringLiteral("no file name");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<QFile> OpenStream(const QString& path, QIODevice::OpenMode extra, QString* why)
{
    QString reason;
    why = why ? why : &reason;
    if (QFileInfo(path).isDir()) {
        *why = QStringLiteral("it is a folder");
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered | extra)) {
        *why = file->errorString();
        return nullptr;
    }
    return file;
}

} // namespace vx5::files
