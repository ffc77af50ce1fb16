// Fuzz target: the gateway's Telnet answers as a speed change reads them: the
// receive path through the Telnet codec (gateway/TelnetCodec and TelnetSession:
// IAC commands, option negotiation, subnegotiation, doubled 255, the receive
// buffer) and the prompt and answer matching of GatewaySetSpeed
// (gateway/GatewayControl: "PASSWORD:", ">", ">OK" after the echo of "bps=..",
// "save", "exit"). The session connects to a loopback server that plays the
// gateway, on a clock that hands the gateway's next chunk over at every pump,
// wait and sleep.
//
// Input layout:
//   byte 0    the speed code (modulo 8: 0..4 are 9600..115200, 5..7 fall back to 9600)
//   byte 1..  the gateway's side as chunks [length][length bytes], one handed over
//             at every pump, wait and sleep once the connection is up (length 0:
//             nothing arrives then); the password is "gwa"
//
// Besides the sanitizers it checks that the session's receive position stays
// inside its buffer and that the session ends closed.
#include "gateway/GatewayControl.h"
#include "gateway/TelnetSession.h"
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "support/FuzzPeer.h"

#include <cstdlib>

namespace {

// The data bridge is never opened here: the peer plays the Telnet side only.
struct Rig : vx5::fuzz::Rig {
    vx5::GatewayControl gateway{link, tick, clock, op, linkState};

    Rig() { gateway.CreateTelnet(QStringLiteral("gwa"), QStringLiteral("127.0.0.1"), peer.Port()); }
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
    const vx5::fuzz::OneInput input(r, vx5::fuzz::OneInput::Link::Unused, &chunks);

    r.gateway.GatewaySetSpeed(data[0] % 8);

    const vx5::TelnetSession* telnet = r.gateway.Telnet();
    if (telnet->RecvPos < 0 || telnet->RecvPos >= vx5::TelnetSession::kRecvBufSize || telnet->Connected != 0)
        std::abort();
    return 0;
}
