#pragma once
// Regular expressions written in ECMAScript syntax, matched the way a browser engine
// would match them. The command rules are written in that dialect; PCRE2 (behind
// QRegularExpression) differs in a few places that matter for them, which this
// translation removes:
//   - `$` outside a class means the end of the whole text (PCRE also matches before a
//     final line break);
//   - `.` outside a class excludes every line terminator (\n, \r, U+2028, U+2029);
//   - `\s` and `\S` include the Unicode spaces (no-break space, ideographic space …).
// Look-behind of variable length is not supported by this PCRE2; the few rules that
// need it check the text before a match in code instead (see CommandRules).

#include <QRegularExpression>
#include <QString>

namespace qm {

enum class CaseMode { Insensitive, Sensitive };

// The PCRE form of an ECMAScript pattern (exposed for tests).
QString ecmaToPcre(const QString &ecmaSource);

// Compiles an ECMAScript pattern; an invalid pattern is a programming error and is
// reported by isValid() on the result (the tests walk every table).
QRegularExpression compileEcma(const QString &ecmaSource, CaseMode mode = CaseMode::Insensitive);

} // namespace qm
