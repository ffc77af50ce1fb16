// One connection to the simulated gateway's Telnet command interface: banner,
// "PASSWORD:", line echo, "bps=15".."bps=19", "save", "exit", and the Telnet
// protocol underneath (IAC commands, option negotiation, subnegotiation).
#pragma once

#include "sim/Simulator.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace vx5sim {

class TelnetHost {
public:
    virtual ~TelnetHost() = default;
    virtual const Config& telnetConfig() const = 0;
    virtual void telnetLine(const QString& line, bool password) = 0;
    virtual void telnetSetSpeed(int bps) = 0;
    virtual void telnetEvent(const QString& name, const QJsonObject& fields) = 0;
};

class TelnetSession : public QObject {
    Q_OBJECT
public:
    // Telnet protocol bytes.
    static constexpr quint8 kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
    static constexpr quint8 kTerminalType = 24, kTtypeIs = 0, kTtypeSend = 1;
    static constexpr int kMaxLine = 256;
    static constexpr int kMaxSubnegotiation = 256;
    static constexpr int kFirstCode = 15; // "bps=15".."bps=19": kSerialSpeeds in order

    TelnetSession(QTcpSocket* socket, TelnetHost& host, QObject* parent = nullptr);
    ~TelnetSession() override;

    QTcpSocket* socket() const { return socket_; }
    void close();
    // Bytes from the client as they arrived: what the socket's readyRead hands over.
    void receive(const QByteArray& data);

    static int speedForCode(int code); // 15..19 -> 9600..115200, else 0

Q_SIGNALS:
    void finished(vx5sim::TelnetSession* session);

private:
    void onReadyRead();
    void onDisconnected();
    void dataByte(quint8 b);
    void option(quint8 verb, quint8 opt);
    void subnegotiation();
    void lineEnded();
    void command(const QString& line);
    void write(const QByteArray& bytes);

    enum class In { Data, Iac, Option, SbOption, SbData, SbIac };
    enum class Phase { Password, LoggedIn, Closing };

    QPointer<QTcpSocket> socket_;
    TelnetHost& host_;
    In in_ = In::Data;
    Phase phase_ = Phase::Password;
    quint8 verb_ = 0;
    quint8 sbOption_ = 0;
    QByteArray sb_;
    QByteArray line_;
    bool afterCr_ = false;
    bool announced_ = false;
};

} // namespace vx5sim
