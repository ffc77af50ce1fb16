// The four commands of the R/W's normal firmware and the checks built on them.
#pragma once

#include <QtGlobal>

namespace vx5 {

class Clock;
class MainTick;
class Operator;
class ReplyReader;
class SocketLink;
struct EngineState;
struct Secrets;

class RwCommands {
public:
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kPollMs = 10;
    static constexpr int kCountedReplyLen = 17;
    static constexpr int kProgramModeReplyLen = 6;
    static constexpr const char* kSupportedModel = "M417     ";

    RwCommands(SocketLink& link, ReplyReader& reader, MainTick& tick, Clock& clock, Operator& op,
               EngineState& state, const Secrets& secrets);

    bool GetRomVersion(bool readVersion);
    bool GetModelName(bool logName);
    bool SetOperationMode(quint8 mode1, quint8 mode2, quint8 mode3, quint16 modeWord, bool optionFlag);
    bool EnterProgramMode();
    bool CheckModel(bool logName);
    bool CheckRomVersion();

private:
    SocketLink& link_;
    ReplyReader& reader_;
    MainTick& tick_;
    Clock& clock_;
    Operator& op_;
    EngineState& state_;
    const Secrets& secrets_;
};

} // namespace vx5
