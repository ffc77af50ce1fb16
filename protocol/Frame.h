// The R/W's command frame: STX, address, command, L, data, ETX, SUM, CR, and the
// assembler that collects reply frames from the receive ring.
#pragma once

#include <QByteArray>
#include <array>

namespace vx5 {

class OperatorLog;
class SocketLink;

constexpr quint8 kSTX = 0x02;
constexpr quint8 kETX = 0x03;
constexpr quint8 kCR = 0x0D;
// The response code of a reply that accepted its command ('0').
constexpr quint8 kReplyAccepted = 0x30;

// Low 8 bits of the sum of offsets 0 .. 4+L (L read from offset 3).
quint8 CalcSum(const quint8* frame);

// A whole command frame (L + 7 bytes) with address 0x00.
QByteArray BuildCommandFrame(quint8 command, const QByteArray& data);

class ReplyReader {
public:
    static constexpr int kReplyFrameSize = 262; // 255 + 7
    static constexpr int kIdleCalls = 100;

    ReplyReader(SocketLink& link, OperatorLog& op);

    // Takes every unread byte; true when a good frame with code '0' completed in this call.
    bool ReceiveReply();
    // Back to the state outside a frame (OpenSocket).
    void Reset() { RxInFrame = 0; }

    int RxInFrame = 0;
    int RxFrameCount = 0;
    int RxFrameEnd = 0;
    int RxIdleCount = 0;
    std::array<quint8, kReplyFrameSize> ReplyFrame{};

private:
    SocketLink& link_;
    OperatorLog& op_;
};

} // namespace vx5
