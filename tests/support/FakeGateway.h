// A small scripted stand-in for the gateway and the R/W behind it, on loopback
// TCP in the test's own event loop: the data bridge, the Telnet speed commands,
// the normal firmware's four commands and the boot loader's byte commands, with
// switches for the faults the update must survive.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace vx5::test {

class FakeGateway : public QObject {
    Q_OBJECT
public:
    enum class Mode { Normal, Boot };

    FakeGateway();
    quint16 dataPort() const { return data_.serverPort(); }
    quint16 telnetPort() const { return telnet_.serverPort(); }

    // --- Gateway -------------------------------------------------------------
    int gatewayCode = 0;     // speed code of the serial side now (0..4)
    QList<int> speedCodes;   // every speed command accepted, in order
    bool speedRejected = false; // speed commands answered ">NG"; the speed stays

    // --- R/W -----------------------------------------------------------------
    Mode mode = Mode::Normal;
    int normalCode = 0;      // speed code at which the normal firmware talks
    int bootCode = 0;        // speed code of the boot loader now
    bool normalSilent = false;
    int ignoreFrames = 0;    // frames left unanswered before the firmware answers
    QByteArray modelName = "M417     ";
    QByteArray romVersion = "1050*****";

    // Boot loader behaviour.
    quint8 firstSyncAnswer = 0xB0; // answer to the first 0xB0
    int syncAnswer = 0xB0;         // answer after the sixteen 0x00; -1: none
    int baudEcho = -1;             // answer to 0xB1..0xB4; -1: the command itself
    QByteArray idCode = "VX5M417";
    bool eraseError = false;
    int busyPolls = 0;             // status polls answered "busy" after an erase or page
    int programErrorPage = -1;     // page whose program sets the program error bit
    bool statusSilent = false;     // status requests get no answer
    bool threeByteStatus = false;  // status replies carry one byte too many
    int crcOverride = -1;          // CRC reported instead of the flash's own

    // --- What reached the R/W ------------------------------------------------
    QByteArray bridged;            // every byte that crossed the bridge, whatever the speed
    QList<QByteArray> frames;      // normal-firmware frames understood
    QList<QByteArray> bootCommands; // boot-loader commands understood, in order
    QList<int> pages;              // pages programmed, in order
    QByteArray flash;              // 0x24000 bytes, erased state 0xFF

    quint16 FlashCrc() const;

private:
    void onDataConnection();
    void onDataBytes();
    void onTelnetConnection();
    void onTelnetBytes();
    void telnetLine(const QByteArray& line);
    void handleNormal();
    void handleBoot();
    void reply(const QByteArray& bytes);
    QByteArray statusReply();
    void replyFrame(const QByteArray& data);

    QTcpServer data_;
    QTcpServer telnet_;
    QPointer<QTcpSocket> dataConn_;
    QPointer<QTcpSocket> telnetConn_;
    QByteArray telnetLineBuf_;
    bool passwordSeen_ = false;
    int telnetSkip_ = 0;
    QByteArray pending_;
    int zeros_ = 0;
    bool idOk_ = false;
    quint8 errorBits_ = 0;
    int busyLeft_ = 0;
    bool eraseStarted_ = false;
};

} // namespace vx5::test
