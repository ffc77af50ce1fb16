// The Telnet session with the gateway's command interface: connect and log in,
// send command lines, wait for the gateway's answers in a fixed receive buffer.
#include "gateway/TelnetSession.h"

#include "gateway/Logging.h"

#include <QHostAddress>
#include <cstddef>

#include "link/Clock.h"
#include "link/OperatorLog.h"

namespace vx5 {

namespace {
const QString kTimeOverLog = QStringLiteral("レスポンス待ち　タイムオーバー");
const QString kPasswordPrompt = QStringLiteral("PASSWORD:");
constexpr quint8 kPromptStart = 'P';
constexpr quint8 kAnswerStart = '>';
constexpr unsigned char kIac = 0xFF;
// Qt connects in the background; the gateway gets as long to accept as it gets
// to answer, so a dead address cannot hold the tool up.
constexpr int kConnectTimeoutMs = TelnetSession::kAnswerTimeoutMs;

// Compares the bytes at buf[from .. from + text.size()) with text, one byte per character.
bool bytesEqual(const std::array<quint8, TelnetSession::kRecvBufSize>& buf, int from, const QString& text)
{
    for (int k = 0; k < text.size(); ++k) {
        if (QChar(buf[static_cast<std::size_t>(from + k)]) != text[k])
            return false;
    }
    return true;
}
} // namespace

TelnetSession::TelnetSession(Clock& clock, OperatorLog* log, const QString& password, const QString& host,
                             quint16 port, QObject* parent)
    : QObject(parent), clock_(clock), log_(log), HostAddr(host), LoginPassword(password), port_(port), tick_(clock)
{
    connect(&socket_, &QTcpSocket::connected, this, &TelnetSession::IdTelnet1Connected);
    connect(&socket_, &QTcpSocket::disconnected, this, &TelnetSession::IdTelnet1Disconnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &TelnetSession::onReadyRead);
}

TelnetSession::~TelnetSession()
{
    QObject::disconnect(&socket_, nullptr, this, nullptr);
    socket_.abort();
}

void TelnetSession::startTelnet()
{
    // Option state belongs to one connection: every connect starts from scratch,
    // with no Telnet command seen yet.
    codec_.Reset();
    commandSeen_ = false;
    iacPending_ = false;
}

bool TelnetSession::waitConnected()
{
    const QHostAddress host(HostAddr);
    if (host.isNull()) {
        qCDebug(lcGateway) << "not an IP address:" << HostAddr;
        return false;
    }
    socket_.connectToHost(host, port_);
    TelnetTickTimeout(0, kConnectTimeoutMs);
    for (;;) {
        if (socket_.state() == QAbstractSocket::ConnectedState && Connected != 0)
            return true;
        if (socket_.state() == QAbstractSocket::UnconnectedState) {
            qCDebug(lcGateway) << "connect failed:" << socket_.errorString();
            return false;
        }
        clock_.WaitEvents(kPollMs);
        if (TelnetTickTimeout(1, kConnectTimeoutMs)) {
            qCDebug(lcGateway) << "connect timed out";
            socket_.abort();
            return false;
        }
    }
}

bool TelnetSession::TelnetLogin()
{
    bool result = true;
    RecvPos = 0;

    // Each login is a new connection; one left over from an earlier session that
    // never saw its close is dropped rather than reused.
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    startTelnet();
    if (!waitConnected())
        return false;

    TelnetTickTimeout(0, kAnswerTimeoutMs);
    int i = 0;
    bool found = false;
    for (;;) {
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        // The first P decides: anything other than the prompt there is a wrong peer.
        if (matchStep(i, found, kPromptStart, kPasswordPrompt, result))
            break;
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        if (TelnetTickTimeout(1, kAnswerTimeoutMs)) {
            TelnetLog(kTimeOverLog);
            result = false;
            break;
        }
    }

    if (result) {
        qCDebug(lcGateway) << "prompt seen, sending the password line";
        TelnetSend(LoginPassword + QLatin1String(kLineEnd));
    } else {
        qCDebug(lcGateway) << "login failed";
    }
    return result;
}

bool TelnetSession::TelnetSend(const QString& text)
{
    RecvPos = 0;
    sendFailed_ = false;
    // All texts the tool sends are ASCII; one byte per character.
    const QByteArray bytes = text.toLatin1();
    const int n = qMin(static_cast<int>(text.size()), static_cast<int>(bytes.size()));
    for (int k = 0; k < n && !sendFailed_; ++k)
        SendCh(bytes[k]);
    if (socket_.state() == QAbstractSocket::ConnectedState)
        socket_.flush();
    // The text itself may be the password: only its length is ever reported.
    qCDebug(lcGateway) << "sent" << n << "characters" << (sendFailed_ ? "(stopped by an error)" : "");
    return true;
}

void TelnetSession::SendCh(char c)
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    // Until the gateway has spoken Telnet, a CR goes out as a network line end.
    if (c == '\r' && !commandSeen_) {
        static const unsigned char crlf[] = {'\r', '\n'};
        codec_.Send(crlf, sizeof crlf);
    } else {
        const auto byte = static_cast<unsigned char>(c);
        codec_.Send(&byte, 1);
    }
}

