#include "common/storage_prefs/model_choice.h"

#include "common/storage_prefs/storage_prefs_log.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/model/reasoning_effort.h"

namespace qm::StoragePrefs {

namespace {

void choiceWarning(const QString &message) { slog::warning(message); }

std::optional<QString> signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

} // namespace

QString selectedAiModelKey(const QString &uid) { return QStringLiteral("selectedAiModel_") + uid; }

void saveSelectedAiModel(const QString &modelId) {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            return;
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        const QString trimmed = modelId.trimmed();
        if (trimmed.isEmpty())
            prefs.remove(selectedAiModelKey(*uid));
        else
            prefs.setString(selectedAiModelKey(*uid), trimmed);
    } catch (...) {
        choiceWarning(QStringLiteral("saveSelectedAiModel failed: ") + log::describeCurrent());
    }
}

std::optional<QString> getSelectedAiModel() {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            return std::nullopt;
        const std::optional<QString> stored =
            platform::Platform::instance().preferences().getString(selectedAiModelKey(*uid));
        if (!stored || stored->trimmed().isEmpty())
            return std::nullopt;
        return stored->trimmed();
    } catch (...) {
        choiceWarning(QStringLiteral("getSelectedAiModel failed: ") + log::describeCurrent());
        return std::nullopt;
    }
}

void saveReasoningEffort(const QString &modelId, const std::optional<QString> &level) {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            return;
        ReasoningEffortStore::save(platform::Platform::instance().preferences(), *uid, modelId, level);
    } catch (...) {
        choiceWarning(QStringLiteral("saveReasoningEffort failed: ") + log::describeCurrent());
    }
}

ReasoningEfforts getReasoningEfforts() {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            return {};
        return ReasoningEffortStore::load(platform::Platform::instance().preferences(), *uid);
    } catch (...) {
        choiceWarning(QStringLiteral("getReasoningEfforts failed: ") + log::describeCurrent());
        return {};
    }
}

// ---- ReasoningEffortStore ---------------------------------------------------------

QString ReasoningEffortStore::keyFor(const QString &uid) { return QStringLiteral("selectedAiReasoningEffort_") + uid; }

ReasoningEfforts ReasoningEffortStore::decode(const std::optional<QString> &stored) {
    ReasoningEfforts out;
    if (!stored || stored->trimmed().isEmpty())
        return out;
    const std::optional<QVariant> decoded = json::decode(stored->toUtf8());
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap map = decoded->toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString model = it.key().trimmed();
        const std::optional<QString> level = reasoningEffortLevel(it.value());
        if (!model.isEmpty() && level)
            out.insert(model, *level);
    }
    return out;
}

ReasoningEfforts ReasoningEffortStore::withChoice(const ReasoningEfforts &efforts, const QString &modelId,
                                                  const std::optional<QString> &level) {
    ReasoningEfforts out = efforts;
    const QString model = modelId.trimmed();
    if (model.isEmpty())
        return out;
    const std::optional<QString> normalised = level ? reasoningEffortLevel(QVariant(*level)) : std::nullopt;
    if (normalised)
        out.insert(model, *normalised);
    else
        out.remove(model);
    return out;
}

ReasoningEfforts ReasoningEffortStore::save(platform::PreferencesStore &preferences, const QString &uid,
                                            const QString &modelId, const std::optional<QString> &level) {
    const ReasoningEfforts next = withChoice(load(preferences, uid), modelId, level);
    if (next.isEmpty()) {
        preferences.remove(keyFor(uid));
    } else {
        QVariantMap map;
        for (auto it = next.cbegin(); it != next.cend(); ++it)
            map.insert(it.key(), it.value());
        preferences.setString(keyFor(uid), QString::fromUtf8(json::encode(map)));
    }
    return next;
}

ReasoningEfforts ReasoningEffortStore::load(platform::PreferencesStore &preferences, const QString &uid) {
    return decode(preferences.getString(keyFor(uid)));
}

} // namespace qm::StoragePrefs
