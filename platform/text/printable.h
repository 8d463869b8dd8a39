#pragma once

#include <QString>
#include <QStringView>

namespace tessa::platform {

// Whether `c` would act on a terminal or a layout instead of showing: the
// control characters, the line and paragraph separators and the marks that
// turn the direction of the text around it.
bool isUnprintable(char32_t c);

// `c` as the escape a shell's $'…' quoting reads back: \n, \t, \r, \xHH
// below 0x80, else \uHHHH.
QString escapeOf(char32_t c);

// `text` (a path, a user's or a group's name, or a line holding them) with
// each unprintable character escaped, for a log line or a shown text: a
// name can neither retitle a terminal, nor start a line of its own, nor turn
// a sentence around. A backslash stays as it is, so that text escaped twice
// reads as text escaped once.
QString printable(QStringView text);

}  // namespace tessa::platform
