// A unit's progress as a fleet reads it, and as people read it.
//
// The channel: a unit run with `--json --progress` writes one line on stdout per
// progress event, {"progress":{"phase":KEY,"pagesDone":N,"pagesTotal":N,
// "inBootLoader":BOOL}}, flushed at once, and its result object last. Nothing
// but these lines is on stdout, so the one pipe QProcess gives on every
// platform carries both, in order.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "update/Progress.h"

namespace vx5::fleet {

QByteArray ProgressLine(const Progress& progress); // with its newline
// The event of a progress line; nullopt for any other line.
std::optional<Progress> ParseProgressLine(const QByteArray& line);

// "write  312/480  65%  52.3 kbit/s  0:06 left": the phase, the pages (the
// events count them only in the write; the phases after it show what it
// reached), and while writing the rate of the page data alone (to compare with
// the serial line's speed) and the time left.
class ProgressMeter {
public:
    void Update(const Progress& progress);
    const std::optional<Progress>& Last() const { return last_; }
    int Pages() const { return pages_; } // written so far
    QString Text() const;

private:
    std::optional<Progress> last_;
    int pages_ = 0;
    QElapsedTimer writeClock_; // from the first page
};

} // namespace vx5::fleet
