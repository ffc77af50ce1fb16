// Text from a peer or an argument made safe to show on a terminal, in plain
// output, a log or a CSV: no control character reaches them raw. JSON needs none
// of this: it keeps the exact text in its own escapes.
#pragma once

#include <QString>

namespace vx5::files {

// More of an echoed argument than an operator reads.
constexpr int kEchoMaxChars = 200;

// Every C0 control (tab and line feed too: a value never spans lines), DEL and
// every C1 control (U+0080..U+009F) as "\x1b"-style escapes; the rest unchanged.
QString EscapeControls(const QString& text);

// An argument to echo: escaped, and when longer than maxChars cut there and
// followed by "… (N characters)", N its whole length.
QString EchoArgument(const QString& text, int maxChars = kEchoMaxChars);

} // namespace vx5::files
