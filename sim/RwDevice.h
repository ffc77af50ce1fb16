// The simulated VX5 R/W: its flash, its normal firmware (framed, checksummed
// commands) and its microcontroller boot loader (raw byte commands). It only sees
// bytes that crossed the serial line and hands its answers to a listener, tagged
// with the speed they were sent at; the gateway side decides what crosses.
#pragma once

#include "sim/Simulator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace vx5sim {

struct RwEvent {
    enum Kind {
        StateChanged,   // value: speed; state in RwDevice::state()
        SpeedChanged,   // value: new listening speed
        Frame,          // value: command letter; ok: answered; detail: what
        BadSum,         // a frame with a wrong SUM, ignored
        ProgramMode,    // ok: accepted
        Sync,           // 0xB0 after sixteen 0x00
        Baud,           // value: command byte; detail: echo
        IdCheck,        // ok: accepted
        Status,         // value: SRD1 | SRD2 << 8
        ClearStatus,
        LockBit,
        Erase,          // ok: erased without error
        Page,           // value: page number; ok: programmed without error; detail: reason
        Crc,            // value: the CRC sent
        Restart,
        DropLink,       // value: page number: the gateway must drop the data link now
        Ignored,        // value: a byte the boot loader did not take as a command it runs
    };
    Kind kind;
    int value = 0;
    bool ok = true;
    QString detail;
};

class RwListener {
public:
    virtual ~RwListener() = default;
    // Bytes the R/W puts on its serial line, at the speed it talks at as it sends them.
    virtual void rwSend(const QByteArray& bytes, int speed) = 0;
    virtual void rwEvent(const RwEvent& event) = 0;
};

class RwDevice {
public:
    using State = Simulator::RwState;

    // Normal firmware frame bytes.
    static constexpr quint8 kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
    static constexpr quint8 kAccepted = 0x30, kRejected = 0x31;
    // A partly received frame is dropped after this long without a byte.
    static constexpr qint64 kFrameGapMs = 200;

    // Boot loader command bytes.
    static constexpr quint8 kProgramPage = 0x41, kClearStatus = 0x50, kReadStatus = 0x70,
                            kLockBit = 0x75, kRestart = 0x9D, kIdCheck = 0x9E, kCrc = 0x9F,
                            kErase = 0xA7, kEraseConfirm = 0xD0, kBaud9600 = 0xB0, kBaud115200 = 0xB4;
    static constexpr int kPageCommandSize = 3 + 256;
    static constexpr int kIdCommandSize = 12;
    static constexpr int kSyncZeros = 16;
    static constexpr int kBootLoaderSpeed = 9600;

    // Status bits: SRD1 and SRD2.
    static constexpr quint8 kReady = 0x80, kEraseError = 0x20, kProgramError = 0x10;
    static constexpr quint8 kIdAccepted = 0x0C, kIdMismatch = 0x04;

    RwDevice(const Config& config, RwListener& listener);

    // Power-on state from the configuration and the flash's write state (at start
    // and at every power cycle).
    void reset();
    // One byte that crossed the serial line to the R/W.
    void receive(quint8 b);

    State state() const { return state_; }
    int speed() const { return speed_; }
    bool idAccepted() const { return idBits_ == kIdAccepted; }
    bool busy() const;
    quint8 srd1() const;
    quint8 srd2() const { return idBits_; }

    const QByteArray& flash() const { return flash_; }
    void setFlash(const QByteArray& image) { flash_ = image; }
    quint16 flashCrc() const;
    bool writeIncomplete() const { return writeIncomplete_; }
    void setWriteIncomplete(bool v) { writeIncomplete_ = v; }
    static QByteArray defaultFlash();

private:
    static QByteArray buildDefaultFlash();

    // Normal firmware.
    void receiveFrameByte(quint8 b);
    void handleFrame(const QByteArray& frame);
    void reply(quint8 address, quint8 code, const QByteArray& data);
    QByteArray flashText(quint32 address, int n) const;

    // Boot loader.
    void receiveBootByte(quint8 b);
    static int commandSize(quint8 first);
    void runBootCommand(const QByteArray& cmd);
    void baud(quint8 cmd);
    void checkId(const QByteArray& cmd);
    void erase(quint8 confirm);
    void programPage(const QByteArray& cmd);
    void restart();

    void clearBootLoader(); // the boot loader's command, ID, status and busy state
    void enterBootLoader();
    void enterNormal();
    void setSpeed(int bps);
    void send(const QByteArray& bytes);
    void event(RwEvent::Kind kind, int value = 0, bool ok = true, const QString& detail = QString());
    void startBusy(int ms);

    const Config& config_;
    RwListener& listener_;
    QElapsedTimer clock_;

    QByteArray flash_;
    bool writeIncomplete_ = false;
    State state_ = State::Normal;
    int speed_ = 38400;

    // Normal firmware frame assembly.
    QByteArray frame_;
    int frameEnd_ = 0;       // index of the CR in frame_, once L is known
    qint64 lastFrameByteMs_ = 0;

    // Boot loader.
    QByteArray command_;     // the command being received
    int commandSize_ = 0;
    int zeroRun_ = 0;
    quint8 idBits_ = 0;
    quint8 errorBits_ = 0;
    qint64 busyUntilNs_ = 0; // clock_ time at which the erase or page program ends
    bool dropDone_ = false;  // the link-drop fault fires once per run
};

} // namespace vx5sim
