/*
 * Builds the engine's parts, wires the link's reopen hook and the one-second tick into the state,
 * and runs the start-up sequence once the window shows. FormShow ends in one of three outcomes: a
 * bad address or unfound R/W disables the update with an error, rewrite mode enables it at once,
 * and a found R/W enables it only when its model is supported.
 */
#include "update/Vx5Engine.h"

namespace vx5 {

namespace {
const QString kRewriteModeLog = QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。");
const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");
const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
const QString kBadAddress = QStringLiteral("IPアドレス値が間違っています。");
const QString kCheckConnection = QStringLiteral("R/Wの接続を確認してください。");
} // namespace

Vx5Engine::Vx5Engine(Clock& clk, Operator& oper, QByteArray imageData, Secrets keys, EngineOptions opts)
    : clock(clk),
      op(oper),
      secrets(std::move(keys)),
      options(opts),
      tick(clock),
      link(clock, tick, op, state),
      reader(link, op),
      rw(link, reader, tick, clock, op, state, secrets),
      gateway(link, tick, clock, op, state, telnet),
      discovery(link, rw, gateway, clock, op, state, secrets, telnet,
                [this](const QString& password, const QString& host) {
                    // The factory reads options.telnetPort when it is called, so an EngineOptions
                    // port reaches each session created.
                    return std::make_unique<TelnetSession>(clock, &op, password, host, options.telnetPort);
                }),
      image(std::move(imageData)),
      boot(link, gateway, tick, clock, op, state, image, secrets),
      update(link, rw, boot, discovery, gateway, clock, op, state, image)
{
    // Each reopened connection resets the reader.
    link.SetOnReopen([this] { reader.Reset(); });
    // Each second lowers state's countdown by one until it reaches zero.
    clock.SetSecondTick([this] { state.Timer1Timer(); });
}

Vx5Engine::~Vx5Engine()
{
    // Clearing the tick before teardown keeps the clock from calling into this engine's state
    // after it is gone.
    clock.SetSecondTick({});
}

void Vx5Engine::FormShow()
{
    clock.Pump();
    op.BringMainToFront();

    const bool ok = discovery.SetupConnection();
    if (discovery.SettingsCancelled)
        return; // the window is closing: the program ends quietly

    if (!ok) {
        state.ErrorText = kBadAddress;
        op.AddLog(state.ErrorText);
        op.AddLog(kCheckConnection);
        state.UpdateEnabled = 0;
        op.ShowError(state.ErrorText);
    } else if (state.ReWriteMode != 0) {
        op.AddLog(kRewriteModeLog);
        state.UpdateEnabled = 1;
        state.ErrorText.clear();
    } else {
        const bool answered = rw.GetRomVersion(false);
        if (answered) {
            const bool supported = rw.CheckModel(true);
            // The ROM version is checked only on a supported model.
            if (supported)
                rw.CheckRomVersion();
            if (!supported) {
                state.ErrorText = kUnsupported;
                state.UpdateEnabled = 0;
                op.ShowError(state.ErrorText);
            } else {
                state.UpdateEnabled = 1;
            }
        } else {
            state.UpdateEnabled = 0;
            state.ErrorText = kNotFound;
            op.AddLog(state.ErrorText);
            op.AddLog(kCheckConnection);
        }
    }
    // A blank log line separates start-up from what follows.
    op.AddLog(QString());
    op.AppendCaption(QString::fromLatin1(kCaptionSuffix));
}

} // namespace vx5
