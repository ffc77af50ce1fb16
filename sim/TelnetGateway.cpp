// The gateway's Telnet command interface, one connection.
#include "sim/TelnetGateway.h"

#include <initializer_list>

namespace vx5sim {

namespace {
const QByteArray kBanner("\r\nVX5 gateway\r\n");          // no letter P before the prompt
const QByteArray kBannerWithP("\r\nVX5 gateway Port 23\r\n"); // fault: a P before the prompt
const QByteArray kPasswordPrompt("PASSWORD:");
const QByteArray kPasswordError("Password error\r\n");
const QByteArray kPrompt(">");
const QByteArray kOk(">OK");
const QByteArray kNg(">NG");

// Turns a list of byte values into a QByteArray, so Telnet command sequences can be written with
// the named constants, as in IAC DO TERMINAL-TYPE.
QByteArray bytes(std::initializer_list<quint8> list)
{
    QByteArray b;
    for (quint8 x : list)
        b.append(char(x));
    return b;
}
} // namespace

// The socket becomes a child of the session and is deleted with it. The greeting goes out at once,
// in this order: IAC DO TERMINAL-TYPE when negotiation is configured, then one of the two banners,
// then "PASSWORD:" unless the config switch suppresses it.
TelnetSession::TelnetSession(QTcpSocket* socket, TelnetHost& host, QObject* parent)
    : QObject(parent), socket_(socket), host_(host)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &TelnetSession::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &TelnetSession::onDisconnected);

    const Config& cfg = host_.telnetConfig();
    QByteArray hello;
    if (cfg.telnetNegotiate)
        hello = bytes({kIac, kDo, kTerminalType});
    hello.append(cfg.faults.telnetBannerWithP ? kBannerWithP : kBanner);
    if (!cfg.faults.telnetNoPasswordPrompt)
        hello.append(kPasswordPrompt);
    write(hello);
}

TelnetSession::~TelnetSession() = default;

int TelnetSession::speedForCode(int code)
{
    // Range first: code - kFirstCode would overflow for codes near INT_MIN.
    if (code < kFirstCode || code >= kFirstCode + kSerialSpeedCount)
        return 0;
    // Example: "bps=17" gives index 2, so the result is the third serial speed; codes 14 and 20
    // give 0.
    return serialSpeed(code - kFirstCode);
}

// socket_ is a QPointer and becomes null once the socket is gone; bytes for a socket that is not
// connected are dropped without notice.
void TelnetSession::write(const QByteArray& bytes)
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(bytes);
}

// Closing makes receive stop after the current byte and makes lineEnded ignore later lines;
// finished is emitted only later, from onDisconnected.
void TelnetSession::close()
{
    phase_ = Phase::Closing;
    if (socket_)
        socket_->disconnectFromHost(); // sends what is still queued first
}

// announced_ makes sure finished is emitted once, even if the disconnect is reported again.
void TelnetSession::onDisconnected()
{
    if (announced_)
        return;
    announced_ = true;
    Q_EMIT finished(this);
}

void TelnetSession::onReadyRead()
{
    if (socket_)
        receive(socket_->readAll());
}

// A byte-by-byte state machine separates Telnet commands from data. in_ survives between calls, so
// a command split across two reads is still parsed. Example: 255 253 24 passes through Iac and
// Option, then option(kDo, 24) answers IAC WONT 24.
void TelnetSession::receive(const QByteArray& data)
{
    for (char c : data) {
        const quint8 b = static_cast<quint8>(c);
        switch (in_) {
        case In::Data:
            if (b == kIac)
                in_ = In::Iac;
            else
                dataByte(b);
            break;
        case In::Iac:
            if (b == kIac) {
                in_ = In::Data;
                dataByte(b); // a doubled 255 is one data byte
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                in_ = In::Option;
            } else if (b == kSb) {
                in_ = In::SbOption;
            } else {
                in_ = In::Data; // NOP, GA, AYT, ...: nothing to do
            }
            break;
        case In::Option:
            in_ = In::Data;
            option(verb_, b);
            break;
        case In::SbOption:
            sbOption_ = b;
            sb_.clear();
            in_ = In::SbData;
            break;
        // Bytes past kMaxSubnegotiation are dropped, but the parser keeps looking for IAC SE, so
        // an overlong subnegotiation still ends in step.
        case In::SbData:
            if (b == kIac)
                in_ = In::SbIac;
            else if (sb_.size() < kMaxSubnegotiation)
                sb_.append(char(b));
            break;
        case In::SbIac:
            if (b == kSe) {
                in_ = In::Data;
                subnegotiation();
            } else if (b == kIac) {
                if (sb_.size() < kMaxSubnegotiation)
                    sb_.append(char(b));
                in_ = In::SbData;
            } else {
                in_ = In::Data; // malformed: give the subnegotiation up
            }
            break;
        }
        // After a wrong password or "exit", the rest of this read is discarded, so no further
        // command runs on a closing session.
        if (phase_ == Phase::Closing)
            return;
    }
}

// Every verb is reported to the host. WILL TERMINAL-TYPE with negotiation on gets SB TERMINAL-TYPE
// SEND; any other WILL gets DONT and any DO gets WONT, so every option except the terminal type
// stays off.
void TelnetSession::option(quint8 verb, quint8 opt)
{
    const bool negotiate = host_.telnetConfig().telnetNegotiate;
    QJsonObject f{{QStringLiteral("verb"), verb == kWill ? "WILL" : verb == kWont ? "WONT" : verb == kDo ? "DO" : "DONT"},
                  {QStringLiteral("option"), int(opt)}};
    host_.telnetEvent(QStringLiteral("telnet-option"), f);
    if (verb == kWill && opt == kTerminalType && negotiate)
        write(bytes({kIac, kSb, kTerminalType, kTtypeSend, kIac, kSe})); // ask for the terminal type
    else if (verb == kWill)
        write(bytes({kIac, kDont, opt}));
    else if (verb == kDo)
        write(bytes({kIac, kWont, opt}));
    // WONT and DONT leave an option off, which it already is: no answer, no loop.
}

