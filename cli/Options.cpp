/*
 * Turns the command lines of update and check, fleet and history into UnitOptions, FleetArgs and
 * HistoryArgs. Every subcommand goes through the local Parser, which wraps QCommandLineParser,
 * refuses positional arguments and repeated options, and echoes operator text only in escaped
 * form. Each Parse function then checks values and combinations, returning false with a reason on
 * bad usage, or true with help set for -h/--help before most fields are filled. ParseFleetArgs
 * also reads the targets file, loads the image once, and checks by file identity that no output is
 * an input or another output, all before any unit starts.
 */
#include "cli/Options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "engine/Secrets.h"
#include "files/Escape.h"
#include "files/Identity.h"
#include "files/Input.h"
#include "fleet/FleetReport.h"
#include "update/FirmwareImage.h"
#include "link/Address.h"

namespace vx5::cli {

namespace {

// The R/W's normal firmware runs at one of these.
constexpr int kNormalSpeeds[] = {9600, 19200, 38400};
// Each running unit holds three descriptors in the fleet (its stdout, its stderr
// and its process descriptor); 256 of them stay well inside the usual limit of
// 1024 open files, and no one PC serves more gateways than that at once.
constexpr int kMaxJobs = 256;

// name is given without dashes, e.g. "log-dir". value is the placeholder QCommandLineParser shows
// for an option that takes a value.
struct OptionSpec {
    const char* name;
    const char* value; // nullptr: a switch
};

// The one parser rule every subcommand follows.
class Parser {
public:
    // Compacted short options make "-gateway" read as the letters -g -a -t ..., which are unknown
    // and refused, instead of being taken as --gateway. Options are registered with empty
    // descriptions because the help text lives in Help.cpp. -h and --help are one option.
    Parser(const QString& command, const std::vector<OptionSpec>& specs)
        : command_(command), help_(QStringList{QStringLiteral("h"), QStringLiteral("help")})
    {
        parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        for (const OptionSpec& s : specs) {
            parser_.addOption(s.value ? QCommandLineOption(QLatin1String(s.name), QString(), QLatin1String(s.value))
                                      : QCommandLineOption(QLatin1String(s.name)));
        }
        parser_.addOption(help_);
    }

    // False with why on bad usage.
    bool Parse(const QStringList& args, QString* why, bool* help)
    {
        *help = false;
        // QCommandLineParser takes the first element as the program name and skips it, so the
        // command name is put in front of the real arguments.
        if (!parser_.parse(QStringList{command_} + args)) {
            *why = errorText();
            return false;
        }
        *help = parser_.isSet(help_);
        // Help answers before the later checks, so "--help extra" or a repeated option with --help
        // still prints help.
        if (*help)
            return true;
        // Only the first stray argument is named, escaped by EchoArgument.
        if (!parser_.positionalArguments().isEmpty()) {
            *why = QStringLiteral("unexpected argument '%1'").arg(files::EchoArgument(parser_.positionalArguments().constFirst()));
            return false;
        }
        // optionNames holds one entry per occurrence, in the order given, so "--log a --log b"
        // yields "log" twice and is refused. Without this check, Value would quietly keep only one
        // of the two.
        const QStringList names = parser_.optionNames();
        for (const QString& name : names) {
            if (names.count(name) > 1) {
                *why = QStringLiteral("--%1 is given twice").arg(name);
                return false;
            }
        }
        return true;
    }

    // Both take the name without dashes. Value of an option not given is an empty string.
    bool Has(const char* name) const { return parser_.isSet(QLatin1String(name)); }
    QString Value(const char* name) const { return parser_.value(QLatin1String(name)); }

private:
    // The parser's own text, but an unknown option, which may be anything the
    // operator typed, echoed as every argument is: escaped and shortened.
    QString errorText() const
    {
        const QStringList unknown = parser_.unknownOptionNames();
        const auto unknownText = [&unknown](bool echoed) {
            QStringList names = unknown;
            if (echoed) {
                for (QString& name : names)
                    name = files::EchoArgument(name);
            }
            return names.size() == 1 ? QStringLiteral("Unknown option '%1'.").arg(names.constFirst())
                                     : QStringLiteral("Unknown options: %1.").arg(names.join(QStringLiteral(", ")));
        };
        // The message is rebuilt with escaped names only when the parser's own message is exactly
        // the unknown-option text built from the raw names. Any other error, or a parser wording
        // that differs from this one, is passed through unchanged.
        if (!unknown.isEmpty() && parser_.errorText() == unknownText(false))
            return unknownText(true);
        return parser_.errorText();
    }

