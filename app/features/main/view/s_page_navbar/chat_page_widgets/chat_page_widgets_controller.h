#pragma once
// The chat start page's state: the scene carousel and the character row, in public
// mode the recommended cards (the stored public cards when the recommendations fail
// or come back empty), in private mode the person's own cards for the current avatar.
//
// Pages are of 10. A further page always continues after the last card shown: the
// recommendations by offset, the public cards by the store's cursor, the person's own
// cards by asking for what is shown plus a page and keeping what comes after the last
// card shown. A card already in a list is never added a second time. Every first-page
// load (start, mode change) starts a new generation of its list; a load of an older
// generation that finishes late is dropped, so a mode change never ends with the
// other mode's cards.
//
// The view reads the lists as maps (a card's fields plus "imageUrl", "featured",
// "taglineText", "greetingText" for characters) and tells the controller where the
// carousel and the row are; the controller answers with signals for what opens.

#include "foundation/list_model.h"
#include "services/characters/character_card.h"
#include "services/characters/user_creations_service.h"
#include "services/device/video/video_waits.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class BasicQuestionController;

// Where the page's cards come from. The defaults are the real services; a test may
// replace a source to script a failure.
struct ChatPageSources {
    std::function<QCoro::Task<std::optional<QString>>()> currentAvatarId;
    // The combined id once the home controller has loaded the current avatar; none
    // without a home controller (the own lists are then empty).
    std::function<QCoro::Task<std::optional<QString>>()> combinedUserId;
    std::function<QCoro::Task<QList<CharacterCard>>(std::optional<QString> avatarId, int offset)> recommendedCharacters;
    std::function<QCoro::Task<QList<ScenarioCard>>(std::optional<QString> avatarId, int offset)> recommendedScenarios;
    std::function<QCoro::Task<CardPage<CharacterCard>>(int pageSize, std::optional<platform::DocumentSnapshot>)>
        publicCharacters;
    std::function<QCoro::Task<CardPage<ScenarioCard>>(int pageSize, std::optional<platform::DocumentSnapshot>)>
        publicScenarios;
    std::function<QCoro::Task<QList<CharacterCard>>(int limit, QString combinedUserId)> ownCharacters;
    std::function<QCoro::Task<QList<ScenarioCard>>(int limit, QString combinedUserId)> ownScenarios;
    // Whether the person has a current avatar (a fresh lookup, not the registered
    // controller's memory).
    std::function<QCoro::Task<bool>()> hasCurrentAvatar;

    static ChatPageSources standard();
};

// Reads users/{uid} once so that the document is in the local cache; nothing is kept.
class ChatDataManager {
public:
    static ChatDataManager &instance();
    QCoro::Task<void> initializeData();

private:
    ChatDataManager() = default;
    QCoro::Task<void> updateLoginData();
};

class ChatPageWidgetsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList characters READ characters NOTIFY charactersChanged)
    Q_PROPERTY(QVariantList scenarios READ scenarios NOTIFY scenariosChanged)
    // The same cards as rows {"id", "card"} kept by id: a further page adds its cards
    // after the ones shown, which stay as they are (and the keys on one stay there).
    Q_PROPERTY(QObject *characterRows READ characterRows CONSTANT)
    Q_PROPERTY(QObject *sceneRows READ sceneRows CONSTANT)
    Q_PROPERTY(bool charactersLoading READ charactersLoading NOTIFY charactersChanged)
    Q_PROPERTY(bool scenariosLoading READ scenariosLoading NOTIFY scenariosLoadingChanged)
    Q_PROPERTY(bool hasMoreCharacters READ hasMoreCharacters NOTIFY charactersChanged)
    Q_PROPERTY(bool hasMoreScenarios READ hasMoreScenarios NOTIFY scenariosChanged)
    Q_PROPERTY(bool isPublicMode READ isPublicMode NOTIFY modeChanged)
    Q_PROPERTY(bool characterRowScrolling READ characterRowScrolling NOTIFY characterRowScrollingChanged)