// Only a terminal-type reply starting with IS is reported with its name, which is the bytes after
// IS; any other subnegotiation is reported by option number and length alone.
void TelnetSession::subnegotiation()
{
    if (sbOption_ == kTerminalType && !sb_.isEmpty() && quint8(sb_[0]) == kTtypeIs) {
        host_.telnetEvent(QStringLiteral("telnet-terminal-type"),
                          QJsonObject{{QStringLiteral("type"), QString::fromLatin1(sb_.mid(1))}});
        return;
    }
    host_.telnetEvent(QStringLiteral("telnet-subnegotiation"),
                      QJsonObject{{QStringLiteral("option"), int(sbOption_)}, {QStringLiteral("bytes"), int(sb_.size())}});
}

// afterCr_ stays set across swallowed LF and NUL bytes and is cleared by the first other byte. So
// CR LF LF ends one line, while LF LF ends two, the second of them empty.
void TelnetSession::dataByte(quint8 b)
{
    // A line ends at CR (followed by LF, LF LF or NUL, all swallowed) or at a lone LF.
    if (afterCr_ && (b == '\n' || b == 0))
        return;
    afterCr_ = false;
    if (b == '\r') {
        afterCr_ = true;
        lineEnded();
    } else if (b == '\n') {
        lineEnded();
    } else if (b == 0) {
        // NUL outside a line ending carries nothing.
    } else if (b == 0x08 || b == 0x7F) {
        if (!line_.isEmpty())
            line_.chop(1);
    } else if (line_.size() < kMaxLine) {
        line_.append(char(b));
    }
}

void TelnetSession::lineEnded()
{
    // The line is copied and the buffer cleared before the echo and the command, so a command that
    // closes the session leaves no stale input behind.
    const QByteArray raw = line_;
    line_.clear();
    if (phase_ == Phase::Closing)
        return;
    // Echo: the line's characters, then CR LF; a 255 goes out doubled. The password
    // line is echoed as as many '*', so the secret never travels back.
    QByteArray echo;
    echo.reserve(raw.size() + 2);
    for (char c : raw) {
        if (phase_ == Phase::Password) {
            echo.append('*');
            continue;
        }
        echo.append(c);
        // A data byte of 255 is doubled in the echo so the client does not take it as IAC.
        if (quint8(c) == kIac)
            echo.append(c);
    }
    echo.append("\r\n");
    write(echo);
    command(QString::fromLatin1(raw));
}

// In the Password phase each line is passed to the host as a password line. The right password
// logs in without sending a prompt, an empty line repeats the prompt, and any other line sends the
// error and closes, so one wrong attempt ends the connection.
void TelnetSession::command(const QString& line)
{
    const Config& cfg = host_.telnetConfig();
    if (phase_ == Phase::Password) {
        host_.telnetLine(line, true);
        if (line == cfg.password && !cfg.faults.passwordRejected) {
            phase_ = Phase::LoggedIn;
            host_.telnetEvent(QStringLiteral("telnet-login"), QJsonObject{{QStringLiteral("ok"), true}});
        } else if (line.isEmpty()) {
            if (!cfg.faults.telnetNoPasswordPrompt)
                write(kPasswordPrompt);
        } else {
            host_.telnetEvent(QStringLiteral("telnet-login"),
                              QJsonObject{{QStringLiteral("ok"), false},
                                          {QStringLiteral("why"), cfg.faults.passwordRejected ? "rejected (fault)" : "wrong password"}});
            write(kPasswordError);
            close();
        }
        return;
    }

    host_.telnetLine(line, false);
    // The host receives the untrimmed line, but matching uses the trimmed one, so " save " counts
    // as "save".
    const QString cmd = line.trimmed();
    if (cmd.isEmpty()) {
        if (!cfg.faults.telnetNoPrompt)
            write(kPrompt);
        return;
    }
    if (cmd.startsWith(QLatin1String("bps="))) {
        bool ok = false;
        // If toInt fails, code 0 gives speed 0. Examples: "bps=x" and "bps=20" both answer NG with
        // "unknown code"; the rejection reason applies only when the code is valid.
        const int speed = speedForCode(cmd.mid(4).toInt(&ok));
        if (!ok || speed == 0 || cfg.faults.speedRejected) {
            write(kNg);
            host_.telnetEvent(QStringLiteral("telnet-speed-rejected"),
                              QJsonObject{{QStringLiteral("line"), cmd},
                                          {QStringLiteral("why"), speed != 0 ? "rejected (fault)" : "unknown code"}});
            return;
        }
        // The host's speed is changed before ">OK" is written.
        host_.telnetSetSpeed(speed);
        write(kOk);
        return;
    }
    if (cmd == QLatin1String("save")) {
        write(cfg.faults.saveRejected ? kNg : kOk);
        host_.telnetEvent(QStringLiteral("telnet-save"), QJsonObject{{QStringLiteral("ok"), !cfg.faults.saveRejected}});
        return;
    }
    if (cmd == QLatin1String("exit")) {
        host_.telnetEvent(QStringLiteral("telnet-exit"), QJsonObject());
        // "exit" writes neither a prompt nor OK before closing.
        close();
        return;
    }
    // Any other command answers ">NG".
    write(kNg);
}

} // namespace vx5sim
