// The text of --help: every command, its options and the exit codes.
#include "cli/Commands.h"
#include "cli/Fleet.h"

namespace vx5::cli {

QString HelpText()
{
    return QStringLiteral(
        "vx5update-cli: updates the firmware of VX5 R/W modules (model M417) behind their\n"
        "LAN-to-serial gateways, without a window, exactly as VX5Update does.\n"
        "\n"
        "Usage:\n"
        "  vx5update-cli update --gateway HOST[:PORT] [--telnet-port N] [--rewrite [--normal-speed 9600|19200|38400]]\n"
        "                       [--image FILE] [--skip-current] [--log FILE] [--json] [--quiet]\n"
        "  vx5update-cli check  --gateway HOST[:PORT] [--telnet-port N] [--json]\n"
        "  vx5update-cli fleet  --targets FILE [--check] [--skip-current] [--jobs N] [--report FILE] [--log-dir DIR] "
        "[--image FILE] [--json]\n"
        "  vx5update-cli --help | --version\n"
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
        "\n"
        "Options of update:\n"
        "  --rewrite              rewrite mode, for a R/W that waits in its boot loader after a\n"
        "                         failed write: no search, straight to the boot loader\n"
        "  --normal-speed BPS     rewrite mode: the speed of the R/W's firmware, which the gateway\n"
        "                         is set back to after a failure (38400)\n"
        "  --image FILE           write FILE instead of the embedded image; it must be 131072\n"
        "                         bytes (flash 0x4000..0x23FFF) with the model field M417\n"
        "  --skip-current         write nothing when the R/W reports the image's own ROM version\n"
        "                         (verdict CURRENT)\n"
        "  --log FILE             the whole log of the run, time-stamped, with the command line,\n"
        "                         the image's version and CRC, and the result\n"
        "  --quiet                print only the verdict\n"
        "\n"
        "Ctrl+C (or SIGTERM) stops at once until the program-mode command is sent. After it (in\n"
        "rewrite mode from the start of the update) the R/W runs its boot loader and the update\n"
        "goes on to its verdict; a second Ctrl+C stops at once and leaves the R/W for rewrite mode.\n"
        "\n"
    ) + FleetHelpSection() + QStringLiteral(
        "\n"
        "Exit codes:\n"
        "  0  OK: the update ended OK, or CURRENT, or the check allows an update\n"
        "  1  the update ended NG\n"
        "  2  bad usage or bad input (arguments, targets file, image file); nothing was sent\n"
        "  3  the R/W was not found, or not allowed (not the supported model), at start-up\n"
        "  4  the process failed or was stopped (fleet: a unit timed out)\n"
        "  fleet: the worst unit's code, in the order 4, 3, 1.\n"
        "\n"
        "The gateway password, the access code and the ID code come from the window's settings\n"
        "file (~/.config/VX5Update/VX5Update.ini) and are never printed or logged.\n");
}

} // namespace vx5::cli
