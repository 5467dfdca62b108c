#pragma once
// The table of HTML named character references used by the entity decoder.

#include <span>

namespace qm::html {

struct NamedEntity {
    const char *name; // without the leading "&"; ends with ";" unless it is a legacy form
    char32_t first;
    char32_t second; // 0 when the reference stands for one character
};

// Every named reference, sorted by name (byte order).
std::span<const NamedEntity> namedEntities();

} // namespace qm::html
