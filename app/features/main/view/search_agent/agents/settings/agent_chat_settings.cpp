#include "agent_chat_settings.h"
#include "core/failure_words.h"

#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/model/reasoning_effort.h"
#include "services/avatar/studio/agent_model_options.h"

namespace qm {

namespace {

std::optional<QString> signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

// The person's user document; empty when nobody is signed in, it is missing or the
// read fails.
QCoro::Task<QVariantMap> readUserDocument() {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return QVariantMap();
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + *uid));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        co_return snapshot.exists ? snapshot.data : QVariantMap();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("agent-settings"), QString::fromUtf8(e.what()));
    }
    co_return QVariantMap();
}

QVariantMap pickerRow(const QString &id, const QString &title, const QString &subtitle, bool enabled, bool checked) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("checked"), checked}};
}

} // namespace

const QList<AgentChatSettingsModel::Kind> &AgentChatSettingsModel::kinds() {
    static const QList<Kind> table{
        {"agent", "AI model", "automationChatModel", nullptr, nullptr},
        {"image", "Image", "automationImageModel", "automationImageResolution", "1K"},
        {"video", "Video", "automationVideoModel", "automationVideoResolution", "720p"},
        {"tts", "Voiceover (TTS)", "automationTtsModel", nullptr, nullptr},
        {"stt", "Captions (STT)", "automationSttModel", nullptr, nullptr},
        {"music", "Music", "automationMusicModel", nullptr, nullptr},
        {"sfx", "Sound effects", "automationSfxModel", nullptr, nullptr},
    };
    return table;
}

const AgentChatSettingsModel::Kind *AgentChatSettingsModel::kindOf(const QString &kind) {
    for (const Kind &k : kinds()) {
        if (kind == QLatin1String(k.kind))
            return &k;
    }
    return nullptr;
}

AgentChatSettingsModel::AgentChatSettingsModel(QObject *parent)
    : QObject(parent),
      m_rows(new VariantListModel(
          {"kind", "label", "text", "saving", "showResolution", "resolutionText", "resolutionSaving"}, this)) {
    for (const Kind &k : kinds()) {
        if (k.startResolution)
            m_resolutions.insert(QString::fromLatin1(k.kind), QString::fromLatin1(k.startResolution));
    }
    if (std::shared_ptr<SearchAgentController> chat = Services::instance().tryFind<SearchAgentController>()) {
        m_controllerObject = chat.get();
        connect(chat.get(), &SearchAgentController::modelChanged, this, &AgentChatSettingsModel::changed);
    }
    rebuildRows();
    load();
}

AgentChatSettingsModel::~AgentChatSettingsModel() { *m_alive = false; }

SearchAgentController *AgentChatSettingsModel::controller() const {
    return static_cast<SearchAgentController *>(m_controllerObject.data());
}

bool AgentChatSettingsModel::hasController() const { return controller() != nullptr; }

QString AgentChatSettingsModel::agentModelsProblem() const {
    const SearchAgentController *chat = controller();
    return chat && chat->availableModels().isEmpty() ? chat->modelsProblem() : QString();
}

QString AgentChatSettingsModel::catalogFailedText(int status, const QByteArray &body) {
    const QString fixed = QString::fromLatin1(kCatalogFailed);
    if (FailureWords::notServedHere(status, body))
        return FailureWords::after(fixed, QString::fromLatin1(kNoCatalogHere));
    return FailureWords::after(fixed, FailureWords::of(status, body));
}

bool AgentChatSettingsModel::catalogRetryable(int status, const QByteArray &body) {
    return !FailureWords::notServedHere(status, body);
}

QString AgentChatSettingsModel::modelsState() const {
    if (m_failed)
        return QStringLiteral("failed");
    return m_catalog ? QStringLiteral("loaded") : QStringLiteral("loading");
}

QVariantList AgentChatSettingsModel::pickerOptions(const QVariantList &models,
                                                   const std::optional<StudioModelCatalog> &catalog) {
    std::optional<QList<StudioModel>> agents;
    if (catalog)
        agents = catalog->models(QStringLiteral("agent"));
    return agentModelOptions(models, agents);
}

std::optional<StudioModel> AgentChatSettingsModel::studioAgentMatch(const std::optional<StudioModelCatalog> &catalog,
                                                                    const QString &id) {
    if (!catalog)
        return std::nullopt;
    const QString agent = QStringLiteral("agent");
    if (id == QLatin1String("auto"))
        return catalog->find(agent, QStringLiteral("quillmere/auto"));
    if (std::optional<StudioModel> exact = catalog->find(agent, id))
        return exact;
    if (id.startsWith(QLatin1String("openai/")))
        return catalog->find(agent, id.mid(7).replace(QLatin1Char('.'), QLatin1Char('-')));
    return std::nullopt;
}

