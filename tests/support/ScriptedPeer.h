// A loopback TCP server that plays the far side of a test: records what the tool
// sends and answers by a script (on connect, per received chunk, per CR-ended line).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <functional>

namespace vx5::test {

class ScriptedPeer : public QObject {
public:
    ScriptedPeer();
    ~ScriptedPeer() override;

    quint16 Port() const { return server_.serverPort(); }
    // Stops listening, so that a connect to Port() is refused.
    void StopListening() { server_.close(); }

    // Writes now, or after ms of real time (so that the bytes arrive in an event of their own).
    void Send(const QByteArray& bytes);
    void SendLater(int ms, const QByteArray& bytes);
    // Writes each part ms after the previous one.
    void SendParts(const QList<QByteArray>& parts, int ms = 20);
    void CloseConnection();

    std::function<void(ScriptedPeer&)> onConnect;
    std::function<void(ScriptedPeer&, const QByteArray& chunk)> onData;
    // A line is the text before a CR; LF and NUL bytes are skipped.
    std::function<void(ScriptedPeer&, const QString& line)> onLine;

    QPointer<QTcpSocket> connection; // the latest accepted connection
    int accepted = 0;
    int closedByClient = 0;
    QByteArray received;      // every byte of every connection, in order
    QByteArray lastReceived;  // bytes of the latest connection
    QStringList lines;

private:
    void onReadyRead(QTcpSocket* s);
    QTcpServer server_;
    QByteArray partial_;
};

} // namespace vx5::test
