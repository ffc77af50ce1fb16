// `vx5update-cli fleet`: everything is checked first (targets, image, log folder,
// report path), then the units run through the fleet library, shown to people
// (live on a terminal, plain lines otherwise) or as JSON lines; the run ends
// with the report and the fleet's exit code.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/platform/StopBridge.h"
#include "files/Escape.h"
#include "engine/Settings.h"
#include "fleet/FleetReport.h"
#include "history/History.h"

namespace vx5::cli {

using namespace vx5::fleet;

namespace {

const QString kName = QStringLiteral("vx5update-cli fleet");
constexpr int kRedrawMs = 250;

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
        used += columnsOf(c);
        if (used > columns)
            break;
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
    FleetDisplay(FleetRunner& runner, bool json, Stream& out, Stream& err)
        : runner_(runner), json_(json), out_(out), human_(json ? err : out)
    {
        connect(&runner, &FleetRunner::unitFinished, this, [this](int index) { unitFinished(index); });
        if (human_.Live()) {
            connect(&runner, &FleetRunner::unitStarted, this, [this] { redraw(); });
            timer_.setInterval(kRedrawMs);
            connect(&timer_, &QTimer::timeout, this, [this] { redraw(); });
            timer_.start();
        }
    }

    void Begin(int units, int jobs)
    {
        const QString what = runner_.Check() ? QStringLiteral("checking") : QStringLiteral("updating");
        Say(QStringLiteral("%1: %2 %3 units, %4 at a time\n").arg(kName, what).arg(units).arg(qMin(units, jobs)));
    }

    // A message for people, above the live block.
    void Say(const QString& text)
    {
        clearBlock();
        human_.Write(text);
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
                text += UnitLine(unit, runner_.Check()) + QLatin1Char('\n');
        }
        human_.Write(text + SummaryText(summary));
    }

private:
    void unitFinished(int index)
    {
        const FleetUnit& unit = runner_.Units().at(index);
        clearBlock();
        if (json_)
            out_.Write(QString::fromUtf8(unit.result.JsonLine()));
        else if (unit.started)
            human_.Write(UnitLine(unit, runner_.Check()) + QLatin1Char('\n'));
        redraw();
    }

    void clearBlock()
    {
        if (blockLines_ == 0)
            return;
        // To the block's first line, then clear to the end of the screen.
        human_.Write(QStringLiteral("\r\x1b[%1A\x1b[J").arg(blockLines_));
        blockLines_ = 0;
    }

    void redraw()
    {
        if (!human_.Live() || runner_.Finished())
            return;
        int columns = 0;
        int rows = 0;
        human_.Size(columns, rows);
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
            lines << fitColumns(head + files::EscapeControls(unit.progress.Text()), columns - 1);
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
        human_.Write(QStringLiteral("\x1b[?7l") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\x1b[?7h"));
        blockLines_ = static_cast<int>(lines.size());
    }

    FleetRunner& runner_;
    bool json_;
    Stream& out_;
    Stream& human_;
    int blockLines_ = 0;
    QTimer timer_;
};

} // namespace

int RunFleetIn(const QStringList& args, const FleetEnvironment& env)
{
    FleetArgs fa;
    QString error;
    bool help = false;
    if (!ParseFleetArgs(args, fa, &error, &help)) {
        env.err->Write(QStringLiteral("%1: %2\nTry 'vx5update-cli --help'.\n").arg(kName, ShownSafely(error)));
        return kExitUsage;
    }
    if (help) {
        env.out->Write(FleetHelpText());
        return kExitOk;
    }
    // Once here: the units' own warnings go to their logs.
    for (const QString& warning : SettingsWarnings())
        env.err->Write(QStringLiteral("%1: %2\n").arg(kName, ShownSafely(warning)));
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
    FleetDisplay display(runner, fa.json, *env.out, *env.err);
    QEventLoop loop;
    QObject::connect(&runner, &FleetRunner::finished, &loop, &QEventLoop::quit);

    auto interrupt = [&] {
        runner.Interrupt();
        if (runner.Finished())
            return;
        if (runner.Interrupts() == 1)
            display.Say(QStringLiteral("%1: interrupted: no new unit starts; %2 running will finish "
                                       "(Ctrl+C again stops them at once)\n")
                            .arg(kName)
                            .arg(runner.Running()));
        else if (runner.Interrupts() == 2)
            display.Say(QStringLiteral("%1: stopping the %2 running units\n").arg(kName).arg(runner.Running()));
    };
    std::unique_ptr<platform::StopBridge> stops;
    if (env.handleStops) {
        stops = std::make_unique<platform::StopBridge>([&](platform::StopRequest request) {
            // The terminal gone: the running units carry on to their verdicts.
            // Terminate: stop now, as a second Ctrl+C does.
            interrupt();
            if (request == platform::StopRequest::Terminate && runner.Interrupts() < 2)
                interrupt();
        });
    }

    display.Begin(static_cast<int>(fa.targets.size()), fa.options.jobs);
    runner.Start();
    if (env.started)
        env.started(runner);
    if (!runner.Finished())
        loop.exec();
    stops.reset();

    const FleetSummary summary = Summarize(runner.Units(), fa.options.check, static_cast<double>(wall.elapsed()) / 1000.0,
                                           runner.Interrupts() > 0, started);
    display.End(summary);
    if (!fa.reportPath.isEmpty()) {
        error = WriteReport(fa.reportPath, runner.Units(), summary);
        if (!error.isEmpty()) {
            env.err->Write(QStringLiteral("%1: %2\n").arg(kName, ShownSafely(error)));
            return kExitFailed;
        }
    }
    // The units that did not end OK, in targets files beside the report (or in
    // the history's report folder), and the one command that runs each again.
    const QString retryBase = !fa.reportPath.isEmpty()
                                  ? fa.reportPath
                                  : QDir(History(History::FolderIn(Settings::StateFolder())).ReportFolder())
                                        .filePath(started.toLocalTime().toString(QStringLiteral("'fleet-'yyyyMMdd-HHmmss'.json'")));
    if (summary.exitCode != kExitOk) {
        QDir().mkpath(QFileInfo(retryBase).absolutePath());
        const RetryTargets retry = WriteRetryTargets(retryBase, runner.Units(), fa.options.check);
        QString text;
        if (!retry.rewritePath.isEmpty())
            text += QStringLiteral("%1 units wait in their boot loader: power-cycle them, then run\n"
                                   "  vx5update-cli fleet --targets %2 --rewrite\n")
                        .arg(retry.rewriteCount)
                        .arg(retry.rewritePath);
        if (!retry.retryPath.isEmpty())
            text += QStringLiteral("%1 other units did not end OK; to run them again:\n  vx5update-cli fleet --targets %2%3\n")
                        .arg(retry.retryCount)
                        .arg(retry.retryPath, fa.options.check ? QStringLiteral(" --check") : QString());
        if (!text.isEmpty())
            env.err->Write(ShownSafely(text));
    }
    return summary.exitCode;
}

int RunFleet(const QStringList& args)
{
    Stream out(platform::StdStream::Out);
    Stream err(platform::StdStream::Err);
    FleetEnvironment env;
    env.program = QCoreApplication::applicationFilePath();
    env.out = &out;
    env.err = &err;
    env.handleStops = true;
    return RunFleetIn(args, env);
}

} // namespace vx5::cli
