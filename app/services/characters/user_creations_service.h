#pragma once
// Pages of public characters and scenes, likes, and the person's own characters and
// scenes for the current avatar (stored by the backend; the app only reads, likes and
// deletes them).
//
// One document that cannot be read as a card is skipped and logged; it never empties
// a page or the person's list.

#include "platform/documents/document_store.h"
#include "services/characters/character_card.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

template <class Card>
struct CardPage {
    QList<Card> cards;
    std::optional<platform::DocumentSnapshot> lastDoc;
    bool hasMore = false;
};

class StoryCards {
public:
    static QCoro::Task<std::optional<CharacterCard>> characterById(QString id);
    static QCoro::Task<std::optional<ScenarioCard>> scenarioById(QString id);
    static QCoro::Task<CardPage<CharacterCard>>
    publicCharacters(int pageSize, std::optional<platform::DocumentSnapshot> startAfter = {});
    static QCoro::Task<CardPage<ScenarioCard>>
    publicScenarios(int pageSize, std::optional<platform::DocumentSnapshot> startAfter = {});
    // In one transaction: the person's liked_by marker made or removed and "likes" moved
    // by +1 or -1 with it. True when now liked, false when unliked, none when nothing
    // changed (signed out, the item is gone, a failure).
    static QCoro::Task<std::optional<bool>> toggleLike(QString collection, QString id);
    static QCoro::Task<bool> hasLiked(QString collection, QString id);
    // A like count after a toggle: +1 when liked, -1 but never below 0 when unliked.
    static qint64 likesAfter(qint64 likes, bool liked) { return liked ? likes + 1 : std::max<qint64>(0, likes - 1); }
};

class UserCreationsService {
public:
    // The person's own scenes for the avatar of combinedUserId ("<uid>_<avatar>"; without
    // "_" every own scene), newest first, at most pageSize.
    static QCoro::Task<QList<ScenarioCard>> fetchUserScenarios(int pageSize, QString combinedUserId);
    static QCoro::Task<QList<CharacterCard>> fetchUserCharacters(int pageSize, QString combinedUserId);
    // Both documents (the main one, then the person's entry); false signed out, for an
    // empty id or on a failure.
    static QCoro::Task<bool> deleteItem(QString collection, QString id);
};

} // namespace qm
