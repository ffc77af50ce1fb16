// A deterministic firmware image for tests, and the CRC of its programmed ranges.
#pragma once

#include <QByteArray>

#include "update/Crc16.h"

namespace vx5::test {

// A deterministic 131072-byte image with no blank page in the programmed ranges
// and non-zero bytes in the kept window, so a stray write there shows.
inline QByteArray MakeTestImage()
{
    QByteArray image(static_cast<int>(flash::kImageSize), '\0');
    quint32 x = 0x12345678u;
    for (int i = 0; i < image.size(); ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<char>(x >> 24);
    }
    return image;
}

// The CRC of an image's two programmed ranges, computed the plain way: the ranges
// cut out, joined, and summed in one pass.
inline quint16 RangesCrc(const QByteArray& image)
{
    const auto offset = [](std::uint32_t address) { return static_cast<int>(address - flash::kStart); };
    QByteArray both =
        image.mid(offset(flash::kRange1Start), static_cast<int>(flash::kRange1End - flash::kRange1Start + 1));
    both.append(image.mid(offset(flash::kRange2Start), static_cast<int>(flash::kRange2End - flash::kRange2Start + 1)));
    return Crc16X25(reinterpret_cast<const std::uint8_t*>(both.constData()), static_cast<std::size_t>(both.size()));
}

} // namespace vx5::test