    QString command_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
};

// The text must be exactly QString::number of the value it parses to. So any other spelling
// ParseDecimal might read, such as a leading zero, is refused, and Settings::IsBootSpeed decides
// which values are allowed.
bool parseBootSpeed(const QString& text, int& bps, QString* why)
{
    const std::optional<int> value = ParseDecimal(text);
    if (value && Settings::IsBootSpeed(*value) && text == QString::number(*value)) {
        bps = *value;
        return true;
    }
    *why = QStringLiteral("--boot-speed wants 57600 or 115200, not '%1'").arg(files::EchoArgument(text));
    return false;
}

// Sets the reason and returns false, so every check can end with one return statement.
bool fail(QString* why, const QString& text)
{
    *why = text;
    return false;
}

} // namespace

// Options only add to the settings file, never turn anything off. With a file boot speed of 57600,
// --fast alone gives kFastBootSpeed, --fast --boot-speed 57600 gives 57600, and --fast-search
// alone changes only rememberSpeed. A bootSpeed of 0 means --boot-speed was not given.
Settings UnitOptions::FastSettings(Settings fromFile) const
{
    Settings s = fromFile;
    if (fast || fastSearch)
        s.rememberSpeed = true;
    if (bootSpeed != 0)
        s.bootSpeed = bootSpeed;
    else if (fast)
        s.bootSpeed = Settings::kFastBootSpeed;
    return s;
}

bool ParseUnitOptions(Command command, const QStringList& args, UnitOptions& o, QString* why, bool* help)
{
    // check accepts the nine shared options. update adds six more, so a check given --image or
    // --rewrite fails as an unknown option.
    const bool update = command == Command::Update;
    std::vector<OptionSpec> specs{{"gateway", "HOST[:PORT]"}, {"telnet-port", "N"}, {"json", nullptr},
                                  {"progress", nullptr},      {"fast", nullptr},     {"fast-search", nullptr},
                                  {"log", "FILE"},            {"record-as", "PROGRAM"}, {"watch-parent", nullptr}};
    if (update)
        specs.insert(specs.end(), {{"rewrite", nullptr}, {"normal-speed", "BPS"}, {"image", "FILE"},
                                   {"skip-current", nullptr}, {"quiet", nullptr},
                                   {"boot-speed", "BPS"}});
    Parser parser(update ? QStringLiteral("update") : QStringLiteral("check"), specs);
    // Reset before parsing so that nothing from an earlier call remains, and so that command is
    // set even when only help is returned.
    o = UnitOptions{};
    o.command = command;
    // True here means only that help was asked for; false means bad usage with why set.
    if (!parser.Parse(args, why, help) || *help)
        return *help;

    o.json = parser.Has("json");
    o.progress = parser.Has("progress");
    o.fast = parser.Has("fast");
    o.fastSearch = parser.Has("fast-search");
    o.watchParent = parser.Has("watch-parent");
    if (!parser.Has("gateway"))
        return fail(why, QStringLiteral("--gateway HOST[:PORT] is required"));
    // The port may be left out; it then defaults to fleet::kDefaultDataPort, the data port a fleet
    // target also defaults to.
    const std::optional<HostPort> gateway = ParseHostPort(parser.Value("gateway"), fleet::kDefaultDataPort);
    if (!gateway)
        return fail(why, QStringLiteral("--gateway wants HOST[:PORT] with HOST an IPv4 address such as 192.168.0.1 "
                                        "and PORT 1..65535, not '%1'")
                             .arg(files::EchoArgument(parser.Value("gateway"))));
    o.host = gateway->host;
    o.port = gateway->port;
    // Without --telnet-port, telnetPort keeps the default of UnitOptions.
    if (parser.Has("telnet-port")) {
        const std::optional<quint16> telnet = ParsePort(parser.Value("telnet-port"));
        if (!telnet)
            return fail(why, QStringLiteral("--telnet-port wants a port 1..65535, not '%1'")
                                 .arg(files::EchoArgument(parser.Value("telnet-port"))));
        o.telnetPort = *telnet;
    }
    if (o.progress && !o.json)
        return fail(why, QStringLiteral("--progress belongs to --json"));
    o.logFile = parser.Value("log");
    // "--log=" is set but empty, and is refused rather than taken as no log.
    if (parser.Has("log") && o.logFile.isEmpty())
        return fail(why, QStringLiteral("--log wants a file"));
    if (parser.Has("record-as")) {
        o.recordAs = parser.Value("record-as");
        // Only the three program names a history record knows are accepted; without --record-as,
        // recordAs keeps its default.
        if (o.recordAs != HistoryRecord::kCli && o.recordAs != HistoryRecord::kFleet && o.recordAs != HistoryRecord::kBatch)
            return fail(why, QStringLiteral("--record-as wants cli, fleet or batch, not '%1'").arg(files::EchoArgument(o.recordAs)));
    }
    // A check stops here; every update-only field keeps its default from the reset above.
    if (!update)
        return true;

    o.rewrite = parser.Has("rewrite");
    o.skipCurrent = parser.Has("skip-current");
    o.quiet = parser.Has("quiet");
    o.imageFile = parser.Value("image");
    if (parser.Has("image") && o.imageFile.isEmpty())
        return fail(why, QStringLiteral("--image wants a file"));
    // Only that the image is a regular file is checked here; its contents are not read at this
    // point.
    if (!o.imageFile.isEmpty()) {
        if (const QString notFile = files::NotRegularFile(o.imageFile); !notFile.isEmpty())
            return fail(why, QStringLiteral("cannot read the image %1: %2").arg(files::EchoArgument(o.imageFile), notFile));
    }
    if (parser.Has("boot-speed") && !parseBootSpeed(parser.Value("boot-speed"), o.bootSpeed, why))
        return false;
    // The value is checked before the pairing with --rewrite, so "--normal-speed 4800" without
    // --rewrite reports the bad value first.
    if (parser.Has("normal-speed")) {
        const std::optional<int> bps = ParseDecimal(parser.Value("normal-speed"));
        if (!bps || std::find(std::begin(kNormalSpeeds), std::end(kNormalSpeeds), *bps) == std::end(kNormalSpeeds) ||
            parser.Value("normal-speed") != QString::number(*bps))
            return fail(why, QStringLiteral("--normal-speed wants 9600, 19200 or 38400, not '%1'")
                                 .arg(files::EchoArgument(parser.Value("normal-speed"))));
        o.normalSpeed = *bps;
        if (!o.rewrite)
            return fail(why, QStringLiteral("--normal-speed belongs to --rewrite"));
    }
    if (o.skipCurrent && o.rewrite) // rewrite mode reads no ROM version to compare with
        return fail(why, QStringLiteral("--skip-current cannot be used with --rewrite, which reads no ROM version"));
    return true;
}

// fa is not reset: every field not set below keeps what the caller passed in. The checks run from
// cheap to costly (switches, boot speed, jobs, the targets file, the image, the outputs), so the
// first fault found is reported alone.
bool ParseFleetArgs(const QStringList& args, FleetArgs& fa, QString* why, bool* help)
{
    Parser parser(QStringLiteral("fleet"),
                  {{"targets", "FILE"}, {"check", nullptr}, {"skip-current", nullptr}, {"jobs", "N"},
                   {"report", "FILE"}, {"log-dir", "DIR"}, {"image", "FILE"}, {"json", nullptr}, {"fast", nullptr},
                   {"fast-search", nullptr}, {"boot-speed", "BPS"}, {"rewrite", nullptr}});
    if (!parser.Parse(args, why, help) || *help)
        return *help;

    fleet::FleetOptions& o = fa.options;
    o.check = parser.Has("check");
    o.skipCurrent = parser.Has("skip-current");
    o.fast = parser.Has("fast");
    o.fastSearch = parser.Has("fast-search");
    o.rewrite = parser.Has("rewrite");
    o.recordAs = HistoryRecord::kFleet;
    fa.json = parser.Has("json");
    if (o.rewrite && o.skipCurrent) // rewrite mode reads no ROM version to compare with
        return fail(why, QStringLiteral("--skip-current cannot be used with --rewrite, which reads no ROM version"));
    // Under --check, any update-only option is refused by name. --fast and --fast-search stay
    // allowed, since a check uses them too.
    if (o.check) {
        for (const char* updateOnly : {"skip-current", "image", "log-dir", "boot-speed", "rewrite"}) {
            if (parser.Has(updateOnly))
                return fail(why, QStringLiteral("--%1 belongs to an update, not to --check").arg(QLatin1String(updateOnly)));
        }
    }
    // Checked here, not by each unit: a bad value must stop the fleet before it starts.
    if (parser.Has("boot-speed") && !parseBootSpeed(parser.Value("boot-speed"), o.bootSpeed, why))
        return false;
    if (parser.Has("jobs")) {
        const std::optional<int> jobs = ParseDecimal(parser.Value("jobs"));
        // 0 and 257 are both refused. Without --jobs, the default of FleetOptions stays.
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
            return fail(why, QStringLiteral("--jobs must be 1..%1").arg(kMaxJobs));
        o.jobs = *jobs;
    }

    if (!parser.Has("targets"))
        return fail(why, QStringLiteral("--targets FILE is required"));
    // The targets file is read once, here. Its reader's error text is returned as it is, so a bad
    // line stops the run with exit 2 before anything is sent.
    const fleet::TargetsResult targets = fleet::ReadTargets(parser.Value("targets"));
    if (!targets.error.isEmpty())
        return fail(why, targets.error);
    fa.targets = targets.targets;

    if (parser.Has("image")) {
        const QString image = parser.Value("image");
        // A FIFO or a device would block or feed the units without end: a file only.
        if (const QString notFile = files::NotRegularFile(image); !notFile.isEmpty())
            return fail(why, QStringLiteral("cannot read the image file %1: %2").arg(files::EchoArgument(image), notFile));
        // Checked once here: a wrong image must not start, and fail, every unit.
        const FirmwareImage::Loaded loaded = FirmwareImage::Load(image, files::EchoArgument(image));
        // The image is loaded under its escaped name, so the reason in loaded.why already echoes
        // the path safely.
        if (loaded.fault != FirmwareImage::Fault::None)
            return fail(why, loaded.why);
        // Stored as an absolute path, so it names the same file whatever folder it is later opened
        // from.
        o.imagePath = QFileInfo(image).absoluteFilePath();
    }
    if (parser.Has("report")) {
        const QFileInfo info(parser.Value("report"));
        fa.reportPath = info.absoluteFilePath();
        const QFileInfo folder(info.absolutePath());
        // The report itself need not exist, but its folder must exist and be writable. fileName is
        // empty for a path that ends in a separator, and such a path is refused.
        if (info.fileName().isEmpty() || info.isDir() || !folder.isDir() || !folder.isWritable())
            return fail(why, QStringLiteral("cannot write the report %1").arg(files::EchoArgument(parser.Value("report"))));
        // The CSV path swaps the report's suffix for .csv, so a report named x.csv would be its
        // own CSV and is refused.
        if (fleet::CsvPathFor(fa.reportPath) == fa.reportPath)
            return fail(why, QStringLiteral("the report %1 would be overwritten by its own CSV; give it another suffix")
                                 .arg(files::EchoArgument(parser.Value("report"))));
    }
    if (parser.Has("log-dir")) {
        const QString dir = parser.Value("log-dir");
        // mkpath creates the folder and any missing parents here, even if a later check refuses
        // the run.
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable())
            return fail(why, QStringLiteral("cannot write to the log folder %1").arg(files::EchoArgument(dir)));
        o.logDir = QFileInfo(dir).absoluteFilePath();
    }

