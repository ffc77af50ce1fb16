// The stable names of the failure stages and phases.
#include "update/Progress.h"

namespace vx5 {

QString StageName(FailStage stage)
{
    // The switch names every enumerator, so only a value outside them falls through to the empty
    // string below.
    switch (stage) {
    case FailStage::SpeedChange:
        return QStringLiteral("speed change");
    case FailStage::IdCheck:
        return QStringLiteral("ID check");
    case FailStage::Erase:
        return QStringLiteral("erase");
    case FailStage::Write:
        return QStringLiteral("write");
    case FailStage::Verify:
        return QStringLiteral("verify");
    case FailStage::ModelCheck:
        return QStringLiteral("model check");
    }
    // Reached only for a value cast from an integer that no enumerator holds, such as 6; callers
    // then get an empty name.
    return QString();
}

QString PhaseKey(Phase phase)
{
    // Keys are lowercase and hyphenated for machine readers, one case per phase in the order a run
    // passes them.
    switch (phase) {
    case Phase::Search:
        return QStringLiteral("search");
    case Phase::ProgramMode:
        return QStringLiteral("program-mode");
    case Phase::BootSpeed:
        return QStringLiteral("boot-speed");
    case Phase::IdCheck:
        return QStringLiteral("id-check");
    case Phase::Erase:
        return QStringLiteral("erase");
    case Phase::Write:
        return QStringLiteral("write");
    case Phase::Verify:
        return QStringLiteral("verify");
    case Phase::Restart:
        return QStringLiteral("restart");
    case Phase::SearchAfterRestart:
        return QStringLiteral("search-after-restart");
    }
    // The same empty fallback as StageName for an out-of-range value.
    return QString();
}

} // namespace vx5
