// The Telnet protocol on the gateway's command interface. The tool never asks
// for an option itself, so of RFC 1143's option states only "off" and "on" ever
// occur: a refusal is sent for every offer, an agreement only when it turns an
// option on or off, and a request for the state an option already has goes
// unanswered, which is what keeps two peers from negotiating without end.
#include "gateway/TelnetCodec.h"

#include <cstring>

namespace vx5 {

void TelnetCodec::Reset()
{
    state_ = State::Data;
    ourOption_.fill(false);
    sbOption_ = 0;
    sbFirst_ = 0;
    sbSecond_ = 0;
    sbLast_ = 0;
    sbLength_ = 0;
}

void TelnetCodec::Receive(const unsigned char* bytes, std::size_t size)
{
    // Data bytes are handed on in runs, cut at every command.
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        switch (state_) {
        case State::Data:
            if (b == kIac) {
                if (i > run)
                    sink_.TelnetData(bytes + run, i - run);
                state_ = State::Iac;
            }
            break;
        case State::Iac:
            command(b);
            run = i + 1;
            break;
        case State::Will:
        case State::Wont:
        case State::Do:
        case State::Dont:
            negotiate(state_, b);
            state_ = State::Data;
            run = i + 1;
            break;
        case State::Sb:
            sbOption_ = b;
            sbLength_ = 0;
            state_ = State::SbData;
            break;
        case State::SbData:
            if (b == kIac) {
                state_ = State::SbDataIac;
            } else if (!subnegotiationByte(b)) {
                state_ = State::Data;
                run = i + 1;
            }
            break;
        case State::SbDataIac:
            if (b == kSe) {
                state_ = State::Data;
                run = i + 1;
                subnegotiationEnd();
            } else if (b == kIac) {
                // A doubled 255 inside the subnegotiation is one byte of it.
                if (subnegotiationByte(b)) {
                    state_ = State::SbData;
                } else {
                    state_ = State::Data;
                    run = i + 1;
                }
            } else {
                // IAC and anything but SE ends the subnegotiation unterminated;
                // the byte is then a command of its own, except after a
                // well-formed environment subnegotiation, where it is dropped
                // and the next byte is the command. Peers have only ever been
                // answered this way, so it stays.
                if (subnegotiationEnd())
                    state_ = State::Iac;
                else
                    command(b);
                run = i + 1;
            }
            break;
        }
    }
    if (state_ == State::Data && size > run)
        sink_.TelnetData(bytes + run, size - run);
}

void TelnetCodec::Send(const unsigned char* data, std::size_t size)
{
    static const unsigned char doubled[] = {kIac, kIac};
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != kIac)
            continue;
        if (i > run)
            sink_.TelnetOutput(data + run, i - run);
        sink_.TelnetOutput(doubled, sizeof doubled);
        run = i + 1;
    }
    if (size > run)
        sink_.TelnetOutput(data + run, size - run);
}

// The byte after an IAC, outside a subnegotiation.
void TelnetCodec::command(unsigned char byte)
{
    static const unsigned char dataIac = kIac;
    switch (byte) {
    case kSb:
        state_ = State::Sb;
        break;
    case kWill:
        state_ = State::Will;
        break;
    case kWont:
        state_ = State::Wont;
        break;
    case kDo:
        state_ = State::Do;
        break;
    case kDont:
        state_ = State::Dont;
        break;
    case kIac:
        sink_.TelnetData(&dataIac, 1);
        state_ = State::Data;
        break;
    default:
        // NOP, GA, Break and the rest mean nothing to a line-by-line exchange.
        state_ = State::Data;
        break;
    }
}

void TelnetCodec::negotiate(State request, unsigned char option)
{
    switch (request) {
    case State::Will:
        // The peer's options stay off: every offer is declined, however often made.
        answer(kDont, option);
        break;
    case State::Do:
        if (ourOption_[option])
            break; // already on: a repeated request gets no answer
        if (option == kTerminalType) {
            ourOption_[option] = true;
            answer(kWill, option);
        } else {
            answer(kWont, option);
        }
        break;
    case State::Dont:
        if (ourOption_[option]) {
            ourOption_[option] = false;
            answer(kWont, option);
        }
        break;
    default:
        break; // WONT: the peer's options are off already
    }
}

void TelnetCodec::answer(unsigned char verb, unsigned char option)
{
    const unsigned char bytes[] = {kIac, verb, option};
    sink_.TelnetOutput(bytes, sizeof bytes);
}

bool TelnetCodec::subnegotiationByte(unsigned char byte)
{
    if (sbLength_ == kSubnegotiationLimit)
        return false;
    if (sbLength_ == 0)
        sbFirst_ = byte;
    else if (sbLength_ == 1)
        sbSecond_ = byte;
    sbLast_ = byte;
    ++sbLength_;
    return true;
}

bool TelnetCodec::subnegotiationEnd()
{
    if (sbOption_ == kEnviron || sbOption_ == kNewEnviron) {
        // IS, SEND or INFO, alone or followed by a variable list that starts with
        // VAR or USERVAR and does not end in ESC.
        constexpr unsigned char kInfo = 2, kVar = 0, kUserVar = 3, kEsc = 2;
        if (sbLength_ == 0 || sbFirst_ > kInfo)
            return false;
        return sbLength_ == 1 || ((sbSecond_ == kVar || sbSecond_ == kUserVar) && sbLast_ != kEsc);
    }
    // The terminal type is told whenever asked, agreed or not; every other
    // subnegotiation is read past.
    if (sbOption_ != kTerminalType || sbLength_ == 0 || sbFirst_ != kTypeSend)
        return false;
    static const unsigned char head[] = {kIac, kSb, kTerminalType, kTypeIs};
    static const unsigned char tail[] = {kIac, kSe};
    sink_.TelnetOutput(head, sizeof head);
    sink_.TelnetOutput(reinterpret_cast<const unsigned char*>(kTerminalTypeName), std::strlen(kTerminalTypeName));
    sink_.TelnetOutput(tail, sizeof tail);
    return false;
}

} // namespace vx5