public:
    static constexpr int kPageSize = 10;
    static constexpr int kScenesAhead = 4;
    static constexpr qint64 kScrollFlagMs = 3000;
    static constexpr qreal kRowEndSlack = 100;
    static constexpr const char *kInvalidCharacter = "Error: Invalid character ID";

    explicit ChatPageWidgetsController(QObject *parent = nullptr);
    ~ChatPageWidgetsController() override;

    void setSources(ChatPageSources sources) { m_sources = std::move(sources); }

    QVariantList characters() const;
    QVariantList scenarios() const;
    VariantListModel *characterRows() { return &m_characterRows; }
    VariantListModel *sceneRows() { return &m_sceneRows; }
    const QList<CharacterCard> &characterCards() const { return m_characters; }
    const QList<ScenarioCard> &scenarioCards() const { return m_scenarios; }
    bool charactersLoading() const { return m_charactersLoading; }
    bool scenariosLoading() const { return m_scenariosLoading; }
    bool hasMoreCharacters() const { return m_moreCharacters; }
    bool hasMoreScenarios() const { return m_moreScenarios; }
    bool isPublicMode() const;
    bool characterRowScrolling() const { return m_rowScrolling; }

    // The start: the daily-question controller, the data, both first pages, the
    // drawer a deep link asks for (after the view is drawn: drawerRequested).
    Q_INVOKABLE void begin(const QVariantMap &routeArguments = {});
    // The application came back to the foreground.
    Q_INVOKABLE void resumed();
    Q_INVOKABLE void dispose();

    // The carousel shows page index: within 4 of the end a further page loads.
    Q_INVOKABLE void scenePageChanged(int index);
    // The carousel's page as last reported (0 before any).
    int scenePage() const { return m_scenePage; }
    // A card's like landed: the listed scene keeps its new count (the carousel is
    // not rebuilt for it, so it stays on its page).
    Q_INVOKABLE void sceneLikesChanged(const QString &sceneId, qint64 likes);
    // A like stored in the detail drawer: the page's card of that item takes the count.
    Q_INVOKABLE void cardLikesChanged(bool scene, const QString &id, int likes);
    // The page's own card of the item ("character" or "scenario") as its row shows it,
    // with the counts it holds now; the given card when the page holds none of that id.
    Q_INVOKABLE QVariantMap heldCard(const QString &kind, const QVariantMap &card) const;
    Q_INVOKABLE void characterRowScrollStarted();
    // A row scroll ended at position of maxExtent: near the end a further page loads.
    Q_INVOKABLE void characterRowScrollEnded(qreal position, qreal maxExtent);
    // The keys have reached the last card of the row: the next page loads, as a scroll
    // that ends near the end loads it.
    Q_INVOKABLE void characterRowKeysAtEnd();
    // The public/private switch: a tap on the mode already in force does nothing.
    Q_INVOKABLE void switchMode(bool toPublic);

    // The drawer's Talk or Play with the drawer's story arguments ("character" or
    // "scenario" with the card's map): the avatar check, then storyRequested (or
    // showNoAvatarSelectedDialog, or the invalid-id toast for a character without id).
    Q_INVOKABLE void startStory(const QVariantMap &storyArguments);
    // The first-use journal tour: after a first sign-in or onboarding, unless the
    // person already has journal entries (then the flags are settled instead), the
    // tour is asked for 500 ms later (journalTourRequested). Once per page.
    QCoro::Task<void> checkAndTriggerJournalShowcase();
    // Memory, then the "entries" preference, then one journal day document and the
    // user document. Never fails.
    QCoro::Task<bool> userHasExistingJournalEntriesFast();
    // Whether the person has a current avatar; when not, the "Avatar Required" dialog
    // is asked for (showNoAvatarSelectedDialog) and the answer, false, comes once the
    // dialog has been closed (avatarDialogClosed).
    QCoro::Task<bool> checkAvatarSelected();
    // The view's "Avatar Required" dialog closed (either button).
    Q_INVOKABLE void avatarDialogClosed();
    // The tour's step was taken: recorded, and the journal opens (journalRequested).
    Q_INVOKABLE void journalTourCompleted();
    static constexpr qint64 kTourDelayMs = 500;

    // The message input: opens the agent chat over the page (false when there is none).
    Q_INVOKABLE bool openSearchAgentDrawer();
    // A story screen opened from here closed, or a card was created: the data again.
    Q_INVOKABLE void storyClosed();
    // A character or scene was made from the page's create menu: the lists load again.
    Q_INVOKABLE void onCreationComplete();

    // Also run as tasks by tests.
    QCoro::Task<void> fetchCharacters(bool refresh);
    QCoro::Task<void> fetchScenarios(bool refresh);
    QCoro::Task<void> loadMoreCharacters();
    QCoro::Task<void> loadMoreScenarios();
    QCoro::Task<void> initializeData();

    // The map the view shows for a character.
    static QVariantMap characterView(const CharacterCard &card);
    static bool isFeaturedName(const QString &name);

