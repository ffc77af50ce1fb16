// The embedded firmware image: page access for the write and the CRC of the
// programmed ranges that the boot loader's own CRC is checked against.
#include "update/FirmwareImage.h"

#include "update/Crc16.h"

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

} // namespace vx5
