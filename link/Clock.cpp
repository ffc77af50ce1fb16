/*
 * Implements the clock on Qt's event loop. Ticks come from an elapsed timer started at
 * construction, waits run the event loop bounded by a single-shot timer, and a repeating
 * one-second timer calls the handler given to SetSecondTick. Sleep repeats WaitEvents until its
 * end time, so events keep being delivered during it.
 */
#include "link/Clock.h"
#include "link/WaitSlice.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vx5 {

SystemClock::SystemClock()
{
    elapsed_.start();
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    second_.setInterval(1000);
    QObject::connect(&second_, &QTimer::timeout, [this] {
        if (onSecond_)
            onSecond_();
    });
}

SystemClock::~SystemClock() = default;

quint32 SystemClock::GetTickCount()
{
    // The cast keeps the low 32 bits, so the tick wraps as the Clock interface allows.
    return static_cast<quint32>(elapsed_.elapsed());
}

void SystemClock::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SystemClock::WaitEvents(int ms)
{
    if (ms <= 0) {
        Pump();
        return;
    }
    // The single-shot timer bounds the block; any socket, timer or input event
    // ends it earlier.
    wake_.start(WaitSliceMs(ms));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Another event may have ended the wait early; stopping the timer keeps its pending timeout
    // from cutting a later wait short.
    wake_.stop();
}

void SystemClock::Sleep(int ms)
{
    const qint64 end = elapsed_.elapsed() + ms;
    for (;;) {
        // WaitEvents can return early on any event, so each pass asks only for what is left: with
        // 50 ms asked and a wake after 20, the next pass asks for 30.
        const qint64 left = end - elapsed_.elapsed();
        if (left <= 0)
            break;
        WaitEvents(static_cast<int>(left));
    }
}

void SystemClock::SetSecondTick(std::function<void()> handler)
{
    onSecond_ = std::move(handler);
    if (onSecond_)
        second_.start();
    else
        second_.stop();
}

} // namespace vx5
