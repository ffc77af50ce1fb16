// The four commands of the R/W's normal firmware and the checks built on them.
#pragma once

#include <QString>
#include <array>

namespace vx5 {

class Clock;
class MainTick;
class OperatorLog;
class ReplyReader;
class SocketLink;

// What the commands leave behind for the rest of the engine.
struct RwState {
    int ReplyReceived = 0; // 1 when the last counted reply came in time, 0 after a time-out
    std::array<char, 20> RomVersion{};
    std::array<char, 20> ModelName{};
};

class RwCommands {
public:
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kCountedReplyLen = 17;
    static constexpr int kProgramModeReplyLen = 6;
    static constexpr const char* kSupportedModel = "M417     ";
    // "M417": the part of kSupportedModel a reply must hold at least.
    static constexpr std::size_t kModelNameMinLen = 4;

    // accessCode is the program-mode key; it must outlive the commands.
    RwCommands(SocketLink& link, ReplyReader& reader, MainTick& tick, Clock& clock, OperatorLog& op,
               RwState& state, const QString& accessCode);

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
    OperatorLog& op_;
    RwState& state_;
    const QString& accessCode_;
};

} // namespace vx5