    // Nothing written may be what is read, nor another output: by identity, so
    // that a hard link or a symlink is caught, and before any unit is touched.
    QList<files::NamedFile> inputs{{QStringLiteral("--targets"), parser.Value("targets")},
                                   {QStringLiteral("the settings file"), Secrets::ConfigFilePath()}};
    if (!o.imagePath.isEmpty())
        inputs << files::NamedFile{QStringLiteral("--image"), o.imagePath};
    QList<files::NamedFile> outputs;
    if (!fa.reportPath.isEmpty())
        outputs << files::NamedFile{QStringLiteral("--report"), fa.reportPath}
                << files::NamedFile{QStringLiteral("the report's CSV"), fleet::CsvPathFor(fa.reportPath)};
    if (!o.logDir.isEmpty())
        outputs << files::NamedFile{QStringLiteral("--log-dir"), o.logDir};
    // One call compares each output against every input and against the other outputs;
    // Clash::Message names both sides.
    if (const std::optional<files::Clash> clash = files::FindClash(inputs, outputs))
        return fail(why, clash->Message());
    if (!o.logDir.isEmpty()) {
        // Each unit's log against the inputs alone: the logs' names differ from
        // each other by construction, and a fleet may be long.
        for (const fleet::FleetTarget& target : fa.targets) {
            // Each unit's log is DIR joined with UnitLogName(target), the same name its run will
            // use.
            const files::NamedFile log{QStringLiteral("the log of %1").arg(target.Gateway()),
                                       QDir(o.logDir).filePath(fleet::UnitLogName(target))};
            if (const std::optional<files::Clash> clash = files::FindClash(inputs, {log}))
                return fail(why, clash->Message());
        }
    }
    return true;
}

