// How the fleet starts a unit's process and asks it to stop: the two things that
// differ per platform. One implementation per platform, chosen by CMake.
#pragma once

class QProcess;

namespace vx5::fleet::platform {

// Before the start: the unit is set apart from the fleet's console, so that the
// operator's Ctrl+C reaches the fleet alone, which decides what each unit gets.
void PrepareUnit(QProcess& process);

// Asks a running unit to stop as the operator's Ctrl+C would ask it.
void AskUnitToStop(QProcess& process);

} // namespace vx5::fleet::platform
