#pragma once
// The controller of the activity page. It gathers what the page shows from its sources
// (the card store's shared card view with its older pages, the agent chat's pending
// approvals, the person's post drafts that wait for approval, the open computer asks,
// the boards and columns, and the live chat runs), builds one `ActivitySnapshot` of them on demand, and carries
// out the page's operations: card writes through the card store, board and column
// edits, the who-filter, answering and continuing a card's agent work, and stopping a
// live chat run.
//
// Lifetime of the sources: pages hold them with `retainBoard` and let go with
// `releaseBoard`; the sources stop 30 s after the last page let go (a page that comes
// back in time finds them running). The values they filled keep their contents while
// stopped, so a page shown again sees the last state at once.
//
// The snapshot is one object while nothing it depends on changed: the cards (and
// approvals and drafts), the filter, the columns and the shown board, the minute, the
// assignee directory and the devices that can coordinate activity. A card whose content
// did not change keeps its previous value from one merge to the next.
//
// `offline` turns on only after the card view has come from the local cache for 3 s
// without a delivery from the server.
//
// Everything runs on the UI thread. Timers go through the process clock.

#include "core/shared_stream.h"
#include "features/loops/controller/live_stop.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/board/board_layout.h"
#include "features/loops/model/board/boards.h"
#include "features/loops/model/loop.h"
#include "features/loops/widgets/board_filter_host.h"
#include "features/requests/card_requests.h"
#include "foundation/clock.h"
#include "models/publishing/action_required_item.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/loops/loops_repository.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class WebClient;

// The person's post drafts that wait for approval, by document id.
using PostDrafts = QHash<QString, QVariantMap>;

// The result of an answer to a card's question.
enum class AnswerKind { resumed, stopped, refused, failed };

struct AnswerOutcome {
    AnswerKind kind = AnswerKind::failed;
    QString message;
    // Sending the same answer again may help (only failed outcomes).
    bool retry = false;

    bool operator==(const AnswerOutcome &) const = default;
};

// What the page is asked to show: an approval's event, a review, or a card.
struct ApprovalTarget {
    std::optional<QString> eventId;
    std::optional<QString> reviewId;
    std::optional<QString> loopId;

    bool operator==(const ApprovalTarget &) const = default;
    // "ApprovalTarget(event: …, review: …, loop: …)".
    QString toString() const;
};

class LoopsController : public BoardFilterHost {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY statusChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY statusChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY statusChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY statusChanged)
    Q_PROPERTY(QString olderError READ olderError NOTIFY statusChanged)
    Q_PROPERTY(QString activeBoardId READ activeBoardId WRITE switchBoard NOTIFY viewChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY cardsChanged)

