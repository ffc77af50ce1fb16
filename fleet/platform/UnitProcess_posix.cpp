// POSIX: a process group of its own, and SIGINT.
#include "fleet/platform/UnitProcess.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace vx5::fleet::platform {

void PrepareUnit(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void AskUnitToStop(QProcess& process)
{
    // Until the process is reaped its id is still its own, so signalling it is
    // safe while QProcess reports it running.
    if (process.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
}

} // namespace vx5::fleet::platform
