// What the engine's two commands found and did, returned as data.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "update/Progress.h"

namespace vx5 {

// The start-up: settings, search, ROM version, model check.
struct StartupResult {
    bool settingsCancelled = false; // the operator closed the settings: nothing was sent
    bool rewriteMode = false;       // no search ran: the R/W is taken to wait in its boot loader
    bool found = false;             // the search found the R/W (false in rewrite mode)
    int speedFound = 0;             // bps it answered at; 0 at the gateway's current speed
    QString romVersion;             // as read; empty when none was read
    QString model;                  // without its padding; empty when none was read
    bool allowed = false;           // an update may run
    QString whyNotAllowed;          // the operator's text when not allowed (the error box's)
};

enum class Verdict { None, Ok, Ng, Current };

struct UpdateRequest {
    // CURRENT, with nothing sent, when the R/W already reports the image's version.
    bool skipCurrent = false;
};

// The update command.
struct UpdateResult {
    Verdict verdict = Verdict::None;      // None: no run reached a verdict (refused, no image)
    std::optional<FailStage> failStage;   // after NG
    QStringList advice;                   // after NG, the lines the log shows
    QString whyRefused;                   // Verdict::None: the text the operator was shown
    int pagesWritten = 0;
    int pagesTotal = 0;
    QString romVersionBefore;             // as the start-up read it
    QString romVersionAfter;              // read after the restart; empty when not found again
    bool inBootLoader = false;            // the R/W now waits in its boot loader (only rewrite mode finds it)
    qint64 durationMs = 0;
};

QString VerdictWord(Verdict verdict); // "OK", "NG", "CURRENT"; empty for None

} // namespace vx5
