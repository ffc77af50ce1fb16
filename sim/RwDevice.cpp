// The simulated R/W: normal firmware frames, boot loader byte commands, flash with
// real program/erase semantics.
#include "sim/RwDevice.h"

#include "sim/Transcript.h"
#include "update/Crc16.h"

namespace vx5sim {

namespace fl = vx5::flash;

namespace {

quint8 u8(char c) { return static_cast<quint8>(c); }

// Adds the first n bytes modulo 256, wrapping at each step: 0xFF plus 0x02 gives 0x01, and n = 0
// gives 0.
quint8 sumOf(const QByteArray& bytes, int n)
{
    quint8 sum = 0;
    for (int i = 0; i < n; ++i)
        sum = static_cast<quint8>(sum + u8(bytes[i]));
    return sum;
}

constexpr quint8 kCmdRead = 'O';
constexpr quint8 kCmdSet = 'N';
constexpr quint8 kSubRomVersion = 0x90;
constexpr quint8 kSubModelName = 0x93;
constexpr quint8 kSubProgramMode = 0x9B;
// Frame data lengths (the L byte): an operation-mode set carries 7 data bytes, a program-mode set
// the 0x9B byte plus a 9-byte access code.
constexpr int kOperationModeLength = 7;
constexpr int kProgramModeLength = 10;
constexpr qint64 kNsPerMs = 1000000;
// Both texts are 9 bytes; the default image follows each with a 0 byte, which flashText does not
// return.
constexpr int kTextLength = 9;
constexpr quint32 kVersionAddress = fl::kStart;
constexpr quint32 kModelAddress = 0x400A;

} // namespace

// The device keeps its default state and speed until reset() picks the power-on state from
// writeIncomplete_; the clock started here times busy windows and frame gaps.
RwDevice::RwDevice(const Config& config, RwListener& listener)
    : config_(config), listener_(listener), flash_(defaultFlash())
{
    clock_.start();
}

QByteArray RwDevice::defaultFlash()
{
    // Built once and shared: every device starts from it and copies it only on its
    // first erase or program.
    static const QByteArray flash = buildDefaultFlash();
    return flash;
}

QByteArray RwDevice::buildDefaultFlash()
{
    // Unwritten cells read 0xFF, the erased value that programPage ANDs new data into.
    QByteArray f(Simulator::kFlashSize, char(0xFF));
    const QByteArray version("1040*****");
    const QByteArray model("M417     ");
    f.replace(0, version.size(), version);
    f[9] = 0;
    f.replace(0x0A, model.size(), model);
    f[0x13] = 0;
    // Some program data in both ranges, so that an erase and the CRC have something to show.
    quint32 x = 0x1234567u;
    // Linear congruential generator with a fixed seed, so every build gives the same bytes and the
    // same flash CRC; each call returns bits 16..23 of the new state.
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return char((x >> 16) & 0xFF);
    };
    for (int i = 0x14; i < 0x3000; ++i)
        f[i] = next();
    for (int i = 0xC000; i < 0xD000; ++i)
        f[i] = next();
    // The kept window (0xE000..0xFFFF): a pattern that neither erase nor program may touch.
    for (quint32 a = fl::kKeptStart; a <= fl::kKeptEnd; ++a)
        f[int(a - fl::kStart)] = char(((a >> 8) ^ a ^ 0x5A) & 0xFF);
    return f;
}

quint16 RwDevice::flashCrc() const
{
    // Only a pointer is passed, so flash_ must hold a full image of Simulator::kFlashSize bytes
    // for the ranges read there to exist.
    return vx5::ProgrammedRangesCrc(reinterpret_cast<const std::uint8_t*>(flash_.constData()));
}

void RwDevice::reset()
{
    // No ID check, status or busy flash survives the power, whichever side comes up.
    clearBootLoader();
    // writeIncomplete_ is set by any erase or page program that passes its checks and cleared only
    // by restart() or setWriteIncomplete, so power lost mid-write comes back in the boot loader.
    if (writeIncomplete_)
        enterBootLoader();
    else
        enterNormal();
}

bool RwDevice::busy() const
{
    // busyUntilNs_ is 0 after clearBootLoader, so a fresh boot loader is never busy.
    return clock_.nsecsElapsed() < busyUntilNs_;
}

quint8 RwDevice::srd1() const
{
    // The error bits are valid only with the ready bit; a busy sequencer shows 0.
    if (config_.faults.neverReady || busy())
        return 0;
    // An erase error on an idle device reads 0x80 | 0x20 = 0xA0.
    return static_cast<quint8>(kReady | errorBits_);
}

