// A deterministic firmware image for tests.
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

} // namespace vx5::test
