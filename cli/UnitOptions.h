// The options of one unit's run ('update', 'check'), parsed from one table: a
// new option is one row there and one field here.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/Settings.h"

namespace vx5::cli {

enum class Command { Update, Check };

struct UnitOptions {
    static constexpr quint16 kDefaultPort = 9004;
    static constexpr quint16 kDefaultTelnetPort = 23;
    static constexpr int kDefaultNormalSpeed = 38400;

    Command command = Command::Update;
    QString host; // IPv4, dotted decimal
    quint16 port = kDefaultPort;
    quint16 telnetPort = kDefaultTelnetPort;
    bool rewrite = false;
    int normalSpeed = 0; // bps of --normal-speed; 0 when not given
    QString imageFile;   // empty: the embedded image
    bool skipCurrent = false;
    QString logFile;
    bool json = false;
    bool quiet = false;
    // Fast mode (update: both parts; check: only the search matters).
    int bootSpeed = 0;       // --boot-speed 57600|115200; 0 when not given
    bool fastSearch = false; // --fast-search
    bool fast = false;       // --fast: --boot-speed 115200 and --fast-search

    QString Gateway() const; // "HOST:PORT"
    // The rewrite mode's NormalSpeedSel for the speed the R/W's firmware runs at.
    int NormalSpeedSel() const;
    // The settings file's fast mode with this command line's on top: --boot-speed
    // wins over update/bootSpeed and --fast; --fast and --fast-search turn the
    // remembered speed on.
    Settings FastSettings(Settings fromFile) const;
};

// The arguments after the command's name. False on bad usage, with the reason.
bool ParseUnitOptions(Command command, const QStringList& args, UnitOptions& options, QString* why);

// HOST[:PORT]: HOST an IPv4 literal in dotted decimal (never a name, which would
// be looked up), PORT 1..65535, 9004 when left out.
bool ParseGateway(const QString& text, QString& host, quint16& port);

// --boot-speed's value: exactly "57600" or "115200". On failure *why says so.
bool ParseBootSpeed(const QString& text, int& bps, QString* why);

} // namespace vx5::cli
