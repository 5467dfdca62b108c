#include "features/main/view/s_page_navbar/chat_page_widgets/chat_page_widgets_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/screen_requests.h"
#include "features/main/controller/basic_question_controller.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/social/recommendation_service.h"
#include "services/usage/user_activity_service.h"

#include <QRandomGenerator>

#include <algorithm>

namespace qm {

namespace {

const QString kTag = QStringLiteral("chat start page");

void note(const QString &line) { log::debug(kTag, line); }

template <class Card>
void shuffle(QList<Card> &cards) {
    std::shuffle(cards.begin(), cards.end(), *QRandomGenerator::global());
}

QCoro::Task<std::optional<QString>> registeredAvatarId() {
    const auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return std::nullopt;
    try {
        const std::optional<QVariantMap> avatar = co_await home->getCurrentAvatar();
        if (!avatar)
            co_return std::nullopt;
        const QString id = scalarText(avatar->value(QStringLiteral("id"))).trimmed();
        if (id.isEmpty())
            co_return std::nullopt;
        co_return id;
    } catch (const std::exception &e) {
        note(QStringLiteral("no current avatar: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> freshCurrentAvatar() {
    HomeController lookup;
    const std::optional<QVariantMap> avatar = co_await lookup.getCurrentAvatar();
    co_return avatar.has_value();
}

} // namespace

ChatPageSources ChatPageSources::standard() {
    ChatPageSources s;
    s.currentAvatarId = registeredAvatarId;
    s.combinedUserId = &HomeController::combinedUserIdOfHome;
    s.recommendedCharacters = [](std::optional<QString> avatarId, int offset) -> QCoro::Task<QList<CharacterCard>> {
        CardRecommendationService service;
        auto asking = service.fetchRecommendedCharacters(std::move(avatarId), offset);
        QList<CharacterCard> cards = co_await std::move(asking);
        co_return cards;
    };
    s.recommendedScenarios = [](std::optional<QString> avatarId, int offset) -> QCoro::Task<QList<ScenarioCard>> {
        CardRecommendationService service;
        auto asking = service.fetchRecommendedScenarios(std::move(avatarId), offset);
        QList<ScenarioCard> cards = co_await std::move(asking);
        co_return cards;
    };
    s.publicCharacters = [](int size, std::optional<platform::DocumentSnapshot> after) {
        return CharacterService::fetchCharactersWithPagination(size, std::move(after));
    };
    s.publicScenarios = [](int size, std::optional<platform::DocumentSnapshot> after) {
        return ScenarioService::fetchScenariosWithPagination(size, std::move(after));
    };
    s.ownCharacters = [](int limit, QString combined) {
        return UserCreationsService::fetchUserCharacters(limit, std::move(combined));
    };
    s.ownScenarios = [](int limit, QString combined) {
        return UserCreationsService::fetchUserScenarios(limit, std::move(combined));
    };
    s.hasCurrentAvatar = freshCurrentAvatar;
    return s;
}

// ---- ChatDataManager ------------------------------------------------------------------

ChatDataManager &ChatDataManager::instance() {
    static ChatDataManager manager;
    return manager;
}

QCoro::Task<void> ChatDataManager::initializeData() { co_await updateLoginData(); }

QCoro::Task<void> ChatDataManager::updateLoginData() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return;
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + user->uid));
        co_await std::move(reading);
    } catch (const std::exception &e) {
        note(QStringLiteral("Error updating login data: ") + QString::fromUtf8(e.what()));
    }
}

// ---- the page ---------------------------------------------------------------------------

ChatPageWidgetsController::ChatPageWidgetsController(QObject *parent)
    : QObject(parent), m_sources(ChatPageSources::standard()) {
    connect(&ChatModeController::instance(), &ChatModeController::changed, this,
            &ChatPageWidgetsController::onModeChanged);
    // The rows follow the lists as edits, matched by id.
    const auto rowsOf = [](const QVariantList &cards) {
        QList<QVariantMap> rows;
        rows.reserve(cards.size());
        for (const QVariant &card : cards) {
            const QVariantMap map = card.toMap();
            rows.append({{QStringLiteral("id"), map.value(QStringLiteral("id"))}, {QStringLiteral("card"), map}});
        }
        return rows;
    };
    connect(this, &ChatPageWidgetsController::charactersChanged, this,
            [this, rowsOf] { m_characterRows.setRowsByKey(rowsOf(characters()), QStringLiteral("id")); });
    connect(this, &ChatPageWidgetsController::scenariosChanged, this,
            [this, rowsOf] { m_sceneRows.setRowsByKey(rowsOf(scenarios()), QStringLiteral("id")); });
    m_avatarDialog.fire(); // no dialog open
}

