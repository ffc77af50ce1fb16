// SIGINT and SIGTERM into the event loop. The handler only writes the signal's
// number to a socket pair; a QSocketNotifier hands it on during the next pump,
// and every wait of the engine pumps, so a stop request is seen within one poll.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vx5::cli {

class StopSignal {
public:
    // onSignal runs on the caller's thread, inside whatever pump delivers it.
    explicit StopSignal(std::function<void(int signal)> onSignal);
    ~StopSignal(); // the default handlers again
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // False when the socket pair could not be made (the signals then keep their defaults).
    bool Installed() const { return notifier_ != nullptr; }

    static const char* Name(int signal);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> onSignal_;
};

} // namespace vx5::cli
