#include "files/Identity.h"

#include "files/Platform.h"

namespace vx5::files {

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
        const QString place = id.valid ? QString() : platform::PlaceOf(out.path);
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
