// `vx5update-cli fleet`: reads and checks everything first (targets, image, log
// folder, report path), then runs the units through FleetRunner, shows them to
// people (live on a terminal, plain lines otherwise) or as JSON lines, and ends
// with the report and the fleet's exit code.
#include "cli/Fleet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/FleetReport.h"
#include "cli/FleetRunner.h"
#include "cli/FleetTargets.h"
#include "cli/UnitOptions.h"

namespace vx5::cli {

namespace {

const QString kName = QStringLiteral("vx5update-cli fleet");
constexpr qint64 kMaxTargetsFileBytes = 1 << 20;
// Each running unit holds three descriptors in the fleet (its stdout, its stderr
// and its process descriptor); 256 of them stay well inside the usual limit of
// 1024 open files, and no one PC serves more gateways than that at once.
constexpr int kMaxJobs = 256;
constexpr int kRedrawMs = 250;
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

struct FleetArgs {
    FleetOptions options;
    QList<FleetTarget> targets;
    QString reportPath; // absolute, or empty
    bool json = false;
};

// Everything is checked before the first unit starts; a false return has put
// its message in error.
bool parseArgs(const QStringList& args, FleetArgs& fa, QString& error, bool& help)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption targets(QStringLiteral("targets"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption skipCurrent(QStringLiteral("skip-current"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QString(), QStringLiteral("N"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption image(QStringLiteral("image"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption fast(QStringLiteral("fast"));
    const QCommandLineOption fastSearch(QStringLiteral("fast-search"));
    const QCommandLineOption bootSpeed(QStringLiteral("boot-speed"), QString(), QStringLiteral("BPS"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({targets, check, skipCurrent, jobs, report, logDir, image, json, fast, fastSearch, bootSpeed,
                       helpOption});
    if (!parser.parse(QStringList{kName} + args)) {
        error = parser.errorText();
        return false;
    }
    help = parser.isSet(helpOption);
    if (help)
        return true;
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
        return false;
    }
    for (const QCommandLineOption* once : {&targets, &jobs, &report, &logDir, &image, &bootSpeed}) {
        if (parser.values(*once).size() > 1) {
            error = QStringLiteral("--%1 given more than once").arg(once->names().constFirst());
            return false;
        }
    }

    FleetOptions& o = fa.options;
    o.check = parser.isSet(check);
    o.skipCurrent = parser.isSet(skipCurrent);
    o.fast = parser.isSet(fast);
    o.fastSearch = parser.isSet(fastSearch);
    fa.json = parser.isSet(json);
    if (o.check) {
        for (const QCommandLineOption* updateOnly : {&skipCurrent, &image, &logDir, &bootSpeed}) {
            if (parser.isSet(*updateOnly)) {
                error = QStringLiteral("--%1 belongs to an update, not to --check").arg(updateOnly->names().constFirst());
                return false;
            }
        }
    }

    if (parser.isSet(bootSpeed)) {
        // Checked here, not by each unit: a bad value must stop the fleet before it starts.
        if (!ParseBootSpeed(parser.value(bootSpeed), o.bootSpeed, &error))
            return false;
    }

    if (parser.isSet(jobs)) {
        bool ok = false;
        o.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || o.jobs < 1 || o.jobs > kMaxJobs) {
            error = QStringLiteral("--jobs must be 1..%1").arg(kMaxJobs);
            return false;
        }
    }

    if (!parser.isSet(targets)) {
        error = QStringLiteral("--targets FILE is required");
        return false;
    }
    const QString targetsPath = parser.value(targets);
    QFile file(targetsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the targets file %1: %2").arg(targetsPath, file.errorString());
        return false;
    }
    if (file.size() > kMaxTargetsFileBytes) {
        error = QStringLiteral("the targets file %1 is larger than %2 bytes").arg(targetsPath).arg(kMaxTargetsFileBytes);
        return false;
    }
    const TargetsResult parsed = ParseTargets(QString::fromUtf8(file.readAll()));
    if (!parsed.error.isEmpty()) {
        error = targetsPath + QStringLiteral(": ") + parsed.error;
        return false;
    }
    fa.targets = parsed.targets;

    if (parser.isSet(image)) {
        const QFileInfo info(parser.value(image));
        if (!info.isFile() || !info.isReadable()) {
            error = QStringLiteral("cannot read the image file %1").arg(parser.value(image));
            return false;
        }
        o.imagePath = info.absoluteFilePath();
    }
    if (parser.isSet(report)) {
        const QFileInfo info(parser.value(report));
        fa.reportPath = info.absoluteFilePath();
        const QFileInfo folder(info.absolutePath());
        if (info.fileName().isEmpty() || info.isDir() || !folder.isDir() || !folder.isWritable()) {
            error = QStringLiteral("cannot write the report %1").arg(parser.value(report));
            return false;
        }
        if (CsvPathFor(fa.reportPath) == fa.reportPath) {
            error = QStringLiteral("the report %1 would be overwritten by its own CSV; give it another suffix")
                        .arg(parser.value(report));
            return false;
        }
    }
    if (parser.isSet(logDir)) {
        const QString dir = parser.value(logDir);
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable()) {
            error = QStringLiteral("cannot write to the log folder %1").arg(dir);
            return false;
        }
        o.logDir = QFileInfo(dir).absoluteFilePath();
    }
    return true;
}

void write(QIODevice* device, const QString& text)
{
    if (!device)
        return;
    device->write(text.toUtf8());
    if (auto* file = qobject_cast<QFile*>(device))
        file->flush();
}

// How many terminal columns a character takes: CJK and full-width forms take two.
int columnsOf(char32_t c)
{
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// text cut to at most columns terminal columns.
QString fitColumns(const QString& text, int columns)
{
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = columnsOf(c);
        if (used + w > columns)
            break;
        used += w;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// The people's side of a run. On a terminal, the running units sit in a block at
// the bottom, redrawn in place, and every unit that ends is printed above it;
// elsewhere, one plain line per unit as it ends. With --json the human side goes
// to stderr and stdout carries the units' objects alone.
class FleetDisplay : public QObject {
public:
    FleetDisplay(FleetRunner& runner, const FleetArgs& fa, const FleetEnvironment& env)
        : runner_(runner), check_(fa.options.check), json_(fa.json), out_(env.out),
          human_(fa.json ? env.err : env.out), live_(fa.json ? env.errIsTerminal : env.outIsTerminal),
          humanFd_(fa.json ? STDERR_FILENO : STDOUT_FILENO)
    {
        connect(&runner, &FleetRunner::unitFinished, this, [this](int index) { unitFinished(index); });
        if (live_) {
            connect(&runner, &FleetRunner::unitStarted, this, [this] { redraw(); });
            timer_.setInterval(kRedrawMs);
            connect(&timer_, &QTimer::timeout, this, [this] { redraw(); });
            timer_.start();
        }
    }

    void Begin(int units, int jobs)
    {
        const QString what = check_ ? QStringLiteral("checking") : QStringLiteral("updating");
        say(QStringLiteral("%1: %2 %3 units, %4 at a time\n").arg(kName, what).arg(units).arg(qMin(units, jobs)));
    }

    // A message for people, above the live block.
    void say(const QString& text)
    {
        clearBlock();
        write(human_, text);
        redraw();
    }

    void End(const FleetSummary& summary)
    {
        timer_.stop();
        clearBlock();
        QString text;
        if (!json_) {
            text += QLatin1Char('\n');
            for (const FleetUnit& unit : runner_.Units())
                text += UnitLine(unit, check_) + QLatin1Char('\n');
        }
        text += TotalLine(summary) + QLatin1Char('\n');
        if (!summary.needsRewrite.isEmpty())
            text += QStringLiteral("Needs rewrite mode (the R/W waits in its boot loader): %1\n")
                        .arg(summary.needsRewrite.join(QStringLiteral(", ")));
        if (!summary.mayNeedRewrite.isEmpty())
            text += QStringLiteral("Stopped without a word, may need rewrite mode: %1\n")
                        .arg(summary.mayNeedRewrite.join(QStringLiteral(", ")));
        write(human_, text);
    }

private:
    void unitFinished(int index)
    {
        const FleetUnit& unit = runner_.Units().at(index);
        clearBlock();
        if (json_)
            write(out_, QString::fromUtf8(QJsonDocument(unit.result).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        else if (unit.started)
            write(human_, UnitLine(unit, check_) + QLatin1Char('\n'));
        redraw();
    }

    void terminalSize(int& columns, int& rows) const
    {
        winsize ws{};
        if (::ioctl(humanFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns = ws.ws_col;
            rows = ws.ws_row;
        } else {
            columns = kFallbackColumns;
            rows = kFallbackRows;
        }
    }

    void clearBlock()
    {
        if (!live_ || blockLines_ == 0)
            return;
        // To the block's first line, then clear to the end of the screen.
        write(human_, QStringLiteral("\r\x1b[%1A\x1b[J").arg(blockLines_));
        blockLines_ = 0;
    }

    void redraw()
    {
        if (!live_ || runner_.Finished())
            return;
        int columns = 0;
        int rows = 0;
        terminalSize(columns, rows);
        const int room = qMax(1, rows - 2);
        QStringList lines;
        int running = 0;
        for (const FleetUnit& unit : runner_.Units()) {
            if (unit.state != UnitState::Running)
                continue;
            ++running;
            if (lines.size() >= room)
                continue;
            const QString head = QStringLiteral("  %1 %2 s  ")
                                     .arg(unit.target.Gateway(), -21)
                                     .arg(static_cast<double>(unit.clock.elapsed()) / 1000.0, 6, 'f', 1);
            lines << fitColumns(head + Printable(unit.progress), columns - 1);
        }
        if (running > lines.size()) {
            lines.removeLast();
            lines << QStringLiteral("  ... and %1 more running").arg(running - lines.size());
        }
        clearBlock();
        if (lines.isEmpty())
            return;
        // No line wrap while drawing: a line longer than the screen must not
        // push the block's top out of reach of the cursor.
        write(human_, QStringLiteral("\x1b[?7l") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\x1b[?7h"));
        blockLines_ = static_cast<int>(lines.size());
    }

    FleetRunner& runner_;
    bool check_;
    bool json_;
    QIODevice* out_;
    QIODevice* human_;
    bool live_;
    int humanFd_;
    int blockLines_ = 0;
    QTimer timer_;
};

// Signals reach the event loop through a socket pair; the handler itself only
// writes one byte, which is all a signal handler may safely do.
int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &c, 1);
}

class SignalWatch {
public:
    explicit SignalWatch(std::function<void(int)> handle) : handle_(std::move(handle))
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            char c = 0;
            if (::read(g_signalPipe[1], &c, 1) == 1)
                handle_(static_cast<int>(c));
        });
        for (int i = 0; i < kSignalCount; ++i) {
            struct sigaction sa {};
            sa.sa_handler = onSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(kSignals[i], &sa, &old_[i]);
        }
    }
    ~SignalWatch()
    {
        if (!notifier_)
            return;
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &old_[i], nullptr);
        notifier_.reset();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    static constexpr int kSignalCount = 3;
    static constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[kSignalCount] {};
    std::function<void(int)> handle_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

bool writeReport(const QString& path, const QByteArray& data, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString FleetHelpSection()
{
    return QStringLiteral(
        "fleet: updates (or with --check, checks) every unit of a targets file, several at a\n"
        "time, each unit by its own 'vx5update-cli update ... --json' ('check ... --json').\n"
        "\n"
        "Options of fleet:\n"
        "  --targets FILE         one gateway per line: HOST[:PORT] [TELNETPORT], HOST an IPv4\n"
        "                         address, ports 9004 and 23 unless given; '#' starts a comment.\n"
        "                         A bad line, or a gateway listed twice, stops the run before\n"
        "                         anything is sent (exit 2)\n"
        "  --check                check every unit instead of updating it\n"
        "  --skip-current         passed to every update\n"
        "  --image FILE           passed to every update\n"
        "  --boot-speed BPS       passed to every update\n"
        "  --fast, --fast-search  passed to every unit (to a check, --fast is --fast-search)\n"
        "  --jobs N               units at the same time, 1..256 (8)\n"
        "  --log-dir DIR          each unit's log in DIR/HOST_PORT.log\n"
        "  --report FILE          the record of every unit and the summary as JSON in FILE, and\n"
        "                         the same as CSV beside it (its suffix replaced by .csv)\n"
        "  --json                 each unit's JSON object on stdout as it ends, nothing else there\n"
        "A unit that does not end within 15 minutes is stopped and reported as a time-out (exit 4);\n"
        "every wait of an update at its limit adds up to about 6 minutes. Ctrl+C starts no new\n"
        "unit and lets the running ones finish; Ctrl+C again stops them at once, and the summary\n"
        "names every R/W left in its boot loader (update it again with --rewrite).\n");
}

QString FleetHelpText()
{
    return QStringLiteral(
               "Usage: vx5update-cli fleet --targets FILE [--check] [--skip-current] [--jobs N]\n"
               "                           [--report FILE] [--log-dir DIR] [--image FILE] [--json]\n"
               "                           [--fast] [--boot-speed 57600|115200] [--fast-search]\n"
               "\n") +
           FleetHelpSection() +
           QStringLiteral(
               "\n"
               "Exit: 0 when every unit is OK, CURRENT or allowed; otherwise the worst unit's code:\n"
               "4 timed out or failed, then 3 not found or not allowed, then 1 NG; 2 for bad usage\n"
               "or a bad targets file.\n");
}

int RunFleetIn(const QStringList& args, const FleetEnvironment& env)
{
    FleetArgs fa;
    QString error;
    bool help = false;
    if (!parseArgs(args, fa, error, help)) {
        write(env.err, QStringLiteral("%1: %2\nTry 'vx5update-cli --help'.\n").arg(kName, Printable(error)));
        return kExitUsage;
    }
    if (help) {
        write(env.out, FleetHelpText());
        return kExitOk;
    }
    fa.options.program = env.program;
    fa.options.programArgs = env.programArgs;
    if (env.unitTimeoutMs >= 0)
        fa.options.unitTimeoutMs = env.unitTimeoutMs;
    if (env.killGraceMs >= 0)
        fa.options.killGraceMs = env.killGraceMs;

    const QDateTime started = QDateTime::currentDateTimeUtc();
    QElapsedTimer wall;
    wall.start();
    FleetRunner runner(fa.options, fa.targets);
    FleetDisplay display(runner, fa, env);
    QEventLoop loop;
    QObject::connect(&runner, &FleetRunner::finished, &loop, &QEventLoop::quit);

    auto interrupt = [&] {
        runner.Interrupt();
        if (runner.Finished())
            return;
        if (runner.Interrupts() == 1)
            display.say(QStringLiteral("%1: interrupted: no new unit starts; %2 running will finish "
                                       "(Ctrl+C again stops them at once)\n")
                            .arg(kName)
                            .arg(runner.Running()));
        else if (runner.Interrupts() == 2)
            display.say(QStringLiteral("%1: stopping the %2 running units\n").arg(kName).arg(runner.Running()));
    };
    std::unique_ptr<SignalWatch> signals;
    if (env.handleSignals) {
        signals = std::make_unique<SignalWatch>([&](int sig) {
            // SIGHUP: the terminal is gone, the running units carry on to their
            // verdicts. SIGTERM: stop now, as a second Ctrl+C does.
            interrupt();
            if (sig == SIGTERM && runner.Interrupts() < 2)
                interrupt();
        });
    }

    display.Begin(static_cast<int>(fa.targets.size()), fa.options.jobs);
    runner.Start();
    if (env.started)
        env.started(runner);
    if (!runner.Finished())
        loop.exec();
    signals.reset();

    const FleetSummary summary = Summarize(runner.Units(), fa.options.check, static_cast<double>(wall.elapsed()) / 1000.0,
                                           runner.Interrupts() > 0, started);
    display.End(summary);
    int code = summary.exitCode;
    if (!fa.reportPath.isEmpty()) {
        if (!writeReport(fa.reportPath, ReportJson(runner.Units(), summary), error) ||
            !writeReport(CsvPathFor(fa.reportPath), ReportCsv(runner.Units()), error)) {
            write(env.err, QStringLiteral("%1: %2\n").arg(kName, error));
            code = kExitFailed;
        }
    }
    return code;
}

int RunFleet(const QStringList& args)
{
    QFile out;
    QFile err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    FleetEnvironment env;
    env.program = QCoreApplication::applicationFilePath();
    env.out = &out;
    env.err = &err;
    const char* term = ::getenv("TERM");
    const bool dumb = term == nullptr || qstrcmp(term, "dumb") == 0;
    env.outIsTerminal = !dumb && ::isatty(STDOUT_FILENO) == 1;
    env.errIsTerminal = !dumb && ::isatty(STDERR_FILENO) == 1;
    env.handleSignals = true;
    return RunFleetIn(args, env);
}

} // namespace vx5::cli
