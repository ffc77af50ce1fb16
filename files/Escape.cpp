/*
 * Turns control characters into \xNN escapes and shortens long arguments for echo, marking the cut
 * with an ellipsis and the full length.
 */
#include "files/Escape.h"

#include <algorithm>

namespace vx5::files {

namespace {

bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

} // namespace

QString EscapeControls(const QString& text)
{
    // Nothing to escape: the text is returned as is, with no copy.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        // A tab, 0x9, gives "9", padded to "\x09".
        if (isControl(c.unicode()))
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString EchoArgument(const QString& text, int maxChars)
{
    if (text.size() <= maxChars)
        return EscapeControls(text);
    // A negative maxChars cuts to nothing.
    qsizetype cut = qMax(0, maxChars);
    // Never half of a character outside the basic plane.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return EscapeControls(text.left(cut)) + QChar(0x2026) + QStringLiteral(" (%1 characters)").arg(text.size());
}

} // namespace vx5::files