void RwDevice::startBusy(int ms)
{
    // Kept in nanoseconds: whole milliseconds would end a 6 ms program anywhere
    // between 5 and 6 ms after it began, shorter than the flash it stands for.
    busyUntilNs_ = clock_.nsecsElapsed() + qint64(qMax(0, ms)) * kNsPerMs;
}

void RwDevice::send(const QByteArray& bytes)
{
    // The speed is read at the moment of sending, so bytes sent before a setSpeed carry the old
    // speed.
    listener_.rwSend(bytes, speed_);
}

void RwDevice::event(RwEvent::Kind kind, int value, bool ok, const QString& detail)
{
    listener_.rwEvent(RwEvent{kind, value, ok, detail});
}

void RwDevice::setSpeed(int bps)
{
    // Only a real change is reported; entering the boot loader at 9600 again emits no
    // SpeedChanged.
    if (bps == speed_)
        return;
    speed_ = bps;
    event(RwEvent::SpeedChanged, bps);
}

void RwDevice::clearBootLoader()
{
    command_.clear();
    commandSize_ = 0;
    zeroRun_ = 0;
    // Zero ID bits make idAccepted() false and SRD2 read 0 until a new ID check.
    idBits_ = 0;
    errorBits_ = 0;
    busyUntilNs_ = 0;
}

void RwDevice::enterBootLoader()
{
    clearBootLoader();
    state_ = State::BootLoader;
    // The speed changes before the state event, so listeners see SpeedChanged first and then
    // StateChanged with the new speed.
    setSpeed(kBootLoaderSpeed);
    event(RwEvent::StateChanged, speed_);
}

void RwDevice::enterNormal()
{
    // A partial frame from before the boot loader is dropped so it cannot join bytes that arrive
    // later.
    frame_.clear();
    state_ = State::Normal;
    setSpeed(config_.rwSpeed);
    event(RwEvent::StateChanged, speed_);
}

void RwDevice::receive(quint8 b)
{
    // With the rwSilent fault every byte is swallowed: no frame, boot command or event follows.
    if (config_.faults.rwSilent)
        return;
    if (state_ == State::Normal)
        receiveFrameByte(b);
    else
        receiveBootByte(b);
}

// ---- Normal firmware ------------------------------------------------------------

void RwDevice::receiveFrameByte(quint8 b)
{
    // Frame layout: STX, address, command, L, L data bytes, ETX, SUM, CR, so the CR sits at index
    // L + 6; gaps are timed in whole milliseconds.
    const qint64 now = clock_.elapsed();
    if (!frame_.isEmpty() && now - lastFrameByteMs_ > kFrameGapMs)
        frame_.clear();
    lastFrameByteMs_ = now;

    if (frame_.isEmpty()) {
        // Bytes before an STX are discarded.
        if (b == kStx)
            frame_.append(char(b));
        return;
    }
    const int index = int(frame_.size());
    frame_.append(char(b));
    // With L = 2: STX 0, address 1, command 2, L 3, data 4..5, ETX 6, SUM 7, CR 8; frameEnd_ is 8
    // and the ETX is expected at 6.
    if (index == 3) {
        frameEnd_ = int(b) + 6; // index of the CR
        return;
    }
    // Only the ETX and CR positions are checked here; handleFrame checks the SUM byte.
    if (index < 4)
        return;
    const bool etxPlace = index == frameEnd_ - 2;
    const bool crPlace = index == frameEnd_;
    if ((etxPlace && b != kEtx) || (crPlace && b != kCr)) {
        // Not a frame after all: start again, this byte perhaps being a new STX.
        frame_.clear();
        if (b == kStx)
            frame_.append(char(b));
        return;
    }
    if (crPlace) {
        // frame_ is emptied before handling, so the next byte that arrives starts a fresh frame.
        const QByteArray frame = frame_;
        frame_.clear();
        handleFrame(frame);
    }
}

QByteArray RwDevice::flashText(quint32 address, int n) const
{
    // The address is absolute; mid returns fewer bytes, or none, where the range runs past the
    // image.
    return flash_.mid(int(address - fl::kStart), n);
}

