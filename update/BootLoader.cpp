// The boot loader's raw byte commands: the 9600-bps sync, the speed change, the
// ID check, status polling, erase, page program, CRC and restart.
#include "update/BootLoader.h"

#include "update/Logging.h"

#include <QString>
#include <array>

#include "gateway/GatewayControl.h"
#include "link/Clock.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "update/FirmwareImage.h"
#include "update/UpdateDisplay.h"
#include "update/UpdateState.h"

namespace vx5 {

namespace {

// Command bytes of the boot loader.
constexpr quint8 kCmdBaud9600 = 0xB0;
constexpr quint8 kCmdSyncFiller = 0x00;
constexpr quint8 kCmdReadStatus = 0x70;
constexpr quint8 kCmdClearStatus = 0x50;
constexpr quint8 kCmdLockBit = 0x75;
constexpr quint8 kCmdProgramPage = 0x41;
constexpr quint8 kCmdVerifyCrc = 0x9F;
constexpr quint8 kCmdRestart = 0x9D;
constexpr std::array<quint8, 2> kCmdEraseAll{0xA7, 0xD0};
constexpr std::array<quint8, 5> kIdCodeHeader{0x9E, 0xDF, 0xFF, 0x00, 0x07};
constexpr int kIdCodeLength = 7;

// Status word bits.
constexpr quint16 kStatusReady = 0x0080;
constexpr quint16 kStatusEraseError = 0x0020;
constexpr quint16 kStatusProgramError = 0x0010;

constexpr int kStatusReplyLen = 2;
constexpr int kCrcReplyLen = 2;
constexpr int kSyncFillerCount = 16;
constexpr int kBeforeFillersMs = 100;
constexpr int kAfterFillerMs = 20;
constexpr int kBeforeBaudMs = 100;
constexpr int kAfterBaudCommandMs = 1;
constexpr int kErasePauseMs = 1000;
constexpr int kErasePollMs = 200;
constexpr int kPageHeaderLen = 3;
constexpr int kGatewayCode9600 = 0;

const QString kBaudChangeFailed = QStringLiteral("ボーレイトが変更できませんでした。接続を再確認してください");

} // namespace

BootLoader::BootLoader(SocketLink& link, GatewayControl& gateway, MainTick& tick, Clock& clock, UpdateDisplay& op,
                       UpdateState& state, FirmwareImage& image, const QString& idCode)
    : link_(link), gateway_(gateway), tick_(tick), clock_(clock), op_(op), state_(state), image_(image),
      idCode_(idCode)
{
}

void BootLoader::sendByte(quint8 b)
{
    link_.TxSend(&b, 1);
}

bool BootLoader::waitBytes(int count, quint32 limitMs)
{
    // The test for the bytes comes right after a pump, and the block for events
    // sits where the pass would otherwise go round at once: an answer ends it.
    tick_.TickTimeout(0, limitMs);
    for (;;) {
        clock_.Pump();
        if (link_.RxCount() >= count)
            return true;
        clock_.WaitEvents(kPollMs);
        if (tick_.TickTimeout(1, limitMs))
            return false;
    }
}

bool BootLoader::waitAnyByte(quint8& byte)
{
    if (!waitBytes(1, kByteReplyMs))
        return false;
    byte = link_.RxGetByte();
    return true;
}

bool BootLoader::SyncBootLoader()
{
    gateway_.GatewaySetSpeed(kGatewayCode9600);
    link_.OpenSocket();
    if (!link_.IsConnected()) {
        // Nothing can reach the boot loader; the caller reports the failed
        // speed change just as it would after a missing echo.
        qCDebug(lcUpdate) << "sync: link not reopened";
        return false;
    }

    sendByte(kCmdBaud9600);
    quint8 first = 0;
    if (waitAnyByte(first))
        qCDebug(lcUpdate) << "sync: first answer" << Qt::hex << first; // its value does not matter

    clock_.Sleep(kBeforeFillersMs);
    for (int i = 0; i < kSyncFillerCount; ++i) {
        sendByte(kCmdSyncFiller);
        clock_.Sleep(kAfterFillerMs);
    }

    quint8 answer = 0;
    if (!waitAnyByte(answer)) {
        qCDebug(lcUpdate) << "sync: no answer after the fillers";
        return false;
    }
    qCDebug(lcUpdate) << "sync: answer" << Qt::hex << answer;
    return answer == kCmdBaud9600;
}

bool BootLoader::BootSpeedFor(int index, quint8& command, int& gatewayCode)
{
    switch (index) {
    case 0:
        return false;
    case 1:
        command = 0xB1;
        gatewayCode = 1;
        return true;
    case 2:
        command = 0xB2;
        gatewayCode = 2;
        return true;
    case 3:
        command = 0xB3;
        gatewayCode = 3;
        return true;
    case 4:
        command = 0xB4;
        gatewayCode = 4;
        return true;
    default:
        command = kCmdBaud9600;
        gatewayCode = kGatewayCode9600;
        return true;
    }
}

bool BootLoader::ChangeBootSpeed()
{
    baudEchoFailed_ = false;
    bool ok = SyncBootLoader();
    if (ok) {
        clock_.Sleep(kBeforeBaudMs);
        quint8 command = 0;
        int gatewayCode = 0;
        ok = BootSpeedFor(state_.BootSpeedIndex, command, gatewayCode);
        if (ok) {
            sendByte(command);
            clock_.Pump();
            clock_.Sleep(kAfterBaudCommandMs);
            quint8 echo = 0;
            ok = waitAnyByte(echo) && echo == command;
            baudEchoFailed_ = !ok;
            qCDebug(lcUpdate) << "baud echo" << Qt::hex << echo << "for" << command << (ok ? "ok" : "wrong or none");
            if (ok) {
                gateway_.GatewaySetSpeed(gatewayCode);
                link_.OpenSocket();
            }
        }
    }
    if (!ok)
        op_.ShowInfo(kBaudChangeFailed);
    return ok;
}

void BootLoader::SendIdCode()
{
    std::array<quint8, kIdCodeHeader.size() + kIdCodeLength> command{};
    std::copy(kIdCodeHeader.begin(), kIdCodeHeader.end(), command.begin());
    // Always exactly seven bytes on the wire, whatever the configured text holds.
    const QByteArray id = idCode_.toLatin1().leftJustified(kIdCodeLength, ' ', true);
    std::copy(id.begin(), id.end(), command.begin() + kIdCodeHeader.size());
    state_.ReplyReceived = 0;
    link_.TxSend(command.data(), static_cast<int>(command.size()));
}

quint16 BootLoader::ReadStatus()
{
    sendByte(kCmdReadStatus);
    tick_.TickTimeout(0, kLongReplyMs);
    for (;;) {
        // Blocks until bytes come in rather than going round at once.
        clock_.WaitEvents(kPollMs);
        if (link_.RxCount() == kStatusReplyLen) {
            const quint8 low = link_.RxGetByte();
            const quint8 high = link_.RxGetByte();
            state_.ReplyReceived = 1;
            return static_cast<quint16>(low | (high << 8));
        }
        if (tick_.TickTimeout(1, kLongReplyMs)) {
            state_.ReplyReceived = 0;
            return 0;
        }
    }
}

void BootLoader::ClearStatus()
{
    sendByte(kCmdClearStatus);
}

void BootLoader::SendLockBit()
{
    sendByte(kCmdLockBit);
}

bool BootLoader::EraseAll()
{
    link_.TxSend(kCmdEraseAll.data(), static_cast<int>(kCmdEraseAll.size()));
    return WaitEraseDone();
}

bool BootLoader::WaitEraseDone()
{
    clock_.Sleep(kErasePauseMs);
    state_.TimerCountdown = kEraseTicks;
    return pollUntilReady(kStatusEraseError, kErasePollMs);
}

bool BootLoader::pollUntilReady(quint16 errorBit, int pauseMs)
{
    // Bounded by timer ticks, not by the millisecond time-out: each ReadStatus
    // restarts that one, and the countdown keeps falling while it waits.
    for (;;) {
        clock_.Pump();
        if (pauseMs > 0)
            clock_.Sleep(pauseMs);
        const quint16 status = ReadStatus();
        if (state_.ReplyReceived == 1 && (status & kStatusReady)) {
            if (status & errorBit) {
                qCDebug(lcUpdate) << "error bit in ready status" << Qt::hex << status;
                ClearStatus();
                return false;
            }
            return true;
        }
        clock_.Pump();
        if (state_.TimerCountdown == 0)
            return false;
    }
}

void BootLoader::ProgramPage(quint32 page)
{
    link_.RxFlush();
    const std::array<quint8, 256>& data = image_.ReadPage(page);
    std::array<quint8, kPageHeaderLen + 256> command{};
    command[0] = kCmdProgramPage;
    command[1] = static_cast<quint8>(page & 0xFF);
    command[2] = static_cast<quint8>((page >> 8) & 0xFF);
    std::copy(data.begin(), data.end(), command.begin() + kPageHeaderLen);
    link_.TxSend(command.data(), static_cast<int>(command.size()));
    op_.SetAddressText(QStringLiteral("%1").arg(page * 256u, 8, 16, QLatin1Char('0')).toUpper());
}

bool BootLoader::WaitProgramDone()
{
    // No pause between polls: each ReadStatus already blocks until the R/W has
    // answered, and a pause here would delay every page by up to its length.
    state_.TimerCountdown = kProgramTicks;
    return pollUntilReady(kStatusProgramError, 0);
}

bool BootLoader::VerifyCrc()
{
    state_.ReplyReceived = 0;
    sendByte(kCmdVerifyCrc);
    if (!waitBytes(kCrcReplyLen, kLongReplyMs))
        return false;
    const quint8 low = link_.RxGetByte();
    const quint8 high = link_.RxGetByte();
    const quint16 crc = static_cast<quint16>(low | (high << 8));
    const quint16 expected = image_.ImageCrc();
    qCDebug(lcUpdate) << "crc" << Qt::hex << crc << "expected" << expected;
    return crc == expected;
}

void BootLoader::SendRestart()
{
    sendByte(kCmdRestart);
    quint8 ack = 0;
    state_.ReplyReceived = waitAnyByte(ack) ? 1 : 0;
}

} // namespace vx5
