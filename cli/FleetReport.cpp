// The fleet's record: outcome counts, the JSON report, the CSV with the same
// values, and the lines that end a run on the terminal.
#include "cli/FleetReport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/Commands.h"

namespace vx5::cli {

namespace {

// Classifies each unit from whether it started, its exit code and its verdict, and turns the unit
// records into the fleet summary, an indented JSON report, a CSV with one row per unit, and the
// lines printed at the end of a run. OutcomeOf is the one classification behind FleetExitCode,
// Summarize and the counts, so totals and exit code always agree. Both report forms are built from
// reportedUnit, so each row carries the unit's own keys plus its targets-file line; the CSV keeps
// only the kColumns keys. Printable strips control characters from text shown on a terminal.
const QString kVerdictCurrent = QStringLiteral("CURRENT");
const QString kNeedsRewrite = QStringLiteral("needsRewrite");
const QString kMayNeedRewrite = QStringLiteral("mayNeedRewrite");

// The CSV's columns: the unit's keys, in this order; advice lines joined.
const char* const kColumns[] = {"line", "gateway", "telnetPort", "verdict", "allowed", "failStage",
                                "exitCode", "error", "seconds", "pagesWritten", "speedFound", "romVersionBefore",
                                "romVersionAfter", "model", "imageCrc", "imageVersion", "needsRewrite", "advice"};
const QString kAdviceSeparator = QStringLiteral(" / ");

// Turns one JSON value into cell text. Bools become true or false, and numbers keep up to 12
// significant digits, so 3 stays "3" and 12.5 stays "12.5". Arrays are joined element by element
// with " / ", so advice ["a","b"] becomes "a / b". Objects become compact JSON, and null or
// missing values give an empty cell.
QString cellText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 12);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& v : value.toArray())
            parts << cellText(v);
        return parts.join(kAdviceSeparator);
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// One CSV field. Text that a spreadsheet would run as a formula (a R/W's version
// text is the R/W's to choose) gets a leading apostrophe.
QString csvField(QString text)
{
    // The apostrophe goes on before quoting. "=1,2" becomes "'=1,2" and then, because of its
    // comma, is wrapped whole in quotes.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the wrapping, so a"b becomes "a""b".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// The unit's object as the report has it: where it stood in the targets file first.
QJsonObject reportedUnit(const FleetUnit& unit)
{
    // The inserted line overrides any "line" key the unit itself printed.
    QJsonObject o = unit.result;
    o.insert(QStringLiteral("line"), unit.target.line);
    return o;
}

QString secondsText(const FleetUnit& unit)
{
    // A unit never started has null seconds and shows "-"; 12.34 shows as "12.3 s".
    const QJsonValue seconds = unit.result.value(QStringLiteral("seconds"));
    if (!seconds.isDouble())
        return QStringLiteral("-");
    return QString::number(seconds.toDouble(), 'f', 1) + QStringLiteral(" s");
}

} // namespace

QString Printable(const QString& text)
{
    // Each control or format character, such as newline, escape or a bidi mark, becomes '?'. Text
    // that a unit or its R/W supplied therefore cannot move the cursor or reorder the terminal
    // line.
    QString out = text;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return out;
}

UnitOutcome OutcomeOf(const FleetUnit& unit)
{
    // This is checked before the exit code. A never-started unit counts as NotStarted even though
    // the runner gives its record kExitFailed.
    if (!unit.started)
        return UnitOutcome::NotStarted;
    switch (unit.exitCode) {
    case kExitOk:
        // Only the exact verdict CURRENT counts as Current. Exit OK with any other or missing
        // verdict is Ok.
        return unit.result.value(QStringLiteral("verdict")).toString() == kVerdictCurrent ? UnitOutcome::Current
                                                                                        : UnitOutcome::Ok;
    case kExitNg:
        return UnitOutcome::Ng;
    case kExitNotFound:
        return UnitOutcome::NotFound;
    default:
        return UnitOutcome::Failed;
    }
}

int FleetExitCode(const QList<FleetUnit>& units)
{
    bool ng = false;
    bool notFound = false;
    for (const FleetUnit& unit : units) {
        switch (OutcomeOf(unit)) {
        case UnitOutcome::Failed:
        case UnitOutcome::NotStarted:
            // One failed or never-started unit decides the fleet's code at once, so the loop
            // returns early.
            return kExitFailed;
        case UnitOutcome::NotFound:
            notFound = true;
            break;
        case UnitOutcome::Ng:
            ng = true;
            break;
        default:
            break;
        }
    }
    // After that, not found outranks NG, which outranks OK. One NG unit and one not-found unit
    // give kExitNotFound, and an empty list gives kExitOk.
    return notFound ? kExitNotFound : ng ? kExitNg : kExitOk;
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
        switch (OutcomeOf(unit)) {
        case UnitOutcome::Ok:
            ++s.ok;
            break;
        case UnitOutcome::Current:
            ++s.current;
            break;
        case UnitOutcome::Ng:
            ++s.ng;
            break;
        case UnitOutcome::NotFound:
            ++s.notFound;
            break;
        case UnitOutcome::Failed:
            ++s.failed;
            break;
        case UnitOutcome::NotStarted:
            ++s.notStarted;
            break;
        }
        // needsRewrite wins: a unit flagged with both keys appears only in the needsRewrite list.
        if (unit.result.value(kNeedsRewrite).toBool())
            s.needsRewrite << unit.target.Gateway();
        else if (unit.result.value(kMayNeedRewrite).toBool())
            s.mayNeedRewrite << unit.target.Gateway();
    }
    s.exitCode = FleetExitCode(units);
    return s;
}