void RwDevice::reply(quint8 address, quint8 code, const QByteArray& data)
{
    // Layout STX, address, code, L, data, ETX, SUM, CR; L is a single byte, so data must stay
    // within 255 bytes.
    QByteArray f;
    f.reserve(data.size() + 7);
    f.append(char(kStx));
    f.append(char(address));
    f.append(char(code));
    f.append(char(data.size()));
    f.append(data);
    f.append(char(kEtx));
    // The SUM covers STX through ETX; an empty accepted reply to address 0x01 gives
    // 0x02+0x01+0x30+0x00+0x03 = 0x36.
    f.append(char(sumOf(f, int(f.size()))));
    f.append(char(kCr));
    send(f);
}

void RwDevice::handleFrame(const QByteArray& frame)
{
    // The ETX is at L + 4 and the CR at L + 6, so the SUM is at L + 5 and covers indices 0..L + 4.
    const int length = u8(frame[3]);
    if (sumOf(frame, length + 5) != u8(frame[length + 5])) {
        // A wrong SUM gets no reply at all.
        event(RwEvent::BadSum, u8(frame[2]), false, QStringLiteral("wrong SUM, ignored"));
        return;
    }
    const quint8 address = u8(frame[1]);
    const quint8 command = u8(frame[2]);
    const QByteArray data = frame.mid(4, length);
    // A frame without data gets sub 0, which matches none of the sub-command checks.
    const quint8 sub = length > 0 ? u8(data[0]) : 0;

    // The reply echoes the sub byte and appends the 9 version bytes from flash, so its L is 10.
    if (command == kCmdRead && length == 2 && sub == kSubRomVersion) {
        if (config_.faults.noRomVersion) {
            event(RwEvent::Frame, command, false, QStringLiteral("ROM version request, no reply (fault)"));
            return;
        }
        reply(address, kAccepted, char(sub) + flashText(kVersionAddress, kTextLength));
        event(RwEvent::Frame, command, true, QStringLiteral("ROM version request"));
        return;
    }
    if (command == kCmdRead && length == 1 && sub == kSubModelName) {
        QByteArray model = flashText(kModelAddress, kTextLength);
        // The modelName fault replaces the flash text, padded with spaces or cut to 9 bytes: "AB"
        // goes out as "AB" plus seven spaces.
        if (!config_.faults.modelName.isEmpty())
            model = config_.faults.modelName.toLatin1().leftJustified(kTextLength, ' ', true);
        reply(address, kAccepted, char(sub) + model);
        event(RwEvent::Frame, command, true, QStringLiteral("model name request"));
        return;
    }
    // Any set with 7 data bytes is accepted whatever those bytes hold.
    if (command == kCmdSet && length == kOperationModeLength) {
        reply(address, kAccepted, QByteArray());
        event(RwEvent::Frame, command, true, QStringLiteral("operation mode"));
        return;
    }
    if (command == kCmdSet && length == kProgramModeLength && sub == kSubProgramMode) {
        // The 9 bytes after 0x9B must equal the configured access code in Latin-1; a code of
        // another length never matches.
        const bool accepted = data.mid(1) == config_.accessCode.toLatin1() && !config_.faults.accessRejected;
        reply(address, accepted ? kAccepted : kRejected, QByteArray());
        // The Frame event reports ok because the frame was answered, with acceptance or rejection.
        event(RwEvent::Frame, command, true, QStringLiteral("program mode"));
        event(RwEvent::ProgramMode, 0, accepted,
              accepted ? QString() : config_.faults.accessRejected ? QStringLiteral("rejected (fault)")
                                                                   : QStringLiteral("wrong access code"));
        // The reply went out at the normal speed; the boot loader takes over now.
        if (accepted)
            enterBootLoader();
        return;
    }
    // Everything else, including a read with another sub-command or length, gets the rejected
    // code.
    reply(address, kRejected, QByteArray());
    event(RwEvent::Frame, command, false, QStringLiteral("unknown command, rejected"));
}

// ---- Boot loader ----------------------------------------------------------------

int RwDevice::commandSize(quint8 first)
{
    // A page program is the command byte, two page bytes and 256 data bytes; an ID check is 12
    // bytes; an erase is the command plus its confirm byte; all others are one byte.
    switch (first) {
    case kProgramPage: return kPageCommandSize;
    case kIdCheck: return kIdCommandSize;
    case kErase: return 2;
    default: return 1;
    }
}

