// The vx5sim command line: every option and fault flag, into a Config.
#include "sim/Simulator.h"

#include <QCommandLineParser>

namespace vx5sim {

namespace {

// One boolean fault option. The member pointer lets a single table both register the option in
// addOptions and set the matching Config::Faults field in parseArgs.
struct Flag {
    const char* name;
    const char* help;
    bool Config::Faults::*fault;
};

// Boolean fault flags, in the order the help lists them.
const Flag kFaultFlags[] = {
    {"rw-silent", "R/W fault: the R/W answers nothing at all (as if unplugged).", &Config::Faults::rwSilent},
    {"no-rom-version", "R/W fault: no reply to the ROM version request.", &Config::Faults::noRomVersion},
    {"access-rejected", "R/W fault: the program-mode command is answered with code '1' and the R/W stays in its normal firmware.", &Config::Faults::accessRejected},
    {"id-rejected", "Boot loader fault: every ID code is rejected (status bits 0x0C00 not both set).", &Config::Faults::idRejected},
    {"erase-error", "Boot loader fault: the erase ends with the erase error bit 0x20.", &Config::Faults::eraseError},
    {"never-ready", "Boot loader fault: the ready bit 0x80 is never set.", &Config::Faults::neverReady},
    {"crc-wrong", "Boot loader fault: the CRC reply is off by one.", &Config::Faults::crcWrong},
    {"status-three-bytes", "Boot loader fault: read status (0x70) is answered with three bytes.", &Config::Faults::statusThreeBytes},
    {"wrong-baud-echo", "Boot loader fault: 0xB1..0xB4 are echoed as a neighbouring baud command (0xB3 -> 0xB2), whose speed is then taken.", &Config::Faults::wrongBaudEcho},
    {"telnet-no-password-prompt", "Telnet fault: the banner is not followed by \"PASSWORD:\".", &Config::Faults::telnetNoPasswordPrompt},
    {"telnet-banner-with-p", "Telnet fault: the banner holds a letter P before \"PASSWORD:\".", &Config::Faults::telnetBannerWithP},
    {"telnet-no-prompt", "Telnet fault: an empty line gets no \">\".", &Config::Faults::telnetNoPrompt},
    {"password-rejected", "Telnet fault: every password is rejected (\"Password error\", then the gateway closes).", &Config::Faults::passwordRejected},
    {"speed-rejected", "Telnet fault: \"bps=15\"..\"bps=19\" are answered \">NG\" and the speed stays.", &Config::Faults::speedRejected},
    {"save-rejected", "Telnet fault: \"save\" is answered \">NG\".", &Config::Faults::saveRejected},
};

// Reads a trimmed number as hexadecimal after a 0x or 0X prefix and as decimal otherwise, so "
// 0x150 " gives 336 and "336" gives the same. A bare "0x" or any non-numeric text returns false.
// value is written even then, so callers must check the result before using it. Range checks are
// left to the caller.
bool parseNumber(const QString& text, int& value)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toInt(&ok, 16);
    else
        value = t.toInt(&ok, 10);
    return ok;
}

// Both parseArgs and usageText call this, so the help text and the parser always list the same
// options. An option built without a value name is a plain switch. The table's fault flags come
// after --ports-file in table order, followed by the options that take a model text or a page
// number.
void addOptions(QCommandLineParser& p)
{
    p.addOption({QStringLiteral("address"), QStringLiteral("IPv4 address both servers bind to, and only to (default 127.0.0.1)."), QStringLiteral("addr")});
    p.addOption({QStringLiteral("data-port"), QStringLiteral("TCP port of the data bridge (default 9004; 0 = any free port)."), QStringLiteral("port")});
    p.addOption({QStringLiteral("telnet-port"), QStringLiteral("TCP port of the Telnet command interface (default 23; 0 = any free port)."), QStringLiteral("port")});
    p.addOption({QStringLiteral("gateway-speed"), QStringLiteral("Gateway serial speed at start: 9600, 19200, 38400, 57600 or 115200 (default 9600)."), QStringLiteral("bps")});
    p.addOption({QStringLiteral("password"), QStringLiteral("Gateway Telnet password (default gwa)."), QStringLiteral("text")});
    p.addOption({QStringLiteral("telnet-negotiate"), QStringLiteral("Open every Telnet connection with IAC DO TERMINAL-TYPE and ask for the terminal type.")});
    p.addOption({QStringLiteral("garble"), QStringLiteral("A byte that meets a speed mismatch comes back to the PC as noise instead of being lost.")});
    p.addOption({QStringLiteral("rw-speed"), QStringLiteral("Speed of the R/W's normal firmware: 9600, 19200 or 38400 (default 38400)."), QStringLiteral("bps")});
    p.addOption({QStringLiteral("boot-loader"), QStringLiteral("Start with the R/W waiting in its boot loader at 9600 bps, as after a failed write.")});
    p.addOption({QStringLiteral("access-code"), QStringLiteral("Program-mode access code, nine digits (default 417050815)."), QStringLiteral("digits")});
    p.addOption({QStringLiteral("id-code"), QStringLiteral("Boot loader ID code, seven characters (default VX5M417)."), QStringLiteral("text")});
    p.addOption({QStringLiteral("flash"), QStringLiteral("Flash file (131072 bytes, offset 0 = address 0x4000): loaded at start if present, saved on change and at exit; FILE.state keeps whether a write is incomplete."), QStringLiteral("file")});
    p.addOption({QStringLiteral("serial-timing"), QStringLiteral("Pace bytes at the serial speed, 10 bits per byte, in both directions.")});
    p.addOption({QStringLiteral("erase-ms"), QStringLiteral("Busy time of the erase in ms (default 1500; 0 = instant)."), QStringLiteral("ms")});
    p.addOption({QStringLiteral("program-ms"), QStringLiteral("Busy time of one page program in ms (default 6; 0 = instant)."), QStringLiteral("ms")});
    p.addOption({QStringLiteral("transcript"), QStringLiteral("Write one JSON line per event to this file."), QStringLiteral("file")});
    p.addOption({QStringLiteral("ports-file"), QStringLiteral("Once both servers listen, write where to this file as one JSON object: {\"address\", \"dataPort\", \"telnetPort\", \"pid\"}."), QStringLiteral("file")});
    for (const Flag& f : kFaultFlags)
        p.addOption({QString::fromLatin1(f.name), QString::fromLatin1(f.help)});
    p.addOption({QStringLiteral("wrong-model"), QStringLiteral("R/W fault: the model name reply carries \"M999     \" instead of the flash's model.")});
    p.addOption({QStringLiteral("model"), QStringLiteral("R/W fault: the model name reply carries this text (padded or cut to nine characters)."), QStringLiteral("text")});
    p.addOption({QStringLiteral("program-error-page"), QStringLiteral("Boot loader fault: programming this page number (e.g. 0x150) ends with the program error bit 0x10."), QStringLiteral("page")});
    p.addOption({QStringLiteral("drop-at-page"), QStringLiteral("Gateway fault: the data link is dropped when the command for this page number begins (once per run)."), QStringLiteral("page")});
    p.addHelpOption();
    p.addVersionOption();
}

} // namespace

