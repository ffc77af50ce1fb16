// The operator's stop requests into the event loop: Ctrl+C, SIGTERM and SIGHUP
// on POSIX. The request is handed on during the next pump, and every wait of the
// engine pumps, so it is seen within one poll. One implementation per platform,
// chosen by CMake.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace vx5::cli::platform {

enum class StopRequest {
    Interrupt, // Ctrl+C
    Terminate, // SIGTERM: the system or a job runner ends the program
    HangUp,    // SIGHUP: the terminal went away
};

class StopBridge {
public:
    // onStop runs on the caller's thread, inside whatever pump delivers it.
    explicit StopBridge(std::function<void(StopRequest)> onStop);
    ~StopBridge(); // the requests take their earlier effect again (one bridge at a time)
    StopBridge(const StopBridge&) = delete;
    StopBridge& operator=(const StopBridge&) = delete;

    // How the request is named to people: "SIGINT", "SIGTERM", "SIGHUP".
    static const char* Name(StopRequest request);

private:
    std::function<void(StopRequest)> onStop_;
    std::unique_ptr<QObject> watch_; // what hands the request to the event loop; null when none could be made
};

} // namespace vx5::cli::platform
