// Fields of the main window that several subsystems read and write.
#pragma once

#include <QString>
#include <array>

#include "link/ConnParams.h"

namespace vx5 {

struct EngineState {
    tagTCPIPPara ConnParams;
    int UpdateEnabled = 0;
    int NormalSpeedSel = 0;
    int BootSpeedIndex = 3;
    quint32 StartAddress = 0x4000;
    quint32 EndAddress = 0x23FFF;
    int ReplyReceived = 0;
    int SocketTimeout = 10000;
    QString PasswordText;
    QString ErrorText = QStringLiteral("Error");
    std::array<char, 20> RomVersion{};
    std::array<char, 20> ModelName{};
    int TimerCountdown = 0;
    int ReWriteMode = 0;

    // Timer1's tick: one second less to wait.
    void Timer1Timer()
    {
        if (TimerCountdown != 0)
            --TimerCountdown;
    }
};

} // namespace vx5