void RwDevice::receiveBootByte(quint8 b)
{
    // The first byte fixes how many bytes to collect; there is no timeout, so a partial command
    // waits until more bytes arrive or the boot loader is reset.
    if (command_.isEmpty())
        commandSize_ = commandSize(b);
    command_.append(char(b));
    if (command_.size() == 3 && u8(command_[0]) == kProgramPage && config_.faults.dropAtPage >= 0 && !dropDone_) {
        // Page numbers are little-endian: bytes 0x41 0x10 0x02 name page 0x0210.
        const int page = u8(command_[1]) | (u8(command_[2]) << 8);
        // dropDone_ survives clearBootLoader and reset, so the drop fires once per device; the
        // Simulator passes no further bytes once DropLink sets its drop flag.
        if (page == config_.faults.dropAtPage) {
            // The gateway loses the link as this page begins: none of it reaches the flash.
            dropDone_ = true;
            command_.clear();
            event(RwEvent::DropLink, page, false, QStringLiteral("data link dropped (fault)"));
            return;
        }
    }
    if (command_.size() < commandSize_)
        return;
    const QByteArray cmd = command_;
    command_.clear();
    runBootCommand(cmd);
}

void RwDevice::runBootCommand(const QByteArray& cmd)
{
    const quint8 c = u8(cmd[0]);
    // Any non-zero command ends a run of zeros, so a sync needs 16 consecutive 0x00 bytes.
    if (c != 0x00)
        zeroRun_ = 0;
    switch (c) {
    case 0x00:
        // The run restarts after each sync: 32 zeros in a row give two 0xB0 replies.
        if (++zeroRun_ >= kSyncZeros) {
            zeroRun_ = 0;
            send(QByteArray(1, char(kBaud9600)));
            event(RwEvent::Sync);
        }
        break;
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4:
        baud(c);
        break;
    case kIdCheck:
        checkId(cmd);
        break;
    case kReadStatus: {
        QByteArray status;
        status.append(char(srd1()));
        status.append(char(srd2()));
        if (config_.faults.statusThreeBytes)
            status.append(char(0x00));
        send(status);
        // SRD1 goes in the low byte: 0x80 and 0x0C are reported as 0x0C80.
        event(RwEvent::Status, u8(status[0]) | (u8(status[1]) << 8), true,
              config_.faults.statusThreeBytes ? QStringLiteral("three bytes (fault)") : QString());
        break;
    }
    case kClearStatus:
        // Only the error bits clear; the ID result and any busy time stay.
        errorBits_ = 0;
        event(RwEvent::ClearStatus);
        break;
    case kLockBit:
        // Only reported; flash and status are unchanged.
        event(RwEvent::LockBit);
        break;
    case kErase:
        erase(u8(cmd[1]));
        break;
    case kProgramPage:
        programPage(cmd);
        break;
    case kCrc: {
        if (!idAccepted()) {
            event(RwEvent::Ignored, c, false, QStringLiteral("CRC before the ID was accepted"));
            break;
        }
        // Needs the ID but not an idle device or cleared status; sent low byte first, so 0x1A2B
        // goes out as 2B 1A, and the crcWrong fault wraps 0xFFFF to 0x0000.
        quint16 crc = flashCrc();
        if (config_.faults.crcWrong)
            crc = static_cast<quint16>(crc + 1);
        QByteArray r;
        r.append(char(crc & 0xFF));
        r.append(char(crc >> 8));
        send(r);
        event(RwEvent::Crc, crc, !config_.faults.crcWrong, config_.faults.crcWrong ? QStringLiteral("off by one (fault)") : QString());
        break;
    }
    case kRestart:
        restart();
        break;
    default:
        // A single-byte command outside the known set; nothing is sent back.
        event(RwEvent::Ignored, c, false, QStringLiteral("not a command"));
        break;
    }
}

void RwDevice::baud(quint8 cmd)
{
    quint8 echo = cmd;
    // The wrongBaudEcho fault echoes 0xB2 for 0xB1 and one less for 0xB2..0xB4, while 0xB0 stays.
    if (config_.faults.wrongBaudEcho && cmd != kBaud9600)
        echo = cmd == 0xB1 ? quint8(0xB2) : quint8(cmd - 1);
    // The echo goes out at the old speed; the new speed applies from the next byte on.
    send(QByteArray(1, char(echo)));
    event(RwEvent::Baud, cmd, echo == cmd,
          echo == cmd ? QString() : QStringLiteral("echo %1 (fault)").arg(Transcript::hexWord(echo, 2)));
    // The speed follows the echo, not the request: 0xB4 under the fault echoes 0xB3 and the device
    // listens at index 3.
    setSpeed(serialSpeed(echo - kBaud9600)); // 0xB0..0xB4: kSerialSpeeds in order
}

