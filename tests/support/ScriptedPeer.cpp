// A loopback TCP server that plays the far side of a test (gateway, Telnet port or R/W).
#include "support/ScriptedPeer.h"

#include <QTimer>

namespace vx5::test {

ScriptedPeer::ScriptedPeer()
{
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Each accepted connection replaces connection and resets lastReceived and partial_, so a
        // line cut off on an earlier connection never joins the next one. received keeps
        // everything.
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            connection = s;
            ++accepted;
            lastReceived.clear();
            partial_.clear();
            // Earlier sockets keep their handlers. Their bytes still reach received, lines and the
            // callbacks, but onReadyRead adds them to lastReceived only for the current
            // connection.
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
            QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                ++closedByClient;
                s->deleteLater();
            });
            if (onConnect)
                onConnect(*this);
        }
    });
}

ScriptedPeer::~ScriptedPeer()
{
    if (connection)
        connection->abort();
}

void ScriptedPeer::Send(const QByteArray& bytes)
{
    if (connection && connection->state() == QAbstractSocket::ConnectedState) {
        connection->write(bytes);
        connection->flush();
    }
}

void ScriptedPeer::SendLater(int ms, const QByteArray& bytes)
{
    QTimer::singleShot(ms, this, [this, bytes] { Send(bytes); });
}

void ScriptedPeer::SendParts(const QList<QByteArray>& parts, int ms)
{
    int at = 0;
    for (const QByteArray& p : parts) {
        // The first part goes out at once and the later ones on timers. Three parts with ms 20 are
        // written at 0, 20 and 40 ms.
        if (at == 0)
            Send(p);
        else
            SendLater(at, p);
        at += ms;
    }
}

void ScriptedPeer::CloseConnection()
{
    if (connection)
        connection->disconnectFromHost();
}

void ScriptedPeer::onReadyRead(QTcpSocket* s)
{
    const QByteArray chunk = s->readAll();
    received += chunk;
    if (s == connection)
        lastReceived += chunk;
    if (onData)
        onData(*this, chunk);
    // A CR ends a line, and LF and NUL are dropped. "ab\r\n" yields the line "ab". A fragment
    // without its CR waits in partial_ for the next chunk.
    for (char c : chunk) {
        if (c == '\r') {
            const QString line = QString::fromLatin1(partial_);
            partial_.clear();
            lines << line;
            if (onLine)
                onLine(*this, line);
        } else if (c != '\n' && c != '\0') {
            partial_ += c;
        }
    }
}

} // namespace vx5::test
