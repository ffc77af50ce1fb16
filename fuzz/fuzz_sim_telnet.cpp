// Fuzz target: the simulated gateway's Telnet command interface (sim/TelnetGateway):
// the Telnet protocol layer (IAC commands, option negotiation, subnegotiation),
// line assembly and editing, the login and the commands, fed through
// TelnetSession::receive as a client's bytes arrive. No network: the session's
// socket is a stand-in that is "connected" and keeps what is written to it.
//
// Input layout:
//   byte 0    set-up bits
//               0x01 open with IAC DO TERMINAL-TYPE (negotiating gateway)
//               0x02 fault: no "PASSWORD:"
//               0x04 fault: a P in the banner
//               0x08 fault: no ">" after an empty line
//               0x10 fault: every password rejected
//               0x20 fault: every speed rejected
//               0x40 fault: "save" rejected
//               0x80 deliver the bytes one at a time (otherwise all at once)
//   byte 1..  the bytes the client sends (password "gwa")
//
// Besides the sanitizers it checks that a speed change only ever asks for one of
// the gateway's serial speeds and that the password never travels back before the
// login (its line is echoed as '*'; afterwards the client may type anything).
#include "sim/TelnetGateway.h"
#include "support/FuzzPeer.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A socket that counts as connected and records what the session writes to it.
class CaptureSocket : public QTcpSocket {
public:
    CaptureSocket()
    {
        setSocketState(QAbstractSocket::ConnectedState);
        setOpenMode(QIODevice::ReadWrite);
    }
    QByteArray written;

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        written.append(data, size);
        return size;
    }
};

class Host : public vx5sim::TelnetHost {
public:
    vx5sim::Config config;
    CaptureSocket* socket = nullptr;
    qsizetype writtenAtLogin = -1;

    const vx5sim::Config& telnetConfig() const override { return config; }
    void telnetLine(const QString&, bool) override {}
    void telnetSetSpeed(int bps) override
    {
        if (!vx5sim::isSerialSpeed(bps))
            std::abort();
    }
    void telnetEvent(const QString& name, const QJsonObject& fields) override
    {
        if (name == QLatin1String("telnet-login") && fields.value(QLatin1String("ok")).toBool())
            writtenAtLogin = socket->written.size();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    vx5::fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const quint8 setup = data[0];
    Host host;
    host.config.telnetNegotiate = setup & 0x01;
    host.config.faults.telnetNoPasswordPrompt = setup & 0x02;
    host.config.faults.telnetBannerWithP = setup & 0x04;
    host.config.faults.telnetNoPrompt = setup & 0x08;
    host.config.faults.passwordRejected = setup & 0x10;
    host.config.faults.speedRejected = setup & 0x20;
    host.config.faults.saveRejected = setup & 0x40;

    auto* socket = new CaptureSocket; // the session takes it over
    host.socket = socket;
    vx5sim::TelnetSession session(socket, host);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (setup & 0x80) {
        for (char c : bytes)
            session.receive(QByteArray(1, c));
    } else {
        session.receive(bytes);
    }
    const QByteArray beforeLogin = host.writtenAtLogin < 0 ? socket->written : socket->written.left(host.writtenAtLogin);
    if (beforeLogin.contains(host.config.password.toLatin1()))
        std::abort();
    return 0;
}