namespace {
// A day (from its first moment, local time) or a moment: 2026-12-13, 2026-12-13T10:15.
std::optional<QDateTime> parseWhen(const QString& text, bool endOfDay)
{
    // A bare day must be exactly 10 characters, e.g. 2026-12-13. --since then starts at that day's
    // first local moment, and --until at the first moment of 2026-12-14, so the whole of the 13th
    // is included. A longer text falls through to QDateTime, where a time such as 2026-12-13T10:15
    // without a zone is read as local time.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10)
        return (endOfDay ? day.addDays(1) : day).startOfDay();
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (moment.isValid())
        return moment;
    return std::nullopt;
}
} // namespace

bool ParseHistoryArgs(const QStringList& args, HistoryArgs& ha, QString* why, bool* help)
{
    Parser parser(QStringLiteral("history"), {{"since", "DATE"}, {"until", "DATE"}, {"gateway", "HOST[:PORT]"},
                                              {"verdict", "WORD"}, {"csv", nullptr}, {"json", nullptr}});
    if (!parser.Parse(args, why, help) || *help)
        return *help;
    ha = HistoryArgs{};
    ha.csv = parser.Has("csv");
    ha.json = parser.Has("json");
    if (ha.csv && ha.json)
        return fail(why, QStringLiteral("--csv and --json are two forms of one list: give one"));
    for (const char* bound : {"since", "until"}) {
        if (!parser.Has(bound))
            continue;
        // Only --until moves a bare day to the next day's start; --since keeps the day's own
        // start.
        const std::optional<QDateTime> when = parseWhen(parser.Value(bound), qstrcmp(bound, "until") == 0);
        if (!when)
            return fail(why, QStringLiteral("--%1 wants a date such as 2026-12-13 or a time such as 2026-12-13T10:15, "
                                            "not '%2'")
                                 .arg(QLatin1String(bound), files::EchoArgument(parser.Value(bound))));
        (qstrcmp(bound, "since") == 0 ? ha.filter.since : ha.filter.until) = *when;
    }
    if (parser.Has("gateway")) {
        const QString gateway = parser.Value("gateway");
        // With a colon, the whole of HOST:PORT must parse; without one, the text must be a bare
        // IPv4 host. The text is stored as given, not rebuilt.
        const bool withPort = gateway.contains(QLatin1Char(':'));
        if (withPort ? !ParseHostPort(gateway, fleet::kDefaultDataPort) : !IsIpv4Host(gateway))
            return fail(why, QStringLiteral("--gateway wants HOST or HOST:PORT with HOST an IPv4 address, not '%1'")
                                 .arg(files::EchoArgument(gateway)));
        ha.filter.gateway = gateway;
    }
    // Without --verdict the value is empty, so the filter's verdict is left empty.
    ha.filter.verdict = parser.Value("verdict");
    return true;
}

} // namespace vx5::cli