ChatPageWidgetsController::~ChatPageWidgetsController() {
    *m_alive = false;
    dispose();
    // A check still waiting on the dialog ends (false) with the page.
    m_avatarDialog.fire();
}

bool ChatPageWidgetsController::isPublicMode() const { return ChatModeController::instance().isPublicMode(); }

bool ChatPageWidgetsController::isFeaturedName(const QString &name) {
    return name == QLatin1String("Zozar") || name == QLatin1String("Emotional bot") ||
           name == QLatin1String("Emotional Bot");
}

QVariantMap ChatPageWidgetsController::characterView(const CharacterCard &card) {
    QVariantMap map = card.toCacheJson();
    map.insert(QStringLiteral("imageUrl"), card.imageUrl());
    map.insert(QStringLiteral("featured"), isFeaturedName(card.name));
    map.insert(QStringLiteral("taglineText"), card.tagline.value_or(QStringLiteral("AI Character")));
    QString greeting;
    if (card.metadata && card.metadata->contains(QStringLiteral("ai_message")))
        greeting = scalarText(card.metadata->value(QStringLiteral("ai_message")));
    else if (card.greeting)
        greeting = *card.greeting;
    else if (card.description)
        greeting = *card.description;
    map.insert(QStringLiteral("greetingText"), greeting);
    return map;
}

QVariantList ChatPageWidgetsController::characters() const {
    QVariantList out;
    for (const CharacterCard &card : m_characters)
        out.append(characterView(card));
    return out;
}

QVariantList ChatPageWidgetsController::scenarios() const {
    QVariantList out;
    for (const ScenarioCard &card : m_scenarios) {
        QVariantMap map = card.toMap();
        map.insert(QStringLiteral("id"), card.id);
        out.append(map);
    }
    return out;
}

void ChatPageWidgetsController::begin(const QVariantMap &routeArguments) {
    if (!m_lifecycleToken)
        m_lifecycleToken = screens::installLifecycleHandler([this](const QString &state) {
            if (state == QLatin1String("resumed"))
                resumed();
        });
    initializeController();
    spawn(initializeData());
    spawn(fetchCharacters(true));
    spawn(fetchScenarios(true));
    // A deep link opens one drawer: the character's when its pair is complete.
    const QVariant character = routeArguments.value(QStringLiteral("character"));
    const QVariant scenario = routeArguments.value(QStringLiteral("scenario"));
    auto isTrue = [&](const char *key) {
        const QVariant v = routeArguments.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    if (isTrue("openCharacterDrawer") && isMap(character))
        openCharacterDrawerFromDeepLink(character.toMap());
    else if (isTrue("openScenarioDrawer") && isMap(scenario))
        openScenarioDrawerFromDeepLink(scenario.toMap());
    spawn(checkAndTriggerJournalShowcase());
}

void ChatPageWidgetsController::resumed() {
    if (m_disposed)
        return;
    initializeController();
    spawn(initializeData());
}

void ChatPageWidgetsController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_lifecycleToken) {
        screens::removeLifecycleHandler(m_lifecycleToken);
        m_lifecycleToken = 0;
    }
    disconnect(&ChatModeController::instance(), nullptr, this, nullptr);
    if (m_questions) {
        m_questions->onClose();
        Services::instance().remove<BasicQuestionController>();
        m_questions.reset();
    }
}

void ChatPageWidgetsController::initializeController() {
    auto &services = Services::instance();
    if (const auto previous = services.tryFind<BasicQuestionController>())
        previous->onClose();
    services.remove<BasicQuestionController>();
    m_questions = std::make_shared<BasicQuestionController>();
    services.putOwned(m_questions, this);
    // Registering it starts it: the profile and entries, then the day's questions.
    spawn(m_questions->onInit());
}

