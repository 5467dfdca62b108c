#include "features/main/view/characters_scenarios/characters_scenarios_library_controller.h"

#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "models/journal/journal_analysis.h"
#include "services/characters/user_creations_service.h"

#include <algorithm>
#include <type_traits>

namespace qm {

namespace {

void note(const QString &line) { log::print(QStringLiteral("[CharScenLib] ") + line); }

// The person's own items of the current avatar: the home controller loads the avatar
// first, so the combined id names it. Without a home controller (or signed out) there
// is no combined id and nothing is listed: the bare account id would list every
// avatar's items.
template <class Card, class Fetch>
QCoro::Task<QList<Card>> ownOfCurrentAvatar(Fetch fetch) {
    auto loading = HomeController::combinedUserIdOfHome();
    const std::optional<QString> combined = co_await std::move(loading);
    if (!combined)
        co_return QList<Card>();
    auto fetching = fetch(*combined);
    const QList<Card> cards = co_await std::move(fetching);
    co_return cards;
}

bool has(const std::optional<QString> &text, const QString &query) { return text && text->toLower().contains(query); }

template <class Card>
QList<Card> newest(const QList<Card> &cards) {
    return newestFirst<Card>(cards, [](const Card &c) { return c.creationTimestamp; });
}

template <class Card>
QList<Card> asGiven(const QList<Card> &cards) {
    return cards;
}

template <class Card>
QList<Card> byInteractions(QList<Card> cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const Card &a, const Card &b) { return a.interactionCount > b.interactionCount; });
    return cards;
}

} // namespace

CharactersScenariosLibraryController::Sources CharactersScenariosLibraryController::Sources::standard() {
    Sources s;
    s.publicCharacters = []() -> QCoro::Task<QList<CharacterCard>> {
        auto reading = CharacterService::fetchCharactersWithPagination(kPublicLimit);
        const CardPage<CharacterCard> page = co_await std::move(reading);
        co_return page.cards;
    };
    s.publicScenarios = []() -> QCoro::Task<QList<ScenarioCard>> {
        auto reading = ScenarioService::fetchScenariosWithPagination(kPublicLimit);
        const CardPage<ScenarioCard> page = co_await std::move(reading);
        co_return page.cards;
    };
    s.myCharacters = [] {
        return ownOfCurrentAvatar<CharacterCard>(
            [](const QString &combined) { return UserCreationsService::fetchUserCharacters(kOwnLimit, combined); });
    };
    s.myScenarios = [] {
        return ownOfCurrentAvatar<ScenarioCard>(
            [](const QString &combined) { return UserCreationsService::fetchUserScenarios(kOwnLimit, combined); });
    };
    return s;
}

CharactersScenariosLibraryController::CharactersScenariosLibraryController(QObject *parent)
    : QObject(parent), m_sources(Sources::standard()) {}

CharactersScenariosLibraryController::~CharactersScenariosLibraryController() { *m_alive = false; }

void CharactersScenariosLibraryController::setSelectedTab(int tab) {
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT changed();
}

void CharactersScenariosLibraryController::setSearchQuery(const QString &query) {
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT changed();
}

void CharactersScenariosLibraryController::setSearchOpen(bool open) {
    if (open == m_isSearchOpen)
        return;
    m_isSearchOpen = open;
    Q_EMIT changed();
}

void CharactersScenariosLibraryController::cardLikesChanged(bool scene, const QString &id, int likes) {
    bool moved = false;
    auto follow = [&](auto &cards) {
        for (auto &card : cards) {
            if (card.id == id && card.likes != likes) {
                card.likes = likes;
                moved = true;
            }
        }
    };
    if (scene) {
        follow(m_scenarios);
        follow(m_myScenarios);
    } else {
        follow(m_characters);
        follow(m_myCharacters);
    }
    if (moved)
        Q_EMIT changed();
}

void CharactersScenariosLibraryController::toggleSearch() {
    if (m_isSearchOpen)
        setSearchQuery(QString());
    setSearchOpen(!m_isSearchOpen);
}

void CharactersScenariosLibraryController::begin(int initialTab) {
    setSelectedTab(initialTab);
    spawn(refresh());
}

void CharactersScenariosLibraryController::pullToRefresh() {
    if (!m_refreshing)
        spawn(refresh());
}

QCoro::Task<void> CharactersScenariosLibraryController::loadAll() {
    // Side by side; each clears its own flag.
    auto a = loadCharacters();
    auto b = loadScenarios();
    auto c = loadMyCharacters();
    auto d = loadMyScenarios();
    co_await std::move(a);
    co_await std::move(b);
    co_await std::move(c);
    co_await std::move(d);
}

QCoro::Task<void> CharactersScenariosLibraryController::refresh() {
    const auto alive = m_alive;
    m_refreshing = true;
    Q_EMIT changed();
    auto loading = loadAll();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    m_refreshing = false;
    Q_EMIT changed();
}