public:
    static constexpr qint64 kBoardIdleStopMs = 30'000;
    // The grace, in milliseconds, before the board listeners stop once no page holds them.
    static constexpr qint64 boardIdleStop() { return kBoardIdleStopMs; }
    static constexpr qint64 kOfflineAfterMs = 3'000;
    static constexpr qint64 kStopHideMs = 3'000;
    static constexpr qint64 kStopForgetMs = 60'000;
    static constexpr qint64 kStopFailedForgetMs = 10'000;

    // Where the controller reads from. Each left empty takes the default: the card
    // store for cards, boards, columns, older pages and post drafts; the registered
    // agent chat controller for approvals; the process's run watcher for live runs.
    struct Sources {
        LoopStream<LoopsView> cardView;
        std::function<QCoro::Task<LoopsView>(platform::DocumentSnapshot cursor)> fetchOlder;
        LoopStream<QList<BoardColumn>> columns;
        LoopStream<QList<Board>> boards;
        LoopStream<PostDrafts> postDrafts;
        // The pending approvals now (none while there is no agent chat), and a watch of
        // their changes.
        std::function<std::optional<QList<ActionRequiredItem>>()> approvals;
        std::function<QMetaObject::Connection(QObject *context, std::function<void()> onChange)> watchApprovals;
        // Starts, without waiting, a read of the pending approvals from the cache and then
        // from the server.
        std::function<void()> loadApprovals;
        // Starts the live run watcher; its runs now; a watch of their changes.
        std::function<void()> startRuns;
        std::function<QList<AgentRunInfo>()> liveRuns;
        std::function<QMetaObject::Connection(QObject *context, std::function<void()> onChange)> watchRuns;
        // What this installation can do.
        std::function<QCoro::Task<QStringList>()> installCan;
        // The person's open computer asks, each a map of the stored ask.
        LoopStream<QList<QVariantMap>> computerAsks;
    };

    explicit LoopsController(LoopsRepository repository = {}, Sources sources = {}, QObject *parent = nullptr);
    ~LoopsController() override;

    // A fresh client of the agent endpoints for one call, acting for the person.
    std::function<std::unique_ptr<WebClient>()> newWebClient;
    // Hands a card whose run was queued to this computer's runner.
    std::function<void(Loop card)> drainHook;
    // Stops a card's run on this computer (card id, whether the person stopped it).
    std::function<void(const QString &cardId)> stopHere;
    // Whether this computer runs the card's work right now.
    std::function<bool(const QString &cardId)> runsHere;
    // Stops live chat runs.
    std::shared_ptr<LiveRunStopper> liveStopper = std::make_shared<LiveRunStopper>();

    // ---- start and close ----------------------------------------------------------

    // The defaults of the main board's columns; what this installation can do.
    void onInit();
    // Cancels the timers and every subscription; the controller does nothing after.
    void onClose();

    void retainBoard();
    void releaseBoard();
    void stopBoardListeners();
    void retryLoad();
    int boardHolds() const { return m_boardHolds; }
    bool boardListening() const { return m_boardListening; }

    // ---- observable values --------------------------------------------------------

    // The store's cards: the live view laid over the older pages.
    const QList<Loop> &loops() const { return m_loops; }
    const QList<ActionRequiredItem> &approvals() const { return m_approvals; }
    const PostDrafts &postDrafts() const { return m_postDrafts; }
    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    bool offline() const { return m_offline; }
    bool hasMore() const { return m_hasMore; }
    bool loadingOlder() const { return m_loadingOlder; }
    QString olderError() const { return m_olderError; }
    const QList<Board> &boards() const { return m_boards; }
    QString activeBoardId() const { return m_activeBoardId; }
    const QList<BoardColumn> &allColumns() const { return m_allColumns; }
    QString tab() const { return m_tab; }
    void setTab(const QString &tab);
    std::optional<QStringList> installCan() const { return m_installCan; }
    const QHash<QString, LiveStopPress> &stopPresses() const { return m_stopPresses; }
    qint64 cardsVersion() const { return m_cardsVersion; }
    qint64 viewVersion() const { return m_viewVersion; }

    // ---- the snapshot and what the page reads of it --------------------------------

    std::shared_ptr<const ActivitySnapshot> snapshot() const;
    // The snapshot's merged cards.
    const QList<Loop> &cards() const;
    // The merged card of an id, looked up without going through the list.
    std::optional<Loop> cardById(const QString &id) const;
    bool isEmpty() const { return cards().isEmpty(); }
    ActivitySnapshot::Cards visible() const;
    ActivitySnapshot::Cards done() const;
    ActivitySnapshot::Cards proposals() const;
    // Some open card's run is queued or waits for a computer.
    bool hasQueuedWork() const;
    // The shown board (the main board when the id names none) and its columns by order.
    Board activeBoard() const;
    QList<BoardColumn> columns() const;
    // Whether the newest suggestion is fresher than the first planned card.
    bool suggestionsLead(const QList<Loop> &upNext) const;
    // The live chat runs to show, stop presses applied, without the runs of cards' own
    // work and the runs of chats in which a card works now.
    QList<AgentRunInfo> liveSessions() const;
    // The runs with the stop presses applied: the runs of a hidden press left out, those
    // of a press that is neither hidden nor failed given as "stopping".
    static QList<AgentRunInfo> withStops(const QList<AgentRunInfo> &runs, const QList<LiveStopPress> &presses);
    // One row per chat (runs without a chat stay rows of their own), at the place of the
    // chat's first run: the server run stands for the chat, titled "Waiting for your
    // OK" while the chat waits on the person (a run waits for the person, or an
    // approval of the chat was asked since the run started, 30 s of slack).
    static QList<AgentRunInfo> oneRowPerChat(const QList<AgentRunInfo> &runs,
                                             const QHash<QString, std::optional<QDateTime>> &waitingSince = {});
    // The chats of live runs added as working (the chat key, its stored form for an app
    // chat, and the id as given); an entry already there keeps its activity.
    static QHash<QString, ChatActivity> withLiveChats(const QHash<QString, ChatActivity> &chats,
                                                      const QList<AgentRunInfo> &liveRuns);
    // The title of a chat: a stored conversation's title, else the title of a card of
    // that chat; "" when none.
    QString chatTitleFor(const QString &conversationId) const;
    // The action-required item of an id, or none.
    std::optional<ActionRequiredItem> eventFor(const QString &id) const;
    // The request to show for a card: its computer ask, the request held for it, or
    // what its run or its approval event waits on the person for now; none otherwise.
    std::optional<RequestModel> requestFor(const Loop &card) const;

    // ---- computer asks ------------------------------------------------------------

    // The open asks not raised in a card's run, newest first (those without an ask
    // time first, by id descending).
    const QList<RequestModel> &freeAsks() const { return m_freeAsks; }
    // The open asks of card runs, by card id.
    const QHash<QString, RequestModel> &asksByCard() const { return m_asksByCard; }
    // Leaves out the asks settled at `now` and files the rest.
    static ComputerAskSplit splitAsks(const QList<QVariantMap> &asks, const LoopTime &now);
    // The cards standing for free asks ("ar_device_" and the ask id); asks lapsed at
    // `now` get none.
    static QList<Loop> askCards(const QList<RequestModel> &asks, const LoopTime &now);

    // ---- the focus request of a notification ------------------------------------

    const std::optional<ApprovalTarget> &focus() const { return m_focus; }
    // Stores the target when at least one id is left after trimming; else keeps the
    // focus as it was.
    void focusApproval(const QString &eventId, const QString &loopId, const QString &reviewId);
    void clearFocus();
    // The target's event id, else the event of the approval with its review id.
    std::optional<QString> eventIdFor(const ApprovalTarget &target) const;
    // With an event id, the card of that approval event (the card id is then not
    // tried); else the card of the target's card id.
    std::optional<Loop> cardFor(const ApprovalTarget &target) const;
    // The oldest update time the loaded cards reach while older cards remain; none
    // when everything is loaded.
    std::optional<QDateTime> historyFloor() const;

    // ---- the who-filter (BoardFilterHost) -----------------------------------------

    BoardFilter filter() const override { return m_filter; }
    void setFilter(const BoardFilter &filter) override;
    QStringList agentsWithWork() const override;

    // ---- boards and columns -------------------------------------------------------

    void switchBoard(const QString &boardId);
    QCoro::Task<void> addBoard(QString name);
    QCoro::Task<void> renameBoard(Board board, QString name);
    QCoro::Task<void> deleteBoard(Board board);
    QCoro::Task<void> addColumn(QString name);
    QCoro::Task<void> renameColumn(BoardColumn column, QString name);
    QCoro::Task<void> deleteColumn(BoardColumn column);
    QCoro::Task<void> moveColumnTo(QString fromId, QString toId);
    QCoro::Task<void> moveColumn(int from, int to);

    // ---- card writes (a virtual card is refused: nothing is written) ---------------

    QCoro::Task<void> setColumn(Loop card, QString columnId);
    QCoro::Task<void> reschedule(Loop card, LoopTime at, bool hasTime);
    QCoro::Task<void> unschedule(Loop card);
    QCoro::Task<void> toggleDone(Loop card);
    QCoro::Task<void> drop(Loop card);
    QCoro::Task<void> commit(Loop card);
    QCoro::Task<void> completeSuggestion(Loop card);
    QCoro::Task<void> snooze(Loop card);
    QCoro::Task<void> restore(Loop card);
    // Fails with the reason when the card may not be archived.
    QCoro::Task<void> file(Loop card);
    QCoro::Task<void> reorder(Loop card, std::optional<Loop> above, std::optional<Loop> below);
    // The card into `cards` at `index` (the list's order, the dragged card taken out).
    QCoro::Task<void> reorderInto(QList<Loop> cards, Loop dragged, int index);

    struct CreateOptions {
        QString kind = QStringLiteral("reflect");
        QString note;
        QString repeatFreq = QStringLiteral("none");
        QList<qint64> repeatWeekdays;
        std::optional<QVariantMap> cardContext;
        QString columnId;
        bool startNowIfAgent = false;
        // A refusal of a full disk keeps the new card on the board, not saved (a
        // section's "+"), instead of failing (the editor, which stays open and says so).
        bool keptOnAFullDisk = false;
    };
    // A new card; nothing for a blank title. With an agent assignee the card carries
    // the agent's task.
    QCoro::Task<void> create(QString assignee, std::optional<LoopTime> due, bool hasTime, QString text,
                             CreateOptions options);

    // The editor's save of the card as it was opened. With an agent assignee the card's
    // agent task is built again from the new title and note. The store's failures
    // ("This card no longer exists.", "This card changed on another device. Reopen it
    // before saving.", "Not signed in" ...) reach the caller unchanged.
    QCoro::Task<void> edit(Loop card, QString assignee, QVariantMap cardContext, std::optional<LoopTime> due,
                           bool hasTime, QString kind, QString note, QString repeatFreq, QList<qint64> repeatWeekdays,
                           QString text);
    // Assigns the card to an agent (with the agent task built from the card), to the
    // person ("__me__", empty or none: the card's assignee is cleared) or to an avatar.
    // None for a person, an avatar or a refused virtual card; for an agent, when the work
    // starts ("Assigned. It starts at 14:30 when your desktop app is open.") or "Give
    // the card a title first." when there is nothing to do. The store's refusals fail
    // with their messages.
    QCoro::Task<std::optional<QString>> assign(Loop card, QString assignee);
    // Queues the card's agent work now, for its agent (the primary agent when it is
    // assigned to nobody who is an agent); always a text for the person.
    QCoro::Task<QString> runNow(Loop card);

    // The card's agent task: its title and note (the non-empty ones, joined by a blank
    // line) as the prompt, with its journal entry's context; the other keys of its
    // stored task kept. None when the card has neither title nor note.
    QCoro::Task<std::optional<QVariantMap>> buildAgentTask(Loop card);
    // The task text with the journal entry the card was made from (one of the last 60
    // entries of 180 days), else the task text itself; never fails.
    QCoro::Task<QString> withJournalContext(Loop card, QString task);
    // When a time comes, from `now`: "in 5 minutes", "at 14:30", "tomorrow at 09:00",
    // "on Fri at 09:00" (local time).
    static QString whenPhrase(const LoopTime &at, const LoopTime &now);

    // ---- a card's agent work ------------------------------------------------------

    QCoro::Task<QString> stopRun(Loop card);
    static bool stopWorked(const QString &message);
    bool continuesHere(const Loop &card) const;
    static bool continuesHereWith(const Loop &card, const std::optional<QStringList> &can);
    QString continueWord(const Loop &card) const;
    // None on success (the card goes to the runner at once), else what to tell.
    QCoro::Task<std::optional<QString>> continueWork(Loop card, bool anyDesktop = false, bool here = false,
                                                     QString note = {});
    // Answers the run's approval with the option at the index; none on success, else
    // what to tell.
    QCoro::Task<std::optional<QString>> answerApproval(Loop card, int index);
    QCoro::Task<AnswerOutcome> answerWithOutcome(Loop card, QString text);
    // None when the work resumed, else the outcome's message.
    QCoro::Task<std::optional<QString>> answer(Loop card, QString text);

    // ---- writes the disk refused ---------------------------------------------------

    // A card write the disk refused (a move to a column, "Later", done, a new card from
    // a section's "+"): the card stays on the board as the person left it, marked not
    // saved, the write is kept and done again on Retry and when the disk has room again;
    // the window says once per run of refusals "Not saved: the disk is full. ..." with
    // Retry. Other failures reach the caller unchanged.
    static constexpr const char *kUnsavedCardText =
        "Not saved: the disk is full. Your card is kept here and saved once there is room.";
    bool isUnsaved(const QString &cardId) const { return m_unsaved.contains(cardId); }
    // A new card the disk refused: it has no document yet and takes no other change.
    bool isUnsavedNew(const QString &cardId) const {
        const auto unsaved = m_unsaved.constFind(cardId);
        return unsaved != m_unsaved.constEnd() && unsaved->isNew;
    }
    // The kept writes, again; false while one is still refused.
    QCoro::Task<bool> writeUnsavedAgain();

    // ---- older cards --------------------------------------------------------------

    QCoro::Task<void> loadOlder();

    // ---- live chat runs -----------------------------------------------------------

    QCoro::Task<LiveStopOutcome> stopLive(AgentRunInfo run);