QCoro::Task<void> ChatPageWidgetsController::initializeData() {
    const auto alive = m_alive;
    auto awaiting14 = ChatDataManager::instance().initializeData();
    co_await std::move(awaiting14);
    if (*alive)
        Q_EMIT dataInitialized();
}

void ChatPageWidgetsController::openCharacterDrawerFromDeepLink(const QVariantMap &character) {
    Q_EMIT drawerRequested(QStringLiteral("character"), character);
}

void ChatPageWidgetsController::openScenarioDrawerFromDeepLink(const QVariantMap &scenario) {
    Q_EMIT drawerRequested(QStringLiteral("scenario"), scenario);
}

void ChatPageWidgetsController::onModeChanged() {
    if (m_disposed)
        return;
    Q_EMIT modeChanged();
    refreshDataForModeChange();
}

void ChatPageWidgetsController::refreshDataForModeChange() {
    spawn(fetchCharacters(true));
    spawn(fetchScenarios(true));
}

void ChatPageWidgetsController::switchMode(bool toPublic) {
    if (toPublic == isPublicMode())
        return;
    // The mode controller notifies its listeners, and this page reloads as one of them.
    ChatModeController::instance().toggleMode();
}

QCoro::Task<void> ChatPageWidgetsController::fetchCharacters(bool refresh) {
    const auto alive = m_alive;
    if (refresh) {
        ++m_characterGeneration;
        m_charactersLoading = true;
        m_characters.clear();
        m_characterCursor.reset();
        Q_EMIT charactersChanged();
    }
    const quint64 generation = m_characterGeneration;
    const bool isPublic = isPublicMode();
    const QList<CharacterCard> shown = m_characters;
    const std::optional<platform::DocumentSnapshot> cursor = m_characterCursor;
    auto current = [&] { return *alive && generation == m_characterGeneration; };
    try {
        QList<CharacterCard> page;
        bool more = false;
        std::optional<std::optional<platform::DocumentSnapshot>> nextCursor; // set: the cursor changes
        if (isPublic) {
            const std::optional<QString> avatarId = co_await m_sources.currentAvatarId();
            if (!current())
                co_return;
            QList<CharacterCard> recommended;
            try {
                auto awaiting15 = m_sources.recommendedCharacters(avatarId, int(shown.size()));
                recommended = co_await std::move(awaiting15);
            } catch (const std::exception &e) {
                note(QStringLiteral("character recommendations failed: ") + QString::fromUtf8(e.what()));
            }
            if (!current())
                co_return;
            if (!recommended.isEmpty()) {
                page = recommended;
                more = recommended.size() >= kPageSize;
                nextCursor = std::optional<platform::DocumentSnapshot>();
            } else {
                auto awaiting16 = m_sources.publicCharacters(kPageSize, cursor);
                CardPage<CharacterCard> answer = co_await std::move(awaiting16);
                page = answer.cards;
                if (refresh)
                    shuffle(page);
                more = answer.hasMore;
                nextCursor = answer.lastDoc;
            }
        } else {
            const int limit = int(shown.size()) + kPageSize;
            auto naming = m_sources.combinedUserId();
            const std::optional<QString> combined = co_await std::move(naming);
            if (!current())
                co_return;
            QList<CharacterCard> answer;
            if (combined) {
                auto awaiting17 = m_sources.ownCharacters(limit, *combined);
                answer = co_await std::move(awaiting17);
            }
            page = chat_page::after(answer, shown);
            more = answer.size() >= limit;
        }
        if (!current())
            co_return; // a newer first page (a mode change) took the list over
        m_characters.append(chat_page::unseen(page, m_characters));
        m_moreCharacters = more;
        if (nextCursor)
            m_characterCursor = *nextCursor;
        m_charactersLoading = false;
        Q_EMIT charactersChanged();
    } catch (const std::exception &e) {
        note(QStringLiteral("characters not loaded: ") + QString::fromUtf8(e.what()));
        if (current()) {
            m_charactersLoading = false;
            Q_EMIT charactersChanged();
        }
    }
}

