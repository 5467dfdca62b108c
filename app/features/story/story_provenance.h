#pragma once
// Who made a character or scene, in the words the story screen and the detail drawer
// show under its name: "Quillmere Original" for the product's own items, "Yours ·
// public" or "Yours · private" for the person's own, "by " and the avatar's name for
// another person's, else nothing. Avatar names are read once from avatars/{id} and kept
// for the life of the process (an empty name too); a failed read gives "" and keeps
// nothing. Never fails.

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::story {

QCoro::Task<QString> provenanceLabel(std::optional<QString> creatorId, bool isPublic);
// Forgets the cached avatar names (tests).
void clearProvenanceCache();

} // namespace qm::story
