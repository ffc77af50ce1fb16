#include "cli/Options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "fleet/FleetReport.h"
#include "link/Address.h"

namespace vx5::cli {

namespace {

// The R/W's normal firmware runs at one of these.
constexpr int kNormalSpeeds[] = {9600, 19200, 38400};
// Each running unit holds three descriptors in the fleet (its stdout, its stderr
// and its process descriptor); 256 of them stay well inside the usual limit of
// 1024 open files, and no one PC serves more gateways than that at once.
constexpr int kMaxJobs = 256;

struct OptionSpec {
    const char* name;
    const char* value; // nullptr: a switch
};

// The one parser rule every subcommand follows.
class Parser {
public:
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
        if (!parser_.parse(QStringList{command_} + args)) {
            *why = parser_.errorText();
            return false;
        }
        *help = parser_.isSet(help_);
        if (*help)
            return true;
        if (!parser_.positionalArguments().isEmpty()) {
            *why = QStringLiteral("unexpected argument '%1'").arg(parser_.positionalArguments().constFirst());
            return false;
        }
        const QStringList names = parser_.optionNames();
        for (const QString& name : names) {
            if (names.count(name) > 1) {
                *why = QStringLiteral("--%1 is given twice").arg(name);
                return false;
            }
        }
        return true;
    }

    bool Has(const char* name) const { return parser_.isSet(QLatin1String(name)); }
    QString Value(const char* name) const { return parser_.value(QLatin1String(name)); }

private:
    QString command_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
};

bool parseBootSpeed(const QString& text, int& bps, QString* why)
{
    const std::optional<int> value = ParseDecimal(text);
    if (value && Settings::IsBootSpeed(*value) && text == QString::number(*value)) {
        bps = *value;
        return true;
    }
    *why = QStringLiteral("--boot-speed wants 57600 or 115200, not '%1'").arg(text);
    return false;
}

bool fail(QString* why, const QString& text)
{
    *why = text;
    return false;
}

} // namespace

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
    const bool update = command == Command::Update;
    std::vector<OptionSpec> specs{{"gateway", "HOST[:PORT]"}, {"telnet-port", "N"}, {"json", nullptr},
                                  {"progress", nullptr},      {"fast", nullptr},     {"fast-search", nullptr}};
    if (update)
        specs.insert(specs.end(), {{"rewrite", nullptr}, {"normal-speed", "BPS"}, {"image", "FILE"},
                                   {"skip-current", nullptr}, {"log", "FILE"}, {"quiet", nullptr},
                                   {"boot-speed", "BPS"}});
    Parser parser(update ? QStringLiteral("update") : QStringLiteral("check"), specs);
    o = UnitOptions{};
    o.command = command;
    if (!parser.Parse(args, why, help) || *help)
        return *help;

    o.json = parser.Has("json");
    o.progress = parser.Has("progress");
    o.fast = parser.Has("fast");
    o.fastSearch = parser.Has("fast-search");
    if (!parser.Has("gateway"))
        return fail(why, QStringLiteral("--gateway HOST[:PORT] is required"));
    const std::optional<HostPort> gateway = ParseHostPort(parser.Value("gateway"), fleet::kDefaultDataPort);
    if (!gateway)
        return fail(why, QStringLiteral("--gateway wants HOST[:PORT] with HOST an IPv4 address such as 192.168.0.1 "
                                        "and PORT 1..65535, not '%1'")
                             .arg(parser.Value("gateway")));
    o.host = gateway->host;
    o.port = gateway->port;
    if (parser.Has("telnet-port")) {
        const std::optional<quint16> telnet = ParsePort(parser.Value("telnet-port"));
        if (!telnet)
            return fail(why, QStringLiteral("--telnet-port wants a port 1..65535, not '%1'").arg(parser.Value("telnet-port")));
        o.telnetPort = *telnet;
    }
    if (o.progress && !o.json)
        return fail(why, QStringLiteral("--progress belongs to --json"));
    if (!update)
        return true;

    o.rewrite = parser.Has("rewrite");
    o.skipCurrent = parser.Has("skip-current");
    o.quiet = parser.Has("quiet");
    o.imageFile = parser.Value("image");
    o.logFile = parser.Value("log");
    if (parser.Has("image") && o.imageFile.isEmpty())
        return fail(why, QStringLiteral("--image wants a file"));
    if (parser.Has("log") && o.logFile.isEmpty())
        return fail(why, QStringLiteral("--log wants a file"));
    if (parser.Has("boot-speed") && !parseBootSpeed(parser.Value("boot-speed"), o.bootSpeed, why))
        return false;
    if (parser.Has("normal-speed")) {
        const std::optional<int> bps = ParseDecimal(parser.Value("normal-speed"));
        if (!bps || std::find(std::begin(kNormalSpeeds), std::end(kNormalSpeeds), *bps) == std::end(kNormalSpeeds) ||
            parser.Value("normal-speed") != QString::number(*bps))
            return fail(why, QStringLiteral("--normal-speed wants 9600, 19200 or 38400, not '%1'")
                                 .arg(parser.Value("normal-speed")));
        o.normalSpeed = *bps;
        if (!o.rewrite)
            return fail(why, QStringLiteral("--normal-speed belongs to --rewrite"));
    }
    if (o.skipCurrent && o.rewrite) // rewrite mode reads no ROM version to compare with
        return fail(why, QStringLiteral("--skip-current cannot be used with --rewrite, which reads no ROM version"));
    return true;
}