Q_SIGNALS:
    // The cards, approvals or drafts changed (the snapshot follows).
    void cardsChanged();
    // The filter, the columns or the shown board changed.
    void viewChanged();
    // Loading, errors, offline, paging.
    void statusChanged();
    void boardsChanged();
    void tabChanged();
    void stopPressesChanged();
    void liveRunsChanged();
    void focusChanged();

private:
    void startBoardListeners();
    void bindApprovals();
    void listenPostDrafts();
    void listenComputerAsks();
    void listenLoops();
    void receiveView(const LoopsView &view);
    void noteSource(bool fromCache);
    void publishLoops();
    void takeApprovals();
    void takeAsks(const QList<QVariantMap> &asks);
    void setColumns(QList<BoardColumn> columns);
    void setBoards(QList<Board> boards);
    void cardsMoved();
    void viewMoved();
    bool writable(const Loop &card) const;
    Loop freshest(const Loop &card) const;
    // Runs a card write; a refusal of a full disk keeps it (shown: the card as the person
    // left it, a new one when isNew) instead of failing.
    QCoro::Task<void> kept(Loop shown, bool isNew, std::function<QCoro::Task<void>()> write);
    void tellUnsaved();
    QList<Loop> mergeCards() const;
    QCoro::Task<bool> isAgentAssignee(QString id);
    void startStopTimer(qint64 delayMs, QString runId, std::shared_ptr<const QSet<QString>> runIds, bool forget);

    LoopsRepository m_repository;
    Sources m_sources;
    bool m_closed = false;

    QList<Loop> m_loops;
    QList<Loop> m_viewLoops;
    struct UnsavedCard {
        Loop shown;
        bool isNew = false;
        std::function<QCoro::Task<void>()> write;
    };
    QHash<QString, UnsavedCard> m_unsaved; // by card id, in the order refused
    QStringList m_unsavedOrder;
    bool m_unsavedTold = false; // told for the run of refusals under way
    bool m_writingAgain = false;
    int m_unsavedNewCards = 0;
    QHash<QString, Loop> m_older;
    std::optional<platform::DocumentSnapshot> m_cursor;
    bool m_olderLoaded = false;
    bool m_olderExhausted = false;
    QString m_olderAccount;
    bool m_loading = true;
    QString m_loadError;
    bool m_offline = false;
    bool m_hasMore = false;
    bool m_loadingOlder = false;
    QString m_olderError;
    QList<ActionRequiredItem> m_approvals;
    PostDrafts m_postDrafts;
    QList<Board> m_boards;
    QString m_activeBoardId = QStringLiteral("main");
    QList<BoardColumn> m_allColumns;
    BoardFilter m_filter;
    QString m_tab = QStringLiteral("all");
    std::optional<QStringList> m_installCan;
    QHash<QString, LiveStopPress> m_stopPresses;
    std::optional<ApprovalTarget> m_focus;
    QList<AgentRunInfo> m_liveRuns;
    qint64 m_cardsVersion = 0;
    qint64 m_viewVersion = 0;

    int m_boardHolds = 0;
    bool m_boardListening = false;
    std::optional<Clock::TimerId> m_idleTimer;
    std::optional<Clock::TimerId> m_cacheTimer;
    QList<Clock::TimerId> m_stopTimers;
    QList<RequestModel> m_freeAsks;
    QHash<QString, RequestModel> m_asksByCard;
    StreamSubscription m_cardView, m_columnsSub, m_boardsSub, m_draftsSub, m_asksSub;
    QMetaObject::Connection m_approvalsWatch;
    QMetaObject::Connection m_runsWatch;

    // The merge and the snapshot, kept while nothing they depend on changed.
    mutable QList<Loop> m_merged;
    mutable QHash<QString, Loop> m_mergedById;
    mutable qint64 m_mergedVersion = -1;
    mutable std::shared_ptr<const ActivitySnapshot> m_memo;
    mutable qint64 m_memoViewVersion = -1;
    mutable qint64 m_memoMinute = -1;
    mutable QString m_memoDirectory;
    mutable QString m_memoOnline;
    mutable QHash<QString, ActionRequiredItem> m_eventIndex;
    mutable qint64 m_eventIndexVersion = -1;
};

// Applies a drop of the card on the column as the column's drop rule says at `now`:
// nothing for a refused column; done (unless already done); into a custom column; or
// out of its column and then unscheduled or rescheduled.
QCoro::Task<void> applyBoardDrop(LoopsController &controller, BoardColumn column, Loop card, LoopTime now);

} // namespace qm