QString AgentChatSettingsModel::agentOptionText(const std::optional<StudioModelCatalog> &catalog,
                                                const QVariantMap &option) {
    const QString id = readString(option, "id");
    if (const std::optional<StudioModel> match = studioAgentMatch(catalog, id))
        return match->label;
    const QString label = readString(option, "label");
    return label.isEmpty() ? id : label;
}

QString AgentChatSettingsModel::agentSelectedText() const {
    SearchAgentController *chat = controller();
    if (!chat)
        return QStringLiteral("Auto");
    const QString chosen = chat->selectedModelId().isEmpty() ? QStringLiteral("auto") : chat->selectedModelId();
    for (const QVariant &option : pickerOptions(chat->availableModels(), m_catalog)) {
        if (readString(option.toMap(), "id") == chosen)
            return agentOptionText(m_catalog, option.toMap());
    }
    return chat->selectedModelLabel();
}

QVariantList AgentChatSettingsModel::agentOptionRows() const {
    SearchAgentController *chat = controller();
    const QVariantList options = pickerOptions(chat ? chat->availableModels() : QVariantList(), m_catalog);
    const QString effective = chat ? chat->effectiveModelId() : QString();
    QVariantList rows;
    for (const QVariant &option : options) {
        const QVariantMap map = option.toMap();
        const QString id = readString(map, "id");
        rows.append(
            pickerRow(id, agentOptionText(m_catalog, map), readString(map, "description"), true, id == effective));
    }
    return rows;
}

bool AgentChatSettingsModel::showEffort() const {
    return controller() && !controller()->reasoningEffortOptions().isEmpty();
}

QString AgentChatSettingsModel::effortText() const {
    if (!controller())
        return {};
    return reasoningEffortLabel(QVariant(controller()->shownReasoningEffortText()));
}

QVariantList AgentChatSettingsModel::effortOptions() const {
    SearchAgentController *chat = controller();
    if (!chat)
        return {};
    const QString shown = chat->shownReasoningEffortText();
    const QString modelDefault = chat->reasoningEffortDefault();
    QVariantList rows;
    for (const ReasoningEffort &choice : reasoningEffortChoices(
             modelDefault.isEmpty() ? QVariant() : QVariant(modelDefault), chat->reasoningEffortOptions())) {
        const QString value = choice.value_or(QString());
        rows.append(pickerRow(value, reasoningEffortLabel(choice ? QVariant(*choice) : QVariant()), QString(), true,
                              value == shown));
    }
    return rows;
}

std::optional<StudioModel> AgentChatSettingsModel::selectedModel(const QString &kind) const {
    if (!m_catalog)
        return std::nullopt;
    return m_catalog->find(kind, m_chosen.value(kind));
}

bool AgentChatSettingsModel::canPickResolution(const QString &kind) const { return selectedModel(kind).has_value(); }

QVariantList AgentChatSettingsModel::modelOptions(const QString &kind) const {
    QVariantList rows;
    if (!m_catalog)
        return rows;
    const QString chosen = m_chosen.value(kind);
    for (const StudioModel &model : m_catalog->models(kind)) {
        if (model.needsSetup()) {
            // Not ready on its computer: shown greyed and not to be chosen.
            QString subtitle = model.local->missing.value_or(QString());
            if (subtitle.isEmpty())
                subtitle = QStringLiteral("Needs setup on ") +
                           (model.local->nodeName.isEmpty() ? QStringLiteral("that computer") : model.local->nodeName);
            rows.append(pickerRow(model.id, model.label, subtitle, false, model.id == chosen));
            continue;
        }
        rows.append(
            pickerRow(model.id, StudioModelCatalog::optionText(model), model.description, true, model.id == chosen));
    }
    return rows;
}

QVariantList AgentChatSettingsModel::resolutionOptions(const QString &kind) const {
    QVariantList rows;
    const std::optional<StudioModel> model = selectedModel(kind);
    if (!model)
        return rows;
    const QString chosen = m_resolutions.value(kind);
    for (const QString &resolution : model->resolutions)
        rows.append(pickerRow(resolution, resolution, QString(), true, resolution == chosen));
    return rows;
}

void AgentChatSettingsModel::rebuildRows() {
    QList<QVariantMap> rows;
    for (const Kind &k : kinds()) {
        const QString kind = QString::fromLatin1(k.kind);
        if (kind == QLatin1String("agent"))
            continue;
        const std::optional<StudioModel> model = selectedModel(kind);
        QString text = QStringLiteral("—");
        if (model)
            text = model->resolutions.isEmpty() ? StudioModelCatalog::optionText(*model) : model->label;
        // Only images and videos keep a resolution in the user document.
        const bool showResolution = model && !model->resolutions.isEmpty() && k.resolutionField;
        QString resolution = m_resolutions.value(kind);
        if (showResolution && resolution.isEmpty())
            resolution = model->resolutions.first();
        rows.append(
            {{"kind", kind},
             {"label", QString::fromLatin1(k.label)},
             {"text", text},
             {"saving", m_inFlight.contains(QString::fromLatin1(k.modelField))},
             {"showResolution", showResolution},
             {"resolutionText", resolution},
             {"resolutionSaving", k.resolutionField && m_inFlight.contains(QString::fromLatin1(k.resolutionField))}});
    }
    m_rows->setRows(rows);
    Q_EMIT changed();
}

