/*
 * Gives the engine fuzz targets their shared machinery: a loopback server standing in for the
 * gateway, a reader that cuts the input into chunks, and a clock that sends one chunk to that
 * server before each pump, wait or sleep and then advances a wrapped ManualClock. OneInput
 * brackets each run by freeing ended peer connections, resetting time and hooks, and for connected
 * targets opening the link with an empty ring before the chunks reach the clock. Send and the link
 * set-up both settle the event loop so the tool's socket has the bytes before it reads.
 */
#include "support/FuzzPeer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace vx5::fuzz {

namespace {
// A settle that has not gone quiet by then is going round on its own.
constexpr int kMaxSettlePasses = 1000;
} // namespace

void InitApp(int* argc, char*** argv)
{
    // Static, so the one QCoreApplication is built on the first call and lives until the process
    // ends.
    static QCoreApplication app(*argc, *argv);
}

void Settle()
{
    QAbstractEventDispatcher* d = QThread::currentThread()->eventDispatcher();
    for (int i = 0; i < kMaxSettlePasses; ++i) {
        // processEvents returns false once nothing was handled, which ends the loop; the pass cap
        // ends it if events keep coming.
        if (!d->processEvents(QEventLoop::AllEvents))
            return;
    }
}

FuzzOperator::FuzzOperator() : print_(qEnvironmentVariableIsSet("VX5_FUZZ_LOG")) {}

void FuzzOperator::LogLine(const QString& text)
{
    if (print_)
        std::fprintf(stderr, "log: %s\n", text.toUtf8().constData());
}

QByteArray Chunks::Next()
{
    if (pos_ >= size_)
        return {};
    const std::size_t n = data_[pos_++];
    // Clamps to what is left: with 3 bytes after a length of 10, the chunk holds those 3 and pos_
    // reaches size_, so AtEnd turns true.
    const std::size_t take = n < size_ - pos_ ? n : size_ - pos_;
    QByteArray chunk(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(take));
    pos_ += take;
    return chunk;
}

Peer::Peer()
{
    connect(&server_, &QTcpServer::newConnection, this, &Peer::onNewConnection);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        std::abort();
}

Peer::~Peer()
{
    Collect();
    delete current_.data();
}

bool Peer::Connected() const
{
    return current_ && current_->state() == QAbstractSocket::ConnectedState;
}

void Peer::onNewConnection()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        // The older connection is only moved to old_, not deleted, because this runs inside a
        // signal; Collect frees it later.
        if (current_)
            old_.append(current_.data());
        current_ = s;
        // Each chunk must leave at once: with Nagle's algorithm a small write
        // waits for the tool's delayed acknowledgement, and the chunk would turn
        // up some pumps later, differently from run to run.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Drains whatever the tool writes so that the peer's side never fills up.
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    }
}

void Peer::Send(const QByteArray& bytes)
{
    if (!Connected() || bytes.isEmpty())
        return;
    current_->write(bytes);
    current_->flush();
    Settle();
}

void Peer::Collect()
{
    qDeleteAll(old_);
    old_.clear();
}

void FeedClock::Restart(Chunks* chunks)
{
    chunks_ = chunks;
    // A new ManualClock puts time back to 0; the forwarder reads onSecond_ at every tick, so
    // SetSecondTick can swap the handler afterwards.
    inner_ = std::make_unique<test::ManualClock>(0, 0); // no real blocking at all
    inner_->SetSecondTick([this] {
        if (onSecond_)
            onSecond_();
    });
}

void FeedClock::feed()
{
    if (chunks_ && !chunks_->AtEnd() && peer_.Connected())
        peer_.Send(chunks_->Next());
}

int FeedClock::step(int ms) const
{
    // While chunks remain, time moves exactly as asked; once they are used up, a 10 ms wait moves
    // 250 ms.
    if (chunks_ && !chunks_->AtEnd())
        return ms;
    return qMax(ms, kIdleStepMs);
}

void FeedClock::Pump()
{
    feed();
    inner_->Pump();
}

void FeedClock::WaitEvents(int ms)
{
    feed();
    inner_->WaitEvents(step(ms));
}

void FeedClock::Sleep(int ms)
{
    feed();
    inner_->Sleep(step(ms));
}

void FeedClock::SetSecondTick(std::function<void()> handler)
{
    onSecond_ = std::move(handler);
}

Rig::Rig()
{
    linkState.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
    linkState.ConnParams.ClientPort = peer.Port();
}

OneInput::OneInput(Rig& rig, Link link, Chunks* chunks) : rig_(rig)
{
    rig_.peer.Collect();
    // No chunks while the link opens, so none of this input is sent during OpenSocket's own waits.
    rig_.clock.Restart(nullptr);
    rig_.clock.SetSecondTick({});
    rig_.link.SetOnReopen({});
    if (link == Link::Connected) {
        if (!rig_.link.IsConnected() && !rig_.link.OpenSocket())
            std::abort(); // loopback refused: nothing here can be trusted
        Settle();
        // Anything that arrived while connecting is dropped here, after Settle has let it in.
        rig_.link.RxFlush();
    }
    rig_.clock.Restart(chunks);
}

OneInput::~OneInput()
{
    rig_.clock.SetSecondTick({});
    rig_.link.SetOnReopen({});
    rig_.clock.Restart(nullptr);
    Settle();
}

} // namespace vx5::fuzz
