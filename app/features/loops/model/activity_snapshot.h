#pragma once
// The activity page's cards at one moment, merged into one view: which cards work now,
// wait on the person, are paused, are planned for today, later or any time, are done
// (today) or are suggestions; which column of the shown board holds which card; how many
// cards a who-filter has open; how many distinct requests wait on the person; and which
// chats have live activity.
//
// A snapshot is given every card to consider (stored cards and the virtual cards of
// approvals, drafts and computer asks, already merged by id), the shown board's columns,
// the board's who-filter, the time it describes and the online devices. It never changes
// after it is built. Nothing is worked out in the constructor: each member is worked out
// on its first read (together with what it depends on) and kept, so a screen that reads
// three members pays for those three only. The assignee look-ups are asked at most once
// per id and snapshot, and `countFor` keeps one count per filter.
//
// It is built once and shared by const reference, never copied; its kept members make
// reading it from two threads at once unsafe (the activity page reads it on the UI
// thread). Its lists point at the cards it was given rather than copying them: a card
// takes 750 bytes, and a full read fills some thirty lists.

#include "features/loops/model/board/board_filter.h"
#include "features/loops/model/board/boards.h"
#include "features/loops/model/loop.h"
#include "features/loops/model/run_status_view.h"
#include "features/loops/model/time/loop_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <unordered_map>

namespace qm {

// The live activity of a chat, the earlier the stronger: a card of it waits for the
// person's decision, a card of it has a problem, or a card of it is at work.
enum class ChatActivity { waiting, problem, working };

class ActivitySnapshot {
public:
    // A list of the snapshot's cards: pointers into `cards()`, valid while the snapshot
    // lives (moving the snapshot keeps them valid).
    using Cards = QList<const Loop *>;

    // `canonicalOf` makes assignee ids comparable; `isAvatar` tells whether an id names
    // one of the person's avatars (none: no id does). `offBoardColumnIds`: the ids of the
    // columns of every other board.
    ActivitySnapshot(CanonicalIdOf canonicalOf, QList<Loop> cards, QList<BoardColumn> columns, BoardFilter filter,
                     IsAvatarId isAvatar, LoopTime now, QSet<QString> offBoardColumnIds = {},
                     QList<RunDevice> online = {});
    ActivitySnapshot(const ActivitySnapshot &) = delete;
    ActivitySnapshot &operator=(const ActivitySnapshot &) = delete;
    ActivitySnapshot(ActivitySnapshot &&) = default;
    ActivitySnapshot &operator=(ActivitySnapshot &&) = default;

    const LoopTime &now() const { return m_now; }
    const QList<Loop> &cards() const { return m_cards; }
    const BoardFilter &filter() const { return m_filter; }

    // The cards the who-filter shows, delegated steps folded into their parents, in
    // input order; split into the filed ones (archived) and the others.
    const Cards &visible() const;
    const Cards &archived() const;
    const Cards &unarchived() const;

    // Run-state groups of the unarchived cards, newest first. A queued run that waits
    // for a computer of the person to come online is paused, not working.
    const Cards &workingNow() const;
    const Cards &paused() const;
    const Cards &waitingOnYou() const;

    // Planned committed or scheduled cards whose work is not under way, not finished
    // and asks nothing of the person: overdue, due before the end of today, due later
    // (newest first) and without a due time (hand order, the larger first; equal hand
    // orders keep the input order).
    const Cards &overdue() const;
    const Cards &today() const;
    const Cards &upcoming() const;
    const Cards &anytime() const;
    // The paused cards, then the overdue, today and upcoming ones soonest first, then
    // the anytime ones.
    const Cards &upNextAll() const;

    // Finished cards (done, stopped by the person, or driven by an outside tool that
    // went quiet), the latest ended first; those that finished today.
    const Cards &done() const;
    const Cards &doneToday() const;
    // The live suggestions, newest first.
    const Cards &proposals() const;

    // The Today screen's lists: the groups above without the cards the person put in a
    // column of their own.
    const Cards &deskSuggested() const;
    const Cards &deskPaused() const;
    const Cards &deskToday() const;
    const Cards &deskLater() const;
    const Cards &deskAnytime() const;

    // The person's own columns of the board, in column order.
    const QList<BoardColumn> &customColumns() const;
    // Column id to the visible cards shown in it, placed and ordered as
    // `BoardLayout::assign` does; every column has an entry.
    const QHash<QString, Cards> &board() const;
    // The distinct assignees of all cards, sorted.
    const QStringList &agentsWithWork() const;
    // The distinct requests that wait on the person and were asked within the quiet
    // window, among all unarchived cards whatever the filter shows; a card and the
    // request behind it count once.
    int waitingCount() const;
    // Conversation id to the strongest activity of its cards, among all unarchived cards
    // whatever the filter shows.
    const QHash<QString, ChatActivity> &chats() const;

