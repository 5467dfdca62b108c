#pragma once
// Whose cards the activity board shows: everybody's, only the person's own, only one
// agent's, or only the cards that concern one avatar. `BoardFilter` holds that choice
// and decides card by card whether a card passes; it also folds the steps a run
// delegated to other cards into their parent card and lists the assignees with work.
//
// Every check is given two functions by the caller: the canonical id of an assignee
// (`AssigneeDirectory::canonicalId` when the directory exists, else
// `AssigneeDirectory::canonicalAgentId`) and whether an id names one of the person's
// avatars (none when there is no directory: then no id is an avatar).

#include "features/loops/model/loop.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qm {

enum class BoardFilterMode { mine, agent, everything };

// "mine", "agent" or "everything".
QString boardFilterModeName(BoardFilterMode mode);

using CanonicalIdOf = std::function<QString(const QString &)>;
using IsAvatarId = std::function<bool(const QString &)>;

struct BoardFilter {
    BoardFilterMode mode = BoardFilterMode::everything;
    std::optional<QString> agentId;  // the agent whose cards show, in mode agent
    std::optional<QString> avatarId; // when set, only cards that concern this avatar show

    bool operator==(const BoardFilter &) const = default;

    // "Everyone": mode everything, no ids.
    static BoardFilter everyone() { return {}; }
    // "Me".
    static BoardFilter mine() { return {BoardFilterMode::mine, std::nullopt, std::nullopt}; }
    static BoardFilter forAgent(const QString &id) { return {BoardFilterMode::agent, id, std::nullopt}; }
    static BoardFilter forAvatar(const QString &id) { return {BoardFilterMode::everything, std::nullopt, id}; }

    // The cards that `allows` lets through, in their order.
    static QList<Loop> apply(const QList<Loop> &cards, const BoardFilter &filter, const CanonicalIdOf &canonicalOf,
                             const IsAvatarId &isAvatar);
    // Whether the card shows under the filter. Upkeep cards show only under their agent;
    // under "Me" a card shows when it is the person's own or waits on the person.
    static bool allows(const BoardFilter &filter, const Loop &card, const CanonicalIdOf &canonicalOf,
                       const IsAvatarId &isAvatar = {});
    // The card's run waits for a decision or is a problem now, or it is an open request
    // card without a run.
    static bool waitsOnPerson(const Loop &card);
    // Unassigned, assigned to the person, or to one of the person's avatars.
    static bool isOwnCard(const Loop &card, const CanonicalIdOf &canonicalOf, const IsAvatarId &isAvatar);
    // The agent's own system reflection cards.
    static bool isUpkeep(const Loop &card);
    // The avatar part of the filter: every card without an avatar id; else the cards
    // assigned to the avatar or whose context lists it.
    static bool _avatarAllows(const BoardFilter &filter, const Loop &card, const CanonicalIdOf &canonicalOf,
                              const IsAvatarId &isAvatar);
    // The cards without the steps delegated by a run of another given card, except the
    // steps that wait for the person's decision.
    static QList<Loop> foldDelegatedSteps(const QList<Loop> &cards);
    // The distinct non-empty assignees of the cards, sorted as plain text.
    static QStringList agentsWithWork(const QList<Loop> &cards);
};

} // namespace qm
