/*
 * Turns progress events into the one-line JSON a unit prints and back, and keeps a unit's latest
 * event to render it as a status line. ParseProgressLine accepts a line only when its phase key
 * matches one of the phases in kPhases, so the final result object reads as nullopt.
 * ProgressMeter::Update takes the events in order: the first Write event starts the clock behind
 * the rate and time left, and the page count only grows.
 */
#include "fleet/UnitProgress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "update/FlashLayout.h"

namespace vx5::fleet {

namespace {

const QString kProgress = QStringLiteral("progress");
const QString kPhase = QStringLiteral("phase");
const QString kPagesDone = QStringLiteral("pagesDone");
const QString kPagesTotal = QStringLiteral("pagesTotal");
const QString kInBootLoader = QStringLiteral("inBootLoader");
constexpr Phase kPhases[] = {Phase::Search, Phase::ProgramMode, Phase::BootSpeed, Phase::IdCheck, Phase::Erase,
                             Phase::Write,  Phase::Verify,      Phase::Restart,   Phase::SearchAfterRestart};
constexpr int kBitsPerPage = static_cast<int>(flash::kPageSize) * 8;

QString minutesSeconds(qint64 ms)
{
    // Rounds to the nearest second before splitting: 1,499 ms gives 0:01, 65,400 ms gives 1:05.
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QByteArray ProgressLine(const Progress& p)
{
    const QJsonObject event{{kPhase, PhaseKey(p.phase)},
                            {kPagesDone, p.pagesDone},
                            {kPagesTotal, p.pagesTotal},
                            {kInBootLoader, p.inBootLoader}};
    return QJsonDocument(QJsonObject{{kProgress, event}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Progress> ParseProgressLine(const QByteArray& line)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object().value(kProgress).toObject();
    const QString key = event.value(kPhase).toString();
    // Only a phase key found here makes an event; its absent or non-numeric counts then read as 0
    // and an absent flag as false.
    for (const Phase phase : kPhases) {
        if (PhaseKey(phase) == key)
            return Progress{phase, event.value(kPagesDone).toInt(), event.value(kPagesTotal).toInt(),
                            event.value(kInBootLoader).toBool()};
    }
    return std::nullopt;
}

void ProgressMeter::Update(const Progress& progress)
{
    // Only the first Write event starts the clock; pages_ keeps the highest count seen, which
    // later phases then show.
    if (progress.phase == Phase::Write && !writeClock_.isValid())
        writeClock_.start();
    last_ = progress;
    pages_ = std::max(pages_, progress.pagesDone);
}

QString ProgressMeter::Text() const
{
    if (!last_)
        return QString();
    const Progress& p = *last_;
    if (p.pagesTotal <= 0 || p.phase == Phase::Search)
        return PhaseKey(p.phase); // the start-up's search: no page yet to count
    // Rounded as the window's gauge rounds.
    const int percent = static_cast<int>(static_cast<float>(pages_) * 100.0f / static_cast<float>(p.pagesTotal) + 0.5f);
    // Width -6 pads the phase key on the right, width 3 pads the numbers on the left, so
    // successive lines keep their columns.
    QString text = QStringLiteral("%1 %2/%3 %4%")
                       .arg(PhaseKey(p.phase), -6)
                       .arg(pages_, 3)
                       .arg(p.pagesTotal)
                       .arg(percent, 3);
    if (p.phase == Phase::Write && pages_ > 0 && writeClock_.isValid()) {
        // At least 1 ms, so the rate stays finite right after the first page.
        const qint64 ms = std::max<qint64>(writeClock_.elapsed(), 1);
        const double kbits = static_cast<double>(pages_) * kBitsPerPage / static_cast<double>(ms);
        // Extrapolates the pace so far: 12,000 ms for 312 pages leaves 12,000 × 168 / 312 = 6,461
        // ms, shown as 0:06; the pages_ > 0 test above keeps this division from being by zero.
        const qint64 left = ms * (p.pagesTotal - pages_) / pages_;
        text += QStringLiteral("  %1 kbit/s  %2 left").arg(kbits, 0, 'f', 1).arg(minutesSeconds(left));
    }
    return text;
}

} // namespace vx5::fleet
