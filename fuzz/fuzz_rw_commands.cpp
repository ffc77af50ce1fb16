// Fuzz target: the R/W commands' send-and-wait loops (protocol/RwCommands): ROM
// version, model name with its check CheckModel, operation mode and program mode,
// over the link's real socket and read path, on a clock that hands the R/W's next
// chunk over at every pump, wait and sleep.
//
// Input layout:
//   byte 0    bits 0..1: the command to begin with (0 ROM version, 1 model check,
//             2 operation mode, 3 program mode); the next ones follow in that order,
//             wrapping round, as long as each succeeds (at most four)
//   byte 1..  the R/W's side as chunks [length][length bytes], one handed over at
//             every pump, wait and sleep (length 0: nothing arrives then)
//
// Besides the sanitizers it checks the model rule: CheckModel passes only a name
// of at least "M417" that the supported "M417     " begins with, and the texts
// the commands keep stay terminated inside their buffers.
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"
#include "protocol/RwCommands.h"
#include "support/FuzzPeer.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCommands = 4;

struct Rig : vx5::fuzz::Rig {
    const QString accessCode = QStringLiteral("417050815");
};

Rig* rig = nullptr;

void checkText(const std::array<char, 20>& text)
{
    if (qstrnlen(text.data(), text.size()) >= text.size())
        std::abort();
}

void checkModel(const vx5::RwState& s)
{
    const std::size_t n = qstrnlen(s.ModelName.data(), s.ModelName.size());
    if (n < vx5::RwCommands::kModelNameMinLen || n > std::strlen(vx5::RwCommands::kSupportedModel)
        || std::memcmp(s.ModelName.data(), vx5::RwCommands::kSupportedModel, n) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    vx5::fuzz::InitApp(argc, argv);
    rig = new Rig; // lives as long as the process: one connection for every input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Rig& r = *rig;
    vx5::fuzz::Chunks chunks(data + 1, size - 1);
    const vx5::fuzz::OneInput input(r, vx5::fuzz::OneInput::Link::Connected, &chunks);
    vx5::ReplyReader reader(r.link, r.op);
    r.link.SetOnReopen([&reader] { reader.Reset(); });
    vx5::RwState state;
    vx5::RwCommands rw(r.link, reader, r.tick, r.clock, r.op, state, r.accessCode);

    const int first = data[0] & 0x03;
    for (int k = 0; k < kCommands; ++k) {
        bool ok = false;
        switch ((first + k) % kCommands) {
        case 0:
            ok = rw.GetRomVersion(true);
            break;
        case 1:
            ok = rw.CheckModel(true);
            if (ok)
                checkModel(state);
            break;
        case 2:
            ok = rw.SetOperationMode(0x01, 0x02, 0x03, 0x0010, true);
            break;
        case 3:
            ok = rw.EnterProgramMode();
            break;
        }
        checkText(state.RomVersion);
        checkText(state.ModelName);
        r.op.LogLine(QStringLiteral("(command %1 %2)").arg((first + k) % kCommands).arg(ok ? "passed" : "failed"));
        if (!ok)
            break;
    }
    return 0;
}
