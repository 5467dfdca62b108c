#include "features/loops/model/activity_snapshot.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/board/board_layout.h"
#include "features/loops/model/card_presentation.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <utility>

namespace qm {

namespace {

using SnapshotCards = ActivitySnapshot::Cards;

// Works the member out on its first read and keeps it.
template <typename T, typename Make>
const T &activitySnapshotKept(std::optional<T> &slot, Make &&make) {
    if (!slot)
        slot.emplace(make());
    return *slot;
}

template <typename Keep>
SnapshotCards activitySnapshotWhere(const SnapshotCards &cards, Keep &&keep) {
    SnapshotCards out;
    for (const Loop *card : cards) {
        if (keep(*card))
            out.append(card);
    }
    return out;
}

bool activitySnapshotCommitted(const Loop &card) {
    return card.state == QLatin1String("committed") || card.state == QLatin1String("scheduled");
}

LoopTime activitySnapshotLocalMidnight(const QDate &day) {
    return LoopTime::fromDateTime(day.startOfDay()).value_or(LoopTime());
}

// The later time first, equal times by card id; each card's time taken once.
template <typename TimeOf>
void activitySnapshotSortByTime(SnapshotCards &cards, TimeOf &&timeOf) {
    if (cards.size() < 2)
        return;
    QList<std::pair<qint64, const Loop *>> keyed;
    keyed.reserve(cards.size());
    for (const Loop *card : cards)
        keyed.append({timeOf(card).microseconds(), card});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->id < b.second->id;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        cards[i] = keyed[i].second;
}

void activitySnapshotByHandOrder(SnapshotCards &cards) {
    std::stable_sort(cards.begin(), cards.end(), [](const Loop *a, const Loop *b) {
        return BoardLayout::handOrder(*a) > BoardLayout::handOrder(*b);
    });
}

} // namespace

ActivitySnapshot::ActivitySnapshot(CanonicalIdOf canonicalOf, QList<Loop> cards, QList<BoardColumn> columns,
                                   BoardFilter filter, IsAvatarId isAvatar, LoopTime now,
                                   QSet<QString> offBoardColumnIds, QList<RunDevice> online)
    : m_canonicalOf(std::move(canonicalOf)), m_cards(std::move(cards)), m_columns(std::move(columns)),
      m_filter(std::move(filter)), m_isAvatar(std::move(isAvatar)), m_now(now),
      m_offBoardColumnIds(std::move(offBoardColumnIds)), m_online(std::move(online)) {}

// ---- look-ups ----------------------------------------------------------------------

QString ActivitySnapshot::canonical(const QString &id) const {
    auto found = m_canonicalMemo.constFind(id);
    if (found == m_canonicalMemo.constEnd())
        found = m_canonicalMemo.insert(id, m_canonicalOf(id));
    return *found;
}

bool ActivitySnapshot::avatar(const QString &id) const {
    auto found = m_avatarMemo.constFind(id);
    if (found == m_avatarMemo.constEnd())
        found = m_avatarMemo.insert(id, m_isAvatar(id));
    return *found;
}

CanonicalIdOf ActivitySnapshot::canonicalFunction() const {
    return [this](const QString &id) { return canonical(id); };
}

IsAvatarId ActivitySnapshot::avatarFunction() const {
    if (!m_isAvatar)
        return {};
    return [this](const QString &id) { return avatar(id); };
}

ActivitySnapshot::Facts &ActivitySnapshot::factsOf(const Loop *card) const {
    auto found = m_facts.find(card);
    if (found != m_facts.end())
        return found->second;
    Facts facts;
    facts.open = card->isOpen();
    if (!card->run) // nothing to read: every run reading is false
        return m_facts.emplace(card, std::move(facts)).first->second;
    facts.status = card->runStatus();
    facts.parentRunId = card->runParentRunId();
    facts.workingAt = card->runWorkingAt(m_now);
    facts.pausedAt = card->runPausedAt(m_now);
    facts.needsDecision = card->runNeedsDecision();
    facts.problem = card->runIsProblem(m_now);
    facts.mcpQuiet = card->runMcpQuietAt(m_now);
    // Loop::runWaitsOnYou from the readings above.
    facts.waitsOnYou = (facts.open && facts.needsDecision) || facts.problem;
    return m_facts.emplace(card, std::move(facts)).first->second;
}

LoopTime ActivitySnapshot::latestOf(const Loop *card) const {
    Facts &facts = factsOf(card);
    if (!facts.latest)
        facts.latest = BoardLayout::latestAt(*card, m_now);
    return *facts.latest;
}

bool ActivitySnapshot::overdueOf(const Loop *card) const {
    Facts &facts = factsOf(card);
    if (!facts.overdue)
        facts.overdue = card->isOverdueAt(m_now);
    return *facts.overdue;
}

ActivitySnapshot::Cards ActivitySnapshot::newestFirst(Cards cards) const {
    activitySnapshotSortByTime(cards, [this](const Loop *card) { return latestOf(card); });
    return cards;
}

ActivitySnapshot::Cards ActivitySnapshot::soonestFirstOf(Cards cards) {
    std::stable_sort(cards.begin(), cards.end(), [](const Loop *a, const Loop *b) {
        return a->dueAt.value_or(LoopTime()) < b->dueAt.value_or(LoopTime());
    });
    return cards;
}

// ---- visible and archived ----------------------------------------------------------

// BoardFilter::apply followed by BoardFilter::foldDelegatedSteps, over the snapshot's
// own cards so that no card is copied.
ActivitySnapshot::Cards ActivitySnapshot::passing(const BoardFilter &filter) const {
    const Cards passed = allowedBy(filter);
    const QSet<QString> parents = parentsAmong(passed);
    if (parents.isEmpty())
        return passed;
    return activitySnapshotWhere(passed, [this, &parents](const Loop &card) {
        const bool delegated = parents.contains(factsOf(&card).parentRunId);
        return !delegated || (card.runNeedsInput() && !card.runWasInterrupted());
    });
}

ActivitySnapshot::Cards ActivitySnapshot::allowedBy(const BoardFilter &filter) const {
    const CanonicalIdOf canonicalOf = canonicalFunction();
    const IsAvatarId isAvatar = avatarFunction();
    Cards passed;
    for (const Loop &card : m_cards) {
        if (BoardFilter::allows(filter, card, canonicalOf, isAvatar))
            passed.append(&card);
    }
    return passed;
}

QSet<QString> ActivitySnapshot::parentsAmong(const Cards &cards) const {
    QSet<QString> named;
    for (const Loop *card : cards) {
        const QString &parent = factsOf(card).parentRunId;
        if (!parent.isEmpty())
            named.insert(parent);
    }
    QSet<QString> parents;
    if (named.isEmpty())
        return parents;
    for (const Loop *card : cards) {
        if (named.contains(card->id))
            parents.insert(card->id);
    }
    return parents;
}

const ActivitySnapshot::Cards &ActivitySnapshot::visible() const {
    return activitySnapshotKept(m_visible, [this] { return passing(m_filter); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::archived() const {
    return activitySnapshotKept(m_archived, [this] {
        return activitySnapshotWhere(visible(), [](const Loop &card) { return CardPresentation::isArchived(card); });
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::unarchived() const {
    return activitySnapshotKept(m_unarchived, [this] {
        return activitySnapshotWhere(visible(), [](const Loop &card) { return !CardPresentation::isArchived(card); });
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::everything() const {
    return activitySnapshotKept(m_everything, [this] {
        if (m_filter == BoardFilter::everyone())
            return unarchived();
        return activitySnapshotWhere(passing(BoardFilter::everyone()),
                                     [](const Loop &card) { return !CardPresentation::isArchived(card); });
    });
}

// ---- run-state groups --------------------------------------------------------------

const QSet<const Loop *> &ActivitySnapshot::waitsForComputer() const {
    return activitySnapshotKept(m_waitsForComputer, [this] {
        QSet<const Loop *> cards;
        for (const Loop *card : unarchived()) {
            const Facts &facts = factsOf(card);
            if (!facts.open || facts.pausedAt ||
                (facts.status != QLatin1String("queued") && facts.status != QLatin1String("waiting_for_desktop")) ||
                !card->runActive() || card->runWaitsForEditorWindow())
                continue;
            if (RunStatusView::of(*card, m_now, m_online).key == QLatin1String("needs_computer"))
                cards.insert(card);
        }
        return cards;
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::workingNow() const {
    return activitySnapshotKept(m_workingNow, [this] {
        const QSet<const Loop *> &forComputer = waitsForComputer();
        return newestFirst(activitySnapshotWhere(unarchived(), [&](const Loop &card) {
            const Facts &facts = factsOf(&card);
            return facts.workingAt && !facts.pausedAt && !forComputer.contains(&card);
        }));
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::paused() const {
    return activitySnapshotKept(m_paused, [this] {
        const QSet<const Loop *> &forComputer = waitsForComputer();
        return newestFirst(activitySnapshotWhere(unarchived(), [&](const Loop &card) {
            const Facts &facts = factsOf(&card);
            return (facts.pausedAt && !facts.waitsOnYou) || forComputer.contains(&card);
        }));
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::waitingOnYou() const {
    return activitySnapshotKept(m_waitingOnYou, [this] {
        return newestFirst(
            activitySnapshotWhere(unarchived(), [this](const Loop &card) { return factsOf(&card).waitsOnYou; }));
    });
}

// ---- planned groups ----------------------------------------------------------------

const ActivitySnapshot::Cards &ActivitySnapshot::live() const {
    return activitySnapshotKept(m_live, [this] {
        return activitySnapshotWhere(unarchived(), [this](const Loop &card) {
            if (!activitySnapshotCommitted(card))
                return false;
            const Facts &facts = factsOf(&card);
            return !facts.needsDecision && !facts.problem && !facts.workingAt && !facts.mcpQuiet &&
                   facts.status != QLatin1String("stopped") && facts.status != QLatin1String("cancelled") &&
                   !card.runNeedsAttention(m_now);
        });
    });
}

LoopTime ActivitySnapshot::startOfToday() const {
    return activitySnapshotKept(m_startOfToday,
                                [this] { return activitySnapshotLocalMidnight(m_now.toLocalTime().date()); });
}

// A day of 86,400 s from this morning's local midnight (on the days the clocks change
// it ends an hour before or after the next midnight).
LoopTime ActivitySnapshot::endOfToday() const {
    return activitySnapshotKept(m_endOfToday, [this] { return startOfToday().addSeconds(86400); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::overdue() const {
    return activitySnapshotKept(m_overdue, [this] {
        return newestFirst(activitySnapshotWhere(live(), [this](const Loop &card) { return overdueOf(&card); }));
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::today() const {
    return activitySnapshotKept(m_today, [this] {
        const LoopTime end = endOfToday();
        return newestFirst(activitySnapshotWhere(
            live(), [&](const Loop &card) { return card.dueAt && *card.dueAt < end && !overdueOf(&card); }));
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::upcoming() const {
    return activitySnapshotKept(m_upcoming, [this] {
        const LoopTime end = endOfToday();
        return newestFirst(
            activitySnapshotWhere(live(), [&](const Loop &card) { return card.dueAt && !(*card.dueAt < end); }));
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::anytime() const {
    return activitySnapshotKept(m_anytime, [this] {
        Cards cards = activitySnapshotWhere(live(), [](const Loop &card) { return !card.dueAt; });
        activitySnapshotByHandOrder(cards);
        return cards;
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::upNextAll() const {
    return activitySnapshotKept(m_upNextAll, [this] {
        Cards out = paused();
        out += soonestFirstOf(overdue() + today() + upcoming());
        out += anytime();
        return out;
    });
}

// ---- done and proposals ------------------------------------------------------------

const ActivitySnapshot::Cards &ActivitySnapshot::done() const {
    return activitySnapshotKept(m_done, [this] {
        Cards cards = activitySnapshotWhere(unarchived(), [this](const Loop &card) {
            return card.isDone() || factsOf(&card).mcpQuiet || card.runStoppedByPerson();
        });
        activitySnapshotSortByTime(cards, [](const Loop *card) { return BoardLayout::endedAt(*card); });
        return cards;
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::doneToday() const {
    return activitySnapshotKept(m_doneToday, [this] {
        const LoopTime start = startOfToday();
        return activitySnapshotWhere(done(), [&](const Loop &card) {
            std::optional<LoopTime> finished;
            if (factsOf(&card).mcpQuiet)
                finished = card.runBeatAt();
            return !(finished.value_or(BoardLayout::endedAt(card)) < start);
        });
    });
}

const ActivitySnapshot::Cards &ActivitySnapshot::proposals() const {
    return activitySnapshotKept(m_proposals, [this] {
        return newestFirst(activitySnapshotWhere(unarchived(), [this](const Loop &card) {
            return card.isProposed() && BoardLayout::proposalIsLive(card, m_now);
        }));
    });
}

QList<Loop> ActivitySnapshot::selectProposals(const QList<Loop> &cards, const LoopTime &now) {
    QList<Loop> live;
    for (const Loop &card : cards) {
        if (card.isProposed() && BoardLayout::proposalIsLive(card, now))
            live.append(card);
    }
    BoardLayout::sortNewestFirst(live, [&now](const Loop &card) { return BoardLayout::latestAt(card, now); });
    return live;
}

// ---- board placement ---------------------------------------------------------------

const QList<BoardColumn> &ActivitySnapshot::customColumns() const {
    return activitySnapshotKept(m_customColumns, [this] {
        QList<BoardColumn> out;
        for (const BoardColumn &column : m_columns) {
            if (column.rule == QLatin1String("custom"))
                out.append(column);
        }
        return out;
    });
}

const QHash<QString, QString> &ActivitySnapshot::homes() const {
    return activitySnapshotKept(m_homes, [this] {
        QSet<QString> customIds;
        for (const BoardColumn &column : customColumns())
            customIds.insert(column.id);
        QHash<QString, QString> homes;
        homes.reserve(m_cards.size());
        for (const Loop &card : m_cards) {
            if (const std::optional<QString> home =
                    BoardLayout::homeFor(card, m_columns, m_now, customIds, m_offBoardColumnIds))
                homes.insert(card.id, *home);
        }
        return homes;
    });
}

// BoardLayout::assign over the snapshot's own cards, ordering each column with the
// ordering times the groups already read.
const QHash<QString, ActivitySnapshot::Cards> &ActivitySnapshot::board() const {
    return activitySnapshotKept(m_board, [this] {
        QHash<QString, Cards> board;
        for (const BoardColumn &column : m_columns)
            board.insert(column.id, {});
        const QHash<QString, QString> &home = homes();
        for (const Loop *card : visible()) {
            const auto found = home.constFind(card->id);
            if (found == home.constEnd())
                continue;
            const auto column = board.find(*found);
            if (column != board.end())
                column->append(card);
        }
        static const QStringList byLatest{QStringLiteral("waiting"),   QStringLiteral("working"),
                                          QStringLiteral("suggested"), QStringLiteral("attention"),
                                          QStringLiteral("now"),       QStringLiteral("today"),
                                          QStringLiteral("later")};
        QSet<QString> sorted;
        for (const BoardColumn &column : m_columns) {
            if (sorted.contains(column.id))
                continue;
            sorted.insert(column.id);
            Cards &cards = board[column.id];
            if (column.rule == QLatin1String("done"))
                activitySnapshotSortByTime(cards, [](const Loop *card) { return BoardLayout::endedAt(*card); });
            else if (byLatest.contains(column.rule))
                activitySnapshotSortByTime(cards, [this](const Loop *card) { return latestOf(card); });
            else
                activitySnapshotByHandOrder(cards);
        }
        return board;
    });
}

const QSet<const Loop *> &ActivitySnapshot::filed() const {
    return activitySnapshotKept(m_filed, [this] {
        QSet<const Loop *> cards;
        for (const BoardColumn &column : customColumns()) {
            for (const Loop *card : board().value(column.id))
                cards.insert(card);
        }
        return cards;
    });
}

ActivitySnapshot::Cards ActivitySnapshot::withoutFiled(const Cards &cards) const {
    const QSet<const Loop *> &inColumns = filed();
    if (inColumns.isEmpty())
        return cards;
    SnapshotCards out;
    for (const Loop *card : cards) {
        if (!inColumns.contains(card))
            out.append(card);
    }
    return out;
}

const ActivitySnapshot::Cards &ActivitySnapshot::deskSuggested() const {
    return activitySnapshotKept(m_deskSuggested, [this] { return withoutFiled(proposals()); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::deskPaused() const {
    return activitySnapshotKept(m_deskPaused, [this] { return withoutFiled(paused()); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::deskToday() const {
    return activitySnapshotKept(m_deskToday, [this] { return withoutFiled(soonestFirstOf(overdue() + today())); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::deskLater() const {
    return activitySnapshotKept(m_deskLater, [this] { return withoutFiled(soonestFirstOf(upcoming())); });
}

const ActivitySnapshot::Cards &ActivitySnapshot::deskAnytime() const {
    return activitySnapshotKept(m_deskAnytime, [this] { return withoutFiled(anytime()); });
}

// ---- open cards and counts ---------------------------------------------------------

const QSet<const Loop *> &ActivitySnapshot::openOnBoard() const {
    return activitySnapshotKept(m_openOnBoard, [this] {
        QHash<QString, QString> ruleOf;
        for (const BoardColumn &column : m_columns) {
            if (!ruleOf.contains(column.id))
                ruleOf.insert(column.id, column.rule);
        }
        const QHash<QString, QString> &home = homes();
        QSet<const Loop *> open;
        open.reserve(m_cards.size());
        for (const Loop &card : m_cards) {
            const auto found = home.constFind(card.id);
            if (found == home.constEnd())
                continue;
            const QString rule = ruleOf.value(*found);
            if (rule != QLatin1String("done") && rule != QLatin1String("archived"))
                open.insert(&card);
        }
        return open;
    });
}

int ActivitySnapshot::countFor(const BoardFilter &filter) const {
    const QString key = boardFilterModeName(filter.mode) + QLatin1Char('|') + filter.agentId.value_or(QString()) +
                        QLatin1Char('|') + filter.avatarId.value_or(QString());
    if (const auto kept = m_counts.constFind(key); kept != m_counts.constEnd())
        return *kept;

    const Cards passed = allowedBy(filter);
    const QSet<QString> parents = parentsAmong(passed);
    const QSet<const Loop *> &open = openOnBoard();
    int count = 0;
    for (const Loop *card : passed) {
        if (!open.contains(card))
            continue;
        const Facts &facts = factsOf(card);
        const bool delegated = facts.parentRunId != card->id && parents.contains(facts.parentRunId);
        if (!delegated || facts.needsDecision)
            ++count;
    }
    m_counts.insert(key, count);
    return count;
}

int ActivitySnapshot::waitingCount() const {
    return activitySnapshotKept(m_waitingCount, [this] {
        const LoopTime oldest = m_now.addSeconds(-quietAfter().count());
        QSet<QString> requests;
        for (const Loop *card : everything()) {
            if (!factsOf(card).waitsOnYou)
                continue;
            // Since when it waits: its since-line, else its creation, else the epoch,
            // which is the time that orders it newest first.
            if (latestOf(card) < oldest)
                continue;
            QString key = card->approvalEventId();
            if (key.isEmpty())
                key = card->runNeedsEventId();
            if (key.isEmpty())
                key = card->id;
            requests.insert(key);
        }
        return int(requests.size());
    });
}

const QHash<QString, ChatActivity> &ActivitySnapshot::chats() const {
    return activitySnapshotKept(m_chats, [this] {
        QHash<QString, ChatActivity> chats;
        for (const Loop *card : everything()) {
            const QString conversation =
                card->conversationId.isEmpty() ? card->runConversationId() : card->conversationId;
            if (conversation.isEmpty())
                continue;
            const Facts &facts = factsOf(card);
            std::optional<ChatActivity> activity;
            if (facts.open && facts.needsDecision)
                activity = ChatActivity::waiting;
            else if (facts.problem)
                activity = ChatActivity::problem;
            else if (facts.workingAt)
                activity = ChatActivity::working;
            if (!activity)
                continue;
            const auto kept = chats.constFind(conversation);
            if (kept == chats.constEnd() || *activity < *kept)
                chats.insert(conversation, *activity);
        }
        return chats;
    });
}

const QStringList &ActivitySnapshot::agentsWithWork() const {
    return activitySnapshotKept(m_agentsWithWork, [this] { return BoardFilter::agentsWithWork(m_cards); });
}

// ---- statics -----------------------------------------------------------------------

LoopTime ActivitySnapshot::freshAt(const Loop &card, const LoopTime &now) {
    const LoopTime latest = BoardLayout::latestAt(card, now);
    return card.lastFiredAt && latest < *card.lastFiredAt ? *card.lastFiredAt : latest;
}

QList<Loop> ActivitySnapshot::soonestFirst(const QList<Loop> &cards) {
    QList<Loop> out = cards;
    std::stable_sort(out.begin(), out.end(), [](const Loop &a, const Loop &b) {
        return a.dueAt.value_or(LoopTime()) < b.dueAt.value_or(LoopTime());
    });
    return out;
}

std::chrono::seconds ActivitySnapshot::quietAfter() {
    static const std::chrono::seconds quiet{ActivityContract::limit(QStringLiteral("quietAfterDays")) * 86'400};
    return quiet;
}

} // namespace qm
