// The commands of the R/W's normal firmware (ROM version, model name, operation
// mode, program mode) with their send-and-wait loops, and the model check.
#include "protocol/RwCommands.h"

#include "protocol/Logging.h"

#include <cstring>

#include "link/Clock.h"
#include "link/OperatorLog.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"

namespace vx5 {

namespace {
const QString kRomVersionLog = QStringLiteral("ROM Version : ");
const QString kModuleLog = QStringLiteral("Module : ");

constexpr quint8 kCmdRead = 0x4F;  // 'O'
constexpr quint8 kCmdWrite = 0x4E; // 'N'
constexpr quint8 kSubRomVersion = 0x90;
constexpr quint8 kSubModelName = 0x93;
constexpr quint8 kSubProgramMode = 0x9B;
constexpr quint8 kOptionOn = 0x10;
constexpr quint8 kModeFixed = 0x01;

// Counted replies: STX, address, code, L and one data byte come before the text.
constexpr int kTextSkip = 5;
constexpr int kTextLen = 9;
constexpr int kCodeOffset = 2;

QString textOf(const std::array<char, 20>& buf)
{
    return QString::fromLatin1(buf.data(), static_cast<int>(qstrnlen(buf.data(), buf.size())));
}

// Takes the nine-character text of a counted reply out of the ring into buf.
void readCountedText(SocketLink& link, std::array<char, 20>& buf)
{
    for (int i = 0; i < kTextSkip; ++i)
        link.RxGetByte();
    for (int i = 0; i < kTextLen; ++i)
        buf[static_cast<std::size_t>(i)] = static_cast<char>(link.RxGetByte());
    buf[kTextLen] = '\0';
}
} // namespace

RwCommands::RwCommands(SocketLink& link, ReplyReader& reader, MainTick& tick, Clock& clock, OperatorLog& op,
                       RwState& state, const QString& accessCode)
    : link_(link), reader_(reader), tick_(tick), clock_(clock), op_(op), state_(state), accessCode_(accessCode)
{
}

// Sends a frame and polls until `ready` holds or the reply time-out passes. The
// reply test comes before the time-out test, so a reply completed in the last
// poll still counts.
template <typename Ready>
static bool sendAndWait(SocketLink& link, MainTick& tick, Clock& clock, const QByteArray& frame, Ready ready)
{
    link.TxSend(reinterpret_cast<const quint8*>(frame.constData()), static_cast<int>(frame.size()));
    tick.TickTimeout(0, RwCommands::kReplyTimeoutMs);
    for (;;) {
        clock.Pump();
        clock.WaitEvents(kPollMs);
        if (ready())
            return true;
        clock.Pump();
        if (tick.TickTimeout(1, RwCommands::kReplyTimeoutMs))
            return false;
    }
}

bool RwCommands::GetRomVersion(bool readVersion)
{
    link_.RxFlush();
    QByteArray data(1, static_cast<char>(kSubRomVersion));
    data.append('\0');
    const QByteArray frame = BuildCommandFrame(kCmdRead, data);
    const bool answered = sendAndWait(link_, tick_, clock_, frame,
                                      [this] { return link_.RxCount() >= kCountedReplyLen; });
    if (!answered) {
        qCDebug(lcProtocol) << "no ROM version reply";
        state_.ReplyReceived = 0;
        return false;
    }
    if (readVersion) {
        readCountedText(link_, state_.RomVersion);
        op_.AddLog(kRomVersionLog + textOf(state_.RomVersion));
    }
    state_.ReplyReceived = 1;
    return true;
}

bool RwCommands::GetModelName(bool logName)
{
    link_.RxFlush();
    const QByteArray frame = BuildCommandFrame(kCmdRead, QByteArray(1, static_cast<char>(kSubModelName)));
    const bool answered = sendAndWait(link_, tick_, clock_, frame,
                                      [this] { return link_.RxCount() >= kCountedReplyLen; });
    if (!answered) {
        qCDebug(lcProtocol) << "no model name reply";
        state_.ReplyReceived = 0;
        return false;
    }
    readCountedText(link_, state_.ModelName);
    if (logName)
        op_.AddLog(kModuleLog + textOf(state_.ModelName));
    state_.ReplyReceived = 1;
    return true;
}

bool RwCommands::SetOperationMode(quint8 mode1, quint8 mode2, quint8 mode3, quint16 modeWord, bool optionFlag)
{
    QByteArray data;
    data.append(static_cast<char>(optionFlag ? kOptionOn : 0x00));
    data.append(static_cast<char>(mode1));
    data.append(static_cast<char>(mode2));
    data.append(static_cast<char>(mode3));
    data.append(static_cast<char>(kModeFixed));
    data.append(static_cast<char>(modeWord >> 8));
    data.append(static_cast<char>(modeWord & 0xFF));
    // No flush first: TxSend empties the ring, and the assembler keeps its own state.
    const bool ok = sendAndWait(link_, tick_, clock_, BuildCommandFrame(kCmdWrite, data),
                                [this] { return reader_.ReceiveReply(); });
    if (!ok)
        qCDebug(lcProtocol) << "operation mode not accepted in time";
    return ok;
}

bool RwCommands::EnterProgramMode()
{
    const bool connected = link_.IsConnected() != 0;
    link_.RxFlush();
    if (!connected)
        return false;

    QByteArray data(1, static_cast<char>(kSubProgramMode));
    data.append(accessCode_.toLatin1());
    const bool answered = sendAndWait(link_, tick_, clock_, BuildCommandFrame(kCmdWrite, data),
                                      [this] { return link_.RxCount() >= kProgramModeReplyLen; });
    if (!answered) {
        qCDebug(lcProtocol) << "no program mode reply";
        state_.ReplyReceived = 0;
        return false;
    }
    quint8 reply[kProgramModeReplyLen];
    for (quint8& b : reply)
        b = link_.RxGetByte();
    state_.ReplyReceived = 1;
    return reply[kCodeOffset] == kReplyAccepted;
}

bool RwCommands::CheckModel(bool logName)
{
    const bool ok = GetModelName(logName);
    const std::size_t n = qstrnlen(state_.ModelName.data(), state_.ModelName.size());
    const std::size_t supportedLen = std::strlen(kSupportedModel);
    // The padding after the name may be cut, the name itself never: a garbled
    // reply of one letter must not pass for the supported model.
    const bool same = n >= kModelNameMinLen && n <= supportedLen &&
                      std::memcmp(state_.ModelName.data(), kSupportedModel, n) == 0;
    return ok && same;
}

bool RwCommands::CheckRomVersion()
{
    return true; // every ROM version is accepted
}

} // namespace vx5
