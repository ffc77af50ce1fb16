#include "cli/GatewayLock.h"

#include <QDir>
#include <QLockFile>

#include "files/Input.h"

namespace vx5::cli {

GatewayLock::GatewayLock(const QString& folder, const QString& host, quint16 port)
{
    const QString gateway = host + QLatin1Char(':') + QString::number(port);
    const QString path = QDir(folder).filePath(FileName(host, port));
    const auto fail = [&](const QString& why) {
        state_ = State::Failed;
        why_ = QStringLiteral("cannot take the lock of the gateway %1 (%2): %3; nothing was sent")
                   .arg(gateway, QDir::toNativeSeparators(path), why);
    };
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("its folder cannot be made"));
        return;
    }
    // QLockFile reads a lock it finds, and the one it takes to remove a stale one,
    // with opens that wait and follow links: a FIFO or a device there would hold
    // the run before its stop requests are seen, a link would lead the reads
    // elsewhere. This program only ever makes a regular file there; anything else
    // is refused and left for the operator to look at, never removed.
    for (const QString& place : QStringList{path, path + QStringLiteral(".rmlock")}) {
        if (const QString why = files::NotPlainFileAt(place); !why.isEmpty()) {
            fail(QStringLiteral("%1 is no lock file of this program (%2); remove it")
                     .arg(place == path ? QStringLiteral("it") : QDir::toNativeSeparators(place), why));
            return;
        }
    }
    lock_ = std::make_unique<QLockFile>(path);
    // Never stale by its age (an update takes minutes), only once its process is gone.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        state_ = State::Held;
        return;
    }
    switch (lock_->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString hostName;
        QString program;
        const bool known = lock_->getLockInfo(&pid, &hostName, &program);
        state_ = State::Busy;
        why_ = QStringLiteral("the gateway %1 is busy: another run%2 is updating or checking it, and one gateway takes "
                              "one run at a time; nothing was sent. Run again when it has ended")
                   .arg(gateway, known ? QStringLiteral(" (process %1)").arg(pid) : QString());
        break;
    }
    case QLockFile::PermissionError:
        fail(QStringLiteral("permission denied"));
        break;
    default:
        fail(QStringLiteral("it cannot be made"));
        break;
    }
    lock_.reset();
}

GatewayLock::~GatewayLock() = default;

void GatewayLock::Release()
{
    if (lock_)
        lock_->unlock();
}

QString GatewayLock::FileName(const QString& host, quint16 port)
{
    return QStringLiteral("gateway-%1-%2.lock").arg(host).arg(port);
}

} // namespace vx5::cli