bool ParseFleetArgs(const QStringList& args, FleetArgs& fa, QString* why, bool* help)
{
    Parser parser(QStringLiteral("fleet"),
                  {{"targets", "FILE"}, {"check", nullptr}, {"skip-current", nullptr}, {"jobs", "N"},
                   {"report", "FILE"}, {"log-dir", "DIR"}, {"image", "FILE"}, {"json", nullptr}, {"fast", nullptr},
                   {"fast-search", nullptr}, {"boot-speed", "BPS"}});
    if (!parser.Parse(args, why, help) || *help)
        return *help;

    fleet::FleetOptions& o = fa.options;
    o.check = parser.Has("check");
    o.skipCurrent = parser.Has("skip-current");
    o.fast = parser.Has("fast");
    o.fastSearch = parser.Has("fast-search");
    fa.json = parser.Has("json");
    if (o.check) {
        for (const char* updateOnly : {"skip-current", "image", "log-dir", "boot-speed"}) {
            if (parser.Has(updateOnly))
                return fail(why, QStringLiteral("--%1 belongs to an update, not to --check").arg(QLatin1String(updateOnly)));
        }
    }
    // Checked here, not by each unit: a bad value must stop the fleet before it starts.
    if (parser.Has("boot-speed") && !parseBootSpeed(parser.Value("boot-speed"), o.bootSpeed, why))
        return false;
    if (parser.Has("jobs")) {
        const std::optional<int> jobs = ParseDecimal(parser.Value("jobs"));
        if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
            return fail(why, QStringLiteral("--jobs must be 1..%1").arg(kMaxJobs));
        o.jobs = *jobs;
    }

    if (!parser.Has("targets"))
        return fail(why, QStringLiteral("--targets FILE is required"));
    const fleet::TargetsResult targets = fleet::ReadTargets(parser.Value("targets"));
    if (!targets.error.isEmpty())
        return fail(why, targets.error);
    fa.targets = targets.targets;

    if (parser.Has("image")) {
        const QFileInfo info(parser.Value("image"));
        if (!info.isFile() || !info.isReadable())
            return fail(why, QStringLiteral("cannot read the image file %1").arg(parser.Value("image")));
        o.imagePath = info.absoluteFilePath();
    }
    if (parser.Has("report")) {
        const QFileInfo info(parser.Value("report"));
        fa.reportPath = info.absoluteFilePath();
        const QFileInfo folder(info.absolutePath());
        if (info.fileName().isEmpty() || info.isDir() || !folder.isDir() || !folder.isWritable())
            return fail(why, QStringLiteral("cannot write the report %1").arg(parser.Value("report")));
        if (fleet::CsvPathFor(fa.reportPath) == fa.reportPath)
            return fail(why, QStringLiteral("the report %1 would be overwritten by its own CSV; give it another suffix")
                                 .arg(parser.Value("report")));
    }
    if (parser.Has("log-dir")) {
        const QString dir = parser.Value("log-dir");
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable())
            return fail(why, QStringLiteral("cannot write to the log folder %1").arg(dir));
        o.logDir = QFileInfo(dir).absoluteFilePath();
    }
    return true;
}

} // namespace vx5::cli
