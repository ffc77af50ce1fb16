// The Telnet session with the gateway's command interface: login, send a line,
// expect an answer. The Telnet protocol itself (commands, option negotiation,
// doubled 255) is TelnetCodec's; this object is the send-and-expect engine.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <array>

#include "gateway/TelnetCodec.h"
#include "link/TickTimeout.h"

namespace vx5 {

class Clock;
class OperatorLog;

class TelnetSession : public QObject, private TelnetCodec::Sink {
    Q_OBJECT
public:
    static constexpr int kRecvBufSize = 16000;
    static constexpr int kAnswerTimeoutMs = 2000;
    static constexpr int kLogLimit = 250;
    static constexpr quint16 kTelnetPort = 23;
    // Every line sent to the gateway ends so.
    static constexpr const char* kLineEnd = "\r\n";

    // log may be null: TelnetLog then does nothing.
    TelnetSession(Clock& clock, OperatorLog* log, const QString& password, const QString& host,
                  quint16 port = kTelnetPort, QObject* parent = nullptr);
    ~TelnetSession() override;

    bool TelnetLogin();
    bool TelnetSend(const QString& text);
    bool TelnetExpect(int start, const QString& expected);
    void TelnetResetReceive() { RecvPos = 0; }
    bool TelnetDisconnect();
    void TelnetLog(const QString& text);
    bool TelnetTickTimeout(int mode, quint32 ms);

    int Connected = 0;
    std::array<quint8, kRecvBufSize> RecvBuf{};
    int RecvPos = 0;

    // Data bytes with the Telnet commands taken out (the client's data event).
    void IdTelnet1DataAvailable(const quint8* data, int size);

private:
    // One pass of an anchored answer match: moves i to the first anchor byte at or
    // after it; once text's length of bytes from there are in, sets equal and
    // returns true (the answer is decided).
    bool matchStep(int& i, bool& found, quint8 anchor, const QString& text, bool& equal) const;
    void TelnetData(const unsigned char* data, std::size_t size) override;
    void TelnetOutput(const unsigned char* bytes, std::size_t size) override;
    void SendCh(char c);
    void onReadyRead();
    void IdTelnet1Connected();
    void IdTelnet1Disconnected();
    void noteCommands(const QByteArray& raw);
    void startTelnet();
    bool waitConnected();

    Clock& clock_;
    OperatorLog* log_;
    QString HostAddr;
    QString LoginPassword;
    quint16 port_;
    QTcpSocket socket_;
    TelnetCodec codec_{*this};
    bool commandSeen_ = false; // the gateway has sent a Telnet command on this connection
    bool iacPending_ = false;  // the last byte received was a lone IAC
    bool sendFailed_ = false;  // a write failed during the current TelnetSend
    MainTick tick_; // its own start value, apart from the main window's
};

} // namespace vx5
