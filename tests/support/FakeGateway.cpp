// Scripted gateway and R/W for the unit tests of the discovery, the boot loader
// and the update sequence.
#include "support/FakeGateway.h"

#include "protocol/Frame.h"
#include "update/Crc16.h"

namespace vx5::test {

namespace {
constexpr int kFlashSize = 0x24000;
constexpr quint8 kIac = 0xFF;
constexpr int kSyncZeros = 16;
constexpr int kPageCommandLen = 259;
constexpr int kIdCommandLen = 12;
} // namespace

// flash is indexed by address and starts erased to 0xFF. Both servers listen on loopback port 0,
// so the system picks free ports, which dataPort and telnetPort report.
FakeGateway::FakeGateway() : flash(kFlashSize, char(0xFF))
{
    data_.listen(QHostAddress::LocalHost, 0);
    telnet_.listen(QHostAddress::LocalHost, 0);
    connect(&data_, &QTcpServer::newConnection, this, &FakeGateway::onDataConnection);
    connect(&telnet_, &QTcpServer::newConnection, this, &FakeGateway::onTelnetConnection);
}

quint16 FakeGateway::FlashCrc() const
{
    // The fake's flash is indexed by address.
    return ProgrammedRangesCrc(reinterpret_cast<const std::uint8_t*>(flash.constData()) + flash::kStart);
}

// --- Data bridge -------------------------------------------------------------

void FakeGateway::onDataConnection()
{
    // A new connection replaces the previous one, which is deleted later, and half-parsed bytes
    // are dropped so the newcomer starts clean.
    while (QTcpSocket* s = data_.nextPendingConnection()) {
        if (dataConn_)
            dataConn_->deleteLater();
        dataConn_ = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        pending_.clear();
        connect(s, &QTcpSocket::readyRead, this, &FakeGateway::onDataBytes);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void FakeGateway::onDataBytes()
{
    auto* s = qobject_cast<QTcpSocket*>(sender());
    if (!s)
        return;
    const QByteArray bytes = s->readAll();
    // Bytes are recorded in bridged before the speed check, so tests can see what was sent at a
    // mismatched speed; only matching speed codes let the R/W parse them.
    bridged += bytes;
    const int rwCode = mode == Mode::Normal ? normalCode : bootCode;
    if (rwCode != gatewayCode)
        return; // the speeds differ: nothing the R/W can understand
    pending_ += bytes;
    if (mode == Mode::Normal)
        handleNormal();
    else
        handleBoot();
}

void FakeGateway::reply(const QByteArray& bytes)
{
    if (dataConn_ && dataConn_->state() == QAbstractSocket::ConnectedState) {
        dataConn_->write(bytes);
        dataConn_->flush();
    }
}

// An accepting reply: the command frame's layout with response code '0'.
void FakeGateway::replyFrame(const QByteArray& data)
{
    reply(BuildCommandFrame('0', data));
}

// Anything before an STX is discarded. A frame's length is byte 3 plus 7, with its data starting
// at offset 4; for example a length byte of 2 makes a 9-byte frame whose data sits at offsets 4
// and 5.
void FakeGateway::handleNormal()
{
    for (;;) {
        const int stx = pending_.indexOf(char(0x02));
        if (stx < 0) {
            pending_.clear();
            return;
        }
        pending_.remove(0, stx);
        if (pending_.size() < 4)
            return;
        const int len = static_cast<quint8>(pending_[3]) + 7;
        if (pending_.size() < len)
            return;
        const QByteArray frame = pending_.left(len);
        pending_.remove(0, len);
        frames << frame;
        // Frames left unanswered, whether silent or ignored, are still recorded in frames.
        if (normalSilent)
            continue;
        if (ignoreFrames > 0) {
            --ignoreFrames;
            continue;
        }
        const char cmd = frame[2];
        const QByteArray data = frame.mid(4, len - 7);
        if (cmd == 'O' && data.startsWith(char(0x90))) {
            replyFrame(QByteArray(1, char(0x00)) + romVersion);
        } else if (cmd == 'O' && data.startsWith(char(0x93))) {
            replyFrame(QByteArray(1, char(0x00)) + modelName);
        } else if (cmd == 'N' && data.startsWith(char(0x9B))) {
            replyFrame(QByteArray());
            mode = Mode::Boot;
            bootCode = 0;
            pending_.clear();
            return;
        } else if (cmd == 'N') {
            replyFrame(QByteArray());
        }
    }
}

// Each poll while busyLeft_ is positive uses up one count and leaves 0x80 clear. With busyPolls 2,
// the first two polls lack 0x80 and the third has it. The second byte is 0x0C only after a
// matching ID.
QByteArray FakeGateway::statusReply()
{
    quint8 s1 = errorBits_;
    if (busyLeft_ > 0)
        --busyLeft_;
    else
        s1 |= 0x80;
    QByteArray r;
    r += char(s1);
    r += char(idOk_ ? 0x0C : 0x00);
    if (threeByteStatus)
        r += char(0x00);
    return r;
}

void FakeGateway::handleBoot()
{
    while (!pending_.isEmpty()) {
        const auto cmd = static_cast<quint8>(pending_[0]);
        // The first byte sets the command's length: 0x9E takes 12 bytes, 0x41 takes 259, 0xA7
        // takes 2, and any other byte takes 1. An incomplete command waits for more bytes.
        int need = 1;
        if (cmd == 0x9E)
            need = kIdCommandLen;
        else if (cmd == 0x41)
            need = kPageCommandLen;
        else if (cmd == 0xA7)
            need = 2;
        if (pending_.size() < need)
            return;
        const QByteArray command = pending_.left(need);
        pending_.remove(0, need);
        if (cmd != 0x00)
            bootCommands << command;

        switch (cmd) {
        case 0xB0:
            zeros_ = 0;
            reply(QByteArray(1, char(firstSyncAnswer)));
            break;
        case 0x00:
            // Only the sixteenth zero since the last 0xB0 is answered; a seventeenth no longer
            // equals kSyncZeros.
            if (++zeros_ == kSyncZeros && syncAnswer >= 0)
                reply(QByteArray(1, char(syncAnswer)));
            break;
        case 0xB1:
        case 0xB2:
        case 0xB3:
        case 0xB4: {
            const quint8 echo = baudEcho >= 0 ? quint8(baudEcho) : cmd;
            reply(QByteArray(1, char(echo)));
            // The speed changes only when the echo equals the command; for example 0xB3 sets code
            // 3.
            if (echo == cmd)
                bootCode = cmd - 0xB0;
            break;
        }
        case 0x9E:
            // Offsets 5 to 11 of the 12-byte command are compared with idCode, seven bytes, the
            // length of the default "VX5M417".
            idOk_ = command.mid(5) == idCode;
            break;
        case 0x70:
            if (!statusSilent)
                reply(statusReply());
            break;
        case 0x50:
            errorBits_ = 0;
            break;
        case 0xA7:
            // Only a second byte of 0xD0 erases, and only the addresses flash::IsProgrammed
            // accepts.
            if (static_cast<quint8>(command[1]) == 0xD0) {
                for (quint32 a = flash::kStart; a <= flash::kEnd; ++a) {
                    if (flash::IsProgrammed(a))
                        flash[int(a)] = char(0xFF);
                }
                if (eraseError)
                    errorBits_ |= 0x20;
                busyLeft_ = busyPolls;
            }
            break;
        case 0x41: {
            // The page number is little-endian: 0x20 then 0x01 makes page 0x120, written at offset
            // 0x12000. An error page, or a page past the flash's end, is recorded in pages but not
            // written.
            const int page = static_cast<quint8>(command[1]) | (static_cast<quint8>(command[2]) << 8);
            pages << page;
            if (page == programErrorPage)
                errorBits_ |= 0x10;
            else if (page * 256 + 256 <= kFlashSize)
                flash.replace(page * 256, 256, command.mid(3));
            busyLeft_ = busyPolls;
            break;
        }
        case 0x9F: {
            const quint16 crc = crcOverride >= 0 ? quint16(crcOverride) : FlashCrc();
            QByteArray r;
            // The CRC goes out low byte first.
            r += char(crc & 0xFF);
            r += char(crc >> 8);
            reply(r);
            break;
        }
        case 0x9D:
            reply(QByteArray(1, char(0x00)));
            // bootCode keeps its value when the R/W returns to normal firmware.
            mode = Mode::Normal;
            pending_.clear();
            return;
        default:
            break;
        }
    }
}

// --- Telnet ------------------------------------------------------------------

void FakeGateway::onTelnetConnection()
{
    // A new Telnet connection replaces the old one and resets the line state; it gets the bare
    // prompt, with no banner.
    while (QTcpSocket* s = telnet_.nextPendingConnection()) {
        if (telnetConn_)
            telnetConn_->deleteLater();
        telnetConn_ = s;
        telnetLineBuf_.clear();
        passwordSeen_ = false;
        telnetSkip_ = 0;
        connect(s, &QTcpSocket::readyRead, this, &FakeGateway::onTelnetBytes);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->write("PASSWORD:");
    }
}

void FakeGateway::onTelnetBytes()
{
    auto* s = qobject_cast<QTcpSocket*>(sender());
    if (!s)
        return;
    const QByteArray bytes = s->readAll();
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<quint8>(bytes[i]);
        if (telnetSkip_ > 0) { // the rest of a Telnet command
            --telnetSkip_;
            continue;
        }
        if (c == kIac) {
            // Every IAC is taken as a three-byte command, so its next two bytes are skipped.
            telnetSkip_ = 2;
            continue;
        }
        if (c == '\n')
            continue;
        if (c == '\r') {
            const QByteArray line = telnetLineBuf_;
            telnetLineBuf_.clear();
            telnetLine(line);
            continue;
        }
        telnetLineBuf_ += char(c);
    }
}

void FakeGateway::telnetLine(const QByteArray& line)
{
    if (!telnetConn_)
        return;
    // The first line of each connection counts as the password; it is not checked and gets no
    // echo.
    if (!passwordSeen_) {
        passwordSeen_ = true;
        return;
    }
    telnetConn_->write(line + "\r\n"); // the echo comes first
    if (line.isEmpty()) {
        telnetConn_->write(">");
    } else if (line.startsWith("bps=1") && line.size() == 6 && line[5] >= '5' && line[5] <= '9' && !speedRejected) {
        gatewayCode = line[5] - '5';
        speedCodes << gatewayCode;
        telnetConn_->write(">OK");
    } else if (line == "save") {
        telnetConn_->write(">OK");
    } else if (line == "exit") {
        // "exit" disconnects with no reply.
        telnetConn_->disconnectFromHost();
    } else {
        telnetConn_->write(">NG");
    }
}

} // namespace vx5::test
