// The text of --help: every command, its options and the exit codes.
#include "cli/Commands.h"
#include "engine/Secrets.h"
#include "engine/Settings.h"
#include "engine/SpeedMemory.h"

#include <QDir>

namespace vx5::cli {

namespace {

// Where this system keeps the file, as its users write paths.
QString shownPath(const QString& path)
{
    // Only the separators change, so on Windows a path such as C:/Users/x/state becomes
    // C:\Users\x\state; the path is neither resolved nor checked.
    return QDir::toNativeSeparators(path);
}

// Shared by HelpText and FleetHelpText so that both show the same fleet options. It has no usage
// line of its own; each caller puts one before it.
QString fleetSection()
{
    // The options named here are the twelve that ParseFleetArgs accepts: --targets, --check,
    // --rewrite, --skip-current, --image, --boot-speed, --fast, --fast-search, --jobs, --report,
    // --log-dir and --json. The range 1..256 of --jobs is kMaxJobs in Options.cpp. The report's
    // CSV path is the one fleet::CsvPathFor derives, which ParseFleetArgs refuses when it equals
    // the report itself. An option added to the parser needs a line here too.
    return QStringLiteral(
        "fleet: updates (or with --check, checks) every unit of a targets file, several at a\n"
        "time, each unit by its own 'vx5update-cli update ... --json' ('check ... --json').\n"
        "\n"
        "Options of fleet:\n"
        "  --targets FILE         one gateway per line: HOST[:PORT] [TELNETPORT], HOST an IPv4\n"
        "                         address, ports 9004 and 23 unless given; '#' starts a comment.\n"
        "                         A bad line, or a gateway listed twice, stops the run before\n"
        "                         anything is sent (exit 2)\n"
        "  --check                check every unit instead of updating it\n"
        "  --rewrite              update every unit in rewrite mode\n"
        "  --skip-current         passed to every update\n"
        "  --image FILE           passed to every update\n"
        "  --boot-speed BPS       passed to every update\n"
        "  --fast, --fast-search  passed to every unit (to a check, --fast is --fast-search)\n"
        "  --jobs N               units at the same time, 1..256 (8)\n"
        "  --log-dir DIR          each unit's log in DIR/HOST_PORT.log\n"
        "  --report FILE          the record of every unit and the summary as JSON in FILE, and\n"
        "                         the same as CSV beside it (its suffix replaced by .csv)\n"
        "  --json                 each unit's JSON object on stdout as it ends, nothing else there\n"
        "No output (report, its CSV, a log, the log folder) may be the same file as an input\n"
        "(targets, image, settings file) or as another output, hard links included (exit 2).\n"
        "A device named as an output (/dev/null) takes the bytes and is never replaced; a\n"
        "symlink another user planted in a shared sticky folder is refused.\n"
        "A unit that does not end within 15 minutes is stopped and reported as a time-out (exit 4);\n"
        "every wait of an update at its limit adds up to about 6 minutes. Ctrl+C starts no new\n"
        "unit and lets the running ones finish; Ctrl+C again stops them at once, and the summary\n"
        "names every R/W left in its boot loader (update it again with --rewrite). SIGHUP acts as\n"
        "the first Ctrl+C, SIGTERM as the second. When the fleet process itself ends without a\n"
        "word (killed, even by SIGKILL), each unit acts as on the first Ctrl+C: one before the\n"
        "program-mode command stops, one past it runs on to its verdict and keeps it in its log.\n"
        "A unit whose gateway another run of this PC holds is refused (exit 5, \"busy\").\n");
}

} // namespace

// The three paths in the text come from SpeedMemory::DefaultPath, Settings::StateFolder and
// Secrets::ConfigFilePath on each call. They pass through shownPath, so the help always names the
// files the program really uses on this system. RunHistory prints this whole text for `history
// --help`.
QString HelpText()
{
    // The usage lines and option lists mirror the specs in ParseUnitOptions and ParseHistoryArgs.
    // The pairings described here are enforced there: --progress only with --json, --normal-speed
    // only with --rewrite, and --skip-current refused with --rewrite. Each refusal ends with exit
    // 2, which RunHistory returns as kExitUsage. The literal is split wherever a computed path
    // goes in, and the pieces are joined with +.
    return QStringLiteral(
        "vx5update-cli: updates the firmware of VX5 R/W modules (model M417) behind their\n"
        "LAN-to-serial gateways, without a window, exactly as VX5Update does.\n"
        "\n"
        "Usage:\n"
        "  vx5update-cli update --gateway HOST[:PORT] [--telnet-port N] [--rewrite [--normal-speed 9600|19200|38400]]\n"
        "                       [--image FILE] [--skip-current] [--log FILE] [--json [--progress]] [--quiet]\n"
        "                       [--fast] [--boot-speed 57600|115200] [--fast-search]\n"
        "  vx5update-cli check  --gateway HOST[:PORT] [--telnet-port N] [--log FILE] [--json [--progress]] [--fast] [--fast-search]\n"
        "  vx5update-cli fleet  --targets FILE [--check] [--rewrite] [--skip-current] [--jobs N] [--report FILE] [--log-dir DIR] "
        "[--image FILE] [--json]\n"
        "                       [--fast] [--boot-speed 57600|115200] [--fast-search]\n"
        "  vx5update-cli history [--since DATE] [--until DATE] [--gateway HOST[:PORT]] [--verdict WORD] [--csv | --json]\n"
        "  vx5update-cli --help | --version; every command takes --help too\n"
        "\n"
        "update: finds the R/W and identifies it (the window's start-up), then writes the\n"
        "firmware and verifies it (the window's update command).\n"
        "\n"
        "check: finds the R/W and identifies it, and writes nothing: prints the speed it was\n"
        "found at, its ROM version, its model and whether an update is allowed.\n"
        "\n"
        "Options of update and check:\n"
        "  --gateway HOST[:PORT]  the gateway's IPv4 address (never a name) and data port (9004)\n"
        "  --telnet-port N        the gateway's Telnet port (23)\n"
        "  --json                 one JSON object on stdout at the end and nothing else there;\n"
        "                         the lines for people go to stderr\n"
        "  --fast-search          look first at the speed this gateway's R/W last answered at\n"
        "                         (kept in ") + shownPath(SpeedMemory::DefaultPath()) + QStringLiteral("),\n"
        "                         then as usual\n"
        "  --fast                 update: --boot-speed 115200 and --fast-search; check: --fast-search\n"
        "  --log FILE             the whole log of the run, time-stamped, with the command line,\n"
        "                         the image's version and CRC, and the result; a failed write\n"
        "                         is warned of at once, the run goes on, and the JSON says\n"
        "                         \"logIncomplete\": true\n"
        "  --record-as PROGRAM    the program its history record names: cli (default), fleet, batch\n"
        "  --progress             with --json: before the object, one JSON line per step of\n"
        "                         progress, {\"progress\": {phase, pagesDone, pagesTotal,\n"
        "                         inBootLoader}}\n"
        "\n"
        "Options of update:\n"
        "  --rewrite              rewrite mode, for a R/W that waits in its boot loader after a\n"
        "                         failed write: no search, straight to the boot loader\n"
        "  --normal-speed BPS     rewrite mode: the speed of the R/W's firmware, which the gateway\n"
        "                         is set back to after a failure (38400)\n"
        "  --image FILE           write FILE instead of the embedded image; it must be 131072\n"
        "                         bytes (flash 0x4000..0x23FFF) with the model field M417, and\n"
        "                         a regular file (not a FIFO or a device)\n"
        "  --skip-current         write nothing when the R/W reports the image's own ROM version\n"
        "                         (verdict CURRENT)\n"
        "  --quiet                print only the verdict\n"
        "  --boot-speed BPS       the boot loader's speed for the write: 57600 (default) or 115200,\n"
        "                         about half the time, for short, clean serial lines only\n"
        "\n"
        "Ctrl+C (or SIGTERM, or SIGHUP) stops at once until the program-mode command is sent.\n"
        "After it (in rewrite mode from the start of the update) the R/W runs its boot loader and\n"
        "the update goes on to its verdict; a second one stops at once and leaves the R/W for\n"
        "rewrite mode.\n"
        "\n"
        "One PC runs one update or check of a gateway at a time: each run holds a lock file of\n"
        "its gateway (HOST and data port) in the state folder (") +
        shownPath(Settings::StateFolder()) + QStringLiteral(")\n"
        "and a second run against it is refused before anything is sent (exit 5). A lock left by a\n"
        "process that died is taken over; anything else at its place (a FIFO, a link) is refused\n"
        "(exit 4) and left for you to remove.\n"
        "\n"
        "Files: --image must be a regular file (not a FIFO or a device). --log may not be the\n"
        "same file as --image or the settings file, hard links included (exit 2); a device\n"
        "(/dev/null) takes the lines and is never replaced, a FIFO nobody reads is refused, and\n"
        "so is a symlink another user planted in a shared sticky folder such as /tmp.\n"
        "\n"
    ) + fleetSection() + QStringLiteral(
        "\n"
        "history: the records of this PC's updates and checks, newest first (each update and\n"
        "check appends one, with its log); --since/--until take a day (2026-12-13) or a time\n"
        "(2026-12-13T10:15), --gateway a host or HOST:PORT, --verdict a word such as OK or NG;\n"
        "--csv or --json print CSV or JSON lines instead of lines for people.\n"
        "\n"
        "Exit codes:\n"
        "  0  OK: the update ended OK, or CURRENT, or the check allows an update\n"
        "  1  the update ended NG\n"
        "  2  bad usage or bad input (arguments, targets file, image file); nothing was sent\n"
        "  3  the R/W was not found, or not allowed (not the supported model), at start-up\n"
        "  4  the process failed or was stopped (fleet: a unit timed out)\n"
        "  5  another run of this PC is updating or checking the gateway; nothing was sent\n"
        "  fleet: the worst unit's code, in the order 4, 5, 3, 1.\n"
        "\n"
        "The gateway password, the access code and the ID code come from the window's settings\n"
        "file (") + shownPath(Secrets::ConfigFilePath()) + QStringLiteral(") and are never printed or\n"
        "logged. Its fast-mode settings (update/bootSpeed, discovery/rememberSpeed) apply here\n"
        "too; the options above come on top of them. A ';' outside double quotes ends a value\n"
        "there (the rest of the line is a comment): write such a value in double quotes,\n"
        "password=\"ab;cd\". A value cut short that way is warned of on stderr, by its key.\n");
}

// The help for `fleet --help`: its own usage line, then the shared fleet section, then only the
// exit codes a fleet run can end with.
QString FleetHelpText()
{
    // The worst-code order given here (4, then 5, then 3, then 1) is the same one HelpText states
    // for fleet.
    return QStringLiteral(
               "Usage: vx5update-cli fleet --targets FILE [--check] [--skip-current] [--jobs N]\n"
               "                           [--report FILE] [--log-dir DIR] [--image FILE] [--json]\n"
               "                           [--fast] [--boot-speed 57600|115200] [--fast-search]\n"
               "\n") +
           fleetSection() +
           QStringLiteral(
               "\n"
               "Exit: 0 when every unit is OK, CURRENT or allowed; otherwise the worst unit's code:\n"
               "4 timed out or failed, then 5 busy, then 3 not found or not allowed, then 1 NG; 2 for\n"
               "bad usage or a bad targets file.\n");
}

} // namespace vx5::cli
