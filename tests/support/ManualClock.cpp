/*
 * Fake time for tests. Each wait blocks in real time for at most realBlockMs, so loopback sockets
 * still get served, then moves the tick count on by the full amount asked for. Advance fires the
 * second-tick handler once for every thousand milliseconds that pass.
 */
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vx5::test {

ManualClock::ManualClock(quint32 start, int realBlockMs) : now_(start), realBlockMs_(realBlockMs)
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
}

void ManualClock::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ManualClock::realWait(int ms)
{
    const int block = qMin(ms, realBlockMs_);
    // A block of zero or less only pumps the pending events and never sleeps. This happens when ms
    // is zero or less, or when realBlockMs is 0.
    if (block <= 0) {
        Pump();
        return;
    }
    // The single-shot timer bounds the blocking processEvents call: it returns once an event
    // arrives, or after block ms at the latest.
    wake_.start(block);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake_.stop();
}

void ManualClock::WaitEvents(int ms)
{
    realWait(ms);
    Advance(static_cast<quint32>(qMax(ms, 0)));
}

void ManualClock::Sleep(int ms)
{
    realWait(ms);
    Advance(static_cast<quint32>(qMax(ms, 0)));
}

void ManualClock::Advance(quint32 ms)
{
    // The second tick follows elapsed time, not the wrapping tick count.
    quint64 left = ms;
    while (left > 0) {
        // Each step stops at the next second boundary. Advance(2500) from a fresh clock fires at
        // 1000 and at 2000 and leaves untilSecond_ at 500.
        const quint64 step = qMin<quint64>(left, untilSecond_);
        now_ += static_cast<quint32>(step);
        untilSecond_ -= step;
        left -= step;
        if (untilSecond_ == 0) {
            untilSecond_ = 1000;
            if (onSecond_)
                onSecond_();
        }
    }
}

} // namespace vx5::test
