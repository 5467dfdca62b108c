#pragma once
// The agent chat's model options with the studio's extra agent models merged in.

#include "services/avatar/studio/studio_model_catalog.h"

#include <QVariantList>

#include <optional>

namespace qm {

// The options as given (maps with "id", "label", "description"), and, for each studio
// agent model on the fixed list of extra agent models that is not yet an option, a new
// option inserted after the last option of the same provider ("google/" for
// "google/gemini-3.7-flash"), or at the end when there is none.
QVariantList agentModelOptions(const QVariantList &options, const std::optional<QList<StudioModel>> &studioAgentModels);

} // namespace qm