QCoro::Task<void> ChatPageWidgetsController::fetchScenarios(bool refresh) {
    const auto alive = m_alive;
    if (refresh) {
        ++m_scenarioGeneration;
        // The flag first: the emptied carousel's page asks for no further page.
        setScenariosLoading(true);
        m_scenarios.clear();
        m_lastScenarioDoc.reset();
        Q_EMIT scenariosChanged();
    }
    const quint64 generation = m_scenarioGeneration;
    const bool isPublic = isPublicMode();
    const QList<ScenarioCard> shown = m_scenarios;
    const std::optional<platform::DocumentSnapshot> cursor = m_lastScenarioDoc;
    auto current = [&] { return *alive && generation == m_scenarioGeneration; };
    try {
        QList<ScenarioCard> page;
        bool more = false;
        std::optional<std::optional<platform::DocumentSnapshot>> nextCursor;
        if (isPublic) {
            const std::optional<QString> avatarId = co_await m_sources.currentAvatarId();
            if (!current())
                co_return;
            QList<ScenarioCard> recommended;
            try {
                auto awaiting18 = m_sources.recommendedScenarios(avatarId, int(shown.size()));
                recommended = co_await std::move(awaiting18);
            } catch (const std::exception &e) {
                note(QStringLiteral("scene recommendations failed: ") + QString::fromUtf8(e.what()));
            }
            if (!current())
                co_return;
            if (!recommended.isEmpty()) {
                page = recommended;
                more = recommended.size() >= kPageSize;
            } else {
                auto awaiting19 = m_sources.publicScenarios(kPageSize, cursor);
                CardPage<ScenarioCard> answer = co_await std::move(awaiting19);
                page = answer.cards;
                if (refresh)
                    shuffle(page);
                more = answer.hasMore;
                nextCursor = answer.lastDoc;
            }
        } else {
            const int limit = int(shown.size()) + kPageSize;
            QList<ScenarioCard> answer;
            try {
                auto naming = m_sources.combinedUserId();
                const std::optional<QString> combined = co_await std::move(naming);
                if (combined) {
                    auto awaiting20 = m_sources.ownScenarios(limit, *combined);
                    answer = co_await std::move(awaiting20);
                }
            } catch (const std::exception &e) {
                note(QStringLiteral("own scenes not loaded: ") + QString::fromUtf8(e.what()));
            }
            page = chat_page::after(answer, shown);
            more = answer.size() >= limit;
        }
        if (!current())
            co_return;
        m_scenarios.append(chat_page::unseen(page, m_scenarios));
        m_moreScenarios = more;
        if (nextCursor)
            m_lastScenarioDoc = *nextCursor;
        // The list while the flag is still set: the carousel given it from its first page
        // asks for no further page before it is back on its own.
        Q_EMIT scenariosChanged();
        setScenariosLoading(false);
    } catch (const std::exception &e) {
        note(QStringLiteral("scenes not loaded: ") + QString::fromUtf8(e.what()));
        if (current())
            setScenariosLoading(false);
    }
}

QCoro::Task<void> ChatPageWidgetsController::loadMoreCharacters() {
    if (!m_moreCharacters || m_charactersLoading || m_loadingMoreCharacters || m_disposed)
        co_return;
    // One further page at a time; the row stays as it is while it loads.
    const auto alive = m_alive;
    m_loadingMoreCharacters = true;
    auto awaiting21 = fetchCharacters(false);
    co_await std::move(awaiting21);
    if (*alive)
        m_loadingMoreCharacters = false;
}

QCoro::Task<void> ChatPageWidgetsController::loadMoreScenarios() {
    if (!m_moreScenarios || m_scenariosLoading || m_disposed)
        co_return;
    const auto alive = m_alive;
    const int page = m_scenePage;
    // Only the flag changes: the carousel keeps its list, and its page, while the load runs.
    setScenariosLoading(true);
    if (!isPublicMode() && m_scenarios.isEmpty()) {
        m_moreScenarios = false;
        Q_EMIT scenariosChanged();
        setScenariosLoading(false);
        co_return;
    }
    const quint64 generation = m_scenarioGeneration;
    auto awaiting22 = fetchScenarios(false);
    co_await std::move(awaiting22);
    // The carousel is given the longer list from its first page: back to where it was,
    // unless a first page (a mode change) replaced the list meanwhile.
    if (*alive && !m_disposed && generation == m_scenarioGeneration)
        Q_EMIT scenePagerJumpRequested(page);
}

void ChatPageWidgetsController::setScenariosLoading(bool on) {
    if (m_scenariosLoading == on)
        return;
    m_scenariosLoading = on;
    Q_EMIT scenariosLoadingChanged();
}