void RwDevice::checkId(const QByteArray& cmd)
{
    static const QByteArray header("\xDF\xFF\x00\x07", 4);
    // The 12-byte command is 0x9E, a fixed 4-byte header, then 7 ID bytes compared with the
    // configured ID code in Latin-1.
    const bool ok = cmd.mid(1, 4) == header && cmd.mid(5, 7) == config_.idCode.toLatin1() && !config_.faults.idRejected;
    // The result becomes SRD2, and idAccepted() tests only for 0x0C.
    idBits_ = ok ? kIdAccepted : kIdMismatch;
    event(RwEvent::IdCheck, 0, ok,
          ok ? QString() : config_.faults.idRejected ? QStringLiteral("rejected (fault)") : QStringLiteral("wrong ID code"));
}

void RwDevice::erase(quint8 confirm)
{
    QString refused;
    // Only the first failing check is reported; any refusal sets the erase error bit, which
    // refuses later erases and programs until a clear-status command.
    if (confirm != kEraseConfirm)
        refused = QStringLiteral("no confirm byte 0xD0");
    else if (!idAccepted())
        refused = QStringLiteral("ID not accepted");
    else if (busy())
        refused = QStringLiteral("busy");
    else if (errorBits_ != 0)
        refused = QStringLiteral("status not cleared");
    if (!refused.isEmpty()) {
        errorBits_ |= kEraseError;
        event(RwEvent::Erase, 0, false, refused);
        return;
    }
    auto fill = [this](quint32 from, quint32 to) {
        // Ranges are inclusive, so each fill writes to - from + 1 bytes of 0xFF, leaving the kept
        // window alone.
        flash_.replace(int(from - fl::kStart), int(to - from + 1), QByteArray(int(to - from + 1), char(0xFF)));
    };
    fill(fl::kRange1Start, fl::kRange1End);
    fill(fl::kRange2Start, fl::kRange2End);
    // The erase has already happened when the eraseError fault applies, so the flash is blank,
    // busy and marked incomplete either way.
    writeIncomplete_ = true;
    startBusy(config_.eraseMs);
    if (config_.faults.eraseError) {
        errorBits_ |= kEraseError;
        event(RwEvent::Erase, 0, false, QStringLiteral("erase error (fault)"));
        return;
    }
    event(RwEvent::Erase, 0, true);
}

void RwDevice::programPage(const QByteArray& cmd)
{
    const int page = u8(cmd[1]) | (u8(cmd[2]) << 8);
    // fl::IsProgrammed then decides whether this address lies in a programmed range.
    const quint32 address = quint32(page) * fl::kPageSize;
    QString refused;
    if (!idAccepted())
        refused = QStringLiteral("ID not accepted");
    else if (busy())
        refused = QStringLiteral("busy");
    else if (errorBits_ != 0)
        refused = QStringLiteral("status not cleared");
    else if (!fl::IsProgrammed(address))
        refused = QStringLiteral("outside the programmed ranges");
    if (!refused.isEmpty()) {
        errorBits_ |= kProgramError;
        event(RwEvent::Page, page, false, refused);
        return;
    }
    // Busy time and writeIncomplete_ start before the programError fault, so a faulted page leaves
    // cells unchanged but the write marked incomplete.
    startBusy(config_.programMs);
    writeIncomplete_ = true;
    if (page == config_.faults.programErrorPage) {
        errorBits_ |= kProgramError;
        event(RwEvent::Page, page, false, QStringLiteral("program error (fault)"));
        return;
    }
    // Flash cells only go from 1 to 0; a 1 over a 0 needs an erase first.
    bool needsErase = false;
    const int offset = int(address - fl::kStart);
    char* cells = flash_.data() + offset;
    for (int i = 0; i < int(fl::kPageSize); ++i) {
        const quint8 old = u8(cells[i]);
        const quint8 wanted = u8(cmd[3 + i]);
        if ((old & wanted) != wanted)
            needsErase = true;
        // Each cell becomes old AND wanted: old 0xF0 and wanted 0x3C leave 0x30, not 0x3C, so
        // needsErase is set; the whole page is still written this way.
        cells[i] = char(old & wanted);
    }
    if (needsErase) {
        errorBits_ |= kProgramError;
        event(RwEvent::Page, page, false, QStringLiteral("page needs erasing"));
        return;
    }
    event(RwEvent::Page, page, true);
}

void RwDevice::restart()
{
    // Sent before enterNormal, so the echo carries the boot-loader speed.
    send(QByteArray(1, char(kRestart)));
    event(RwEvent::Restart);
    // The next reset() then comes up in normal firmware.
    writeIncomplete_ = false;
    enterNormal();
}

} // namespace vx5sim