void AgentChatSettingsModel::load() { spawn(loadAsync()); }

QCoro::Task<void> AgentChatSettingsModel::loadAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_failed = false;
    rebuildRows();
    if (SearchAgentController *chat = controller())
        chat->refreshModels();
    auto reading = readUserDocument();
    const QVariantMap user = co_await std::move(reading);
    if (!*alive)
        co_return;
    StudioModelCatalog::Miss miss;
    auto fetching = StudioModelCatalog::fetch(&miss);
    std::optional<StudioModelCatalog> catalog = co_await std::move(fetching);
    if (!*alive)
        co_return;
    if (!catalog) {
        m_failed = true;
        m_failedText = catalogFailedText(miss.status, miss.body);
        m_retryable = catalogRetryable(miss.status, miss.body);
        rebuildRows();
        co_return;
    }
    m_catalog = std::move(catalog);
    for (const Kind &k : kinds()) {
        const QString kind = QString::fromLatin1(k.kind);
        if (kind == QLatin1String("agent"))
            continue;
        const QString stored = textForm(user.value(QString::fromLatin1(k.modelField)));
        QString chosen;
        if (!stored.isEmpty() && m_catalog->find(kind, stored))
            chosen = stored;
        else if (!m_catalog->defaultId(kind).isEmpty())
            chosen = m_catalog->defaultId(kind);
        else if (!m_catalog->models(kind).isEmpty())
            chosen = m_catalog->models(kind).first().id;
        m_chosen.insert(kind, chosen);
        if (k.resolutionField) {
            const QString storedResolution = textForm(user.value(QString::fromLatin1(k.resolutionField)));
            if (!storedResolution.isEmpty())
                m_resolutions.insert(kind, storedResolution);
            const std::optional<StudioModel> model = selectedModel(kind);
            if (model && !model->resolutions.isEmpty() && !model->resolutions.contains(m_resolutions.value(kind)))
                m_resolutions.insert(kind, model->resolutions.first());
        }
    }
    rebuildRows();
}

QCoro::Task<void> AgentChatSettingsModel::persistAsync(QString field, QVariant value) {
    const std::shared_ptr<bool> alive = m_alive;
    m_inFlight.insert(field);
    rebuildRows();
    if (const std::optional<QString> uid = signedInUid()) {
        try {
            auto writing = platform::Platform::instance().documents().set(
                platform::DocumentStore::doc(QStringLiteral("users/") + *uid), QVariantMap{{field, value}},
                platform::SetOptions::mergeAll());
            co_await std::move(writing);
        } catch (const std::exception &e) {
            // A failed write is silent: the choice stays on screen.
            log::debug(QStringLiteral("agent-settings"), QString::fromUtf8(e.what()));
        }
    }
    if (!*alive)
        co_return;
    m_inFlight.remove(field);
    rebuildRows();
}

void AgentChatSettingsModel::pickModel(const QString &kind, const QString &id) {
    const Kind *k = kindOf(kind);
    if (!k || kind == QLatin1String("agent"))
        return;
    m_chosen.insert(kind, id);
    const std::optional<StudioModel> model = selectedModel(kind);
    if (k->resolutionField && model && !model->resolutions.isEmpty() &&
        !model->resolutions.contains(m_resolutions.value(kind)))
        m_resolutions.insert(kind, model->resolutions.first());
    rebuildRows();
    spawn(persistAsync(QString::fromLatin1(k->modelField), id));
}

void AgentChatSettingsModel::pickResolution(const QString &kind, const QString &resolution) {
    const Kind *k = kindOf(kind);
    if (!k || !k->resolutionField)
        return;
    m_resolutions.insert(kind, resolution);
    rebuildRows();
    spawn(persistAsync(QString::fromLatin1(k->resolutionField), resolution));
}

bool AgentChatSettingsModel::openAgentPicker() {
    SearchAgentController *chat = controller();
    if (!chat)
        return false;
    if (chat->availableModels().isEmpty())
        chat->refreshModels();
    return true;
}

void AgentChatSettingsModel::pickAgent(const QString &id) {
    SearchAgentController *chat = controller();
    if (!chat)
        return;
    const bool automatic = id == QLatin1String("auto");
    chat->selectModel(automatic ? QString() : id);
    spawn(persistAsync(QString::fromLatin1(kChatModelField),
                       automatic ? platform::FieldValue::deleteField() : QVariant(id)));
    Q_EMIT changed();
}

void AgentChatSettingsModel::pickEffort(const QString &level) {
    if (SearchAgentController *chat = controller())
        chat->selectReasoningEffort(level);
}

} // namespace qm
