// The operator's stop requests into the event loop: Ctrl+C, SIGTERM and SIGHUP
// on POSIX. The request is handed on during the next pump, and every wait of the
// engine pumps, so it is seen within one poll. One implementation per platform,
// chosen by CMake.
#pragma once

#include <functional>
#include <memory>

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
    ~StopBridge(); // the requests take their default effect again
    StopBridge(const StopBridge&) = delete;
    StopBridge& operator=(const StopBridge&) = delete;

    // How the request is named to people: "SIGINT", "SIGTERM", "SIGHUP".
    static const char* Name(StopRequest request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vx5::cli::platform