// Each load: the flag set, the list replaced on success, the flag cleared always.
#define QM_LIBRARY_LOAD(name, flag, list, source, order, label)                                                        \
    QCoro::Task<void> CharactersScenariosLibraryController::name() {                                                   \
        const auto alive = m_alive;                                                                                    \
        flag = true;                                                                                                   \
        Q_EMIT changed();                                                                                              \
        try {                                                                                                          \
            auto reading = m_sources.source();                                                                         \
            auto got = co_await std::move(reading);                                                                    \
            if (*alive)                                                                                                \
                list = order(got);                                                                                     \
        } catch (const std::exception &e) {                                                                            \
            note(QStringLiteral("Error loading " label ": ") + QString::fromUtf8(e.what()));                           \
        }                                                                                                              \
        if (!*alive)                                                                                                   \
            co_return;                                                                                                 \
        flag = false;                                                                                                  \
        Q_EMIT changed();                                                                                              \
    }

QM_LIBRARY_LOAD(loadCharacters, m_isLoadingCharacters, m_characters, publicCharacters, newest, "characters")
QM_LIBRARY_LOAD(loadScenarios, m_isLoadingScenarios, m_scenarios, publicScenarios, newest, "scenarios")
QM_LIBRARY_LOAD(loadMyCharacters, m_isLoadingMyCharacters, m_myCharacters, myCharacters, asGiven, "my characters")
QM_LIBRARY_LOAD(loadMyScenarios, m_isLoadingMyScenarios, m_myScenarios, myScenarios, asGiven, "my scenarios")
#undef QM_LIBRARY_LOAD

// ---- rules ----------------------------------------------------------------------------

bool CharactersScenariosLibraryController::matchesCharacter(const CharacterCard &c, const QString &q) {
    return c.name.toLower().contains(q) || has(c.tagline, q) || c.category.toLower().contains(q) ||
           has(c.description, q);
}

bool CharactersScenariosLibraryController::matchesScenario(const ScenarioCard &s, const QString &q) {
    if (has(s.title, q) || has(s.description, q) || has(s.summary, q))
        return true;
    return std::any_of(s.tags.cbegin(), s.tags.cend(), [&](const QString &tag) { return tag.toLower().contains(q); });
}

QString CharactersScenariosLibraryController::extractCreatorUid(const QString &creatorId) {
    const qsizetype at = creatorId.indexOf(QLatin1Char('_'));
    return at > 0 ? creatorId.left(at) : QString();
}

QString CharactersScenariosLibraryController::extractAvatarName(const QString &creatorId) {
    const qsizetype at = creatorId.indexOf(QLatin1Char('_'));
    return at >= 0 ? creatorId.mid(at + 1) : QString();
}

QList<CharacterCard> CharactersScenariosLibraryController::filteredMyCharacters() const {
    const QString q = lowerQuery();
    if (q.isEmpty())
        return m_myCharacters;
    QList<CharacterCard> out;
    for (const CharacterCard &c : m_myCharacters)
        if (matchesCharacter(c, q))
            out.append(c);
    return out;
}

QList<ScenarioCard> CharactersScenariosLibraryController::filteredMyScenarios() const {
    const QString q = lowerQuery();
    if (q.isEmpty())
        return m_myScenarios;
    QList<ScenarioCard> out;
    for (const ScenarioCard &s : m_myScenarios)
        if (matchesScenario(s, q))
            out.append(s);
    return out;
}

namespace {
template <class Card, class Match>
QList<Card> matching(const QList<Card> &cards, const QString &q, Match match) {
    if (q.isEmpty())
        return cards;
    QList<Card> out;
    for (const Card &c : cards)
        if (match(c, q))
            out.append(c);
    return out;
}
} // namespace

QList<CharacterCard> CharactersScenariosLibraryController::trendingCharacters() const {
    return matching(m_characters, lowerQuery(), matchesCharacter).mid(0, kPickSize);
}
QList<ScenarioCard> CharactersScenariosLibraryController::trendingScenarios() const {
    return matching(m_scenarios, lowerQuery(), matchesScenario).mid(0, kPickSize);
}
QList<CharacterCard> CharactersScenariosLibraryController::popularCharacters() const {
    return byInteractions(matching(m_characters, lowerQuery(), matchesCharacter)).mid(0, kPickSize);
}
QList<ScenarioCard> CharactersScenariosLibraryController::popularScenarios() const {
    return byInteractions(matching(m_scenarios, lowerQuery(), matchesScenario)).mid(0, kPickSize);
}
QList<CharacterCard> CharactersScenariosLibraryController::featuredCharacters() const {
    return deduplicateById(trendingCharacters() + popularCharacters());
}
QList<ScenarioCard> CharactersScenariosLibraryController::featuredScenarios() const {
    return deduplicateById(trendingScenarios() + popularScenarios());
}
QList<CharacterCard> CharactersScenariosLibraryController::characterResults() const {
    return deduplicateById(filteredMyCharacters() + featuredCharacters() +
                           matching(m_characters, lowerQuery(), matchesCharacter));
}
QList<ScenarioCard> CharactersScenariosLibraryController::scenarioResults() const {
    return deduplicateById(filteredMyScenarios() + featuredScenarios() +
                           matching(m_scenarios, lowerQuery(), matchesScenario));
}

