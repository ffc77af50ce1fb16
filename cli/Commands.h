// The subcommands of vx5update-cli. Each takes the arguments after its name and
// returns the process's exit code (fleet/UnitRecord.h: ExitCode).
#pragma once

#include <QStringList>

#include "fleet/UnitRecord.h"

namespace vx5::cli {

using fleet::kExitFailed;
using fleet::kExitNg;
using fleet::kExitNotFound;
using fleet::kExitOk;
using fleet::kExitUsage;

int RunUpdate(const QStringList& args);
int RunCheck(const QStringList& args);
int RunFleet(const QStringList& args);

// The whole --help text; `fleet --help`.
QString HelpText();
QString FleetHelpText();

} // namespace vx5::cli
