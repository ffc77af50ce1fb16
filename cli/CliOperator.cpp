/*
 * Turns the engine's operator callbacks into console and log output. Each line is time-stamped on
 * the console but handed bare to the log, which stamps its own. Box texts are logged and the last
 * one is kept. Step titles and percentages become one throttled progress line. SetProgress is
 * ignored before ResultCreate and after the verdict, and pages count as zero until SetEngine is
 * called.
 */
#include "cli/CliOperator.h"

#include "engine/Vx5Engine.h"
#include "update/FlashLayout.h"

namespace vx5::cli {

namespace {

// The update's step titles, named for the progress line.
struct PhaseName {
    const char16_t* title;
    const char* name;
};
// Titles are matched exactly; phaseOf shows any other title as it stands.
constexpr PhaseName kPhases[] = {{u"イレース", "erase"}, {u"ライト", "write"}, {u"ベリファイ", "verify"}};
const char* const kStartPhase = "start"; // program mode and the boot loader's speed, before the first title
const QString kWritePhase = QStringLiteral("write");

constexpr int kRedrawMs = 100;
constexpr int kBitsPerPage = static_cast<int>(flash::kPageSize) * 8;

QString phaseOf(const QString& title)
{
    for (const PhaseName& p : kPhases) {
        if (title == QString::fromUtf16(p.title))
            return QLatin1String(p.name);
    }
    return title;
}

QString minutesSeconds(qint64 ms)
{
    // Rounds to the nearest second: 59,500 ms gives 60 s, shown as "1:00".
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CliOperator::CliOperator(Console& console, LogFile& log, tagTCPIPPara params, int reWriteMode)
    : console_(console), log_(log), params_(std::move(params)), reWriteMode_(reWriteMode)
{
}

void CliOperator::LogLine(const QString& text)
{
    const QString line = text.isEmpty() ? TimeStamp() : TimeStamp() + QLatin1Char(' ') + text;
    console_.Line(line);
    log_.Line(text);
}

void CliOperator::ShowError(const QString& text)
{
    lastBox_ = text;
    LogLine(text);
}

void CliOperator::ShowInfo(const QString& text)
{
    lastBox_ = text;
    LogLine(text);
}

void CliOperator::ResultCreate()
{
    updateStarted_ = true;
    phase_ = QLatin1String(kStartPhase);
    percent_ = 0;
    showProgress(true);
}

void CliOperator::SetStepTitle(const QString& text)
{
    if (text.isEmpty())
        return; // the end of the run: the summary follows
    phase_ = phaseOf(text);
    // The write timer restarts each time the write title arrives, so the rate and time left count
    // only from then.
    if (phase_ == kWritePhase)
        writeTimer_.start();
    showProgress(true);
}

void CliOperator::SetProgress(int percent)
{
    if (!updateStarted_ || verdict_)
        return;
    percent_ = percent;
    showProgress(false);
}

void CliOperator::ResultSetVerdictStyle(bool ok)
{
    verdict_ = ok;
    console_.EndProgress();
}

bool CliOperator::EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode)
{
    // Hands back the settings given at construction instead of asking anyone, and always returns
    // true.
    params = params_;
    reWriteMode = reWriteMode_;
    return true;
}

// "write  312/480  65%  52.3 kbit/s  0:06 left": the pages and the rate of the
// page data alone, so the figure compares with the serial line's speed.
void CliOperator::showProgress(bool force)
{
    if (console_.Silent())
        return;
    const int pages = engine_ ? engine_->PagesWritten() : 0;
    const int total = flash::kProgrammedPages;
    if (console_.Terminal()) {
        // On a terminal, redraws at most every 100 ms, except for forced calls and the last page,
        // so the final count is not skipped.
        if (!force && pages != total && drawTimer_.isValid() && drawTimer_.elapsed() < kRedrawMs)
            return;
        drawTimer_.start();
    } else {
        // Plain output: the phase changes and every tenth of the write, no more.
        const int decile = pages * 10 / total;
        if (!force && decile == lastPlainDecile_)
            return;
        lastPlainDecile_ = decile;
    }

    QString text = QStringLiteral("%1 %2/%3 %4%")
                       .arg(phase_, -6)
                       .arg(pages, 3)
                       .arg(total)
                       .arg(percent_, 3);
    if (phase_ == kWritePhase && pages > 0 && writeTimer_.isValid()) {
        // Elapsed time is held to at least 1 ms so that the rate never divides by zero.
        const qint64 ms = std::max<qint64>(writeTimer_.elapsed(), 1);
        // Bits per millisecond equal kilobits per second, so no further scaling is needed.
        const double kbits = static_cast<double>(pages) * kBitsPerPage / static_cast<double>(ms);
        // Extrapolates the average time per page: after 6,000 ms for 300 of 480 pages, 6000 * 180
        // / 300 gives 3,600 ms left.
        const qint64 left = ms * (total - pages) / pages;
        text += QStringLiteral("  %1 kbit/s  %2 left").arg(kbits, 0, 'f', 1).arg(minutesSeconds(left));
    }
    console_.Progress(text);
}

} // namespace vx5::cli
