// The tool's settings that are not keys: the boot loader's working speed and
// whether the search starts at the speed it found last time, both off unless
// asked for (fast mode); whether every run is recorded in the history (on unless
// turned off) and how many run logs it keeps. Read from the same read-only INI
// file as the access keys; a malformed value is ignored in favour of the default.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/Secrets.h"

namespace vx5 {

struct Settings {
    static constexpr int kDefaultBootSpeed = 57600;
    static constexpr int kFastBootSpeed = 115200;

    int bootSpeed = kDefaultBootSpeed; // update/bootSpeed: 57600 or 115200
    bool rememberSpeed = false;        // discovery/rememberSpeed: true or false
    bool keepHistory = true;           // history/enabled: true or false
    int historyMaxLogs = 0;            // history/maxLogs: the run logs kept at most; 0 keeps all

    // Either setting away from its default: the window says so in its caption.
    bool FastMode() const { return bootSpeed != kDefaultBootSpeed || rememberSpeed; }
    // True for the speeds the boot loader may be moved to: 57600 and 115200.
    static bool IsBootSpeed(int bps) { return bps == kDefaultBootSpeed || bps == kFastBootSpeed; }

    // Defaults, overridden by the keys update/bootSpeed and discovery/rememberSpeed
    // of the file at path, each only when well-formed.
    static Settings Load(const QString& path = Secrets::ConfigFilePath());

    // The keys ("section/key") of the file at path whose value a ';' outside double
    // quotes cuts short: the format reads the rest of the line as a comment, so
    // password=ab;cd is "ab", while password="ab;cd" is kept whole. What Load and
    // Secrets::Load read is unchanged by this; it only names the keys, never a
    // value, which may be a secret.
    static QStringList KeysCutShort(const QString& path = Secrets::ConfigFilePath());

    // The tool's own state folder, for what it learns and records (the speeds,
    // the history): $XDG_STATE_HOME/VX5Update (~/.local/state/VX5Update) on
    // Linux, %LOCALAPPDATA%\VX5Update on Windows.
    static QString StateFolder();
};

} // namespace vx5
