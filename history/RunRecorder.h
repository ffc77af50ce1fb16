// One run on its way into the history: its log file from the first line on,
// and its record once it has ended. A front end makes one per unit run, feeds
// it every line the operator sees, and hands it the outcome at the end.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include "history/History.h"
#include "history/RunLog.h"

namespace vx5 {

class RunRecorder {
public:
    // Starts the run now: its time, and its log file in the history's log
    // folder (a run whose log cannot be created is still recorded, without one).
    RunRecorder(History history, QString program, QString command, QString gateway);

    // A line as the operator saw it.
    void Line(const QString& text);
    QString LogPath() const { return logPath_; }

    // Fills in the record's time, program, command, gateway, seconds and log,
    // then appends it. False when it could not be written.
    bool Finish(HistoryRecord record);
    // The run ended without anything to record (refused before it began): its
    // log goes again and no record is written.
    void Discard();

private:
    History history_;
    HistoryRecord base_;
    QElapsedTimer elapsed_;
    RunLog log_;
    QString logPath_;
    bool done_ = false;
};

} // namespace vx5
