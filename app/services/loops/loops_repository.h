#pragma once
// The activity cards of the signed-in person: the documents users/{uid}/loops/{card id}
// in the document store.
//
// `LoopsRepository` holds the reads and writes of cards. It binds the platform's store
// and sign-in on first use (or the ones given to it) and holds nothing else, so any
// caller makes its own; keep it while its calls run. What instances share is the one
// live card view of the process (`streamLoopsView`): three live queries (the newest 300
// cards, the cards whose run is under way, the scheduled cards) merged by id, parsed
// through a `LoopDocCache` each so that an unchanged card keeps its value between
// deliveries.
//
// Conventions of every call:
// - Card times are written in the one card time form (`LoopTime::text`), so the fire
//   claim can compare "next_fire_at" as text.
// - Every write stamps "updated_at" now; a write while nobody is signed in fails with
//   "Not signed in", and a read then gives its empty result.
// - A virtual card (an id beginning "ar_") has no stored document: every write refuses
//   it ("This card is not stored") and the fire claim answers false.
// - A stored card that cannot be read (a field of the wrong kind) is left out of every
//   list and logged; the rest of the list arrives.
// - Cards whose "invalid_at" is set are in no list; `fetchLoop` still reads them.
//
// The boards and columns of the activity page (users/{uid}/activity_boards and
// users/{uid}/board_columns, boards.h) are read and written here too, under the same
// conventions: an unreadable board or column is left out of its list and logged.

#include "core/shared_stream.h"
#include "features/loops/model/board/boards.h"
#include "features/loops/model/loop.h"
#include "platform/documents/document_store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include <coroutine>

namespace qm {

namespace platform {
class AuthService;
}

// A live feed: calling it subscribes the handlers; the handle ends the subscription.
template <class T>
using LoopStream = std::function<StreamSubscription(StreamHandlers<T>)>;

// One delivery of the card view.
struct LoopsView {
    QList<Loop> loops;
    // The newest-first page came back full: older cards may exist.
    bool hasMore = false;
    // The newest-first page's latest snapshot came from the store's local cache.
    bool fromCache = false;
    // The last document of the newest-first page (none when it was empty);
    // `fetchOlder` pages on from it.
    std::optional<platform::DocumentSnapshot> cursor;
};

// The parsed cards of one live query's previous snapshot, by id. A document that the
// next snapshot does not report as added or modified keeps its card (the same value,
// its data shared), so only changed documents are parsed again.
class LoopDocCache {
public:
    // The cards of the snapshot in its order, without documents whose "invalid_at" is
    // set and without documents that cannot be read (each logged). The cache becomes
    // exactly these cards.
    QList<Loop> readSnapshot(const platform::QuerySnapshot &snapshot);
    // How many documents the last snapshot parsed.
    int parsedLastTime() const { return m_parsed; }

private:
    QHash<QString, Loop> m_cards;
    int m_parsed = 0;
};

// One slot for a repeated background write: while a write is in flight a newer one is
// dropped (not queued), and a stopped slot takes none.
class PendingWrite {
public:
    using Action = std::function<QCoro::Task<void>()>;

