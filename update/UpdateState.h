// The update's part of the engine's state: what the start-up decided, the
// settings of the boot loader's speeds, and the one-second countdown.
#pragma once

#include <QString>

#include "protocol/RwCommands.h"
#include "update/FlashLayout.h"

namespace vx5 {

struct UpdateState : RwState {
    static constexpr int kDefaultBootSpeedIndex = 3; // 57600 bps
    static constexpr int kFastBootSpeedIndex = 4;    // 115200 bps (fast mode)

    int UpdateEnabled = 0;
    QString ErrorText = QStringLiteral("Error"); // shown when the update is refused
    int NormalSpeedSel = 0;                      // rewrite mode: the R/W's normal speed after a failure
    int BootSpeedIndex = kDefaultBootSpeedIndex; // the boot loader's speed row
    quint32 StartAddress = flash::kStart;
    quint32 EndAddress = flash::kEnd;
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