// Works on a copy of config and writes it back only at the end, so a rejected command line leaves
// the caller's Config exactly as it was. error may be null, in which case only the false result
// reports the failure.
bool parseArgs(const QStringList& args, Config& config, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QCommandLineParser p;
    // A single dash before a word is read as a long option, so "-flash f" means the same as
    // "--flash f".
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(p);
    // A program name is put in front because QCommandLineParser::parse treats the first element as
    // the application name and would otherwise skip the first real argument.
    if (!p.parse(QStringList{QStringLiteral("vx5sim")} + args))
        return fail(p.errorText());
    if (!p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first()));

    Config c = config;
    // An option that is not given succeeds and leaves out as it was. A given option must parse and
    // lie within low..high inclusive; only then is out written. For example, "--program-error-page
    // 0x150" stores 336, and "--erase-ms 700000" fails with a message naming 0 to 600000.
    auto number = [&p](const char* name, int low, int high, int& out, QString& why) {
        const QString key = QString::fromLatin1(name);
        if (!p.isSet(key))
            return true;
        int v = 0;
        if (!parseNumber(p.value(key), v) || v < low || v > high) {
            why = QStringLiteral("--%1: '%2' is not a number from %3 to %4").arg(key, p.value(key)).arg(low).arg(high);
            return false;
        }
        out = v;
        return true;
    };
    QString why;
    if (p.isSet(QStringLiteral("address"))) {
        const QString a = p.value(QStringLiteral("address"));
        QHostAddress addr(a == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : a);
        if (addr.isNull())
            return fail(QStringLiteral("--address: '%1' is not an IP address").arg(a));
        c.address = addr;
    }
    // The ports are read into ints because number takes int&. The 0..65535 check comes before the
    // narrowing below, so the quint16 casts cannot wrap.
    int dataPort = c.dataPort, telnetPort = c.telnetPort;
    // The chain stops at the first bad option, and why then holds that option's message. Values
    // already written into c by earlier checks do not matter, because c is thrown away on failure.
    if (!number("data-port", 0, 65535, dataPort, why) || !number("telnet-port", 0, 65535, telnetPort, why)
        || !number("gateway-speed", 1, 1000000, c.gatewaySpeed, why) || !number("rw-speed", 1, 1000000, c.rwSpeed, why)
        || !number("erase-ms", 0, 600000, c.eraseMs, why) || !number("program-ms", 0, 600000, c.programMs, why)
        || !number("program-error-page", 0, 0xFFFF, c.faults.programErrorPage, why)
        || !number("drop-at-page", 0, 0xFFFF, c.faults.dropAtPage, why))
        return fail(why);
    c.dataPort = quint16(dataPort);
    c.telnetPort = quint16(telnetPort);
    // The numeric range above only rejects non-numbers and absurd values. This check then limits
    // each speed to the values its message lists.
    if (!isSerialSpeed(c.gatewaySpeed))
        return fail(QStringLiteral("--gateway-speed: %1 is not one of 9600, 19200, 38400, 57600, 115200").arg(c.gatewaySpeed));
    if (!isSerialSpeed(c.rwSpeed, kRwNormalSpeedCount))
        return fail(QStringLiteral("--rw-speed: %1 is not one of 9600, 19200, 38400").arg(c.rwSpeed));
    if (p.isSet(QStringLiteral("password")))
        c.password = p.value(QStringLiteral("password"));
    // The code is kept as text, so leading zeros survive. It must be exactly nine characters, each
    // from '0' to '9'. For example, "41705081" fails on length and "41705081x" fails on the digit
    // test.
    if (p.isSet(QStringLiteral("access-code"))) {
        c.accessCode = p.value(QStringLiteral("access-code"));
        bool digits = c.accessCode.size() == 9;
        for (QChar ch : std::as_const(c.accessCode))
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digits)
            return fail(QStringLiteral("--access-code: '%1' is not nine digits").arg(c.accessCode));
    }
    if (p.isSet(QStringLiteral("id-code"))) {
        c.idCode = p.value(QStringLiteral("id-code"));
        // The length is counted after conversion to Latin-1, and it must come to seven bytes.
        if (c.idCode.toLatin1().size() != 7)
            return fail(QStringLiteral("--id-code: '%1' is not seven characters").arg(c.idCode));
    }
    if (p.isSet(QStringLiteral("flash")))
        c.flashFile = p.value(QStringLiteral("flash"));
    if (p.isSet(QStringLiteral("transcript")))
        c.transcriptFile = p.value(QStringLiteral("transcript"));
    if (p.isSet(QStringLiteral("ports-file")))
        c.portsFile = p.value(QStringLiteral("ports-file"));
    // Each switch is ORed into the existing value. Leaving a switch off therefore never clears a
    // setting that the incoming Config already had.
    c.telnetNegotiate = c.telnetNegotiate || p.isSet(QStringLiteral("telnet-negotiate"));
    c.garble = c.garble || p.isSet(QStringLiteral("garble"));
    c.startInBootLoader = c.startInBootLoader || p.isSet(QStringLiteral("boot-loader"));
    c.serialTiming = c.serialTiming || p.isSet(QStringLiteral("serial-timing"));
    // Each fault flag given on the command line sets its field to true through the member pointer.
    // A flag that is absent leaves its field unchanged.
    for (const Flag& f : kFaultFlags) {
        if (p.isSet(QString::fromLatin1(f.name)))
            c.faults.*(f.fault) = true;
    }
    if (p.isSet(QStringLiteral("wrong-model")))
        c.faults.modelName = QStringLiteral("M999     ");
    // --model is handled after --wrong-model, so when both are given the explicit text wins. An
    // empty text is refused rather than stored.
    if (p.isSet(QStringLiteral("model"))) {
        c.faults.modelName = p.value(QStringLiteral("model"));
        if (c.faults.modelName.isEmpty())
            return fail(QStringLiteral("--model: the text is empty"));
    }
    config = c;
    return true;
}

// Builds a separate parser with the same options and a description only to render the help text;
// nothing is parsed here.
QString usageText()
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "vx5sim: a simulated LAN-to-serial gateway (data bridge and Telnet command interface)\n"
        "and the VX5 R/W (model M417) behind it, normal firmware and boot loader.\n"
        "SIGINT/SIGTERM: stop, save the flash, print the summary. SIGUSR1: power-cycle the R/W."));
    addOptions(p);
    return p.helpText();
}

} // namespace vx5sim