void ChatPageWidgetsController::sceneLikesChanged(const QString &sceneId, qint64 likes) {
    for (ScenarioCard &scene : m_scenarios) {
        if (scene.id == sceneId)
            scene.likes = std::max<qint64>(0, likes);
    }
}

void ChatPageWidgetsController::cardLikesChanged(bool scene, const QString &id, int likes) {
    if (scene) {
        sceneLikesChanged(id, likes);
        return;
    }
    for (CharacterCard &character : m_characters) {
        if (character.id == id)
            character.likes = std::max(0, likes);
    }
}

QVariantMap ChatPageWidgetsController::heldCard(const QString &kind, const QVariantMap &card) const {
    const QString id = card.value(QStringLiteral("id")).toString();
    if (kind == QLatin1String("character")) {
        for (const CharacterCard &character : m_characters)
            if (character.id == id)
                return characterView(character);
    } else {
        for (const ScenarioCard &scene : m_scenarios) {
            if (scene.id == id) {
                QVariantMap map = scene.toMap();
                map.insert(QStringLiteral("id"), scene.id);
                return map;
            }
        }
    }
    return card;
}

void ChatPageWidgetsController::scenePageChanged(int index) {
    m_scenePage = std::max(0, index);
    if (m_moreScenarios && !m_scenariosLoading && index >= m_scenarios.size() - kScenesAhead)
        spawn(loadMoreScenarios());
}

void ChatPageWidgetsController::setRowScrolling(bool on) {
    if (m_rowScrolling == on)
        return;
    m_rowScrolling = on;
    Q_EMIT characterRowScrollingChanged();
}

void ChatPageWidgetsController::characterRowScrollStarted() {
    ++m_rowScrollSerial;
    setRowScrolling(true);
}

void ChatPageWidgetsController::characterRowScrollEnded(qreal position, qreal maxExtent) {
    if (!m_rowScrolling)
        return;
    if (position > maxExtent - kRowEndSlack)
        spawn(loadMoreCharacters());
    const quint64 serial = m_rowScrollSerial;
    const auto alive = m_alive;
    Clock::instance().schedule(kScrollFlagMs, [this, alive, serial] {
        // A scroll that began meanwhile keeps the flag until its own end.
        if (*alive && serial == m_rowScrollSerial)
            setRowScrolling(false);
    });
}

void ChatPageWidgetsController::characterRowKeysAtEnd() { spawn(loadMoreCharacters()); }

void ChatPageWidgetsController::startStory(const QVariantMap &storyArguments) {
    const bool isCharacter = storyArguments.contains(QStringLiteral("character"));
    const QVariantMap card =
        storyArguments.value(isCharacter ? QStringLiteral("character") : QStringLiteral("scenario")).toMap();
    const QString id = scalarText(card.value(QStringLiteral("id"))).trimmed();
    if (id.isEmpty()) {
        if (isCharacter)
            Q_EMIT toast(QString::fromLatin1(kInvalidCharacter));
        return;
    }
    const auto alive = m_alive;
    auto check = [](ChatPageWidgetsController *self, std::shared_ptr<bool> alive,
                    QVariantMap arguments) -> QCoro::Task<void> {
        auto checking = self->checkAvatarSelected();
        const bool has = co_await std::move(checking);
        if (*alive && has)
            Q_EMIT self->storyRequested(arguments);
    };
    spawn(check(this, alive, storyArguments));
}

