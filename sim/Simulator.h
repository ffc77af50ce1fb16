// vx5sim: the LAN-to-serial gateway (data bridge + Telnet command interface) and
// the VX5 R/W behind it (normal firmware + boot loader), in one object that runs
// on the caller's event loop. Used in-process by tests and benchmarks, and by the
// vx5sim program (main.cpp).
#pragma once

#include "update/FlashLayout.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace vx5sim {

// The gateway's serial speeds, in the order of its Telnet speed codes
// ("bps=15".."bps=19") and of the boot loader's baud commands (0xB0..0xB4).
// The R/W's normal firmware runs at one of the first three.
inline constexpr int kSerialSpeeds[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr int kSerialSpeedCount = int(sizeof kSerialSpeeds / sizeof kSerialSpeeds[0]);
inline constexpr int kRwNormalSpeedCount = 3;

// The speed at index i of kSerialSpeeds; 0 for an index outside it.
constexpr int serialSpeed(int index)
{
    return index >= 0 && index < kSerialSpeedCount ? kSerialSpeeds[index] : 0;
}
// True if bps is one of the first count speeds.
constexpr bool isSerialSpeed(int bps, int count = kSerialSpeedCount)
{
    for (int i = 0; i < count && i < kSerialSpeedCount; ++i) {
        if (kSerialSpeeds[i] == bps)
            return true;
    }
    return false;
}

// Every command-line option, and every fault. Defaults are the program's defaults;
// tests usually set both ports to 0 (any free port) and both durations to 0.
struct Config {
    // Network: the only address both servers bind to.
    QHostAddress address{QHostAddress::LocalHost};
    quint16 dataPort = 9004;   // data bridge; 0 = any free port
    quint16 telnetPort = 23;   // Telnet command interface; 0 = any free port

    // Gateway.
    int gatewaySpeed = 9600;           // serial speed at start: 9600, 19200, 38400, 57600 or 115200
    QString password = QStringLiteral("gwa");
    bool telnetNegotiate = false;      // open each Telnet connection with IAC DO TERMINAL-TYPE
    bool garble = false;               // a byte that meets a speed mismatch comes back to the PC as noise

    // R/W.
    int rwSpeed = 38400;               // normal firmware speed: 9600, 19200 or 38400
    bool startInBootLoader = false;    // start waiting in the boot loader at 9600 bps (a failed write before)
    QString accessCode = QStringLiteral("417050815"); // program-mode access code, nine digits
    QString idCode = QStringLiteral("VX5M417");       // boot loader ID code, seven bytes
    QString flashFile;                 // raw 131072-byte image; loaded at start if present, saved on change and at exit

    // Timing.
    bool serialTiming = false;         // pace bytes at the serial speed, 10 bits per byte, both directions
    int eraseMs = 1500;                // busy time of the erase (ready bit clear)
    int programMs = 6;                 // busy time of one page program

    // Observability.
    QString transcriptFile;            // JSON lines; empty = none
    QString portsFile;                 // the program writes where it listens here, once both servers listen

    // Faults. All may be changed while the simulator runs (Simulator::config()).
    struct Faults {
        bool rwSilent = false;             // the R/W sends nothing at all
        bool noRomVersion = false;         // no reply to the ROM version request
        QString modelName;                 // non-empty: the model name reply carries this (padded/cut to 9)
        bool accessRejected = false;       // program-mode command answered with code '1', no handover
        bool idRejected = false;           // every ID code is rejected
        bool eraseError = false;           // the erase ends with the erase error bit
        int programErrorPage = -1;         // this page number (e.g. 0x150) ends with the program error bit
        bool neverReady = false;           // the ready bit is never set
        bool crcWrong = false;             // the CRC reply is off by one
        bool statusThreeBytes = false;     // 0x70 is answered with three bytes
        bool wrongBaudEcho = false;        // 0xB1..0xB4 echoed as a neighbouring baud command (0xB3 -> 0xB2), which is also the speed taken
        int dropAtPage = -1;               // the gateway drops the data link when this page's command arrives (once per run)
        bool telnetNoPasswordPrompt = false; // banner without "PASSWORD:" (login times out)
        bool telnetBannerWithP = false;    // banner with a 'P' before "PASSWORD:" (login fails at once)
        bool telnetNoPrompt = false;       // the empty line gets no ">"
        bool passwordRejected = false;     // every password is wrong (the gateway says so and closes)
        bool speedRejected = false;        // "bps=15".."bps=19" answered ">NG", the speed stays
        bool saveRejected = false;         // "save" answered ">NG"
    } faults;
};

// Counters since start or the last clearCounters().
struct Counters {
    qint64 bridgeConnections = 0;  // data clients served
    qint64 bridgeRejected = 0;     // data clients turned away (more than the queue holds)
    qint64 pcBytes = 0;            // bytes the PC sent on the bridge
    qint64 toPcBytes = 0;          // bytes sent to the PC on the bridge (incl. noise)
    qint64 toRwBytes = 0;          // bytes that crossed the serial line to the R/W
    qint64 fromRwBytes = 0;        // bytes that crossed the serial line from the R/W
    qint64 lostBytes = 0;          // bytes lost to a speed mismatch (either direction)
    qint64 noiseBytes = 0;         // noise bytes sent to the PC (garble)
    qint64 telnetConnections = 0;
    qint64 telnetLines = 0;
    qint64 speedChanges = 0;       // accepted "bps=" commands
    qint64 frames = 0;             // well-formed frames answered by the normal firmware
    qint64 badSumFrames = 0;       // frames ignored for a wrong SUM
    qint64 programModeEntries = 0;
    qint64 syncs = 0;              // 0xB0 answers to sixteen 0x00
    qint64 erases = 0;
    qint64 pagesProgrammed = 0;    // page commands that programmed without error
    qint64 programErrors = 0;      // page commands that ended with the program error bit
    qint64 crcRequests = 0;
    qint64 restarts = 0;
    qint64 powerCycles = 0;
};

class SimulatorPrivate;

class Simulator : public QObject {
    Q_OBJECT
public:
    enum class RwState { Normal, BootLoader };
    Q_ENUM(RwState)

    static constexpr int kFlashSize = int(vx5::flash::kImageSize); // image offset 0 = flash address 0x4000

    explicit Simulator(const Config& config = Config(), QObject* parent = nullptr);
    ~Simulator() override; // stops, saving the flash file

    // Loads the flash file, opens the transcript, binds both servers. False with a
    // reason on failure (nothing left listening).
    bool start(QString* error = nullptr);
    // Closes both servers and every connection, saves the flash file, closes the transcript.
    void stop();
    bool isRunning() const;

    QHostAddress address() const;
    quint16 dataPort() const;   // actual port after start()
    quint16 telnetPort() const;

    // The live configuration: faults, durations and codes may be changed at any time.
    Config& config();
    const Config& config() const;

    // Flash contents, 131072 bytes.
    QByteArray flash() const;
    bool setFlash(const QByteArray& image); // false (and no change) unless 131072 bytes
    // A plausible installed firmware: version "1040*****", model "M417     ", rest 0xFF,
    // the kept window 0xE000..0xFFFF filled with a recognisable pattern.
    static QByteArray defaultFlash();
    // CRC-16/X-25 of the programmed ranges of the flash (what 0x9F answers without the fault).
    quint16 flashCrc() const;
    // True between an erase/program and the next restart command: a power cycle then
    // leaves the R/W in its boot loader.
    bool writeIncomplete() const;
    void setWriteIncomplete(bool incomplete);

    // Gateway.
    int gatewaySpeed() const;
    void setGatewaySpeed(int bps);
    bool hasDataClient() const;
    void dropDataClient(); // abort the data bridge connection, as a network fault would
    void closeDataClient(); // close the data bridge connection in order, as a gateway restart would

    // R/W.
    RwState rwState() const;
    int rwSpeed() const;          // the speed the R/W listens and talks at now
    bool idAccepted() const;
    quint8 statusByte1() const;   // SRD1 as 0x70 would answer it now
    quint8 statusByte2() const;   // SRD2
    bool busy() const;
    void powerCycle();

    // Observation.
    QStringList telnetLines() const;   // every line the Telnet interface received, in order (password included)
    QByteArray bridgeReceived() const; // every byte the PC sent on the data bridge
    QByteArray bridgeSent() const;     // every byte the bridge sent to the PC
    QByteArray rwReceived() const;     // every byte that reached the R/W
    Counters counters() const;
    void clearCounters();              // counters and the four records above
    QString summary() const;           // the one-line summary printed at exit

Q_SIGNALS:
    void dataClientConnected();
    void dataClientDisconnected();
    void telnetClientConnected();
    void telnetClientDisconnected();
    void telnetLineReceived(const QString& line);
    void speedChanged(int bps);           // gateway serial speed
    void rwSpeedChanged(int bps);         // R/W listening speed
    void rwStateChanged(vx5sim::Simulator::RwState state);
    void bytesToRw(const QByteArray& bytes);   // crossed the serial line
    void bytesFromRw(const QByteArray& bytes); // crossed the serial line
    void programModeRequested(bool accepted);
    void synced();
    void idChecked(bool accepted);
    void erased(bool ok);
    void pageProgrammed(int page, bool ok);
    void crcReported(quint16 crc);
    void restarted();
    void poweredCycled();
    void flashSaved();

private:
    friend class SimulatorPrivate;
    std::unique_ptr<SimulatorPrivate> d;
};

// Parses the program's arguments (without the program name) into config.
// False with a reason for an unknown option or a bad value. "--help" is left to the caller.
bool parseArgs(const QStringList& args, Config& config, QString* error = nullptr);
// The option list, for --help.
QString usageText();

} // namespace vx5sim
