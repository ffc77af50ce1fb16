// The arguments of every subcommand, parsed by one QCommandLineParser rule:
// long options (--name, --name=value), -h/--help, nothing given twice, no stray
// argument, numbers in plain decimal digits.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/Settings.h"
#include "fleet/FleetRunner.h"
#include "fleet/Targets.h"
#include "history/History.h"

namespace vx5::cli {

enum class Command { Update, Check };

struct UnitOptions {
    static constexpr int kDefaultNormalSpeed = 38400;

    Command command = Command::Update;
    QString host; // IPv4, dotted decimal
    quint16 port = fleet::kDefaultDataPort;
    quint16 telnetPort = fleet::kDefaultTelnetPort;
    bool rewrite = false;
    int normalSpeed = 0; // bps of --normal-speed; 0 when not given
    QString imageFile;   // empty: the embedded image
    bool skipCurrent = false;
    QString logFile;
    bool json = false;
    bool progress = false; // with --json: progress lines on stdout before the result
    bool quiet = false;
    // Fast mode (update: both parts; check: only the search matters).
    int bootSpeed = 0;       // --boot-speed 57600|115200; 0 when not given
    bool fastSearch = false; // --fast-search
    bool fast = false;       // --fast: --boot-speed 115200 and --fast-search
    // The program the unit's history record names: cli, or fleet and batch when
    // a fleet or the batch window runs it (--record-as).
    QString recordAs = HistoryRecord::kCli;
    // Started by a fleet (--watch-parent, not for people): the end of the fleet's
    // process, however it ends, acts as a first Ctrl+C.
    bool watchParent = false;

    QString Gateway() const { return host + QLatin1Char(':') + QString::number(port); } // "HOST:PORT"
    // The settings file's fast mode with this command line's on top: --boot-speed
    // wins over update/bootSpeed and --fast; --fast and --fast-search turn the
    // remembered speed on.
    Settings FastSettings(Settings fromFile) const;
};

struct FleetArgs {
    fleet::FleetOptions options;
    QList<fleet::FleetTarget> targets;
    QString reportPath; // absolute, or empty
    bool json = false;
};

struct HistoryArgs {
    HistoryFilter filter;
    bool csv = false;
    bool json = false;
};

// The arguments after the command's name. False on bad usage, with the reason;
// help: --help was asked for, and nothing else was looked at.
bool ParseUnitOptions(Command command, const QStringList& args, UnitOptions& options, QString* why, bool* help);
// Reads and checks the targets file, the image, the report's and the log
// folder's places too: everything, before the first unit starts.
bool ParseFleetArgs(const QStringList& args, FleetArgs& fa, QString* why, bool* help);
// `history [--since DATE] [--until DATE] [--gateway HOST[:PORT]] [--verdict WORD] [--csv | --json]`.
bool ParseHistoryArgs(const QStringList& args, HistoryArgs& ha, QString* why, bool* help);

} // namespace vx5::cli
