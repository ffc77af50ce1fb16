// The TCP link to the gateway's data bridge and its receive ring buffer.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <array>
#include <functional>

#include "link/ConnParams.h"

namespace vx5 {

class Clock;
class MainTick;
class OperatorLog;

class SocketLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kRingSize = 16384;
    static constexpr int kMaxReadPerEvent = 1024;
    // The read event never wraps the write index, so one slot stays free and the
    // counts stay exact.
    static constexpr int kCapacity = kRingSize - 1;

    SocketLink(Clock& clock, MainTick& tick, OperatorLog& op, LinkState& state, QObject* parent = nullptr);
    ~SocketLink() override;

    int IsConnected() const;
    int OpenSocket();
    int WaitSocket(int want);
    int TxSend(const quint8* data, int count);
    int RxCount() const;
    quint8 RxGetByte();
    void RxFlush();
    // Closes the connection and waits for it (the first step of a gateway speed change).
    void CloseSocket();
    // Both indices to 0 (the update's start).
    void ResetIndices();

    // While set, losing the connection is reported once whatever Qt calls it: a
    // reset and an orderly close look alike to Qt, and while the update waits on
    // the link the operator must hear of either at once.
    void SetLossWatched(bool watched) { lossWatched_ = watched; }

    // Called by OpenSocket so that the reply assembler leaves any partial frame.
    void SetOnReopen(std::function<void()> fn) { onReopen_ = std::move(fn); }

    // Ring internals, for the frame assembler and for tests.
    std::array<quint8, kRingSize> ReceiveBuffer{};
    int RxWriteIndex = 0;
    int RxReadIndex = 0;

    QTcpSocket* ClientSocket1() { return &socket_; }


private:
    void ClientSocket1Read();
    void ClientSocket1Error(QAbstractSocket::SocketError error);

    Clock& clock_;
    MainTick& tick_;
    OperatorLog& op_;
    LinkState& state_;
    QTcpSocket socket_;
    bool readQueued_ = false;
    bool lossWatched_ = false;
    bool lossReported_ = false; // on this connection
    std::function<void()> onReopen_;
};

} // namespace vx5
