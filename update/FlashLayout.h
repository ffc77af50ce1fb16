// The R/W's flash memory map: where the image sits, its pages, and the window
// the update never writes. Pure and header-only, shared by the image, the CRC,
// the simulated R/W and the benchmark.
#pragma once

#include <cstdint>

namespace vx5 {

namespace flash {
constexpr std::uint32_t kStart = 0x4000;       // flash address of image offset 0
constexpr std::uint32_t kEnd = 0x23FFF;        // last byte, inclusive
constexpr std::uint32_t kImageSize = kEnd - kStart + 1; // 131072
constexpr std::uint32_t kPageSize = 256;
constexpr std::uint32_t kRange1Start = 0x4000, kRange1End = 0xDFFF;   // pages 0x40..0xDF
constexpr std::uint32_t kKeptStart = 0xE000, kKeptEnd = 0xFFFF;       // never written, not in the CRC
constexpr std::uint32_t kRange2Start = 0x10000, kRange2End = 0x23FFF; // pages 0x100..0x23F
constexpr int kProgrammedPages = 480;
// The texts the R/W's normal firmware reports straight from its flash: the ROM
// version and the model name, nine characters each (a NUL follows in an image).
constexpr std::uint32_t kVersionAddress = 0x4000;
constexpr std::uint32_t kModelAddress = 0x400A;
constexpr int kTextLength = 9;
inline bool IsProgrammed(std::uint32_t address)
{
    return (address >= kRange1Start && address <= kRange1End) || (address >= kRange2Start && address <= kRange2End);
}
} // namespace flash

} // namespace vx5
