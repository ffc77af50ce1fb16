// Everything the main window owns apart from its widgets: the state, the link,
// the protocol, the Telnet object, the image and the update. Runs headless; a
// front end (the window, the command line) drives it and implements its Operator.
#pragma once

#include <QByteArray>
#include <QStringList>

#include "discovery/Discovery.h"
#include "engine/EngineState.h"
#include "engine/Operator.h"
#include "engine/Results.h"
#include "engine/Secrets.h"
#include "engine/Settings.h"
#include "gateway/GatewayControl.h"
#include "gateway/TelnetSession.h"
#include "link/Clock.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"
#include "protocol/RwCommands.h"
#include "update/BootLoader.h"
#include "update/FirmwareImage.h"
#include "update/UpdateSequence.h"

namespace vx5 {

struct EngineOptions {
    EngineOptions() = default;
    explicit EngineOptions(quint16 telnet) : telnetPort(telnet) {}

    quint16 telnetPort = TelnetSession::kTelnetPort; // the gateway's Telnet port

    // Fast mode, off by default; both parts on their own.
    // The boot loader's working speed: 57600, or 115200 (0xB4, gateway code 4).
    // Any other value is taken as 57600.
    int bootSpeed = Settings::kDefaultBootSpeed;
    // The start-up search looks first at the speed this gateway's R/W last answered
    // at (kept in stateFile), the search after the restart at the speed the R/W
    // was found at before the update.
    bool rememberSpeed = false;
    // Where the speeds found are kept between runs; empty: nowhere (the search
    // after the restart still looks first at the speed found before the update).
    QString stateFile;

    // Rewrite mode: the speed the R/W's normal firmware runs at, which a failed
    // run puts the gateway back to, as the settings dialog selects it (0: 19200,
    // 1: 9600, any other: 38400 bps; see UpdateSequence::NormalSpeedCode).
    int normalSpeedSel = 0;

    bool FastMode() const { return bootSpeed == Settings::kFastBootSpeed || rememberSpeed; }
    // The options that the settings file asks for, the speeds kept at the
    // user's state location.
    static EngineOptions FromSettings(const Settings& settings);
};

class Vx5Engine {
public:
    Vx5Engine(Clock& clock, Operator& op, QByteArray image, Secrets secrets = Secrets::Load(),
              EngineOptions options = {});
    ~Vx5Engine();
    Vx5Engine(const Vx5Engine&) = delete;
    Vx5Engine& operator=(const Vx5Engine&) = delete;

    // The start-up: the settings, the search, the ROM version and the model
    // check, as the main window runs it once when first shown; returns what it
    // found. Every call to the operator and every byte stays the window's.
    StartupResult Start();
    // The update command (tool button, menu item, Ctrl+U): returns once the
    // operator has acknowledged the verdict.
    UpdateResult Update(const UpdateRequest& request = {});
    // Where the phases and pages go while Start() and Update() run; nullptr for
    // nowhere. Pure data: it changes no call to the operator and no byte.
    void SetProgressObserver(ProgressObserver* observer);
    // The window is closing: the Telnet object goes with it.
    void DropTelnet() { gateway.DropTelnet(); }

    // The model this tool updates, without its padding: "M417".
    static QString SupportedModel();
    // Whether a model text (an image's, a reply's) names the supported model;
    // trailing padding does not count.
    static bool IsSupportedModel(const QString& model);

    // Read only: the engine alone writes its state.
    const EngineState& State() const { return state; }
    // Set when the operator cancelled the settings: the program is closing, and
    // nothing more may be logged or shown.
    bool SettingsCancelled() const { return settingsCancelled; }
    bool ImagePresent() const { return image.ImagePresent(); }
    quint16 ImageCrc() const { return image.ImageCrc(); }
    // Of the last update (Update() returns the same).
    int FailStage() const { return static_cast<int>(update.FailedStage); }
    const QStringList& Advice() const { return update.Advice; }
    int PagesWritten() const { return update.PagesWritten; }
    // See UpdateSequence::BootLoaderEntered.
    bool BootLoaderEntered() const { return update.BootLoaderEntered; }
    // Of the last search (0: found at the gateway's current speed).
    int SpeedFound() const { return discovery.SpeedFound; }
    // Whether the start-up's search found the R/W (rewrite mode does not search).
    bool ReaderWriterFound() const { return readerWriterFound; }
    // The texts of the last replies: the ROM version that a search read, the model
    // name that a model check read; empty while none was read.
    QString RomVersionText() const;
    QString ModelText() const;
    const EngineOptions& Options() const { return options; }

    static constexpr const char* kCaptionSuffix = " for VX5-M417";
    // After kCaptionSuffix while fast mode is on, so that the operator always knows.
    static inline const QString kFastCaption = QStringLiteral("（高速モード）");

protected:
    // Connection set-up: the settings, the Telnet object, then (unless in rewrite
    // mode) the search. False when the settings were cancelled or nothing was found.
    bool SetupConnection();
    // Fast mode: the speed to look at first, at start-up and after the restart;
    // 0 for none.
    int rememberedSpeed() const;
    int speedBeforeUpdate() const;
    // Fast mode: keeps the speed of the last search when the tool set it.
    void rememberSpeedFound();
    void publish(Phase phase);

    Clock& clock;
    Operator& op;
    Secrets secrets;
    EngineOptions options;
    EngineState state;
    MainTick tick;
    SocketLink link;
    ReplyReader reader;
    RwCommands rw;
    GatewayControl gateway; // owns the Telnet object
    Discovery discovery;
    FirmwareImage image;
    BootLoader boot;
    UpdateSequence update;
    bool settingsCancelled = false;
    bool readerWriterFound = false;
    // The R/W waits in its boot loader: from the start-up in rewrite mode, or
    // from an update's program-mode command until an OK verdict.
    bool inBootLoader = false;
    ProgressObserver* progressObserver = nullptr;
};

} // namespace vx5
