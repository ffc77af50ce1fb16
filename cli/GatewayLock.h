// One PC runs one update or check of a gateway at a time: two runs against one
// gateway change its serial speed under each other, collide in its R/W's boot
// loader and write into the same log. Each run holds a lock file of its gateway
// (HOST and data port) in the tool's state folder while it runs; the second run is
// refused before it opens anything or sends a byte. A lock left by a process that
// has died (killed, crashed) is taken over.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QLockFile;

namespace vx5::cli {

class GatewayLock {
public:
    enum class State {
        Held,   // this process holds the gateway
        Busy,   // another live process holds it
        Failed, // the lock could not be taken: no folder, no permission, something else at its place
    };

    // Tries once, without waiting, to take the lock of host:port in folder.
    GatewayLock(const QString& folder, const QString& host, quint16 port);
    ~GatewayLock();
    GatewayLock(const GatewayLock&) = delete;
    GatewayLock& operator=(const GatewayLock&) = delete;

    State Taken() const { return state_; }
    // When not held: why, for people; it says that nothing was sent.
    QString Why() const { return why_; }
    // Lets the gateway go at once, before a process leaves by _exit.
    void Release();

    // "gateway-192.168.0.1-9004.lock"
    static QString FileName(const QString& host, quint16 port);

private:
    State state_ = State::Failed;
    QString why_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace vx5::cli