// ---- the view's maps ----------------------------------------------------------------------

QVariantMap CharactersScenariosLibraryController::characterCardView(const CharacterCard &card) {
    const QString creator = card.creatorId.value_or(QString());
    QString text;
    if (card.tagline)
        text = *card.tagline;
    else if (card.description)
        text = *card.description;
    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("character")},
        {QStringLiteral("id"), card.id},
        {QStringLiteral("title"), card.name},
        {QStringLiteral("text"), text},
        {QStringLiteral("picture"), card.imageUrl()},
        {QStringLiteral("likes"), card.likes},
        {QStringLiteral("interactions"), card.interactionCount},
        {QStringLiteral("author"), extractAvatarName(creator)},
        {QStringLiteral("authorUid"), extractCreatorUid(creator)},
        {QStringLiteral("tag"), QString()},
        {QStringLiteral("card"), card.toCacheJson()},
    };
}

QVariantMap CharactersScenariosLibraryController::scenarioCardView(const ScenarioCard &card) {
    const QString creator = card.creatorId.value_or(QString());
    QString text;
    if (card.summary)
        text = *card.summary;
    else if (card.description)
        text = *card.description;
    QVariantMap map = card.toMap();
    map.insert(QStringLiteral("id"), card.id);
    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("scenario")},
        {QStringLiteral("id"), card.id},
        {QStringLiteral("title"), card.title.value_or(QStringLiteral("Untitled"))},
        {QStringLiteral("text"), text},
        {QStringLiteral("picture"), card.picture.value_or(QString())},
        {QStringLiteral("likes"), card.likes},
        {QStringLiteral("interactions"), card.interactionCount},
        {QStringLiteral("author"), extractAvatarName(creator)},
        {QStringLiteral("authorUid"), extractCreatorUid(creator)},
        {QStringLiteral("tag"), card.tags.isEmpty() ? QString() : card.tags.first()},
        {QStringLiteral("card"), map},
    };
}

bool CharactersScenariosLibraryController::showSpinner() const {
    return m_selectedTab == 0 ? m_isLoadingCharacters && m_characters.isEmpty()
                              : m_isLoadingScenarios && m_scenarios.isEmpty();
}

QVariantList CharactersScenariosLibraryController::sections() const {
    const bool characters = m_selectedTab == 0;
    auto section = [](const QString &key, const QString &title, bool large, bool isPrivate, const QVariantList &items) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("large"), large},
                           {QStringLiteral("private"), isPrivate},
                           {QStringLiteral("items"), items}};
    };
    auto viewsOf = [](const auto &cards) {
        QVariantList out;
        for (const auto &card : cards) {
            if constexpr (std::is_same_v<std::decay_t<decltype(card)>, CharacterCard>)
                out.append(characterCardView(card));
            else
                out.append(scenarioCardView(card));
        }
        return out;
    };
    QVariantList out;
    if (!m_searchQuery.trimmed().isEmpty()) {
        const QVariantList results = characters ? viewsOf(characterResults()) : viewsOf(scenarioResults());
        if (!results.isEmpty())
            out.append(section(QStringLiteral("search"), QStringLiteral("Search Results"), false, false, results));
        return out;
    }
    const QVariantList featured = characters ? viewsOf(featuredCharacters()) : viewsOf(featuredScenarios());
    const QVariantList own = characters ? viewsOf(filteredMyCharacters()) : viewsOf(filteredMyScenarios());
    if (!featured.isEmpty())
        out.append(section(QStringLiteral("featured"), QStringLiteral("Featured"), true, false, featured));
    if (!own.isEmpty())
        out.append(section(QStringLiteral("own"),
                           characters ? QStringLiteral("My Characters") : QStringLiteral("My Scenes"), false, true,
                           own));
    return out;
}

QString CharactersScenariosLibraryController::emptyText() const {
    const bool characters = m_selectedTab == 0;
    if (!m_searchQuery.trimmed().isEmpty())
        return characters ? QStringLiteral("No characters match your search")
                          : QStringLiteral("No scenes match your search");
    return characters ? QStringLiteral("No characters available yet") : QStringLiteral("No scenes available yet");
}

} // namespace qm
