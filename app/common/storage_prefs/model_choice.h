#pragma once
// The agent chat's choices kept per account: the chosen model
// ("selectedAiModel_<uid>") and, per model, the reasoning effort
// ("selectedAiReasoningEffort_<uid>", JSON text of model id -> level). Nothing is
// stored without a signed-in account and there are no built-in defaults here.
// Every operation swallows its failures (logged on the "StoragePrefs" channel).

#include <QMap>
#include <QString>

#include <optional>

namespace qm::platform {
class PreferencesStore;
}

namespace qm::StoragePrefs {

// Model id -> reasoning effort level.
using ReasoningEfforts = QMap<QString, QString>;

// Stores the trimmed id, or removes the key when it is blank.
void saveSelectedAiModel(const QString &modelId);
// The stored id, trimmed, when not blank.
std::optional<QString> getSelectedAiModel();
// Sets or (for none or an unknown level) removes the model's effort.
void saveReasoningEffort(const QString &modelId, const std::optional<QString> &level);
ReasoningEfforts getReasoningEfforts();

// The encoding of the per-model efforts over the preferences store.
class ReasoningEffortStore {
public:
    // "selectedAiReasoningEffort_" + uid.
    static QString keyFor(const QString &uid);
    // The valid entries of the stored text (blank model ids and unknown levels
    // dropped, levels lower-cased); empty for none, blank, non-object or bad JSON.
    static ReasoningEfforts decode(const std::optional<QString> &stored);
    // A copy with the model's choice set (valid level) or removed; unchanged for a
    // blank model id.
    static ReasoningEfforts withChoice(const ReasoningEfforts &efforts, const QString &modelId,
                                       const std::optional<QString> &level);
    // Applies the choice to the stored map; an empty result removes the key.
    static ReasoningEfforts save(platform::PreferencesStore &preferences, const QString &uid, const QString &modelId,
                                 const std::optional<QString> &level);
    static ReasoningEfforts load(platform::PreferencesStore &preferences, const QString &uid);
};

// "selectedAiModel_" + uid.
QString selectedAiModelKey(const QString &uid);

} // namespace qm::StoragePrefs
