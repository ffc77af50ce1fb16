#include "link/SocketLink.h"

#include "link/Logging.h"

#include <QHostAddress>

#include "link/Clock.h"
#include "link/OperatorLog.h"
#include "link/TickTimeout.h"

namespace vx5 {

namespace {
const QString kSocketBusy = QStringLiteral("ソケット処理中...");
const QString kSocketError = QStringLiteral("ClientSocket Error");
} // namespace

SocketLink::SocketLink(Clock& clock, MainTick& tick, OperatorLog& op, LinkState& state, QObject* parent)
    : QObject(parent), clock_(clock), tick_(tick), op_(op), state_(state)
{
    // The link takes at most kMaxReadPerEvent bytes per read event; unbounded, Qt
    // would keep reading whatever a flooding peer sends into memory of its own
    // (hundreds of MB within seconds). Bounded, the rest waits in the kernel and
    // TCP holds the peer back.
    socket_.setReadBufferSize(kRingSize);
    connect(&socket_, &QTcpSocket::readyRead, this, &SocketLink::ClientSocket1Read);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &SocketLink::ClientSocket1Error);
    // A page command is followed at once by a one-byte status request: with
    // Nagle's algorithm the small write would wait for the peer's delayed ACK.
    connect(&socket_, &QAbstractSocket::connected, this,
            [this] { socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
}

SocketLink::~SocketLink()
{
    socket_.abort();
}

int SocketLink::IsConnected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState ? 1 : 0;
}

int SocketLink::WaitSocket(int want)
{
    clock_.Pump();
    if (IsConnected() == want)
        return 1;
    op_.SetStatusText(kSocketBusy);
    clock_.Pump();
    clock_.Pump();
    tick_.TickTimeout(0, 0);
    for (;;) {
        clock_.Pump();
        if (IsConnected() == want)
            return 1;
        // Blocks until the socket reports something instead of spinning.
        clock_.WaitEvents(kPollMs);
        if (tick_.TickTimeout(1, static_cast<quint32>(state_.SocketTimeout)))
            return 0;
    }
}

int SocketLink::OpenSocket()
{
    RxWriteIndex = 0;
    RxReadIndex = 0;
    lossReported_ = false;
    if (onReopen_)
        onReopen_();
    const QString address = state_.ConnParams.IPAddress;
    const int port = state_.ConnParams.ClientPort;
    if (IsConnected()) {
        socket_.abort();
        WaitSocket(0);
    }
    // A connection attempt still pending from an earlier time-out is dropped, so
    // that this attempt starts clean.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    // The address is always a literal: no name lookup may take place.
    const QHostAddress host(address);
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol || port < 0 || port > 65535) {
        qCDebug(lcLink) << "not an IPv4 address or port:" << address << port;
        op_.AddLog(kSocketError);
    } else {
        socket_.connectToHost(host, static_cast<quint16>(port));
    }
    return WaitSocket(1);
}

void SocketLink::CloseSocket()
{
    if (IsConnected()) {
        socket_.abort();
        WaitSocket(0);
    }
}

void SocketLink::ResetIndices()
{
    RxWriteIndex = 0;
    RxReadIndex = 0;
}

int SocketLink::TxSend(const quint8* data, int count)
{
    RxWriteIndex = 0;
    RxReadIndex = 0;
    if (!IsConnected())
        return 0;
    const qint64 r = socket_.write(reinterpret_cast<const char*>(data), count);
    if (r < 0)
        return 0;
    // Hand the bytes to the OS now rather than at the next pump: the peer's answer
    // is what every caller waits for.
    socket_.flush();
    return static_cast<int>(r);
}

int SocketLink::RxCount() const
{
    const int w = RxWriteIndex;
    const int r = RxReadIndex;
    if (w > r)
        return w - r;
    if (r > w)
        return kRingSize - r + w;
    return 0;
}

quint8 SocketLink::RxGetByte()
{
    const quint8 b = ReceiveBuffer[static_cast<std::size_t>(RxReadIndex)];
    ++RxReadIndex;
    if (RxReadIndex >= kRingSize)
        RxReadIndex = 0;
    return b;
}

void SocketLink::RxFlush()
{
    for (int n = RxCount(); n > 0; --n)
        RxGetByte();
    RxWriteIndex = 0;
    RxReadIndex = 0;
}

void SocketLink::ClientSocket1Read()
{
    readQueued_ = false;
    qint64 n = socket_.bytesAvailable();
    if (n <= 0)
        return;
    if (n > kMaxReadPerEvent)
        n = kMaxReadPerEvent;
    const int space = kCapacity - RxWriteIndex;
    const int keep = static_cast<int>(qMin<qint64>(n, qMax(space, 0)));
    if (keep > 0) {
        const qint64 got = socket_.read(reinterpret_cast<char*>(ReceiveBuffer.data()) + RxWriteIndex, keep);
        if (got > 0)
            RxWriteIndex += static_cast<int>(got);
    }
    // Past the capacity the bytes are dropped: the buffer only ever holds what
    // arrived since the last command, and the longest answer is a few hundred bytes.
    if (n > keep) {
        qCDebug(lcLink) << "receive buffer full, dropping" << (n - keep) << "bytes";
        socket_.skip(n - keep);
    }
    // The socket raises its read event only for new data; what is left after this
    // event is taken by the next one, as a real socket layer re-raises it.
    if (socket_.bytesAvailable() > 0 && !readQueued_) {
        readQueued_ = true;
        QMetaObject::invokeMethod(this, &SocketLink::ClientSocket1Read, Qt::QueuedConnection);
    }
}

void SocketLink::ClientSocket1Error(QAbstractSocket::SocketError error)
{
    // A peer closing the connection is a disconnect, not an error, unless the
    // update is waiting on the link.
    if (lossWatched_) {
        if (lossReported_)
            return;
        lossReported_ = true;
    } else if (error == QAbstractSocket::RemoteHostClosedError) {
        return;
    }
    qCDebug(lcLink) << "socket error" << error << socket_.errorString();
    op_.AddLog(kSocketError);
}

} // namespace vx5
