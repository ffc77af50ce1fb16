// The R/W's command frame: building it with its checksum, and assembling reply
// frames byte by byte from the receive ring.
#include "protocol/Frame.h"

#include "protocol/Logging.h"

#include "link/OperatorLog.h"
#include "link/SocketLink.h"

namespace vx5 {

namespace {
// The system's own text, misspelling included: operators and their notes know it so.
const QString kSumError = QStringLiteral("SUM EEROR");
constexpr int kMaxDataLen = 255;        // the length field is one byte
constexpr int kHeaderLen = 4;           // STX, address, command, L
constexpr int kFirstFrameEnd = 7;       // where the CR of an L = 0 frame would be, until L is known
constexpr int kCrOffsetFromL = 6;       // CR sits at L + 6
constexpr quint8 kAddress = 0x00;
} // namespace

quint8 CalcSum(const quint8* frame)
{
    const int len = frame[3];
    quint8 sum = 0;
    for (int i = 0; i <= len + 4; ++i)
        sum = static_cast<quint8>(sum + frame[i]);
    return sum;
}

QByteArray BuildCommandFrame(quint8 command, const QByteArray& data)
{
    QByteArray body = data;
    if (body.size() > kMaxDataLen) {
        // L cannot say more; a longer payload is a caller's fault, not something to send.
        qCDebug(lcProtocol) << "command data truncated to" << kMaxDataLen << "bytes";
        body.truncate(kMaxDataLen);
    }
    const int len = static_cast<int>(body.size());
    QByteArray frame(len + 7, '\0');
    auto* p = reinterpret_cast<quint8*>(frame.data());
    p[0] = kSTX;
    p[1] = kAddress;
    p[2] = command;
    p[3] = static_cast<quint8>(len);
    for (int i = 0; i < len; ++i)
        p[kHeaderLen + i] = static_cast<quint8>(body[i]);
    p[4 + len] = kETX;
    p[5 + len] = CalcSum(p);
    p[6 + len] = kCR;
    return frame;
}

ReplyReader::ReplyReader(SocketLink& link, OperatorLog& op) : link_(link), op_(op) {}

bool ReplyReader::ReceiveReply()
{
    int n = link_.RxCount();
    if (n == 0) {
        if (RxIdleCount > 0)
            --RxIdleCount;
        else
            RxInFrame = 0; // a reply that stopped half-way will not be finished
        return false;
    }
    RxIdleCount = kIdleCalls;

    bool result = false;
    for (; n > 0; --n) {
        const quint8 b = link_.RxGetByte();

        if (RxInFrame == 0) {
            if (b == kSTX) {
                RxInFrame = 1;
                RxFrameEnd = kFirstFrameEnd;
                ReplyFrame[0] = b;
                RxFrameCount = 1;
            }
        } else if (RxFrameCount == 3) {
            ReplyFrame[3] = b;
            RxFrameCount = 4;
            RxFrameEnd = b + kCrOffsetFromL;
        } else if (RxFrameCount == RxFrameEnd && b == kCR) {
            ReplyFrame[static_cast<std::size_t>(RxFrameEnd)] = b;
            const bool good = CalcSum(ReplyFrame.data()) == ReplyFrame[static_cast<std::size_t>(RxFrameEnd - 1)]
                && ReplyFrame[static_cast<std::size_t>(RxFrameEnd - 2)] == kETX;
            if (good) {
                if (ReplyFrame[2] == kReplyAccepted)
                    result = true;
                else
                    qCDebug(lcProtocol) << "reply with code" << Qt::hex << int(ReplyFrame[2]) << "ignored";
            } else {
                op_.AddLog(kSumError);
            }
            RxInFrame = 0;
        } else if (RxFrameCount > RxFrameEnd) {
            // The CR was missing: the frame is given up, and this byte with it.
            RxInFrame = 0;
        } else if (RxFrameCount < kReplyFrameSize) {
            ReplyFrame[static_cast<std::size_t>(RxFrameCount)] = b;
            ++RxFrameCount;
        } else {
            RxInFrame = 0; // cannot happen with a one-byte L; never write past the frame
        }
    }
    return result;
}

} // namespace vx5
