// The fields of the main window that several subsystems read and write: each
// layer's part, and what only the start-up keeps.
#pragma once

#include <QString>

#include "link/ConnParams.h"
#include "update/UpdateState.h"

namespace vx5 {

struct EngineState : LinkState, UpdateState {
    QString PasswordText; // the gateway's Telnet password, taken from the settings at set-up
};

} // namespace vx5
