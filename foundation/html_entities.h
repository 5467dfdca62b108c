#pragma once
// HTML character references: the table of named references (the WHATWG list) and
// the decoder of one reference, shared by every reader of HTML (the display text
// helpers, the embedded backend's page fetch).

#include <QString>
#include <QStringView>

#include <span>

namespace qm::html {

struct NamedEntity {
    const char *name; // without the leading "&"; ends with ";" unless it is a legacy form
    char32_t first;
    char32_t second; // 0 when the reference stands for one character
};

// Every named reference, sorted by name (byte order).
std::span<const NamedEntity> namedEntities();

// Decodes the character reference that starts with the "&" at s[at], as an HTML
// parser reads it in text: named references (with or without their ";" where the
// list allows it), decimal and hex ones (C1 values read as Windows-1252, invalid
// ones as U+FFFD). Appends the decoded text (or the "&" itself when no reference
// follows) and returns the position after what was consumed.
qsizetype decodeCharRef(QStringView s, qsizetype at, QString &out);

} // namespace qm::html
