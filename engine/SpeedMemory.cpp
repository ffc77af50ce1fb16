#include "engine/SpeedMemory.h"

#include "engine/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

#include "discovery/Discovery.h"
#include "files/Input.h"
#include "files/Output.h"
#include "link/Address.h"

namespace vx5 {

namespace {

const QString kAppFolder = QStringLiteral("VX5Update");
const QString kFileName = QStringLiteral("speeds.json");
const QString kFormatKey = QStringLiteral("format");
const QString kFormat = QStringLiteral("VX5Update speeds");
const QString kVersionKey = QStringLiteral("version");
constexpr int kVersion = 1;
const QString kGatewaysKey = QStringLiteral("gateways");

// A file this large was not written by the tool.
constexpr qint64 kMaxFileBytes = 256 * 1024;
// More gateways than any fleet; the file stays small.
constexpr int kMaxGateways = 2048;
// Several processes of a fleet may finish at once; one that cannot get the lock
// in this time keeps nothing, which costs the next search one probe at most.
constexpr int kLockWaitMs = 2000;

// "192.168.0.1:9004", or empty when the address is not an IPv4 address or the
// port is out of range: such a gateway is not remembered.
QString gatewayKey(const QString& address, int port)
{
    const QString host = address.trimmed();
    if (!IsIpv4Host(host) || port <= 0 || port > 65535)
        return QString();
    return host + QLatin1Char(':') + QString::number(port);
}

// The gateways of a well-formed file of this tool; empty for anything else. This
// tool writes a regular file: a FIFO or device there is not read at all, so that
// nothing waits on it, and the read is bounded by count, not by a claimed size.
QJsonObject readGateways(const QString& path)
{
    if (path.isEmpty())
        return {};
    const files::LimitedRead read = files::ReadLimited(path, kMaxFileBytes, files::Source::RegularOnly);
    if (!read.error.isEmpty())
        return {};
    if (read.tooLarge) {
        qCWarning(lcEngine) << "ignoring oversized speed state file";
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(read.data);
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(kFormatKey).toString() != kFormat || root.value(kVersionKey).toInt() != kVersion
        || !root.value(kGatewaysKey).isObject()) {
        qCWarning(lcEngine) << "ignoring malformed or foreign speed state file";
        return {};
    }
    return root.value(kGatewaysKey).toObject();
}

} // namespace

QString SpeedMemory::DefaultPath()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // The XDG state folder: what the tool learns about the machines it met, not a setting.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::home().filePath(QStringLiteral(".local/state"));
#endif
    return QDir(base).filePath(kAppFolder + QLatin1Char('/') + kFileName);
}

int SpeedMemory::Recall(const QString& path, const QString& address, int port)
{
    const QString key = gatewayKey(address, port);
    if (key.isEmpty())
        return 0;
    const int speed = readGateways(path).value(key).toInt();
    return Discovery::IsScanSpeed(speed) ? speed : 0;
}

bool SpeedMemory::Remember(const QString& path, const QString& address, int port, int speed)
{
    const QString key = gatewayKey(address, port);
    if (path.isEmpty() || key.isEmpty() || !Discovery::IsScanSpeed(speed))
        return false;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;

    // QLockFile reads a lock it finds with a blocking open: a FIFO there would hold it.
    const QString lockPath = path + QStringLiteral(".lock");
    const QFileInfo lockInfo(lockPath);
    if (lockInfo.exists() && !files::NotRegularFile(lockPath).isEmpty()) {
        qCWarning(lcEngine) << "speed state lock is not a regular file; not remembered";
        return false;
    }
    QLockFile lock(lockPath);
    if (!lock.tryLock(kLockWaitMs)) {
        qCWarning(lcEngine) << "speed state file busy; not remembered";
        return false;
    }
    QJsonObject gateways = readGateways(path);
    if (gateways.value(key).toInt() == speed)
        return true;
    gateways.insert(key, speed);
    // Past the bound another entry makes room: which one matters little, as a
    // forgotten speed costs only a probe.
    while (gateways.size() > kMaxGateways) {
        auto other = gateways.begin();
        if (other.key() == key)
            ++other;
        gateways.erase(other);
    }

    QJsonObject root;
    root.insert(kFormatKey, kFormat);
    root.insert(kVersionKey, kVersion);
    root.insert(kGatewaysKey, gateways);
    // Written whole and renamed into place, so that a reader never sees half a file;
    // a device or FIFO put there is written to, never replaced.
    QString why;
    const bool ok = files::SaveWhole(path, QJsonDocument(root).toJson(QJsonDocument::Indented), &why);
    if (!ok)
        qCWarning(lcEngine) << "speed state file not written:" << why;
    return ok;
}

} // namespace vx5