    // Runs the action unless a write is in flight or the slot is stopped; its failure
    // clears the slot and reaches the caller.
    QCoro::Task<void> run(Action action);
    // Waits for the write in flight, if any, ignoring its failure.
    QCoro::Task<void> idle();
    void stop() { m_state->stopped = true; }
    bool busy() const { return m_state->inFlight; }
    bool stopped() const { return m_state->stopped; }

private:
    struct State {
        bool inFlight = false;
        bool stopped = false;
        QList<std::function<void()>> waiters;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What `LoopsRepository::create` takes besides the due time, note and text.
struct LoopCreateOptions {
    QString kind = QStringLiteral("reflect");
    QString origin = QStringLiteral("manual");
    QString repeatFreq = QStringLiteral("none");
    QList<qint64> repeatWeekdays;
    QString assignee;
    std::optional<QVariantMap> agentTask;
    std::optional<QVariantMap> cardContext;
};

// What the card editor saves.
struct LoopDraft {
    std::optional<QVariantMap> agentTask;
    QString assignee;
    QVariantMap context;
    std::optional<LoopTime> due;
    bool hasTime = false;
    QString kind = QStringLiteral("reflect");
    QString note;
    QString repeatFreq = QStringLiteral("none");
    QList<qint64> repeatWeekdays;
    QString text;
};

// A card store refusal: the card is gone, or changed since it was opened. Its message is
// the store's own words; shown to the person it reads "Bad state: " and that message.
class LoopStateError : public std::runtime_error {
public:
    explicit LoopStateError(const QString &message);
    const QString &message() const { return m_message; }
    // "Bad state: <message>".
    QString text() const;

private:
    QString m_message;
};

class LoopsRepository {
public:
    static constexpr int kPageSize = 300;
    static constexpr int kActiveRunsLimit = 200;
    static constexpr int kScheduledLimit = 500;
    static constexpr int kWaitingRunsLimit = 100;
    static constexpr int kClosedRangeLimit = 500;
    static constexpr int kPresenceLimit = 20;
    // An editor presence seen longer ago than this is not an open chat.
    static constexpr qint64 kPresenceFreshMs = 600'000;

    // The platform's store and sign-in, bound on first use.
    LoopsRepository() = default;
    // The given ones (both must outlive the repository and its calls).
    LoopsRepository(platform::DocumentStore &store, platform::AuthService &auth) : m_store(&store), m_auth(&auth) {}

    // ---- reads -------------------------------------------------------------------

    std::optional<QString> uid();
    // The shared card view of the process. A signed-out person gets one empty view;
    // every sign-in change replaces the queries.
    LoopStream<LoopsView> streamLoopsView();
    LoopStream<QList<Loop>> streamLoops();
    // Cards whose run waits: needs input, failed, abandoned or waiting for an editor
    // (a feed of its own per listener).
    LoopStream<QList<Loop>> streamWaitingRuns();
    // The card, or none when it does not exist, the id is empty or nobody is signed in.
    QCoro::Task<std::optional<Loop>> fetchLoop(QString cardId);
    // The next page of older cards after a view's cursor.
    QCoro::Task<LoopsView> fetchOlder(platform::DocumentSnapshot cursor);
    // Cards closed in [from, to).
    QCoro::Task<QList<Loop>> fetchClosedBetween(LoopTime from, LoopTime to);
    // Conversation ids open in a browser editor on another device (empty on failure).
    QCoro::Task<QStringList> openBrowserChats(QString deviceId);
    // The same filter over editor-presence maps: browser clients, not this device, not
    // superseded, seen within the last 10 minutes, with a conversation id.
    static QStringList browserChatsOf(const QVariantList &presences, const LoopTime &now, const QString &deviceId);

    // ---- writes ------------------------------------------------------------------

