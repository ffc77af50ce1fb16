// The subcommands of vx5update-cli. Each takes the arguments after its name and
// returns the process's exit code.
#pragma once

#include <QStringList>

namespace vx5::cli {

// Exit codes, the same for every subcommand (fleet: the worst unit's, in the order 4, 3, 1).
enum ExitCode : int {
    kExitOk = 0,       // every unit OK, or every check allowed (or CURRENT)
    kExitNg = 1,       // an update ended NG
    kExitUsage = 2,    // bad usage or bad input: arguments, targets file, image file
    kExitNotFound = 3, // the R/W was not found or not allowed at start-up
    kExitFailed = 4,   // a unit timed out or its process failed
};

int RunUpdate(const QStringList& args);
int RunCheck(const QStringList& args);
int RunFleet(const QStringList& args);

// The whole --help text.
QString HelpText();

} // namespace vx5::cli
