// The record of a fleet: the count by outcome, the fleet's exit code, the JSON
// report and its CSV twin, and the summary lines people read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "fleet/FleetRunner.h"

namespace vx5::fleet {

// Busy: another run of this PC held the gateway, and the unit sent nothing.
enum class UnitOutcome { Ok, Current, Ng, NotFound, Failed, NotStarted, Busy };

UnitOutcome OutcomeOf(const FleetUnit& unit);

struct FleetSummary {
    int total = 0;
    int ok = 0;
    int current = 0;
    int ng = 0;
    int notFound = 0;   // not found, or (check) not allowed
    int failed = 0;     // timed out, crashed, stopped, or refused its input
    int notStarted = 0; // left out after Ctrl+C
    int busy = 0;       // refused: another run of this PC held the gateway
    double seconds = 0.0;
    int exitCode = 0;
    bool check = false;
    bool interrupted = false;
    QDateTime started;
    QStringList needsRewrite;   // gateways left in their boot loader: update them in rewrite mode
    QStringList mayNeedRewrite; // stopped without a word from the unit about it
};

// 0 when every unit is OK, CURRENT or allowed; otherwise the worst unit's code,
// 4 before 5 before 3 before 1. A unit left out counts as failed.
int FleetExitCode(const QList<FleetUnit>& units);

FleetSummary Summarize(const QList<FleetUnit>& units, bool check, double seconds, bool interrupted,
                       const QDateTime& started);

// {"units": [...], "summary": {...}}, units in targets-file order.
QByteArray ReportJson(const QList<FleetUnit>& units, const FleetSummary& summary);
// A header and one row per unit, the same values as the JSON report.
QByteArray ReportCsv(const QList<FleetUnit>& units);
// Where the CSV goes beside the report: its suffix replaced by .csv, or .csv appended.
QString CsvPathFor(const QString& reportPath);
// Both, the JSON at reportPath; empty when written, else why not.
QString WriteReport(const QString& reportPath, const QList<FleetUnit>& units, const FleetSummary& summary);

// The targets files of the units that did not end OK, beside the report: those
// left waiting in their boot loader (run them again with --rewrite after their
// power cycle) and the rest; a path is empty when there was no such unit.
struct RetryTargets {
    QString rewritePath;
    QString retryPath;
    int rewriteCount = 0;
    int retryCount = 0;
};
RetryTargets WriteRetryTargets(const QString& reportPath, const QList<FleetUnit>& units, bool check);

// One line per unit for people: gateway, outcome, fail stage, seconds, error.
QString UnitLine(const FleetUnit& unit, bool check);
// "N units: a OK, b CURRENT, c NG, d not found, e timed out/failed", and
// ", f not started", ", g busy" when there are any.
QString TotalLine(const FleetSummary& summary);
// The lines that end a fleet's run: the total and who needs rewrite mode.
QString SummaryText(const FleetSummary& summary);

} // namespace vx5::fleet