    // A new card: scheduled with a due time (first firing at `initialFireAt`), else
    // committed; with an assignee or an agent task it gets the assignment's fields (a
    // refused assignment writes nothing and fails with its reason).
    QCoro::Task<Loop> create(std::optional<LoopTime> due, bool hasTime, QString note, QString text,
                             LoopCreateOptions options = {});
    // Merges the fields into the card (the document is made when missing).
    QCoro::Task<void> patch(QString cardId, QVariantMap fields);
    // Updates dotted field paths ("run.status"); fails when the card does not exist.
    QCoro::Task<void> patchPath(QString cardId, QVariantMap paths);
    // "done" and "dropped" close the card (and its open run) and echo into its idea;
    // another state reopens it, scheduled again when it has a due time.
    QCoro::Task<void> setState(Loop card, QString state);
    QCoro::Task<void> markDone(Loop card);
    QCoro::Task<void> drop(Loop card);
    QCoro::Task<void> reopen(Loop card);
    // Due again `by` after its next fire time (else its due time, else now; now also when
    // that time has passed).
    QCoro::Task<void> snooze(Loop card, std::chrono::seconds by);
    // A new due time (with or without a time of day), or none to leave it undated.
    QCoro::Task<void> reschedule(Loop card, std::optional<LoopTime> due, bool hasTime);
    // The card's column, or none for the board's own placement.
    QCoro::Task<void> setColumn(Loop card, QString columnId);
    // Places the card between two neighbours of a column that shows higher
    // "sort_order" first.
    QCoro::Task<void> reorder(Loop card, std::optional<Loop> before, std::optional<Loop> after);
    // Files the card (refused with the reason it cannot be archived) or restores it.
    QCoro::Task<void> setArchived(Loop card, bool filed);
    // Assigns the stored card, with an agent task or none; `runNow` queues the run at
    // once, dropping the due time.
    QCoro::Task<void> assignTask(Loop card, QString assigneeId, std::optional<QVariantMap> agentTask,
                                 bool runNow = false);
    // The editor's save of the card as it was opened: refused when the card changed
    // since; the time fields are written only when the due time or its time-of-day
    // flag changed.
    QCoro::Task<void> saveDraft(Loop opened, LoopDraft draft);
    // The occurrence of a due card for this computer, in a transaction: true when it was
    // taken; false when signed out, when the card changed since it was read, or on any
    // failure. An agent task's run is queued with it.
    QCoro::Task<bool> claimForLocalFire(Loop card, std::optional<LoopTime> nextFireAt, QString executorDevice = {});
    // The live progress of a card run into its conversation: false when signed out or
    // the conversation does not exist.
    QCoro::Task<bool> writeProgress(QString claimId, QString conversationId, QVariantMap progress);
    // Marks the pending idea event that produced the card dismissed; never fails.
    QCoro::Task<void> echoDone(Loop card);

    // ---- boards and columns ------------------------------------------------------

    // The person's stored boards in the store's order (`Board::withMain` adds the main
    // board); signed out, one empty list.
    LoopStream<QList<Board>> streamBoards();
    // The columns of every board, completed by `BoardColumn::healed`; signed out, or
    // with no stored column, the defaults.
    LoopStream<QList<BoardColumn>> streamColumns();
    // One board's complete column list in its new order, in one batch: the board's
    // stored columns left out of the list are deleted, the given ones written whole
    // with "order" = their position.
    QCoro::Task<void> saveColumns(QList<BoardColumn> columns, QString boardId);
    // Writes the board whole; nothing for the main board.
    QCoro::Task<void> saveBoard(Board board);
    // Deletes the board and its columns in one batch, then takes each given card out
    // of its column, one after another; nothing for the main board. Virtual cards
    // are passed over.
    QCoro::Task<void> deleteBoard(Board board, QList<Loop> cards);

    // ---- pure rules --------------------------------------------------------------

    // The first fire time of a due time: itself with a time of day, else 09:00 local
    // time of its day.
    static std::optional<LoopTime> initialFireAt(const std::optional<LoopTime> &due, bool hasTime);
    // A card's hand order: "sort_order", else "created_at" in ms / 100,000, else 0.
    static double handOrder(const Loop &card);
    static double sortOrderBetween(const std::optional<Loop> &before, const std::optional<Loop> &after);

    // Forgets the shared card views (tests, after the platform was reset).
    static void resetSharedViewsForTests();

private:
    platform::DocumentStore &store();
    platform::AuthService &auth();
    // The signed-in uid, else throws "Not signed in"; refuses virtual cards.
    QString writableUid(const QString &cardId);
    platform::DocumentReference cardRef(const QString &uid, const QString &cardId) const;
    QCoro::Task<void> echo(Loop card, QString state);

    platform::DocumentStore *m_store = nullptr;
    platform::AuthService *m_auth = nullptr;
};

} // namespace qm
