// The boot loader's raw byte commands and the two speed procedures.
#pragma once

#include <QString>

namespace vx5 {

class Clock;
class FirmwareImage;
class GatewayControl;
class MainTick;
class SocketLink;
class UpdateDisplay;
struct UpdateState;

class BootLoader {
public:
    static constexpr int kByteReplyMs = 1000;
    static constexpr int kLongReplyMs = 3000;
    static constexpr int kEraseTicks = 10;
    static constexpr int kProgramTicks = 20;
    // Both ID bits of the status word: the ID code was accepted.
    static constexpr quint16 kStatusIdAccepted = 0x0C00;

    // idCode is the boot loader's ID key; it must outlive the boot loader.
    BootLoader(SocketLink& link, GatewayControl& gateway, MainTick& tick, Clock& clock, UpdateDisplay& op,
               UpdateState& state, FirmwareImage& image, const QString& idCode);

    bool SyncBootLoader();
    bool ChangeBootSpeed();
    // Of the last ChangeBootSpeed: the baud command went out and its echo was
    // wrong or missing (the sync before it had worked).
    bool BaudEchoFailed() const { return baudEchoFailed_; }
    void SendIdCode();
    quint16 ReadStatus();
    void ClearStatus();
    void SendLockBit();
    bool EraseAll();
    bool WaitEraseDone();
    void ProgramPage(quint32 page);
    bool WaitProgramDone();
    bool VerifyCrc();
    void SendRestart();

    // Baud command byte and gateway code for BootSpeedIndex; false for index 0.
    static bool BootSpeedFor(int index, quint8& command, int& gatewayCode);

private:
    // Polls the status until ready (false with errorBit set, after a clear) or the countdown ends.
    bool pollUntilReady(quint16 errorBit, int pauseMs);
    void sendByte(quint8 b);
    // One byte within kByteReplyMs; false on the time-out.
    bool waitAnyByte(quint8& byte);
    // At least count unread bytes within limitMs.
    bool waitBytes(int count, quint32 limitMs);

    SocketLink& link_;
    GatewayControl& gateway_;
    MainTick& tick_;
    Clock& clock_;
    UpdateDisplay& op_;
    UpdateState& state_;
    FirmwareImage& image_;
    const QString& idCode_;
    bool baudEchoFailed_ = false;
};

} // namespace vx5
