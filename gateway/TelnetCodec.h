// The Telnet protocol (RFC 854) on the gateway's command interface: takes the
// commands out of what arrives, refuses every option but the terminal type, and
// doubles 255 in what goes out. Plain C++, no sockets: the session feeds it.
#pragma once

#include <array>
#include <cstddef>

namespace vx5 {

class TelnetCodec {
public:
    // Where the codec's results go, in the order the received bytes produce them.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Data bytes, commands taken out and a doubled 255 made one byte again.
        virtual void TelnetData(const unsigned char* data, std::size_t size) = 0;
        // Bytes for the peer: answers to its requests, and escaped data.
        virtual void TelnetOutput(const unsigned char* bytes, std::size_t size) = 0;
    };

    static constexpr unsigned char kIac = 255;
    static constexpr unsigned char kDont = 254;
    static constexpr unsigned char kDo = 253;
    static constexpr unsigned char kWont = 252;
    static constexpr unsigned char kWill = 251;
    static constexpr unsigned char kSb = 250;
    static constexpr unsigned char kSe = 240;
    static constexpr unsigned char kTerminalType = 24; // RFC 1091
    static constexpr unsigned char kTypeIs = 0;
    static constexpr unsigned char kTypeSend = 1;
    static constexpr unsigned char kEnviron = 36;    // RFC 1408
    static constexpr unsigned char kNewEnviron = 39; // RFC 1572
    // A subnegotiation longer than this is cut off: the byte that would exceed it
    // is dropped and what follows counts as data again.
    static constexpr std::size_t kSubnegotiationLimit = 16384;
    // Our answer to the peer's SB TERMINAL-TYPE SEND.
    static constexpr const char* kTerminalTypeName = "dumb";

    explicit TelnetCodec(Sink& sink) : sink_(sink) {}

    // Back to a fresh connection: data state, every option off.
    void Reset();
    void Receive(const unsigned char* bytes, std::size_t size);
    // Data for the peer, each 255 sent as 255 255.
    void Send(const unsigned char* data, std::size_t size);

private:
    enum class State { Data, Iac, Will, Wont, Do, Dont, Sb, SbData, SbDataIac };

    void command(unsigned char byte);
    void negotiate(State request, unsigned char option);
    bool subnegotiationEnd();
    void answer(unsigned char verb, unsigned char option);
    bool subnegotiationByte(unsigned char byte);

    Sink& sink_;
    State state_ = State::Data;
    // Options enabled on our side. Only the terminal type is ever agreed to; the
    // peer's own options are always refused, so they need no state.
    std::array<bool, 256> ourOption_{};
    unsigned char sbOption_ = 0;
    unsigned char sbFirst_ = 0;
    unsigned char sbSecond_ = 0;
    unsigned char sbLast_ = 0;
    std::size_t sbLength_ = 0;
};

} // namespace vx5
