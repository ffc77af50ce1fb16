// Changing the gateway's serial speed over its Telnet interface: log in, send the
// speed, save it, leave, and wait for the Telnet connection to end.
#include "gateway/GatewayControl.h"

#include "gateway/Logging.h"

#include "gateway/TelnetSession.h"
#include "link/Clock.h"
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"

namespace vx5 {

namespace {
const QString kSpeedOk = QStringLiteral("通信スピード変更　OK!!");
const QString kSpeedNg = QStringLiteral("通信スピード変更　NG!!");
const QString kSaveNg = QStringLiteral("SAVE　NG!!");
const QString kCloseWaiting = QStringLiteral("Telnet 終了待ち...");

const QString kSaveCommand = QStringLiteral("save");
const QString kExitCommand = QStringLiteral("exit");
const QString kPrompt = QStringLiteral(">");
const QString kAccepted = QStringLiteral(">OK");

// Gateway speed commands by code: 9600, 19200, 38400, 57600, 115200 bps.
const char* const kSpeedCommands[] = {"bps=15", "bps=16", "bps=17", "bps=18", "bps=19"};
constexpr int kSpeedCodes = int(sizeof kSpeedCommands / sizeof kSpeedCommands[0]);

constexpr int kAfterEmptyLineMs = 100; // lets the gateway's prompt come in before it is looked for
constexpr int kAfterExitMs = 200;      // the gateway closes its side after "exit"

const QString kLineEnd = QLatin1String(TelnetSession::kLineEnd);
} // namespace

GatewayControl::GatewayControl(SocketLink& link, MainTick& tick, Clock& clock, GatewayDisplay& op, LinkState& state)
    : link_(link), tick_(tick), clock_(clock), op_(op), state_(state)
{
}

GatewayControl::~GatewayControl() = default;

void GatewayControl::CreateTelnet(const QString& password, const QString& host, quint16 port)
{
    telnet_ = std::make_unique<TelnetSession>(clock_, &op_, password, host, port);
}

void GatewayControl::DropTelnet()
{
    telnet_.reset();
}

QString GatewayControl::SpeedCommand(int code)
{
    if (code < 0 || code >= kSpeedCodes)
        code = 0;
    return QString::fromLatin1(kSpeedCommands[code]);
}

bool GatewayControl::GatewaySetSpeed(int code)
{
    // The gateway takes its Telnet commands only with the data bridge closed.
    link_.CloseSocket();

    TelnetSession* telnet = telnet_.get();
    bool ok = telnet != nullptr && telnet->TelnetLogin();
    if (ok) {
        QString line = kLineEnd;
        telnet->TelnetResetReceive();
        telnet->TelnetSend(line);
        clock_.Sleep(kAfterEmptyLineMs);
        // The prompt only shows the gateway is listening; a missing one is not fatal.
        telnet->TelnetExpect(static_cast<int>(line.size()), kPrompt);

        line = SpeedCommand(code) + kLineEnd;
        qCDebug(lcGateway) << "speed code" << code << "->" << SpeedCommand(code);
        telnet->TelnetResetReceive();
        telnet->TelnetSend(line);
        // The gateway echoes the line first; its answer starts after the echo.
        ok = telnet->TelnetExpect(static_cast<int>(line.size()), kAccepted);
    }
    op_.AddLog(ok ? kSpeedOk : kSpeedNg);
    const bool taken = ok;

    if (ok) {
        const QString line = kSaveCommand + kLineEnd;
        telnet->TelnetResetReceive();
        telnet->TelnetSend(line);
        ok = telnet->TelnetExpect(static_cast<int>(line.size()), kAccepted);
        if (!ok)
            op_.AddLog(kSaveNg);
    }
    if (ok) {
        const QString line = kExitCommand + kLineEnd;
        telnet->TelnetResetReceive();
        telnet->TelnetSend(line);
        clock_.Pump();
        clock_.Sleep(kAfterExitMs);
    }

    if (telnet)
        telnet->TelnetDisconnect();
    GatewayClose();
    return taken;
}

bool GatewayControl::GatewayClose()
{
    op_.PrepareCloseWait(GatewayDisplay::kWaitCaption, kCloseWaiting);
    op_.SetStatusText(kCloseWaiting);
    clock_.Pump();
    clock_.Pump();

    const auto limit = static_cast<quint32>(state_.SocketTimeout);
    tick_.TickTimeout(0, limit);
    bool result = false;
    do {
        clock_.Pump();
        clock_.WaitEvents(kPollMs);
        if (!telnet_ || telnet_->Connected == 0) {
            result = true;
            break;
        }
        clock_.Pump();
        result = false;
    } while (!tick_.TickTimeout(1, limit));
    qCDebug(lcGateway) << "telnet close" << (result ? "seen" : "not seen");
    return result;
}

} // namespace vx5
