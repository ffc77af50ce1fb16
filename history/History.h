// The history of this PC's updates and checks: a JSON-lines file with one
// record per unit run, and each run's whole log in a folder beside it.
//
// Several processes append at once (the units of a fleet, the window and the
// command line side by side): each record goes in one append-mode write, and
// a reader skips a line it cannot parse (a record torn by a crash). Logs are
// removed only beyond the cap that the settings give; without one, never.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "history/HistoryRecord.h"

namespace vx5 {

struct HistoryFilter {
    QString gateway;  // a host (any port) or host:port; empty: all
    QString verdict;  // one of the record's words, any case; empty: all
    QDateTime since;  // inclusive; invalid: no bound
    QDateTime until;  // exclusive; invalid: no bound

    bool Matches(const HistoryRecord& record) const;
};

class History {
public:
    static inline const QString kFileName = QStringLiteral("history.jsonl");
    static inline const QString kLogFolder = QStringLiteral("logs");
    static inline const QString kReportFolder = QStringLiteral("reports");

    // maxLogs: how many run logs to keep at most; 0 keeps them all.
    explicit History(QString folder, int maxLogs = 0);

    // The history's folder inside the tool's state folder.
    static QString FolderIn(const QString& stateFolder);

    QString Folder() const { return folder_; }
    QString FilePath() const;
    QString LogFolder() const;
    QString ReportFolder() const;
    int MaxLogs() const { return maxLogs_; }

    // A path for the log of a run that starts now at gateway, in the log folder
    // (created); unique among this PC's runs, and the names sort by time.
    QString NewLogPath(const QString& gateway) const;

    // Appends the record, then removes the oldest logs beyond the cap. False,
    // with the reason in why, when the record could not be written.
    bool Append(const HistoryRecord& record, QString* why = nullptr) const;

    // The records that match, newest first. Lines that are not records (torn,
    // foreign, empty) are skipped; skipped, if given, counts them.
    QList<HistoryRecord> Read(const HistoryFilter& filter = {}, int* skipped = nullptr) const;

    // Bytes in the folder: the history file, the logs and the reports.
    qint64 FolderBytes() const;
    // The run logs anywhere in the folder (*.log), those of batch runs included.
    int LogCount() const;
    // Removes the oldest of them (by the time they were last written) beyond
    // the cap; returns how many went.
    int PruneLogs() const;

private:
    QStringList logPaths() const;

    QString folder_;
    int maxLogs_ = 0;
};

} // namespace vx5
