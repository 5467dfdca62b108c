#pragma once
// The character and scenario library: the first 48 public characters and scenes
// (newest first), the person's own 20 of each for the current avatar, and the lists
// the two tabs show: Featured (the 10 newest, then up to 10 of the most interacted
// not among them), the own list, or, while a search is typed, one list of results
// (own matches, Featured, then every other loaded public match). Search matches the
// lower-cased query as a plain substring of a character's name, tagline, category
// and description, or of a scene's title, description, summary and tags. Nothing
// here writes to the cloud; one load failing never touches the other three.

#include "services/characters/character_card.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class CharactersScenariosLibraryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)
    Q_PROPERTY(bool isSearchOpen READ isSearchOpen WRITE setSearchOpen NOTIFY changed)
    Q_PROPERTY(bool isLoadingCharacters READ isLoadingCharacters NOTIFY changed)
    Q_PROPERTY(bool isLoadingScenarios READ isLoadingScenarios NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The visible tab's sections: [{"key", "title", "large", "private", "items"}], or
    // one "search" section; empty when there is nothing to show.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    static constexpr int kPublicLimit = 48;
    static constexpr int kOwnLimit = 20;
    static constexpr int kPickSize = 10;

    // Where the lists come from; the defaults read the stores (tests script failures).
    struct Sources {
        std::function<QCoro::Task<QList<CharacterCard>>()> publicCharacters;
        std::function<QCoro::Task<QList<ScenarioCard>>()> publicScenarios;
        std::function<QCoro::Task<QList<CharacterCard>>()> myCharacters;
        std::function<QCoro::Task<QList<ScenarioCard>>()> myScenarios;
        static Sources standard();
    };

    explicit CharactersScenariosLibraryController(QObject *parent = nullptr);
    ~CharactersScenariosLibraryController() override;
    void setSources(Sources sources) { m_sources = std::move(sources); }

    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    bool isSearchOpen() const { return m_isSearchOpen; }
    void setSearchOpen(bool open);
    bool isLoadingCharacters() const { return m_isLoadingCharacters; }
    bool isLoadingScenarios() const { return m_isLoadingScenarios; }
    bool refreshing() const { return m_refreshing; }
    QVariantList sections() const;
    bool showSpinner() const;
    QString emptyText() const;

    // The search toggle: closing empties the query.
    Q_INVOKABLE void toggleSearch();
    // A like stored in the detail drawer: every card of that item takes the new count.
    Q_INVOKABLE void cardLikesChanged(bool scene, const QString &id, int likes);
    Q_INVOKABLE void begin(int initialTab);
    Q_INVOKABLE void pullToRefresh();
    QCoro::Task<void> refresh();

    // ---- lists ----
    const QList<CharacterCard> &characters() const { return m_characters; }
    const QList<ScenarioCard> &scenarios() const { return m_scenarios; }
    QList<CharacterCard> filteredMyCharacters() const;
    QList<ScenarioCard> filteredMyScenarios() const;
    QList<CharacterCard> trendingCharacters() const;
    QList<ScenarioCard> trendingScenarios() const;
    QList<CharacterCard> popularCharacters() const;
    QList<ScenarioCard> popularScenarios() const;
    QList<CharacterCard> featuredCharacters() const;
    QList<ScenarioCard> featuredScenarios() const;
    QList<CharacterCard> characterResults() const;
    QList<ScenarioCard> scenarioResults() const;

    static bool matchesCharacter(const CharacterCard &card, const QString &lowerQuery);
    static bool matchesScenario(const ScenarioCard &card, const QString &lowerQuery);
    // "<account>_<avatar>": the account part ("" when there is no underscore or it is
    // first) and the avatar part (after the first underscore; "" without one).
    static QString extractCreatorUid(const QString &creatorId);
    static QString extractAvatarName(const QString &creatorId);
    template <class T>
    static QList<T> deduplicateById(const QList<T> &items) {
        QList<T> out;
        QSet<QString> seen;
        for (const T &item : items) {
            if (item.id.isEmpty() || seen.contains(item.id))
                continue;
            seen.insert(item.id);
            out.append(item);
        }
        return out;
    }

    // The maps the cards show.
    static QVariantMap characterCardView(const CharacterCard &card);
    static QVariantMap scenarioCardView(const ScenarioCard &card);

Q_SIGNALS:
    void changed();

private:
    // The four loads, started together; done when all four are.
    QCoro::Task<void> loadAll();
    QCoro::Task<void> loadCharacters();
    QCoro::Task<void> loadScenarios();
    QCoro::Task<void> loadMyCharacters();
    QCoro::Task<void> loadMyScenarios();
    QString lowerQuery() const { return m_searchQuery.toLower(); }

    Sources m_sources;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_selectedTab = 0;
    QString m_searchQuery;
    bool m_isSearchOpen = false;
    bool m_refreshing = false;
    QList<CharacterCard> m_characters;
    QList<CharacterCard> m_myCharacters;
    QList<ScenarioCard> m_scenarios;
    QList<ScenarioCard> m_myScenarios;
    bool m_isLoadingCharacters = true;
    bool m_isLoadingMyCharacters = true;
    bool m_isLoadingScenarios = true;
    bool m_isLoadingMyScenarios = true;
};

} // namespace qm
