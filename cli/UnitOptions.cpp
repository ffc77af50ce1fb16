// Parsing of one unit's options: one table of every option, the commands it
// belongs to and what it sets; then the checks across options.
#include "cli/UnitOptions.h"

#include "cli/Address.h"

#include <QRegularExpression>

#include "update/UpdateSequence.h"

namespace vx5::cli {

namespace {

// Bit masks: a row's commands field ORs them together, and the parser tests that field against
// maskOf(command).
enum : unsigned { kUpdate = 1u, kCheck = 2u, kBoth = kUpdate | kCheck };

unsigned maskOf(Command command)
{
    return command == Command::Update ? kUpdate : kCheck;
}

// The R/W's normal firmware runs at one of these; index = gateway speed code.
constexpr int kNormalSpeeds[] = {9600, 19200, 38400};

using Apply = bool (*)(UnitOptions&, const QString& value, QString* why);

// takesValue decides whether "--name=value" or the next argument is consumed. apply writes the
// value into UnitOptions and, when it returns false, sets *why.
struct OptionRow {
    const char* name;
    bool takesValue;
    unsigned commands;
    Apply apply;
};

// Every option of 'update' and 'check'. The order is the order of --help.
const OptionRow kOptions[] = {
    {"--gateway", true, kBoth,
     [](UnitOptions& o, const QString& v, QString* why) {
         // ParseGateway assigns host and port only on success, so a refused value leaves the
         // defaults in place.
         if (ParseGateway(v, o.host, o.port))
             return true;
         *why = QStringLiteral("--gateway wants HOST[:PORT] with HOST an IPv4 address such as 192.168.0.1 "
                               "and PORT 1..65535, not '%1'")
                    .arg(v);
         return false;
     }},
    {"--telnet-port", true, kBoth,
     [](UnitOptions& o, const QString& v, QString* why) {
         if (ParsePort(v, o.telnetPort))
             return true;
         *why = QStringLiteral("--telnet-port wants a port 1..65535, not '%1'").arg(v);
         return false;
     }},
    {"--rewrite", false, kUpdate,
     [](UnitOptions& o, const QString&, QString*) {
         o.rewrite = true;
         return true;
     }},
    {"--normal-speed", true, kUpdate,
     [](UnitOptions& o, const QString& v, QString* why) {
         for (int bps : kNormalSpeeds) {
             if (v == QString::number(bps)) {
                 o.normalSpeed = bps;
                 return true;
             }
         }
         *why = QStringLiteral("--normal-speed wants 9600, 19200 or 38400, not '%1'").arg(v);
         return false;
     }},
    {"--image", true, kUpdate,
     [](UnitOptions& o, const QString& v, QString* why) {
         // The value is stored before the check. "--image=" is refused because its value is empty.
         o.imageFile = v;
         if (!v.isEmpty())
             return true;
         *why = QStringLiteral("--image wants a file");
         return false;
     }},
    {"--skip-current", false, kUpdate,
     [](UnitOptions& o, const QString&, QString*) {
         o.skipCurrent = true;
         return true;
     }},
    {"--log", true, kUpdate,
     [](UnitOptions& o, const QString& v, QString* why) {
         o.logFile = v;
         if (!v.isEmpty())
             return true;
         *why = QStringLiteral("--log wants a file");
         return false;
     }},
    {"--fast", false, kBoth,
     [](UnitOptions& o, const QString&, QString*) {
         o.fast = true;
         return true;
     }},
    {"--boot-speed", true, kUpdate,
     [](UnitOptions& o, const QString& v, QString* why) { return ParseBootSpeed(v, o.bootSpeed, why); }},
    {"--fast-search", false, kBoth,
     [](UnitOptions& o, const QString&, QString*) {
         o.fastSearch = true;
         return true;
     }},
    {"--json", false, kBoth,
     [](UnitOptions& o, const QString&, QString*) {
         o.json = true;
         return true;
     }},
    {"--quiet", false, kUpdate,
     [](UnitOptions& o, const QString&, QString*) {
         o.quiet = true;
         return true;
     }},
};

// Only an exact match counts, "--" included, so abbreviated option names are not found.
const OptionRow* findOption(const QString& name)
{
    for (const OptionRow& row : kOptions) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const char* commandName(Command command)
{
    return command == Command::Update ? "update" : "check";
}

} // namespace

QString UnitOptions::Gateway() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

int UnitOptions::NormalSpeedSel() const
{
    // A normalSpeed of 0 means no --normal-speed was given, and the default of 38400 bps is looked
    // for.
    const int bps = normalSpeed != 0 ? normalSpeed : kDefaultNormalSpeed;
    // NormalSpeedCode turns sel into an index of kNormalSpeeds. The first sel whose index holds
    // bps wins; for 38400, that is the sel whose code is 2. 0 is returned when none matches.
    for (int sel = 0; sel < 3; ++sel) {
        if (kNormalSpeeds[UpdateSequence::NormalSpeedCode(sel)] == bps)
            return sel;
    }
    return 0;
}

Settings UnitOptions::FastSettings(Settings fromFile) const
{
    Settings s = fromFile;
    // rememberSpeed is only ever turned on here, so a true value from the settings file stays
    // true.
    if (fast || fastSearch)
        s.rememberSpeed = true;
    // --boot-speed 57600 together with --fast gives 57600. --fast alone gives kFastBootSpeed. With
    // neither, the file's value stays.
    if (bootSpeed != 0)
        s.bootSpeed = bootSpeed;
    else if (fast)
        s.bootSpeed = Settings::kFastBootSpeed;
    return s;
}

bool ParseBootSpeed(const QString& text, int& bps, QString* why)
{
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    // Comparing against the number written back refuses any other spelling of the digits, such as
    // a leading zero or a plus sign.
    if (isNumber && Settings::IsBootSpeed(value) && text == QString::number(value)) {
        bps = value;
        return true;
    }
    *why = QStringLiteral("--boot-speed wants 57600 or 115200, not '%1'").arg(text);
    return false;
}

bool ParseGateway(const QString& text, QString& host, quint16& port)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString address = colon < 0 ? text : text.left(colon);
    quint16 parsedPort = UnitOptions::kDefaultPort;
    if (colon >= 0 && !ParsePort(text.mid(colon + 1), parsedPort))
        return false;
    if (!IsIpv4Literal(address))
        return false;
    host = address;
    port = parsedPort;
    return true;
}

bool ParseUnitOptions(Command command, const QStringList& args, UnitOptions& options, QString* why)
{
    // Resetting options keeps values from an earlier call from leaking into this one.
    options = UnitOptions{};
    options.command = command;
    QStringList seen;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool inlineValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        // Only arguments starting with "--" are split, at the first '=': "--image=a=b" gives the
        // value "a=b". An argument like "x=y" is looked up whole and refused.
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const OptionRow* row = findOption(name);
        // An unknown option and an option of the other command get the same message, which quotes
        // the argument as typed.
        if (!row || !(row->commands & maskOf(command))) {
            *why = QStringLiteral("'%1' is not an option of '%2'").arg(args[i], QLatin1String(commandName(command)));
            return false;
        }
        // seen holds names without their values, so "--log a --log=b" counts as given twice.
        if (seen.contains(name)) {
            *why = QStringLiteral("%1 is given twice").arg(name);
            return false;
        }
        seen << name;
        if (row->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                *why = QStringLiteral("%1 wants a value").arg(name);
                return false;
            }
            // The next argument is taken even if it starts with "--". ++i keeps it from being read
            // as an option.
            value = args[++i];
        } else if (!row->takesValue && inlineValue) {
            *why = QStringLiteral("%1 takes no value").arg(name);
            return false;
        }
        if (!row->apply(options, value, why))
            return false;
    }

    // host stays empty only when no --gateway was given, since a refused --gateway has already
    // returned false.
    if (options.host.isEmpty()) {
        *why = QStringLiteral("--gateway HOST[:PORT] is required");
        return false;
    }
    // These checks run after the loop, so the order of the options does not matter.
    if (options.normalSpeed != 0 && !options.rewrite) {
        *why = QStringLiteral("--normal-speed belongs to --rewrite");
        return false;
    }
    if (options.skipCurrent && options.rewrite) {
        // Rewrite mode reads no ROM version to compare with.
        *why = QStringLiteral("--skip-current cannot be used with --rewrite, which reads no ROM version");
        return false;
    }
    return true;
}

} // namespace vx5::cli
