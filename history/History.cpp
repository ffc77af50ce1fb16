/*
 * Keeps a history of runs as one compact JSON record per line in a single file under the folder,
 * plus per-run log files below it. Append writes a record through AppendLine, so several processes
 * can append at once, and then prunes the oldest logs beyond the cap. Read parses every line,
 * skips unreadable ones, applies the filter and returns the newest first. Log names from
 * NewLogPath begin with a UTC stamp, while pruning orders logs by modification time and then by
 * path.
 */
#include "history/History.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>

#include "history/AppendFile.h"
#include "history/Logging.h"

namespace vx5 {

namespace {
const QString kHistoryFolder = QStringLiteral("history");
const QString kLogSuffix = QStringLiteral(".log");
// A line longer than this is not a record of this tool.
constexpr qint64 kMaxLineBytes = 64 * 1024;

// Characters that may not stand in a file name on any of the platforms.
QString fileNamePart(const QString& text)
{
    QString out;
    for (QChar c : text)
        out += (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return out;
}
} // namespace

bool HistoryFilter::Matches(const HistoryRecord& r) const
{
    if (!gateway.isEmpty()) {
        const QString wanted = gateway.trimmed();
        // A filter containing a colon must equal the record's gateway exactly; without one, it is
        // compared only with the record's Host().
        if (wanted.contains(QLatin1Char(':')) ? r.gateway != wanted : r.Host() != wanted)
            return false;
    }
    // Only the filter is trimmed, and the comparison ignores case, so " ok" matches a verdict of
    // "OK".
    if (!verdict.isEmpty() && r.verdict.compare(verdict.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    if (since.isValid() && r.time < since)
        return false;
    // The range is half-open: since is inclusive and until is exclusive.
    if (until.isValid() && r.time >= until)
        return false;
    return true;
}

// A negative cap becomes 0, which PruneLogs treats as no cap at all.
History::History(QString folder, int maxLogs) : folder_(std::move(folder)), maxLogs_(std::max(0, maxLogs)) {}

QString History::FolderIn(const QString& stateFolder)
{
    return QDir(stateFolder).filePath(kHistoryFolder);
}

QString History::FilePath() const
{
    return QDir(folder_).filePath(kFileName);
}

QString History::LogFolder() const
{
    return QDir(folder_).filePath(kLogFolder);
}

QString History::ReportFolder() const
{
    return QDir(folder_).filePath(kReportFolder);
}

QString History::NewLogPath(const QString& gateway) const
{
    // The serial is shared by every History object in the process.
    static std::atomic<int> serial{0};
    QDir().mkpath(LogFolder());
    // Time first, so that names sort as the runs started; the process and a
    // serial keep two runs of one millisecond apart.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString name = QStringLiteral("%1_%2_%3-%4")
                             .arg(stamp, fileNamePart(gateway))
                             .arg(QCoreApplication::applicationPid())
                             .arg(serial.fetch_add(1))
                         + kLogSuffix;
    return QDir(LogFolder()).filePath(name);
}

bool History::Append(const HistoryRecord& record, QString* why) const
{
    if (!QDir().mkpath(folder_)) {
        if (why)
            *why = QStringLiteral("cannot create %1").arg(folder_);
        return false;
    }
    // Compact JSON contains no newline, so each record stays exactly one line.
    const QByteArray line = QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact) + '\n';
    QString reason;
    const bool ok = AppendLine(FilePath(), line, &reason);
    if (!ok) {
        qCWarning(lcHistory) << "history record not written:" << reason;
        if (why)
            *why = reason;
    }
    // Pruning runs even when the append failed.
    PruneLogs();
    return ok;
}

QList<HistoryRecord> History::Read(const HistoryFilter& filter, int* skipped) const
{
    QList<HistoryRecord> records;
    int bad = 0;
    QFile f(FilePath());
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            // A line over the limit is read in pieces, and each piece is parsed on its own.
            const QByteArray line = f.readLine(kMaxLineBytes).trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            const std::optional<HistoryRecord> r =
                doc.isObject() ? HistoryRecord::FromJson(doc.object()) : std::nullopt;
            // Invalid JSON, a non-object line and a record rejected by FromJson all count as
            // skipped.
            if (!r) {
                ++bad;
                continue;
            }
            if (filter.Matches(*r))
                records << *r;
        }
    }
    if (bad > 0)
        qCDebug(lcHistory) << bad << "lines of the history file skipped";
    // Only unreadable lines are counted here; records left out by the filter are not.
    if (skipped)
        *skipped = bad;
    // The file holds the runs as they ended; the list shows them as they started.
    std::stable_sort(records.begin(), records.end(),
                     [](const HistoryRecord& a, const HistoryRecord& b) { return a.time > b.time; });
    return records;
}

qint64 History::FolderBytes() const
{
    qint64 bytes = 0;
    // Hidden files and subfolders are included, so logs and reports count toward the total.
    QDirIterator it(folder_, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Every run log under the folder: the history's own and those beside a batch
// run's report; oldest first.
QStringList History::logPaths() const
{
    struct Log {
        QString path;
        QDateTime modified;
    };
    QList<Log> logs;
    QDirIterator it(folder_, {QLatin1Char('*') + kLogSuffix}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        logs.append({it.filePath(), it.fileInfo().lastModified()});
    }
    std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
        // Ties on time are broken by path, which keeps the order, and so the choice of logs to
        // remove, fixed.
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    QStringList paths;
    for (const Log& l : logs)
        paths << l.path;
    return paths;
}

int History::LogCount() const
{
    return int(logPaths().size());
}

int History::PruneLogs() const
{
    if (maxLogs_ <= 0)
        return 0;
    const QStringList paths = logPaths();
    // With 12 logs and a cap of 10, excess is 2 and the two oldest are removed; a negative excess
    // removes nothing.
    const int excess = int(paths.size()) - maxLogs_;
    int removed = 0;
    for (int i = 0; i < excess; ++i) {
        // Another process may have taken the same one already.
        if (QFile::remove(paths[i]))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcHistory) << removed << "oldest run logs removed beyond the cap of" << maxLogs_;
    return removed;
}

} // namespace vx5
