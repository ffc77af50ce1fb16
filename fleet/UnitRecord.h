// What one unit's run came to: the one record behind `update --json`, `check
// --json`, a fleet's JSON lines and the report with its CSV. Every key of that
// JSON is a member here, under its own name; a key without a value is null.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx5::fleet {

// Exit codes, the same for every command (fleet: the worst unit's, in the order 4, 5, 3, 1).
enum ExitCode : int {
    kExitOk = 0,       // every unit OK, or every check allowed (or CURRENT)
    kExitNg = 1,       // an update ended NG
    kExitUsage = 2,    // bad usage or bad input: arguments, targets file, image file
    kExitNotFound = 3, // the R/W was not found or not allowed at start-up
    kExitFailed = 4,   // a unit timed out or its process failed
    kExitBusy = 5,     // another run of this PC holds the gateway: nothing was sent
};

struct UnitRecord {
    QString command;                  // "update" or "check"
    QString gateway;                  // "HOST:PORT"; null when none was understood
    std::optional<int> telnetPort;
    std::optional<bool> rewrite;      // rewrite mode: no search, straight to the boot loader
    std::optional<int> bootSpeed;     // the boot loader's speed for the write; null for check
    std::optional<bool> fastSearch;   // the search began at the remembered speed
    QString verdict;                  // "OK", "NG", "CURRENT"; null when no update reached one
    std::optional<int> failStage;     // after NG: 0 speed change .. 5 model check
    QStringList advice;               // after NG, the window's advice lines; else []
    std::optional<bool> found;        // the start-up's search found the R/W; null in rewrite mode
    std::optional<int> speedFound;    // bps it answered at; null at the gateway's current speed
    std::optional<bool> allowed;      // the start-up allows an update
    QString romVersionBefore;         // as read at start-up
    QString romVersionAfter;          // as read after the restart
    QString model;                    // without its padding
    QString imageVersion;
    QString imageCrc;                 // "0x" and four hex digits
    QString imageFile;                // --image; null for the embedded image
    std::optional<bool> current;      // the R/W already runs the image's version
    std::optional<double> seconds;    // wall time of the run
    std::optional<int> pagesWritten;  // of 480
    int exitCode = kExitFailed;       // the process's exit code
    QString error;                    // the error box's text, or why the run stopped
    std::optional<bool> interrupted;  // a stop was asked for
    std::optional<bool> needsRewrite; // left waiting in the boot loader: update it in rewrite mode
    // Only in a fleet, and only when true: a unit stopped before it could say
    // whether it left the R/W in its boot loader.
    bool mayNeedRewrite = false;
    // Only when true ("logIncomplete": true): a write to --log failed, so the log
    // lacks lines; the run itself went on.
    bool logIncomplete = false;
    // Only in the report: the unit's line in the targets file.
    std::optional<int> line;

    QJsonObject ToJson() const;
    QByteArray JsonLine() const; // compact, with its newline
    // A unit's object as it printed it; a key of the wrong type reads as null.
    static UnitRecord FromJson(const QJsonObject& object);

    // The report's CSV: the header and a unit's row, the same values as ToJson
    // (advice lines joined by " / ", formula-like text quoted with ').
    static QStringList CsvColumns();
    QString CsvRow() const;
};

} // namespace vx5::fleet