QByteArray ReportJson(const QList<FleetUnit>& units, const FleetSummary& s)
{
    QJsonArray list;
    for (const FleetUnit& unit : units)
        list.append(reportedUnit(unit));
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
        {QStringLiteral("interrupted"), s.interrupted},
        {kNeedsRewrite, QJsonArray::fromStringList(s.needsRewrite)},
        {kMayNeedRewrite, QJsonArray::fromStringList(s.mayNeedRewrite)},
        {QStringLiteral("exitCode"), s.exitCode},
    };
    QJsonObject doc{{QStringLiteral("units"), list}, {QStringLiteral("summary"), summary}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QStringList CsvColumns()
{
    QStringList columns;
    for (const char* c : kColumns)
        columns << QLatin1String(c);
    return columns;
}

QByteArray ReportCsv(const QList<FleetUnit>& units)
{
    const QStringList columns = CsvColumns();
    // Rows end in CRLF, and the header names are the kColumns keys exactly as listed.
    QString csv = columns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const FleetUnit& unit : units) {
        const QJsonObject o = reportedUnit(unit);
        QStringList row;
        for (const QString& column : columns)
            row << csvField(cellText(o.value(column)));
        csv += row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv.toUtf8();
}

QString CsvPathFor(const QString& reportPath)
{
    const QFileInfo info(reportPath);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return reportPath + QStringLiteral(".csv");
    // Only the last suffix is replaced: "out/run.json" gives "out/run.csv", "run.tar.gz" gives
    // "run.tar.csv", and "report" gives "report.csv".
    return reportPath.left(reportPath.size() - suffix.size()) + QStringLiteral("csv");
}

QString UnitLine(const FleetUnit& unit, bool check)
{
    const QJsonObject& r = unit.result;
    QString outcome;
    // Check mode shows allowed or refused from the "allowed" key, and a missing key reads as
    // refused. Update mode shows the verdict text, or "-" when there is none.
    if (!unit.started)
        outcome = QStringLiteral("-");
    else if (check)
        outcome = r.value(QStringLiteral("allowed")).toBool() ? QStringLiteral("allowed") : QStringLiteral("refused");
    else
        outcome = r.value(QStringLiteral("verdict")).isString() ? r.value(QStringLiteral("verdict")).toString()
                                                                : QStringLiteral("-");
    const QJsonValue stage = r.value(QStringLiteral("failStage"));
    // failStage is shown as an integer only when it is a number; null or missing gives "-".
    const QString stageText = stage.isDouble() ? QString::number(stage.toInt()) : QStringLiteral("-");

    // Negative widths pad on the right, so the gateway takes 21 characters, the outcome 7 and the
    // stage 2, while the seconds are right-aligned to 8. Longer values are not cut, so the columns
    // only line up for short ones.
    QString line = QStringLiteral("%1  %2  failStage %3  %4  exit %5")
                       .arg(unit.target.Gateway(), -21)
                       .arg(Printable(outcome), -7)
                       .arg(stageText, -2)
                       .arg(secondsText(unit), 8)
                       .arg(unit.exitCode);
    const QString error = r.value(QStringLiteral("error")).toString();
    if (!error.isEmpty())
        line += QStringLiteral("  ") + Printable(error);
    if (r.value(kNeedsRewrite).toBool())
        line += QStringLiteral("  [needs rewrite mode]");
    else if (r.value(kMayNeedRewrite).toBool())
        line += QStringLiteral("  [may need rewrite mode]");
    return line;
}

QString TotalLine(const FleetSummary& s)
{
    QString line;
    if (s.check) {
        // In check mode, Ok and Current units together count as allowed, and the NG count is not
        // shown.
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
    // The not-started count is added only when nonzero, which after an interrupted run explains
    // why the counts above fall short of the total.
    if (s.notStarted > 0)
        line += QStringLiteral(", %1 not started").arg(s.notStarted);
    // Seconds are shown with one decimal, so 83.27 becomes " (83.3 s)".
    line += QStringLiteral(" (%1 s)").arg(s.seconds, 0, 'f', 1);
    return line;
}

} // namespace vx5::cli
