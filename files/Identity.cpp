#include "files/Identity.h"

#include "files/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace vx5::files {

namespace {

constexpr int kMaxLinkHops = 40;

// Where a file not there yet would be: its folder's real path and its name.
// A dangling link is written at its end: that end is the place.
QString placeOf(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QFileInfo at(path);
    for (int hop = 0; hop < kMaxLinkHops && at.isSymLink(); ++hop)
        at.setFile(at.symLinkTarget());
    const QString folder = at.absoluteDir().canonicalPath();
    return platform::FoldPlace(folder.isEmpty() ? QDir::cleanPath(at.absoluteFilePath())
                                                : folder + QLatin1Char('/') + at.fileName());
}

} // namespace

QString Clash::Message() const
{
    return QStringLiteral("%1 and %2 name the same file").arg(output, other);
}

bool SameFile(const QString& a, const QString& b)
{
    return IdOf(a) == IdOf(b);
}

std::optional<Clash> FindClash(const QList<NamedFile>& inputs, const QList<NamedFile>& outputs)
{
    QList<FileId> inputIds;
    for (const NamedFile& in : inputs)
        inputIds.append(IdOf(in.path));
    QList<FileId> outputIds;
    QList<QString> places; // of outputs not there yet
    for (const NamedFile& out : outputs) {
        const FileId id = IdOf(out.path);
        const QString place = id.valid ? QString() : placeOf(out.path);
        if (!id.characterDevice) {
            for (int i = 0; i < inputs.size(); ++i) {
                if (id == inputIds[i] && !inputIds[i].characterDevice)
                    return Clash{out.what, inputs[i].what};
            }
            for (int i = 0; i < outputIds.size(); ++i) {
                if ((id.valid && id == outputIds[i]) || (!id.valid && !place.isEmpty() && place == places[i]))
                    return Clash{out.what, outputs[i].what};
            }
        }
        outputIds.append(id);
        places.append(place);
    }
    return std::nullopt;
}

} // namespace vx5::files
