// Placeholders until the subcommands land; each file that implements one
// removes its stub from here.
#include "cli/Commands.h"

#include <QTextStream>

namespace vx5::cli {

namespace {
int notYet(const char* name)
{
    QTextStream(stderr) << "vx5update-cli: '" << name << "' is not built yet\n";
    return kExitUsage;
}
} // namespace

int RunFleet(const QStringList&) { return notYet("fleet"); }

} // namespace vx5::cli
