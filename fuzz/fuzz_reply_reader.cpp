// Fuzz target: the reply assembler (protocol/Frame ReplyReader::ReceiveReply) fed
// through the link's real read path: the bytes cross a loopback TCP connection
// into link/SocketLink's socket, its read event puts them in the receive ring,
// and the assembler takes them from there.
//
// Input layout: records until the input ends,
//   [control][length][length bytes]
//   control bits 0..6  calls of ReceiveReply with nothing new after the bytes were
//                      taken (0..127; a frame left half-way is given up after 100)
//   control bit 7      the bytes come 64 times over: a flood (the ring keeps 16383
//                      bytes since the last command, the link drops the rest)
// A record cut short by the end of the input is delivered as far as it goes.
//
// Besides the sanitizers it checks what the callers rely on: every call takes
// every unread byte, and the ring's indices stay inside the ring.
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"
#include "support/FuzzPeer.h"

#include <cstdlib>

namespace {

constexpr int kFloodRepeat = 64;

vx5::fuzz::Rig* rig = nullptr;

void checkRing(const vx5::SocketLink& link)
{
    if (link.RxReadIndex < 0 || link.RxReadIndex >= vx5::SocketLink::kRingSize || link.RxWriteIndex < 0
        || link.RxWriteIndex >= vx5::SocketLink::kRingSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    vx5::fuzz::InitApp(argc, argv);
    rig = new vx5::fuzz::Rig; // lives as long as the process: one connection for every input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vx5::fuzz::Rig& r = *rig;
    // No chunks for the clock: this target hands its bytes over itself.
    const vx5::fuzz::OneInput input(r, vx5::fuzz::OneInput::Link::Connected, nullptr);

    vx5::ReplyReader reader(r.link, r.op);
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::size_t n = pos < size ? data[pos++] : 0;
        const std::size_t take = n < size - pos ? n : size - pos;
        QByteArray bytes(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(take));
        pos += take;
        if (control & 0x80)
            bytes = bytes.repeated(kFloodRepeat);
        r.peer.Send(bytes);

        reader.ReceiveReply();
        if (r.link.RxCount() != 0)
            std::abort();
        checkRing(r.link);
        for (int idle = control & 0x7F; idle > 0; --idle)
            reader.ReceiveReply();
    }
    return 0;
}