    // The number of cards the given who-filter shows open on the board; a step that a
    // card let through delegated counts only while it needs a decision.
    int countFor(const BoardFilter &filter) const;

    // The later of the card's ordering time at `now` and its last firing.
    static LoopTime freshAt(const Loop &card, const LoopTime &now);
    // The live suggestions among the cards, newest first.
    static QList<Loop> selectProposals(const QList<Loop> &cards, const LoopTime &now);
    // The cards (each with a due time) by due time; equal due times keep their order.
    static QList<Loop> soonestFirst(const QList<Loop> &cards);
    // How long ago a request may have been asked and still count as waiting.
    static std::chrono::seconds quietAfter();

private:
    // What the groups ask of a card's run at `now`, read once per card and snapshot
    // (the run readings parse the run's texts on every call).
    struct Facts {
        QString status;
        bool open = false;
        bool workingAt = false;
        bool pausedAt = false;
        bool needsDecision = false;
        bool problem = false;
        bool mcpQuiet = false;
        // Open and needing a decision, or a problem.
        bool waitsOnYou = false;
        QString parentRunId;
        // Read on first use.
        std::optional<LoopTime> latest;
        std::optional<bool> overdue;
    };

    QString canonical(const QString &id) const;
    bool avatar(const QString &id) const;
    CanonicalIdOf canonicalFunction() const;
    IsAvatarId avatarFunction() const;

    // The card's run readings at `now`, read once per snapshot.
    Facts &factsOf(const Loop *card) const;
    LoopTime latestOf(const Loop *card) const;
    bool overdueOf(const Loop *card) const;
    Cards newestFirst(Cards cards) const;
    static Cards soonestFirstOf(Cards cards);
    // The cards that the filter lets through, in input order.
    Cards allowedBy(const BoardFilter &filter) const;
    // The cards that pass the filter, delegated steps folded.
    Cards passing(const BoardFilter &filter) const;
    // The ids of the cards that another of the cards names as its run's parent.
    QSet<QString> parentsAmong(const Cards &cards) const;

    // Every unarchived card whatever the board's filter shows.
    const Cards &everything() const;
    const QSet<const Loop *> &waitsForComputer() const;
    const Cards &live() const;
    LoopTime startOfToday() const;
    LoopTime endOfToday() const;
    const QHash<QString, QString> &homes() const;
    // The cards whose home column is neither a done nor an archived column.
    const QSet<const Loop *> &openOnBoard() const;
    const QSet<const Loop *> &filed() const;
    Cards withoutFiled(const Cards &cards) const;

    CanonicalIdOf m_canonicalOf;
    QList<Loop> m_cards;
    QList<BoardColumn> m_columns;
    BoardFilter m_filter;
    IsAvatarId m_isAvatar;
    LoopTime m_now;
    QSet<QString> m_offBoardColumnIds;
    QList<RunDevice> m_online;

    mutable QHash<QString, QString> m_canonicalMemo;
    mutable QHash<QString, bool> m_avatarMemo;
    mutable QHash<QString, int> m_counts;
    mutable std::unordered_map<const Loop *, Facts> m_facts;

    mutable std::optional<Cards> m_visible, m_archived, m_unarchived, m_everything;
    mutable std::optional<Cards> m_workingNow, m_paused, m_waitingOnYou;
    mutable std::optional<Cards> m_live, m_overdue, m_today, m_upcoming, m_anytime, m_upNextAll;
    mutable std::optional<Cards> m_done, m_doneToday, m_proposals;
    mutable std::optional<Cards> m_deskSuggested, m_deskPaused, m_deskToday, m_deskLater, m_deskAnytime;
    mutable std::optional<QList<BoardColumn>> m_customColumns;
    mutable std::optional<QHash<QString, Cards>> m_board;
    mutable std::optional<QStringList> m_agentsWithWork;
    mutable std::optional<int> m_waitingCount;
    mutable std::optional<QHash<QString, ChatActivity>> m_chats;
    mutable std::optional<QSet<const Loop *>> m_waitsForComputer, m_filed;
    mutable std::optional<QHash<QString, QString>> m_homes;
    mutable std::optional<QSet<const Loop *>> m_openOnBoard;
    mutable std::optional<LoopTime> m_startOfToday, m_endOfToday;
};

} // namespace qm