bool TelnetSession::TelnetExpect(int start, const QString& expected)
{
    TelnetTickTimeout(0, kAnswerTimeoutMs);
    int i = qMax(start, 0);
    bool found = false;
    for (;;) {
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        bool equal = false;
        if (matchStep(i, found, kAnswerStart, expected, equal))
            return equal;
        if (TelnetTickTimeout(1, kAnswerTimeoutMs)) {
            TelnetLog(kTimeOverLog);
            return false;
        }
    }
}

bool TelnetSession::TelnetDisconnect()
{
    if (Connected == 0)
        return false;
    socket_.disconnectFromHost();
    TelnetTickTimeout(0, kAnswerTimeoutMs);
    for (;;) {
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        if (Connected == 0)
            return true;
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        if (TelnetTickTimeout(1, kAnswerTimeoutMs)) {
            qCDebug(lcGateway) << "close not confirmed in time";
            return false;
        }
    }
}

void TelnetSession::TelnetLog(const QString& text)
{
    if (!log_)
        return;
    if (log_->LogLineCount() >= kLogLimit)
        log_->ClearLog();
    log_->AppendLogLine(text);
}

bool TelnetSession::TelnetTickTimeout(int mode, quint32 ms)
{
    return tick_.TickTimeout(mode, ms) == 1;
}

bool TelnetSession::matchStep(int& i, bool& found, quint8 anchor, const QString& text, bool& equal) const
{
    if (!found) {
        while (i < RecvPos && RecvBuf[static_cast<std::size_t>(i)] != anchor)
            ++i;
        found = i < RecvPos;
        return false;
    }
    if (RecvPos < i + text.size())
        return false;
    equal = bytesEqual(RecvBuf, i, text);
    return true;
}

void TelnetSession::IdTelnet1DataAvailable(const quint8* data, int size)
{
    if (Connected == 0)
        return;
    if (log_ && log_->LogLineCount() == 0)
        log_->AppendLogLine(QString());
    if (RecvPos < 0 || RecvPos >= kRecvBufSize)
        RecvPos = 0;
    for (int k = 0; k < size; ++k) {
        RecvBuf[static_cast<std::size_t>(RecvPos)] = data[k];
        if (++RecvPos >= kRecvBufSize)
            RecvPos = 0;
    }
}

void TelnetSession::IdTelnet1Connected()
{
    Connected = 1;
    qCDebug(lcGateway) << "connected to" << HostAddr << port_;
}

void TelnetSession::IdTelnet1Disconnected()
{
    Connected = 0;
    qCDebug(lcGateway) << "disconnected";
}

void TelnetSession::noteCommands(const QByteArray& raw)
{
    // The line-end rule turns on any Telnet command at all, refused ones
    // included. An IAC followed by anything but a second IAC (an escaped data
    // byte) is such a command.
    for (char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (iacPending_) {
            iacPending_ = false;
            if (b != kIac)
                commandSeen_ = true;
        } else if (b == kIac) {
            iacPending_ = true;
        }
    }
}

void TelnetSession::onReadyRead()
{
    const QByteArray raw = socket_.readAll();
    if (raw.isEmpty())
        return;
    noteCommands(raw);
    codec_.Receive(reinterpret_cast<const unsigned char*>(raw.constData()), static_cast<std::size_t>(raw.size()));
}

void TelnetSession::TelnetData(const unsigned char* data, std::size_t size)
{
    IdTelnet1DataAvailable(data, static_cast<int>(size));
}

void TelnetSession::TelnetOutput(const unsigned char* bytes, std::size_t size)
{
    if (socket_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(size)) < 0)
        sendFailed_ = true;
}

} // namespace vx5
