// `vx5update-cli history`: the records of this PC's updates and checks, newest
// first, as lines for people, CSV or JSON lines.
#include <QDir>
#include <QJsonDocument>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "engine/Settings.h"
#include "files/Escape.h"
#include "fleet/FleetReport.h"
#include "history/History.h"

namespace vx5::cli {

namespace {

QString line(const HistoryRecord& r)
{
    QStringList parts;
    parts << r.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << r.program.leftJustified(6)
          << r.command.leftJustified(6) << r.gateway.leftJustified(21) << r.verdict.leftJustified(11);
    QStringList detail;
    // failStage is optional. When present it shows as its number and the name StageName gives for
    // it, e.g. "stage 3 (name)".
    if (r.failStage)
        detail << QStringLiteral("stage %1 (%2)").arg(*r.failStage).arg(StageName(static_cast<FailStage>(*r.failStage)));
    // A check records one ROM version, so it shows that alone. Any other record shows before ->
    // after, with "?" for an empty side, e.g. "ROM 1.02 -> ?" when only the version before is
    // recorded.
    if (r.command == QLatin1String("check") && !r.romVersionBefore.isEmpty())
        detail << QStringLiteral("ROM %1").arg(r.romVersionBefore);
    else if (!r.romVersionBefore.isEmpty() || !r.romVersionAfter.isEmpty())
        detail << QStringLiteral("ROM %1 -> %2")
                      .arg(r.romVersionBefore.isEmpty() ? QStringLiteral("?") : r.romVersionBefore,
                           r.romVersionAfter.isEmpty() ? QStringLiteral("?") : r.romVersionAfter);
    // One decimal: 12.345 seconds shows as "12.3 s".
    detail << QStringLiteral("%1 s").arg(r.seconds, 0, 'f', 1);
    if (!r.logFile.isEmpty())
        detail << QStringLiteral("log %1").arg(QDir::toNativeSeparators(r.logFile));
    return parts.join(QLatin1Char(' ')) + QLatin1Char(' ') + detail.join(QStringLiteral(", "));
}

} // namespace

// Bad arguments print the reason on stderr and return kExitUsage; --help prints the full help and
// returns kExitOk. Otherwise the history of the state folder is read through the parsed filter.
// Each form is written to stdout in one Write, and the exit code is kExitOk even when no record
// matches.
int RunHistory(const QStringList& args)
{
    Stream out(platform::StdStream::Out);
    Stream err(platform::StdStream::Err);
    HistoryArgs ha;
    QString why;
    bool help = false;
    if (!ParseHistoryArgs(args, ha, &why, &help)) {
        err.Write(QStringLiteral("vx5update-cli history: %1\nTry 'vx5update-cli --help'.\n").arg(ShownSafely(why)));
        return kExitUsage;
    }
    if (help) {
        out.Write(HelpText());
        return kExitOk;
    }
    const History history(History::FolderIn(Settings::StateFolder()));
    int skipped = 0;
    // skipped counts the lines Read could not parse. It is reported only in the form for people,
    // so CSV and JSON output stay plain data.
    const QList<HistoryRecord> records = history.Read(ha.filter, &skipped);
    if (ha.csv) {
        out.Write(QString::fromUtf8(HistoryCsv(records)));
    } else if (ha.json) {
        QString text;
        for (const HistoryRecord& r : records)
            text += QString::fromUtf8(QJsonDocument(r.ToJson()).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
        out.Write(text);
    } else {
        QString text;
        for (const HistoryRecord& r : records)
            text += files::EscapeControls(line(r)) + QLatin1Char('\n');
        // A closing summary such as "3 records in C:\...\history (52000 bytes with the logs)",
        // with "; 2 unreadable lines skipped" appended only when some lines failed.
        text += QStringLiteral("%1 records in %2 (%3 bytes with the logs)%4\n")
                    .arg(records.size())
                    .arg(QDir::toNativeSeparators(history.FilePath()))
                    .arg(history.FolderBytes())
                    .arg(skipped > 0 ? QStringLiteral("; %1 unreadable lines skipped").arg(skipped) : QString());
        out.Write(text);
    }
    return kExitOk;
}

} // namespace vx5::cli
