// The fleet's record: outcome counts, the JSON report, the CSV with the same
// values, and the lines that end a run on the terminal.
#include "fleet/FleetReport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/Escape.h"
#include "files/Output.h"

namespace vx5::fleet {

namespace {

// The first line of each retry file; every line after it is one unit as "HOST:PORT TELNETPORT",
// the form the lambda in WriteRetryTargets builds.
const QString kRetryHeader = QStringLiteral("# vx5update-cli: the units of a fleet to run again (HOST:PORT TELNETPORT)\n");

// The unit's record as the report has it: where it stood in the targets file too.
UnitRecord reported(const FleetUnit& unit)
{
    UnitRecord r = unit.result;
    r.line = unit.target.line;
    return r;
}

QString secondsText(const FleetUnit& unit)
{
    // No seconds recorded prints "-"; 12.34 prints "12.3 s".
    if (!unit.result.seconds)
        return QStringLiteral("-");
    return QString::number(*unit.result.seconds, 'f', 1) + QStringLiteral(" s");
}

QString writeFile(const QString& path, const QByteArray& data)
{
    // A device named as the report (/dev/null) is a sink, never replaced by a file.
    QString why;
    // Empty when written; otherwise the path, escaped for the terminal, and the reason SaveWhole
    // gave.
    if (files::SaveWhole(path, data, &why))
        return QString();
    return QStringLiteral("cannot write %1: %2").arg(files::EchoArgument(path), why);
}

} // namespace

UnitOutcome OutcomeOf(const FleetUnit& unit)
{
    // Checked before the exit code, since a unit never started has only an empty result.
    if (!unit.started)
        return UnitOutcome::NotStarted;
    switch (unit.result.exitCode) {
    case kExitOk:
        // kExitOk splits by verdict: "CURRENT" means the unit already had the image, any other
        // verdict counts as Ok.
        return unit.result.verdict == QLatin1String("CURRENT") ? UnitOutcome::Current : UnitOutcome::Ok;
    case kExitNg:
        return UnitOutcome::Ng;
    case kExitNotFound:
        return UnitOutcome::NotFound;
    case kExitBusy:
        return UnitOutcome::Busy;
    // Every other exit code, kExitFailed among them, counts as Failed.
    default:
        return UnitOutcome::Failed;
    }
}

int FleetExitCode(const QList<FleetUnit>& units)
{
    bool ng = false;
    bool notFound = false;
    bool busy = false;
    for (const FleetUnit& unit : units) {
        const UnitOutcome outcome = OutcomeOf(unit);
        // One failed or never-started unit decides the code at once, whatever the others did.
        if (outcome == UnitOutcome::Failed || outcome == UnitOutcome::NotStarted)
            return kExitFailed;
        busy = busy || outcome == UnitOutcome::Busy;
        notFound = notFound || outcome == UnitOutcome::NotFound;
        ng = ng || outcome == UnitOutcome::Ng;
    }
    // Busy wins over not found, which wins over NG: a fleet with one NG unit and one busy unit
    // exits with kExitBusy.
    return busy ? kExitBusy : notFound ? kExitNotFound : ng ? kExitNg : kExitOk;
}

FleetSummary Summarize(const QList<FleetUnit>& units, bool check, double seconds, bool interrupted,
                       const QDateTime& started)
{
    FleetSummary s;
    s.total = static_cast<int>(units.size());
    s.check = check;
    s.seconds = seconds;
    s.interrupted = interrupted;
    s.started = started;
    for (const FleetUnit& unit : units) {
        // The array follows the order of UnitOutcome (Ok, Current, Ng, NotFound, Failed,
        // NotStarted, Busy) and is indexed by the enum's value, so a new outcome needs a counter
        // here in the same place.
        int* const counts[] = {&s.ok, &s.current, &s.ng, &s.notFound, &s.failed, &s.notStarted, &s.busy};
        ++*counts[static_cast<int>(OutcomeOf(unit))];
        // needsRewrite wins, so a gateway appears in at most one of the two lists.
        if (unit.result.needsRewrite.value_or(false))
            s.needsRewrite << unit.target.Gateway();
        else if (unit.result.mayNeedRewrite)
            s.mayNeedRewrite << unit.target.Gateway();
    }
    s.exitCode = FleetExitCode(units);
    return s;
}

QByteArray ReportJson(const QList<FleetUnit>& units, const FleetSummary& s)
{
    QJsonArray list;
    for (const FleetUnit& unit : units)
        list.append(reported(unit).ToJson());
    QJsonObject summary{
        {QStringLiteral("command"), s.check ? QStringLiteral("check") : QStringLiteral("update")},
        {QStringLiteral("started"), s.started.toString(Qt::ISODate)},
        {QStringLiteral("seconds"), s.seconds},
        {QStringLiteral("total"), s.total},
        {QStringLiteral("ok"), s.ok},
        {QStringLiteral("current"), s.current},
        {QStringLiteral("ng"), s.ng},
        {QStringLiteral("notFound"), s.notFound},
        {QStringLiteral("failed"), s.failed},
        {QStringLiteral("notStarted"), s.notStarted},
        {QStringLiteral("busy"), s.busy},
        {QStringLiteral("interrupted"), s.interrupted},
        {QStringLiteral("needsRewrite"), QJsonArray::fromStringList(s.needsRewrite)},
        {QStringLiteral("mayNeedRewrite"), QJsonArray::fromStringList(s.mayNeedRewrite)},
        {QStringLiteral("exitCode"), s.exitCode},
    };
    QJsonObject doc{{QStringLiteral("units"), list}, {QStringLiteral("summary"), summary}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QByteArray ReportCsv(const QList<FleetUnit>& units)
{
    // Rows end in CRLF, the header line included.
    QString csv = UnitRecord::CsvColumns().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const FleetUnit& unit : units)
        csv += reported(unit).CsvRow() + QStringLiteral("\r\n");
    return csv.toUtf8();
}

QString CsvPathFor(const QString& reportPath)
{
    const QFileInfo info(reportPath);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return reportPath + QStringLiteral(".csv");
    // The suffix is taken from the file name only: "run.json" gives "run.csv", "fleet.tar.gz"
    // gives "fleet.tar.csv", and "out.d/report" gives "out.d/report.csv".
    return reportPath.left(reportPath.size() - suffix.size()) + QStringLiteral("csv");
}

QString WriteReport(const QString& reportPath, const QList<FleetUnit>& units, const FleetSummary& summary)
{
    const QString why = writeFile(reportPath, ReportJson(units, summary));
    // The CSV is attempted only after the JSON is written, so the first failure is the one
    // returned.
    return why.isEmpty() ? writeFile(CsvPathFor(reportPath), ReportCsv(units)) : why;
}

QString UnitLine(const FleetUnit& unit, bool check)
{
    const UnitRecord& r = unit.result;
    QString outcome;
    // A busy unit reads "busy" in both commands; otherwise check shows allowed or refused, and
    // update shows the verdict or "-".
    if (!unit.started)
        outcome = QStringLiteral("-");
    else if (OutcomeOf(unit) == UnitOutcome::Busy)
        outcome = QStringLiteral("busy");
    else if (check)
        outcome = r.allowed.value_or(false) ? QStringLiteral("allowed") : QStringLiteral("refused");
    else
        outcome = r.verdict.isEmpty() ? QStringLiteral("-") : r.verdict;
    const QString stageText = r.failStage ? QString::number(*r.failStage) : QStringLiteral("-");

    // A negative field width pads on the right: the gateway takes 21 columns, the outcome 7 and
    // the fail stage 2, while the seconds are padded on the left to 8.
    QString line = QStringLiteral("%1  %2  failStage %3  %4  exit %5")
                       .arg(unit.target.Gateway(), -21)
                       .arg(files::EscapeControls(outcome), -7)
                       .arg(stageText, -2)
                       .arg(secondsText(unit), 8)
                       .arg(r.exitCode);
    if (!r.error.isEmpty())
        line += QStringLiteral("  ") + files::EscapeControls(r.error);
    if (r.needsRewrite.value_or(false))
        line += QStringLiteral("  [needs rewrite mode]");
    else if (r.mayNeedRewrite)
        line += QStringLiteral("  [may need rewrite mode]");
    return line;
}

QString TotalLine(const FleetSummary& s)
{
    QString line;
    if (s.check) {
        // In check, OK and CURRENT both count as allowed, and the NG count is not shown.
        line = QStringLiteral("%1 units: %2 allowed, %3 not found or refused, %4 timed out/failed")
                   .arg(s.total)
                   .arg(s.ok + s.current)
                   .arg(s.notFound)
                   .arg(s.failed);
    } else {
        line = QStringLiteral("%1 units: %2 OK, %3 CURRENT, %4 NG, %5 not found, %6 timed out/failed")
                   .arg(s.total)
                   .arg(s.ok)
                   .arg(s.current)
                   .arg(s.ng)
                   .arg(s.notFound)
                   .arg(s.failed);
    }
    if (s.notStarted > 0)
        line += QStringLiteral(", %1 not started").arg(s.notStarted);
    if (s.busy > 0)
        line += QStringLiteral(", %1 busy").arg(s.busy);
    line += QStringLiteral(" (%1 s)").arg(s.seconds, 0, 'f', 1);
    return line;
}

QString SummaryText(const FleetSummary& summary)
{
    QString text = TotalLine(summary) + QLatin1Char('\n');
    if (!summary.needsRewrite.isEmpty())
        text += QStringLiteral("Needs rewrite mode (the R/W waits in its boot loader): %1\n")
                    .arg(summary.needsRewrite.join(QStringLiteral(", ")));
    if (!summary.mayNeedRewrite.isEmpty())
        text += QStringLiteral("Stopped without a word, may need rewrite mode: %1\n")
                    .arg(summary.mayNeedRewrite.join(QStringLiteral(", ")));
    return text;
}

RetryTargets WriteRetryTargets(const QString& reportPath, const QList<FleetUnit>& units, bool check)
{
    RetryTargets r;
    QString rewrite, rest;
    const auto line = [](const FleetUnit& u) -> QString {
        return u.target.Gateway() + QLatin1Char(' ') + QString::number(u.target.telnetPort) + QLatin1Char('\n');
    };
    for (const FleetUnit& u : units) {
        const UnitOutcome o = OutcomeOf(u);
        // Units that ended OK or CURRENT are never run again.
        if (o == UnitOutcome::Ok || o == UnitOutcome::Current)
            continue;
        // Only update splits off the units left in their boot loader; in check every other unit
        // goes to the retry list.
        if (!check && (u.result.needsRewrite.value_or(false) || u.result.mayNeedRewrite)) {
            rewrite += line(u);
            ++r.rewriteCount;
        } else {
            rest += line(u);
            ++r.retryCount;
        }
    }
    // A ".json" suffix is dropped, so "run.json" gives "run-retry.txt"; "run.out" gives
    // "run.out-retry.txt".
    const QString base = reportPath.endsWith(QLatin1String(".json")) ? reportPath.chopped(5) : reportPath;
    const auto write = [](const QString& path, const QString& text) {
        // The reason for a failure is dropped; a failed write leaves its path empty while its
        // count stays.
        return files::SaveWhole(path, text.toUtf8(), nullptr);
    };
    if (r.rewriteCount > 0 && write(base + QStringLiteral("-rewrite.txt"), kRetryHeader + rewrite))
        r.rewritePath = base + QStringLiteral("-rewrite.txt");
    if (r.retryCount > 0 && write(base + QStringLiteral("-retry.txt"), kRetryHeader + rest))
        r.retryPath = base + QStringLiteral("-retry.txt");
    return r;
}

} // namespace vx5::fleet
