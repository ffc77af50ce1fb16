// The end of the process that started this one, into the event loop, however it
// ends (SIGKILL and a crash too): a fleet's unit carries on from there as after
// a first Ctrl+C. The request is handed on during the next pump, as the stop
// requests are. One implementation per platform, chosen by CMake.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace vx5::cli::platform {

class ParentWatch {
public:
    // onGone runs once, on the caller's thread, inside whatever pump delivers it.
    explicit ParentWatch(std::function<void()> onGone);
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

private:
    std::function<void()> onGone_;
    std::unique_ptr<QObject> watch_; // what hands the end to the event loop; null when none could be made
};

} // namespace vx5::cli::platform
