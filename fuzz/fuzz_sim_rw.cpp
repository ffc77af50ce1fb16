// Fuzz target: the simulated R/W's serial parsers, its normal firmware's frame
// assembler and its boot loader's raw byte commands (sim/RwDevice), fed byte by
// byte through RwDevice::receive as the gateway hands them over.
//
// Input layout:
//   byte 0    set-up bits
//               0x01 start in the boot loader (a write left incomplete)
//               0x02 fault: status answered with three bytes
//               0x04 fault: wrong baud echo
//               0x08 fault: CRC off by one
//               0x10 fault: erase error
//               0x20 fault: program error at page 0x150
//               0x40 fault: never ready
//               0x80 fault: link dropped at page 0x41
//   byte 1..  the bytes that reach the R/W over its serial line, in order
//
// Besides the sanitizers it checks what the simulator promises its users: the
// kept window 0xE000..0xFFFF survives every erase and program, the flash keeps
// its size, and every normal firmware reply is a well-formed frame with its SUM.
#include "sim/RwDevice.h"
#include "update/FlashLayout.h"

#include <cstdint>
#include <cstdlib>

namespace {

namespace fl = vx5::flash;

class Listener : public vx5sim::RwListener {
public:
    vx5sim::RwDevice* device = nullptr;

    void rwSend(const QByteArray& bytes, int speed) override
    {
        if (bytes.isEmpty() || !vx5sim::isSerialSpeed(speed))
            std::abort();
        if (device && device->state() == vx5sim::RwDevice::State::Normal)
            checkFrame(bytes);
    }
    void rwEvent(const vx5sim::RwEvent&) override {}

private:
    static void checkFrame(const QByteArray& f)
    {
        using D = vx5sim::RwDevice;
        const int n = int(f.size());
        if (n < 7 || quint8(f[0]) != D::kStx || quint8(f[3]) + 7 != n || quint8(f[n - 3]) != D::kEtx
            || quint8(f[n - 1]) != D::kCr)
            std::abort();
        quint8 sum = 0;
        for (int i = 0; i < n - 2; ++i)
            sum = quint8(sum + quint8(f[i]));
        if (sum != quint8(f[n - 2]))
            std::abort();
    }
};

QByteArray keptWindow(const QByteArray& flash)
{
    return flash.mid(int(fl::kKeptStart - fl::kStart), int(fl::kKeptEnd - fl::kKeptStart + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const quint8 setup = data[0];
    vx5sim::Config config;
    config.eraseMs = 0; // busy times are real time: instant keeps a run repeatable
    config.programMs = 0;
    config.faults.statusThreeBytes = setup & 0x02;
    config.faults.wrongBaudEcho = setup & 0x04;
    config.faults.crcWrong = setup & 0x08;
    config.faults.eraseError = setup & 0x10;
    config.faults.programErrorPage = (setup & 0x20) ? 0x150 : -1;
    config.faults.neverReady = setup & 0x40;
    config.faults.dropAtPage = (setup & 0x80) ? 0x41 : -1;

    Listener listener;
    vx5sim::RwDevice rw(config, listener);
    const QByteArray kept = keptWindow(rw.flash());
    rw.setWriteIncomplete(setup & 0x01);
    rw.reset();
    listener.device = &rw;

    for (std::size_t i = 1; i < size; ++i)
        rw.receive(data[i]);

    if (rw.flash().size() != vx5sim::Simulator::kFlashSize || keptWindow(rw.flash()) != kept)
        std::abort();
    return 0;
}
