// The verdict's word, as the summary line and the JSON give it.
#include "engine/Results.h"

namespace vx5 {

QString VerdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return QStringLiteral("OK");
    case Verdict::Ng:
        return QStringLiteral("NG");
    case Verdict::Current:
        return QStringLiteral("CURRENT");
    case Verdict::None:
        break;
    }
    return QString();
}

} // namespace vx5
