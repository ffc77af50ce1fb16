// Fuzz target: the boot loader's answers as update/BootLoader waits for them: the
// speed change (sync echo, baud echo), the status after the ID code, the erase
// and page-program waits with their status polling, the CRC and the restart
// answer; over the link's real socket and read path, on a clock that hands the
// boot loader's next chunk over at every pump, wait and sleep.
//
// The speed change runs without a Telnet object, so the gateway's side of it
// fails at once as it does before one is made; the link is still closed and
// opened again around it (a new loopback connection), and the sync goes on.
//
// Input layout:
//   byte 0    bits 0..2: the step to begin with (modulo 7), in the update's order:
//               0 speed change, 1 ID code + status + lock bit, 2 erase and its
//               wait, 3 page 0x40 and its wait, 4 page 0x23F and its wait, 5 CRC,
//               6 restart
//             the later steps follow as long as each succeeds
//             bits 3..5: BootSpeedIndex (0..7; 3 is 57600, 0 refuses, 5..7 fall back to 9600)
//   byte 1..  the boot loader's side as chunks [length][length bytes], one handed
//             over at every pump, wait and sleep (length 0: nothing arrives then)
#include "gateway/GatewayControl.h"
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "support/FuzzPeer.h"
#include "support/TestImage.h"
#include "update/BootLoader.h"
#include "update/FirmwareImage.h"
#include "update/UpdateState.h"

#include <cstdlib>

namespace {

constexpr int kSteps = 7;

struct Rig : vx5::fuzz::Rig {
    vx5::GatewayControl gateway{link, tick, clock, op, linkState};
    vx5::FirmwareImage image{vx5::test::MakeTestImage()};
    const QString idCode = QStringLiteral("VX5M417");
};

Rig* rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    vx5::fuzz::InitApp(argc, argv);
    rig = new Rig; // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Rig& r = *rig;
    vx5::fuzz::Chunks chunks(data + 1, size - 1);
    const vx5::fuzz::OneInput input(r, vx5::fuzz::OneInput::Link::Connected, &chunks);

    vx5::UpdateState state;
    state.BootSpeedIndex = (data[0] >> 3) & 0x07;
    r.clock.SetSecondTick([&state] { state.Timer1Timer(); });
    vx5::BootLoader boot(r.link, r.gateway, r.tick, r.clock, r.op, state, r.image, r.idCode);

    for (int s = (data[0] & 0x07) % kSteps; s < kSteps; ++s) {
        bool ok = true;
        switch (s) {
        case 0:
            ok = boot.ChangeBootSpeed();
            break;
        case 1: {
            boot.SendIdCode();
            const quint16 status = boot.ReadStatus();
            ok = (status & vx5::BootLoader::kStatusIdAccepted) == vx5::BootLoader::kStatusIdAccepted;
            boot.SendLockBit();
            break;
        }
        case 2:
            ok = boot.EraseAll();
            break;
        case 3:
            boot.ProgramPage(0x40);
            ok = boot.WaitProgramDone();
            break;
        case 4:
            boot.ProgramPage(0x23F);
            ok = boot.WaitProgramDone();
            break;
        case 5:
            ok = boot.VerifyCrc();
            break;
        case 6:
            boot.SendRestart();
            ok = state.ReplyReceived == 1;
            break;
        }
        r.op.LogLine(QStringLiteral("(step %1 %2)").arg(s).arg(ok ? "passed" : "failed"));
        if (!ok)
            break;
    }
    return 0;
}
