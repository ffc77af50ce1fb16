// The embedded firmware image: page access for the write and the CRC of the
// programmed ranges that the boot loader's own CRC is checked against.
#include "update/FirmwareImage.h"

#include "protocol/RwCommands.h"
#include "update/Crc16.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace vx5 {

namespace {

// An image of any other size cannot be mapped onto 0x4000..0x23FFF; it is
// treated as absent so that nothing of it is ever written to the flash.
bool isUsableSize(qint64 size)
{
    return size == static_cast<qint64>(flash::kImageSize);
}

// The reported text at a flash address: nine characters, up to the first NUL.
QString textAt(const QByteArray& image, std::uint32_t address)
{
    const qint64 offset = static_cast<qint64>(address) - static_cast<qint64>(flash::kStart);
    if (offset < 0 || offset + flash::kTextLength > image.size())
        return QString();
    const char* text = image.constData() + offset;
    return QString::fromLatin1(text, static_cast<int>(qstrnlen(text, flash::kTextLength)));
}

// A model name without the blanks that pad it to nine characters.
QString unpadded(QString model)
{
    while (model.endsWith(QLatin1Char(' ')))
        model.chop(1);
    return model;
}

} // namespace

FirmwareImage::FirmwareImage(QByteArray data) : ImageStream(std::move(data))
{
    ImagePresent_ = isUsableSize(ImageStream.size());
}

const std::array<quint8, 256>& FirmwareImage::ReadPage(quint32 page)
{
    // Bytes outside the image read as erased flash, so a stray page number can
    // never read past the buffer.
    PageBuffer.fill(0xFF);
    const qint64 offset = static_cast<qint64>(page) * flash::kPageSize - static_cast<qint64>(flash::kStart);
    const qint64 size = ImageStream.size();
    if (offset + static_cast<qint64>(flash::kPageSize) <= 0 || offset >= size)
        return PageBuffer;
    const qint64 from = std::max<qint64>(offset, 0);
    const qint64 to = std::min<qint64>(offset + flash::kPageSize, size);
    std::memcpy(PageBuffer.data() + (from - offset), ImageStream.constData() + from, static_cast<size_t>(to - from));
    return PageBuffer;
}

quint16 FirmwareImage::ImageCrc() const
{
    if (!ImagePresent_)
        return Crc16X25(nullptr, 0);
    return ProgrammedRangesCrc(reinterpret_cast<const std::uint8_t*>(ImageStream.constData()));
}

QString FirmwareImage::VersionText() const
{
    return textAt(ImageStream, flash::kVersionAddress);
}

QString FirmwareImage::ModelText() const
{
    return textAt(ImageStream, flash::kModelAddress);
}

QString FirmwareImage::CheckSize(qint64 size)
{
    if (size == 0 || isUsableSize(size))
        return QString();
    return QStringLiteral("内蔵のファームウェアデータの大きさが正しくありません（%1 バイト、正しくは %2 バイト）。"
                          "プログラムを終了します。")
        .arg(size)
        .arg(flash::kImageSize);
}

FirmwareImage::Loaded FirmwareImage::Load(const QString& path, const QString& shownName)
{
    Loaded loaded;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        loaded.fault = Fault::Unreadable;
        loaded.why = QStringLiteral("cannot read the image %1: %2").arg(shownName, f.errorString());
        return loaded;
    }
    loaded.size = f.size();
    QByteArray data = f.read(flash::kImageSize + 1);
    if (!isUsableSize(data.size())) {
        loaded.fault = Fault::Size;
        loaded.why = QStringLiteral("the image %1 is %2 bytes; an image for flash 0x4000..0x23FFF is exactly %3 bytes")
                         .arg(shownName)
                         .arg(loaded.size)
                         .arg(flash::kImageSize);
        return loaded;
    }
    loaded.data = std::move(data);
    const QString model = unpadded(FirmwareImage(loaded.data).ModelText());
    if (!IsSupportedModel(model)) {
        loaded.fault = Fault::Model;
        loaded.why = QStringLiteral("the image %1 is for model '%2', not the supported model %3")
                         .arg(shownName, model, SupportedModel());
    }
    return loaded;
}

QString FirmwareImage::SupportedModel()
{
    return unpadded(QString::fromLatin1(RwCommands::kSupportedModel));
}

bool FirmwareImage::IsSupportedModel(const QString& model)
{
    return !model.isEmpty() && unpadded(model) == SupportedModel();
}

} // namespace vx5
