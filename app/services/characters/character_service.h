#pragma once
// Characters and scenarios of the default document store ("characters/{id}",
// "scenarios/{id}"): one by id, pages of the public ones, likes and the person's like
// state. The readers that make cards share their document readers with the person's
// own lists (user_creations_service.cpp).
//
// One document that cannot be read as a card is skipped and logged; it never empties
// a page.

#include "platform/documents/document_store.h"
#include "services/characters/character_card.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

template <class Card>
struct CardPage {
    QList<Card> cards;
    std::optional<platform::DocumentSnapshot> lastDoc;
    bool hasMore = false;
};

// In one transaction of store: the person's liked_by marker of collection/id made or
// removed and "likes" moved by +1 or -1 with it. True when now liked, false when
// unliked, none when nothing changed (signed out, the item is gone, a failure).
QCoro::Task<std::optional<bool>> toggleStoryLike(platform::DocumentStore &store, QString collection, QString id);

// A like count after a toggle: +1 when liked, -1 but never below 0 when unliked.
inline qint64 likesAfterToggle(qint64 likes, bool liked) { return liked ? likes + 1 : std::max<qint64>(0, likes - 1); }

class CharacterService {
public:
    // The card; none when missing (logged "Character not found with ID: ") or on a failure.
    static QCoro::Task<std::optional<CharacterCard>> fetchCharacterById(QString id);
    // The stored map with "id" (for links that hand the document on); none as above.
    static QCoro::Task<std::optional<QVariantMap>> fetchCharacterDataById(QString id);
    static QCoro::Task<CardPage<CharacterCard>>
    fetchCharactersWithPagination(int pageSize, std::optional<platform::DocumentSnapshot> startAfter = {});
    static QCoro::Task<std::optional<bool>> toggleLikeCharacter(QString id);
    static QCoro::Task<bool> hasUserLikedCharacter(QString id);
};

class ScenarioService {
public:
    static QCoro::Task<std::optional<ScenarioCard>> fetchScenarioById(QString id);
    static QCoro::Task<std::optional<QVariantMap>> fetchScenarioDataById(QString id);
    static QCoro::Task<CardPage<ScenarioCard>>
    fetchScenariosWithPagination(int pageSize, std::optional<platform::DocumentSnapshot> startAfter = {});
    static QCoro::Task<std::optional<bool>> toggleLikeScenario(QString id);
    static QCoro::Task<bool> hasUserLikedScenario(QString id);
};

} // namespace qm
