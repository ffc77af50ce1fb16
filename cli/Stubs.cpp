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

int RunUpdate(const QStringList&) { return notYet("update"); }
int RunCheck(const QStringList&) { return notYet("check"); }
int RunFleet(const QStringList&) { return notYet("fleet"); }
QString HelpText() { return QStringLiteral("Usage: vx5update-cli update|check|fleet ...\n"); }

} // namespace vx5::cli
