// Build-time generator of the embedded firmware image and the two WAVE sounds.
// Pure C++ with no dependencies so it runs on the build host before anything else;
// the flash layout comes from the header-only update/FlashLayout.h.
#include "update/FlashLayout.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace flash = vx5::flash;

// Image offsets; offset 0 is flash address flash::kStart.
constexpr std::size_t kImageSize = flash::kImageSize;
constexpr std::size_t kVersionOffset = 0x0000;
constexpr std::size_t kModelOffset = 0x000A;
constexpr std::size_t kProgram1Begin = 0x0014;
constexpr std::size_t kProgram1Last = 0x762E; // last byte that differs from 0xFF
constexpr std::size_t kTableOffset = 0x7F00;
constexpr std::size_t kTableEntries = 64;
constexpr std::size_t kKeptBegin = flash::kKeptStart - flash::kStart;   // 0xA000
constexpr std::size_t kKeptEnd = flash::kKeptEnd + 1 - flash::kStart;   // 0xC000, exclusive
constexpr std::size_t kProgram2Begin = flash::kRange2Start - flash::kStart; // 0xC000
constexpr std::size_t kProgram2Last = 0x14D8E;
constexpr char kVersionText[] = "1050*****";
constexpr char kModelText[] = "M417     ";
constexpr std::uint8_t kTail[2] = {0x56, 0x13};

constexpr std::size_t kRingFileSize = 29356;
constexpr std::uint32_t kRingRate = 22050;
constexpr std::size_t kAlarmFileSize = 6412;
constexpr std::uint32_t kAlarmRate = 11025;
constexpr std::size_t kWaveHeaderSize = 44;
constexpr double kPi = 3.14159265358979323846;

// xorshift32: the same bytes on every host, unlike std::rand.
struct Prng {
    std::uint32_t s;
    std::uint8_t Next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return std::uint8_t(s >> 24);
    }
};

std::vector<std::uint8_t> MakeImage()
{
    std::vector<std::uint8_t> img(kImageSize, 0xFF);
    std::memcpy(&img[kVersionOffset], kVersionText, sizeof kVersionText); // includes the NUL
    std::memcpy(&img[kModelOffset], kModelText, sizeof kModelText);
    Prng rng{0x56C0FFEEu};
    for (std::size_t i = kProgram1Begin; i <= kProgram1Last; ++i)
        img[i] = rng.Next();
    img[kProgram1Last] = 0x5A; // the range must really end on a programmed byte
    for (std::size_t i = 0; i < kTableEntries; ++i) {
        const std::uint32_t v = 0x00010000u + std::uint32_t(i) * 0x0340u + rng.Next();
        for (int b = 0; b < 4; ++b)
            img[kTableOffset + i * 4 + b] = std::uint8_t(v >> (8 * b));
    }
    for (std::size_t i = kKeptBegin; i < kKeptEnd; ++i)
        img[i] = 0x00;
    for (std::size_t i = kProgram2Begin; i <= kProgram2Last; ++i)
        img[i] = rng.Next();
    img[kProgram2Last] = 0xA5;
    img[kImageSize - 2] = kTail[0];
    img[kImageSize - 1] = kTail[1];
    return img;
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int b = 0; b < 4; ++b)
        v.push_back(std::uint8_t(x >> (8 * b)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x)
{
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
void PutTag(std::vector<std::uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

// RIFF/WAVE, PCM, mono, 8 bits unsigned.
std::vector<std::uint8_t> MakeWave(std::uint32_t rate, const std::vector<double>& samples)
{
    std::vector<std::uint8_t> w;
    const auto dataSize = std::uint32_t(samples.size());
    PutTag(w, "RIFF");
    Put32(w, 36 + dataSize);
    PutTag(w, "WAVE");
    PutTag(w, "fmt ");
    Put32(w, 16);
    Put16(w, 1); // PCM
    Put16(w, 1); // mono
    Put32(w, rate);
    Put32(w, rate); // byte rate: 1 byte per sample
    Put16(w, 1);    // block align
    Put16(w, 8);    // bits per sample
    PutTag(w, "data");
    Put32(w, dataSize);
    for (double s : samples) {
        const long q = std::lround(128.0 + 110.0 * std::fmax(-1.0, std::fmin(1.0, s)));
        w.push_back(std::uint8_t(q));
    }
    return w;
}

// Two bell strikes a fifth apart, each a few inharmonic partials with a soft decay.
std::vector<std::uint8_t> MakeChime()
{
    const std::size_t n = kRingFileSize - kWaveHeaderSize;
    std::vector<double> s(n, 0.0);
    const double strikes[2][2] = {{0.0, 1318.5}, {0.28, 1975.5}}; // start s, fundamental Hz
    const double partials[3][2] = {{1.0, 0.6}, {2.76, 0.25}, {5.4, 0.1}};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRingRate;
        double v = 0.0;
        for (const auto& st : strikes) {
            const double u = t - st[0];
            if (u < 0)
                continue;
            const double attack = std::fmin(1.0, u / 0.004);
            for (const auto& p : partials)
                v += p[1] * attack * std::exp(-u * 3.2 * p[0]) * std::sin(2 * kPi * st[1] * p[0] * u);
        }
        const double fadeOut = std::fmin(1.0, double(n - i) / (0.05 * kRingRate));
        s[i] = 0.8 * v * fadeOut;
    }
    return MakeWave(kRingRate, s);
}

// Three short pulses of a rough two-tone buzz.
std::vector<std::uint8_t> MakeAlarm()
{
    const std::size_t n = kAlarmFileSize - kWaveHeaderSize;
    std::vector<double> s(n, 0.0);
    const double pulse = 0.16, gap = 0.05;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / kAlarmRate;
        const double inPulse = std::fmod(t, pulse + gap);
        if (inPulse >= pulse)
            continue;
        const double env = std::fmin(1.0, std::fmin(inPulse, pulse - inPulse) / 0.008);
        const double sq1 = std::sin(2 * kPi * 740.0 * t) >= 0 ? 1.0 : -1.0;
        const double sq2 = std::sin(2 * kPi * 988.0 * t) >= 0 ? 1.0 : -1.0;
        s[i] = 0.45 * env * (sq1 + 0.6 * sq2);
    }
    return MakeWave(kAlarmRate, s);
}

bool Write(const std::string& path, const std::vector<std::uint8_t>& data, std::size_t expected)
{
    if (data.size() != expected) {
        std::fprintf(stderr, "vx5_resgen: %s would be %zu bytes, not %zu\n", path.c_str(), data.size(), expected);
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "vx5_resgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return (std::fclose(f) == 0) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vx5_resgen <image.bin> <ring.wav> <alarm.wav>\n");
        return 2;
    }
    const bool ok = Write(argv[1], MakeImage(), kImageSize) && Write(argv[2], MakeChime(), kRingFileSize)
                    && Write(argv[3], MakeAlarm(), kAlarmFileSize);
    return ok ? 0 : 1;
}
