// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final XOR 0xFFFF), table-driven.
// Pure and header-only: the simulator computes the R/W's side with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "update/FlashLayout.h"

namespace vx5 {

namespace crc16_detail {
constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408u) : static_cast<std::uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}
} // namespace crc16_detail

inline constexpr std::array<std::uint16_t, 256> kCrc16X25Table = crc16_detail::makeTable();
static_assert(kCrc16X25Table[1] == 0x1189 && kCrc16X25Table[0x80] == 0x8408 && kCrc16X25Table[0xFF] == 0x0F78);

constexpr std::uint16_t kCrc16Init = 0xFFFF;

// Feed bytes into a running (not yet finalised) CRC register.
inline std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>(kCrc16X25Table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

inline std::uint16_t Crc16Final(std::uint16_t crc) { return static_cast<std::uint16_t>(crc ^ 0xFFFFu); }

inline std::uint16_t Crc16X25(const std::uint8_t* data, std::size_t n)
{
    return Crc16Final(Crc16Update(kCrc16Init, data, n));
}

// CRC of the programmed ranges of a whole flash image (image[0] is flash address
// flash::kStart): the first range, then the second, as the boot loader reports it.
inline std::uint16_t ProgrammedRangesCrc(const std::uint8_t* image)
{
    std::uint16_t crc = Crc16Update(kCrc16Init, image + (flash::kRange1Start - flash::kStart),
                                    flash::kRange1End - flash::kRange1Start + 1);
    crc = Crc16Update(crc, image + (flash::kRange2Start - flash::kStart), flash::kRange2End - flash::kRange2Start + 1);
    return Crc16Final(crc);
}

} // namespace vx5