Q_SIGNALS:
    void charactersChanged();
    void scenariosChanged();
    void scenariosLoadingChanged();
    // A further page of scenes was added: the carousel goes back, without a slide, to
    // the page it showed when the load began.
    void scenePagerJumpRequested(int page);
    void modeChanged();
    void characterRowScrollingChanged();
    // kind "character" or "scenario", with the card's map.
    void drawerRequested(const QString &kind, const QVariantMap &card);
    // The story screen's arguments ("character" or "scenario" with its id).
    void storyRequested(const QVariantMap &arguments);
    // Talk or Play found no current avatar: the "Avatar Required" dialog is to be shown.
    void showNoAvatarSelectedDialog();
    void toast(const QString &text);
    void dataInitialized();
    void journalTourRequested();
    void journalRequested();

private:
    void onModeChanged();
    // Both first pages again, for the mode now in force.
    void refreshDataForModeChange();
    // A route's card opens its detail drawer.
    void openCharacterDrawerFromDeepLink(const QVariantMap &character);
    void openScenarioDrawerFromDeepLink(const QVariantMap &scenario);
    void initializeController();
    void setRowScrolling(bool on);
    void setScenariosLoading(bool on);

    ChatPageSources m_sources;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<CharacterCard> m_characters;
    QList<ScenarioCard> m_scenarios;
    VariantListModel m_characterRows{{QStringLiteral("id"), QStringLiteral("card")}};
    VariantListModel m_sceneRows{{QStringLiteral("id"), QStringLiteral("card")}};
    bool m_charactersLoading = true;
    bool m_scenariosLoading = true;
    bool m_moreCharacters = true;
    bool m_moreScenarios = true;
    bool m_rowScrolling = false;
    bool m_loadingMoreCharacters = false;
    int m_scenePage = 0;
    std::optional<platform::DocumentSnapshot> m_characterCursor;
    std::optional<platform::DocumentSnapshot> m_lastScenarioDoc;
    quint64 m_characterGeneration = 0;
    quint64 m_scenarioGeneration = 0;
    quint64 m_rowScrollSerial = 0;
    // Fires when the open "Avatar Required" dialog closes; a fired latch means none is open.
    Latch m_avatarDialog;
    bool m_disposed = false;
    bool m_tourChecked = false;
    int m_lifecycleToken = 0;
    std::shared_ptr<BasicQuestionController> m_questions;
};

namespace chat_page {
// The cards of a longer answer that come after the last one shown, without those
// already shown (by id). Answers are newest first, so what follows the last shown is
// the next page; when the last shown is gone from the answer, every card not shown.
// The cards of page whose id is not in shown (nor twice in page).
template <class Card>
QList<Card> unseen(const QList<Card> &page, const QList<Card> &shown) {
    QSet<QString> seen;
    for (const Card &card : shown)
        seen.insert(card.id);
    QList<Card> out;
    for (const Card &card : page)
        if (!seen.contains(card.id)) {
            seen.insert(card.id);
            out.append(card);
        }
    return out;
}
template <class Card>
QList<Card> after(const QList<Card> &answer, const QList<Card> &shown) {
    qsizetype start = 0;
    if (!shown.isEmpty()) {
        const QString last = shown.last().id;
        for (qsizetype i = 0; i < answer.size(); ++i)
            if (answer[i].id == last) {
                start = i + 1;
                break;
            }
    }
    return unseen(answer.mid(start), shown);
}
} // namespace chat_page

} // namespace qm