QCoro::Task<bool> ChatPageWidgetsController::checkAvatarSelected() {
    const auto alive = m_alive;
    bool has = false;
    try {
        auto asking = m_sources.hasCurrentAvatar();
        has = co_await std::move(asking);
    } catch (const std::exception &e) {
        note(QStringLiteral("avatar check failed: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive || has)
        co_return has;
    // One dialog at a time: a check while it is open waits for the same close.
    const bool opening = m_avatarDialog.fired();
    if (opening)
        m_avatarDialog = Latch();
    const Latch closed = m_avatarDialog;
    if (opening)
        Q_EMIT showNoAvatarSelectedDialog();
    auto waiting = firstOf({closed});
    co_await std::move(waiting);
    co_return false;
}

void ChatPageWidgetsController::avatarDialogClosed() { m_avatarDialog.fire(); }

QCoro::Task<bool> ChatPageWidgetsController::userHasExistingJournalEntriesFast() {
    try {
        if (const auto home = Services::instance().tryFind<HomeController>())
            if (!home->entries().isEmpty() || !home->filteredEntries().isEmpty() || home->storedEntryCount() > 0)
                co_return true;
    } catch (const std::exception &e) {
        note(QStringLiteral("entries in memory not read: ") + QString::fromUtf8(e.what()));
    }
    try {
        const QString cached =
            platform::Platform::instance().preferences().getString(StoragePrefs::kEntriesKey).value_or(QString());
        if (!cached.isEmpty() && cached != QLatin1String("[]"))
            co_return true;
    } catch (const std::exception &e) {
        note(QStringLiteral("cached entries not read: ") + QString::fromUtf8(e.what()));
    }
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return false;
        auto &docs = platform::Platform::instance().documents();
        const QString userPath = QStringLiteral("users/") + user->uid;
        auto reading =
            docs.query(platform::DocumentStore::collection(userPath + QStringLiteral("/journal_entries")).limit(1));
        const platform::QuerySnapshot days = co_await std::move(reading);
        if (!days.empty() && !listOf(days.documents.first().data.value(QStringLiteral("entries"))).isEmpty())
            co_return true;
        auto readingUser = docs.get(platform::DocumentStore::doc(userPath));
        const platform::DocumentSnapshot doc = co_await std::move(readingUser);
        const QVariant total = doc.data.value(QStringLiteral("journal_entry_total_count"));
        if (isWholeNumber(total) && total.toLongLong() > 0)
            co_return true;
        co_return !listOf(doc.data.value(QStringLiteral("journal_entry"))).isEmpty();
    } catch (const std::exception &e) {
        note(QStringLiteral("journal entries not looked up: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<void> ChatPageWidgetsController::checkAndTriggerJournalShowcase() {
    if (m_tourChecked)
        co_return;
    m_tourChecked = true;
    const auto alive = m_alive;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        if (prefs.getBool(QStringLiteral("firstLoginAfterOnboarding")) != true)
            co_return;
        auto &settings = platform::Platform::instance().settings();
        if (settings.isOpen() && settings.get(QStringLiteral("journal_input_showcased")).toBool())
            co_return;
        auto checking = userHasExistingJournalEntriesFast();
        const bool hasEntries = co_await std::move(checking);
        // A person who already has entries is settled for good, even when the page
        // closed while the check ran: the stores outlive it.
        if (hasEntries) {
            if (settings.isOpen())
                settings.put(QStringLiteral("journal_input_showcased"), true);
            prefs.setBool(QStringLiteral("firstLoginAfterOnboarding"), false);
            co_return;
        }
        if (!*alive)
            co_return;
        UserActivityService::trackFirstTimeLogin(QStringLiteral("onboarding_complete"), QStringLiteral("onboarded"));
        Clock::instance().schedule(kTourDelayMs, [this, alive] {
            if (*alive && !m_disposed)
                Q_EMIT journalTourRequested();
        });
    } catch (const std::exception &e) {
        note(QStringLiteral("journal tour not started: ") + QString::fromUtf8(e.what()));
    }
}

void ChatPageWidgetsController::journalTourCompleted() {
    UserActivityService::trackShowcaseCompleted(QStringLiteral("first_login_showcase"),
                                                QStringLiteral("journal_button"));
    // The journal as the root navigator opens it (on the desktop: the frame's journal
    // page); without one, the view pushes it itself.
    LinkNavigator *navigator = AppLinkService::instance().navigator();
    NavigationRequest request;
    request.target = QStringLiteral("JournalView");
    if (!navigator || !navigator->navigate(request))
        Q_EMIT journalRequested();
    UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_button_showcase"));
}

bool ChatPageWidgetsController::openSearchAgentDrawer() {
    LinkNavigator *navigator = AppLinkService::instance().navigator();
    return navigator && navigator->openAgentDrawer();
}

void ChatPageWidgetsController::onCreationComplete() {
    if (!m_disposed)
        spawn(initializeData());
}

void ChatPageWidgetsController::storyClosed() {
    if (m_disposed)
        return;
    initializeController();
    spawn(initializeData());
}

} // namespace qm
