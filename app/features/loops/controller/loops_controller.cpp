#include "features/loops/controller/loops_controller.h"

#include "common/text/english_names.h"
#include "common/text/time_text.h"
#include "core/screen_requests.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_row.h"
#include "features/loops/model/board/approval_cards.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/live_merge.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/requests/card_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/loop/this_install.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/web_client.h"
#include "services/agent/turn/step_words.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/presence/device_presence.h"
#include "services/loops/loop_runner.h"
#include "services/publishing/reviews/action_required_service.h"
#include "services/storage/disk_space_watch.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

const QString kLoopsLog = QStringLiteral("LoopsController: ");

std::shared_ptr<SearchAgentController> loopsChat() { return Services::instance().tryFind<SearchAgentController>(); }

// The person's post drafts that wait for approval, following the signed-in person.
LoopStream<PostDrafts> loopsPostDrafts() {
    return [](StreamHandlers<PostDrafts> handlers) {
        auto &auth = platform::Platform::instance().auth();
        auto &documents = platform::Platform::instance().documents();
        auto registration = std::make_shared<platform::ListenerRegistration>();
        auto follower = std::make_shared<platform::AuthStateFollower>();
        auto attach = [registration, handlers, &documents](const std::optional<platform::AuthUser> &user) {
            registration->remove();
            if (handlers.onValue)
                handlers.onValue({});
            if (!user)
                return;
            const platform::Query query =
                platform::DocumentStore::collection(QStringLiteral("users/") + user->uid +
                                                    QStringLiteral("/social_post_drafts"))
                    .where(QStringLiteral("status"), QStringLiteral("=="), QStringLiteral("pending_approval"))
                    .limit(200);
            *registration = documents.listen(
                query,
                [handlers](const platform::QuerySnapshot &snapshot) {
                    PostDrafts drafts;
                    for (const platform::DocumentSnapshot &document : snapshot.documents)
                        drafts.insert(document.id, document.data);
                    if (handlers.onValue)
                        handlers.onValue(drafts);
                },
                [handlers](const platform::DocumentStoreError &error) {
                    if (handlers.onError)
                        handlers.onError(std::make_exception_ptr(std::runtime_error(error.what())));
                });
        };
        follower->follow(auth, nullptr, attach);
        attach(auth.currentUser());
        return StreamSubscription([registration, follower] {
            follower->stop();
            registration->remove();
        });
    };
}

LoopsController::Sources loopsCompleted(LoopsController::Sources sources, LoopsRepository &repository) {
    if (!sources.cardView)
        sources.cardView = repository.streamLoopsView();
    if (!sources.fetchOlder)
        sources.fetchOlder = [&repository](platform::DocumentSnapshot cursor) { return repository.fetchOlder(cursor); };
    if (!sources.columns)
        sources.columns = repository.streamColumns();
    if (!sources.boards)
        sources.boards = repository.streamBoards();
    if (!sources.postDrafts)
        sources.postDrafts = loopsPostDrafts();
    if (!sources.approvals) {
        sources.approvals = []() -> std::optional<QList<ActionRequiredItem>> {
            if (const auto chat = loopsChat())
                return chat->pendingActionItems();
            return std::nullopt;
        };
        sources.watchApprovals = [](QObject *context, std::function<void()> onChange) {
            const auto chat = loopsChat();
            if (!chat)
                return QMetaObject::Connection();
            QAbstractItemModel *model = chat->pendingActionRequiredModel();
            QObject::connect(model, &QAbstractItemModel::rowsInserted, context, onChange);
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, onChange);
            QObject::connect(model, &QAbstractItemModel::dataChanged, context, onChange);
            return QObject::connect(model, &QAbstractItemModel::modelReset, context, onChange);
        };
        sources.loadApprovals = [] {
            if (const auto chat = loopsChat()) {
                spawn(chat->primePendingActionRequiredFromCache());
                spawn(chat->loadPendingActionRequired());
            }
        };
    }
    if (!sources.liveRuns) {
        sources.startRuns = [] { AgentRunsWatcher::instance().start(); };
        sources.liveRuns = [] { return AgentRunsWatcher::instance().runs(); };
        sources.watchRuns = [](QObject *context, std::function<void()> onChange) {
            return QObject::connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, context, onChange);
        };
    }
    if (!sources.installCan)
        sources.installCan = [] { return ThisInstall::thisInstallCan(); };
    if (!sources.computerAsks)
        sources.computerAsks = [](StreamHandlers<QList<QVariantMap>> handlers) {
            return BrowserApprovalService::pending().listen(
                [handlers](const QVariantList &asks) {
                    QList<QVariantMap> maps;
                    maps.reserve(asks.size());
                    for (const QVariant &ask : asks)
                        maps.append(ask.toMap());
                    if (handlers.onValue)
                        handlers.onValue(maps);
                },
                [handlers](std::exception_ptr error) {
                    if (handlers.onError)
                        handlers.onError(error);
                });
        };
    return sources;
}

QString loopsChatKey(const QString &id) { return AgentRunsWatcher::chatKey(id); }

qint64 loopsNowUs() { return ActivityClock::now().microseconds(); }

} // namespace

// ---- construction -----------------------------------------------------------------

LoopsController::LoopsController(LoopsRepository repository, Sources sources, QObject *parent)
    : BoardFilterHost(parent), m_repository(std::move(repository)) {
    m_sources = loopsCompleted(std::move(sources), m_repository);
    m_boards = {Board::main()};
    newWebClient = [] {
        auto client = std::make_unique<WebClient>();
        client->actsAsAgent = false;
        return client;
    };
    drainHook = [](Loop card) {
        auto draining = [](Loop queued) -> QCoro::Task<void> {
            auto taking = LoopRunner::instance().drainQueued(std::move(queued));
            co_await std::move(taking);
        };
        spawn(draining(std::move(card)));
    };
    stopHere = [](const QString &cardId) { LoopRunner::instance().stop(cardId, true); };
    runsHere = [](const QString &cardId) { return LoopRunner::instance().isRunning(cardId); };
    // The who-filter follows the filter and the assignees with work.
    connect(this, &LoopsController::cardsChanged, this, &BoardFilterHost::changed);
    // What the disk refused is written once it has room again.
    connect(&DiskSpaceWatch::instance(), &DiskSpaceWatch::roomReturned, this, [this] {
        if (!m_unsaved.isEmpty())
            spawn(writeUnsavedAgain());
    });
}

LoopsController::~LoopsController() { onClose(); }

void LoopsController::onInit() {
    setColumns(BoardColumn::defaults());
    m_installCan = QStringList();
    QPointer<LoopsController> self(this);
    auto asking = [](QPointer<LoopsController> self, std::function<QCoro::Task<QStringList>()> can) -> QCoro::Task<> {
        try {
            auto reading = can();
            const QStringList list = co_await std::move(reading);
            if (self && !self->m_closed)
                self->m_installCan = list;
        } catch (const std::exception &error) {
            log::debug(kLoopsLog + QStringLiteral("install capabilities: ") + QString::fromUtf8(error.what()));
        }
    };
    spawn(asking(self, m_sources.installCan));
}

void LoopsController::onClose() {
    if (m_closed)
        return;
    m_closed = true;
    Clock &clock = Clock::instance();
    if (m_cacheTimer)
        clock.cancel(*std::exchange(m_cacheTimer, std::nullopt));
    if (m_idleTimer)
        clock.cancel(*std::exchange(m_idleTimer, std::nullopt));
    for (const Clock::TimerId id : std::exchange(m_stopTimers, {}))
        clock.cancel(id);
    stopBoardListeners();
    QObject::disconnect(m_runsWatch);
    m_boardListening = false;
}

// ---- the sources ------------------------------------------------------------------

void LoopsController::retainBoard() {
    if (m_closed)
        return;
    ++m_boardHolds;
    if (m_idleTimer)
        Clock::instance().cancel(*std::exchange(m_idleTimer, std::nullopt));
    if (!m_boardListening) {
        m_boardListening = true;
        startBoardListeners();
    }
}

void LoopsController::releaseBoard() {
    m_boardHolds = std::max(0, m_boardHolds - 1);
    if (m_boardHolds > 0 || !m_boardListening || m_idleTimer || m_closed)
        return;
    m_idleTimer = Clock::instance().schedule(boardIdleStop(), [this] {
        m_idleTimer.reset();
        if (m_boardHolds == 0 && m_boardListening) {
            m_boardListening = false;
            stopBoardListeners();
        }
    });
}

void LoopsController::startBoardListeners() {
    if (m_sources.startRuns)
        m_sources.startRuns();
    if (!m_runsWatch && m_sources.watchRuns)
        m_runsWatch = m_sources.watchRuns(this, [this] {
            m_liveRuns = m_sources.liveRuns();
            Q_EMIT liveRunsChanged();
        });
    m_liveRuns = m_sources.liveRuns ? m_sources.liveRuns() : QList<AgentRunInfo>();
    listenLoops();
    bindApprovals();
    listenPostDrafts();
    listenComputerAsks();
    setColumns(BoardColumn::defaults());
    m_columnsSub = m_sources.columns(StreamHandlers<QList<BoardColumn>>{
        [this](const QList<BoardColumn> &columns) { setColumns(columns); },
        [](std::exception_ptr error) {
            log::debug(kLoopsLog + QStringLiteral("column stream error: ") + log::describe(error));
        },
        {}});
    m_boardsSub = m_sources.boards(StreamHandlers<QList<Board>>{
        [this](const QList<Board> &boards) { setBoards(Board::withMain(boards)); },
        [](std::exception_ptr error) {
            log::debug(kLoopsLog + QStringLiteral("board stream error: ") + log::describe(error));
        },
        {}});
}

// The approvals of the agent chat.
void LoopsController::bindApprovals() {
    try {
        takeApprovals();
        QObject::disconnect(m_approvalsWatch);
        if (m_sources.watchApprovals)
            m_approvalsWatch = m_sources.watchApprovals(this, [this] { takeApprovals(); });
        if (m_sources.loadApprovals)
            m_sources.loadApprovals();
    } catch (const std::exception &error) {
        log::debug(kLoopsLog + QStringLiteral("approvals bind failed: ") + QString::fromUtf8(error.what()));
    }
}

void LoopsController::listenPostDrafts() {
    m_draftsSub = m_sources.postDrafts(StreamHandlers<PostDrafts>{
        [this](const PostDrafts &drafts) {
            if (drafts == m_postDrafts)
                return;
            m_postDrafts = drafts;
            cardsMoved();
        },
        [](std::exception_ptr error) {
            log::debug(kLoopsLog + QStringLiteral("post drafts stream error: ") + log::describe(error));
        },
        {}});
}

void LoopsController::listenComputerAsks() {
    m_asksSub = m_sources.computerAsks(StreamHandlers<QList<QVariantMap>>{
        [this](const QList<QVariantMap> &asks) { takeAsks(asks); },
        [](std::exception_ptr error) {
            log::debug(kLoopsLog + QStringLiteral("computer asks: ") + log::describe(error));
        },
        {}});
}

void LoopsController::stopBoardListeners() {
    m_cardView.cancel();
    m_columnsSub.cancel();
    m_boardsSub.cancel();
    m_draftsSub.cancel();
    m_asksSub.cancel();
    QObject::disconnect(m_approvalsWatch);
    m_approvalsWatch = {};
}

void LoopsController::retryLoad() {
    m_loadError.clear();
    m_loading = true;
    Q_EMIT statusChanged();
    listenLoops();
}

void LoopsController::listenLoops() {
    m_cardView.cancel();
    m_cardView = m_sources.cardView(
        StreamHandlers<LoopsView>{[this](const LoopsView &view) { receiveView(view); },
                                  [this](std::exception_ptr error) {
                                      m_loadingOlder = false;
                                      m_loading = false;
                                      m_loadError = ActivityContract::word(QStringLiteral("loadError"));
                                      log::debug(kLoopsLog + QStringLiteral("stream error: ") + log::describe(error));
                                      Q_EMIT statusChanged();
                                  },
                                  {}});
}

void LoopsController::receiveView(const LoopsView &view) {
    noteSource(view.fromCache);
    if (!m_loading && view.loops.size() == m_viewLoops.size() && view.hasMore == m_hasMore) {
        bool same = true;
        for (qsizetype i = 0; same && i < view.loops.size(); ++i)
            same = view.loops[i].sameContent(m_viewLoops[i]);
        if (same)
            return;
    }
    const QString account = m_repository.uid().value_or(QString());
    if (m_olderLoaded && account != m_olderAccount) {
        m_older.clear();
        m_olderLoaded = false;
        m_olderExhausted = false;
    }
    if (m_olderLoaded) {
        QSet<QString> delivered;
        for (const Loop &card : view.loops)
            delivered.insert(card.id);
        for (const Loop &card : std::as_const(m_viewLoops))
            if (!delivered.contains(card.id) && !m_older.contains(card.id))
                m_older.insert(card.id, card);
    } else {
        m_cursor = view.cursor;
        m_hasMore = view.hasMore;
    }
    m_viewLoops = view.loops;
    publishLoops();
    m_loading = false;
    m_loadError.clear();
    m_olderError.clear();
    Q_EMIT statusChanged();
}

void LoopsController::noteSource(bool fromCache) {
    if (!fromCache) {
        if (m_cacheTimer)
            Clock::instance().cancel(*std::exchange(m_cacheTimer, std::nullopt));
        if (m_offline) {
            m_offline = false;
            Q_EMIT statusChanged();
        }
        return;
    }
    if (m_cacheTimer)
        return;
    m_cacheTimer = Clock::instance().schedule(kOfflineAfterMs, [this] {
        m_cacheTimer.reset();
        if (!m_offline) {
            m_offline = true;
            Q_EMIT statusChanged();
        }
    });
}

void LoopsController::publishLoops() {
    if (m_older.isEmpty()) {
        m_loops = m_viewLoops;
    } else {
        QList<Loop> older = m_older.values();
        const auto stamp = [](const Loop &card) {
            return card.updatedAt ? card.updatedAt->microseconds() : std::numeric_limits<qint64>::min();
        };
        std::stable_sort(older.begin(), older.end(), [&](const Loop &a, const Loop &b) { return stamp(a) > stamp(b); });
        m_loops = mergeActivitySnapshots({m_viewLoops, older});
    }
    // What the disk refused shows as the person left it, a new card first.
    for (const QString &id : m_unsavedOrder) {
        const UnsavedCard &unsaved = m_unsaved.value(id);
        const auto at = std::find_if(m_loops.begin(), m_loops.end(), [&](const Loop &card) { return card.id == id; });
        if (at != m_loops.end())
            *at = unsaved.shown;
        else if (unsaved.isNew)
            m_loops.prepend(unsaved.shown);
    }
    cardsMoved();
}

void LoopsController::takeApprovals() {
    if (!m_sources.approvals)
        return;
    const std::optional<QList<ActionRequiredItem>> items = m_sources.approvals();
    if (!items)
        return;
    m_approvals = *items;
    cardsMoved();
}

void LoopsController::takeAsks(const QList<QVariantMap> &asks) {
    ComputerAskSplit split = splitAsks(asks, ActivityClock::now());
    m_freeAsks = std::move(split.free);
    m_asksByCard = std::move(split.byCard);
    cardsMoved();
}

ComputerAskSplit LoopsController::splitAsks(const QList<QVariantMap> &asks, const LoopTime &now) {
    return CardRequests::splitAsks(asks, now);
}

QList<Loop> LoopsController::askCards(const QList<RequestModel> &asks, const LoopTime &now) {
    QList<Loop> cards;
    for (const RequestModel &ask : asks) {
        if (ask.lapsesAt && !(*ask.lapsesAt > now))
            continue;
        Loop card;
        card.id = QString::fromLatin1(CardRequests::kAskCardPrefix) + ask.id;
        card.text = ask.title;
        card.kind = QStringLiteral("reflect");
        card.state = QStringLiteral("committed");
        card.origin = QStringLiteral("manual");
        card.hasTime = false;
        card.repeatFreq = QStringLiteral("none");
        card.conversationId = ask.conversationId;
        card.createdAt = ask.askedAt;
        card.system = false;
        card.filed = false;
        QVariantMap run{{QStringLiteral("status"), QStringLiteral("needs_input")},
                        {QStringLiteral("phase"), QStringLiteral("waiting_for_user")},
                        {QStringLiteral("needs_kind"), QStringLiteral("approval")},
                        {QStringLiteral("needs"), ask.title}};
        if (ask.askedAt)
            run.insert(QStringLiteral("asked_at"), ask.askedAt->toUtc().toString(Qt::ISODateWithMs));
        card.run = run;
        cards.append(card);
    }
    return cards;
}

void LoopsController::setColumns(QList<BoardColumn> columns) {
    if (columns == m_allColumns)
        return;
    m_allColumns = std::move(columns);
    viewMoved();
}

void LoopsController::setBoards(QList<Board> boards) {
    m_boards = std::move(boards);
    Q_EMIT boardsChanged();
    const bool shown = std::any_of(m_boards.cbegin(), m_boards.cend(),
                                   [&](const Board &board) { return board.id == m_activeBoardId; });
    if (!shown)
        switchBoard(QString::fromLatin1(Board::kMainId));
}

void LoopsController::cardsMoved() {
    ++m_cardsVersion;
    Q_EMIT cardsChanged();
}

void LoopsController::viewMoved() {
    ++m_viewVersion;
    Q_EMIT viewChanged();
    Q_EMIT changed();
}

void LoopsController::setTab(const QString &tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

// ---- the snapshot -----------------------------------------------------------------

QList<Loop> LoopsController::mergeCards() const {
    QList<Loop> merged = qm::ApprovalCards::merge(m_loops, m_approvals, m_postDrafts);
    for (Loop &card : merged) {
        const auto ask = m_asksByCard.constFind(card.id);
        if (ask == m_asksByCard.cend())
            continue;
        QVariantMap run = card.run.value_or(QVariantMap());
        run.insert(QStringLiteral("computer_ask"), ask->id);
        card = card.copyWith({.run = run});
    }
    merged.append(askCards(m_freeAsks, ActivityClock::now()));
    QHash<QString, Loop> byId;
    byId.reserve(merged.size());
    for (Loop &card : merged) {
        const auto previous = m_mergedById.constFind(card.id);
        if (previous != m_mergedById.cend() && previous->sameContent(card))
            card = *previous;
        byId.insert(card.id, card);
    }
    m_mergedById = std::move(byId);
    return merged;
}

std::shared_ptr<const ActivitySnapshot> LoopsController::snapshot() const {
    const bool directory = AssigneeDirectory::isRegistered();
    const QString directoryStamp = directory
                                       ? QString::number(AssigneeDirectory::to().avatars().size()) + QLatin1Char('/') +
                                             QString::number(AgentRegistry::instance().agents().size())
                                       : QString();
    // The same online devices as the board's cards and the run sheet, this computer among them.
    const QList<RunDevice> online = LoopRunChip::onlineDevices();
    QStringList onlineParts;
    for (const RunDevice &device : online)
        onlineParts.append(device.id + QLatin1Char(':') + device.name);
    const QString onlineStamp = onlineParts.join(QLatin1Char(','));
    const LoopTime now = ActivityClock::now();
    const qint64 minute = now.microseconds() / 60'000'000;
    if (m_memo && m_mergedVersion == m_cardsVersion && m_memoViewVersion == m_viewVersion && m_memoMinute == minute &&
        m_memoDirectory == directoryStamp && m_memoOnline == onlineStamp)
        return m_memo;
    if (m_mergedVersion != m_cardsVersion) {
        m_merged = mergeCards();
        m_mergedVersion = m_cardsVersion;
    }
    CanonicalIdOf canonicalOf = AssigneeDirectory::registeredCanonicalId();
    IsAvatarId isAvatar = AssigneeDirectory::registeredAvatarTest();
    QList<BoardColumn> shown;
    QSet<QString> offBoard;
    for (const BoardColumn &column : m_allColumns) {
        if (column.boardId == m_activeBoardId)
            shown.append(column);
        else
            offBoard.insert(column.id);
    }
    const bool isMain = m_activeBoardId == QLatin1String(Board::kMainId);
    m_memo = std::make_shared<const ActivitySnapshot>(std::move(canonicalOf), m_merged,
                                                      BoardColumn::forDisplay(shown, isMain), m_filter,
                                                      std::move(isAvatar), now, std::move(offBoard), online);
    m_memoViewVersion = m_viewVersion;
    m_memoMinute = minute;
    m_memoDirectory = directoryStamp;
    m_memoOnline = onlineStamp;
    return m_memo;
}

const QList<Loop> &LoopsController::cards() const { return snapshot()->cards(); }

std::optional<Loop> LoopsController::cardById(const QString &id) const {
    // The snapshot brings the merge, and with it the index by id, up to date.
    snapshot();
    const auto found = m_mergedById.constFind(id);
    if (found == m_mergedById.cend())
        return std::nullopt;
    return *found;
}

ActivitySnapshot::Cards LoopsController::visible() const { return snapshot()->visible(); }
ActivitySnapshot::Cards LoopsController::done() const { return snapshot()->done(); }
ActivitySnapshot::Cards LoopsController::proposals() const { return snapshot()->proposals(); }

bool LoopsController::hasQueuedWork() const {
    return std::any_of(cards().cbegin(), cards().cend(), [](const Loop &card) {
        const QString status = card.runStatus();
        return card.isOpen() && (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop"));
    });
}

Board LoopsController::activeBoard() const {
    for (const Board &board : m_boards)
        if (board.id == m_activeBoardId)
            return board;
    return Board::main();
}

QList<BoardColumn> LoopsController::columns() const {
    QList<BoardColumn> shown;
    for (const BoardColumn &column : m_allColumns)
        if (column.boardId == m_activeBoardId)
            shown.append(column);
    return BoardColumn::sorted(shown);
}

bool LoopsController::suggestionsLead(const QList<Loop> &upNext) const {
    const auto current = snapshot();
    const ActivitySnapshot::Cards &suggested = current->proposals();
    if (suggested.isEmpty())
        return false;
    if (upNext.isEmpty())
        return true;
    const LoopTime &t = current->now();
    return BoardLayout::latestAt(*suggested.first(), t) > ActivitySnapshot::freshAt(upNext.first(), t);
}

QStringList LoopsController::agentsWithWork() const { return snapshot()->agentsWithWork(); }

void LoopsController::setFilter(const BoardFilter &filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    viewMoved();
}

QList<AgentRunInfo> LoopsController::withStops(const QList<AgentRunInfo> &runs, const QList<LiveStopPress> &presses) {
    if (presses.isEmpty())
        return runs;
    QSet<QString> hidden;
    QSet<QString> stopping;
    for (const LiveStopPress &press : presses) {
        if (!press.runIds)
            continue;
        if (press.hidden)
            hidden.unite(*press.runIds);
        else if (press.outcome != LiveStopOutcome::failed)
            stopping.unite(*press.runIds);
    }
    QList<AgentRunInfo> out;
    for (const AgentRunInfo &run : runs) {
        if (hidden.contains(run.runId))
            continue;
        if (stopping.contains(run.runId) && !run.stopping())
            out.append(run.copyWith({.phase = QStringLiteral("stopping")}));
        else
            out.append(run);
    }
    return out;
}

namespace {

bool loopsIsAppChatId(const QString &id) {
    static const QRegularExpression appChat(QStringLiteral("^chat_[0-9]+$"));
    return appChat.match(id).hasMatch();
}

} // namespace

QList<AgentRunInfo> LoopsController::oneRowPerChat(const QList<AgentRunInfo> &runs,
                                                   const QHash<QString, std::optional<QDateTime>> &waitingSince) {
    const QString waitingLabel = ActivityContract::inTurn(QStringLiteral("approval"));
    QHash<QString, std::optional<QDateTime>> since;
    for (auto it = waitingSince.cbegin(); it != waitingSince.cend(); ++it)
        since.insert(loopsChatKey(it.key()), it.value());
    static const QRegularExpression toolId(QStringLiteral("^[a-z][a-z0-9_]*$"));
    QList<AgentRunInfo> rows;
    QHash<QString, int> positions;
    QHash<QString, QList<AgentRunInfo>> groups;
    QStringList order;
    for (const AgentRunInfo &run : runs) {
        const QString key = loopsChatKey(run.conversationId);
        if (key.isEmpty()) {
            rows.append(run);
            continue;
        }
        if (!positions.contains(key)) {
            positions.insert(key, static_cast<int>(rows.size()));
            order.append(key);
            rows.append(run);
        }
        groups[key].append(run);
    }
    for (const QString &key : order) {
        const QList<AgentRunInfo> &group = groups[key];
        const AgentRunInfo *representative = nullptr;
        for (const AgentRunInfo &run : group)
            if (!representative && run.onOurServer() && !run.mirrorsServer())
                representative = &run;
        for (const AgentRunInfo &run : group)
            if (!representative && run.onOurServer())
                representative = &run;
        if (!representative)
            representative = &group.first();
        bool waiting = std::any_of(group.cbegin(), group.cend(), [&](const AgentRunInfo &run) {
            return run.phase == QLatin1String("waiting_for_user") ||
                   (!waitingLabel.isEmpty() && run.title.trimmed() == waitingLabel);
        });
        if (!waiting && since.contains(key)) {
            const std::optional<QDateTime> asked = since.value(key);
            waiting = !asked || !representative->startedAt || *asked > representative->startedAt->addSecs(-30);
        }
        QStringList titles;
        for (const AgentRunInfo &run : group) {
            const QString title = run.title.trimmed();
            if (title.isEmpty())
                continue;
            if (toolId.match(title).hasMatch() && toolWords(title) != title)
                continue;
            titles.append(title);
        }
        AgentRunInfo row = *representative;
        if (waiting && !waitingLabel.isEmpty())
            row.title = waitingLabel;
        else if (!titles.isEmpty())
            row.title = titles.first();
        if (std::any_of(group.cbegin(), group.cend(), [](const AgentRunInfo &run) { return run.stopping(); }))
            row.phase = QStringLiteral("stopping");
        row.stopRequestedAt.reset();
        for (const AgentRunInfo &run : group)
            if (!row.stopRequestedAt && run.stopRequestedAt)
                row.stopRequestedAt = run.stopRequestedAt;
        QString chat = representative->conversationId.trimmed();
        if (!chat.startsWith(QLatin1String("c_legacy_")) && loopsIsAppChatId(chat))
            chat = QStringLiteral("c_legacy_") + chat;
        row.conversationId = chat;
        rows[positions.value(key)] = row;
    }
    return rows;
}

QHash<QString, ChatActivity> LoopsController::withLiveChats(const QHash<QString, ChatActivity> &chats,
                                                            const QList<AgentRunInfo> &liveRuns) {
    if (liveRuns.isEmpty())
        return chats;
    QHash<QString, ChatActivity> out = chats;
    for (const AgentRunInfo &run : liveRuns) {
        const QString key = loopsChatKey(run.conversationId);
        if (key.isEmpty())
            continue;
        QStringList forms{key};
        if (loopsIsAppChatId(key))
            forms.append(QStringLiteral("c_legacy_") + key);
        forms.append(run.conversationId.trimmed());
        for (const QString &form : forms)
            if (!out.contains(form))
                out.insert(form, ChatActivity::working);
    }
    return out;
}

QList<AgentRunInfo> LoopsController::liveSessions() const {
    const QList<AgentRunInfo> runs = withStops(m_liveRuns, m_stopPresses.values());
    if (runs.isEmpty())
        return {};
    QSet<QString> taskIds;
    QSet<QString> busyAssignees;
    QSet<QString> cardChats;
    const LoopTime now = ActivityClock::now();
    for (const Loop &card : m_loops) {
        const QString taskId = scalarText(card.runMap().value(QStringLiteral("task_id"))).trimmed();
        if (!taskId.isEmpty())
            taskIds.insert(taskId);
        if (card.runActive() && !card.assignee.isEmpty())
            busyAssignees.insert(card.assignee);
        if (card.runWorkingAt(now)) {
            cardChats.insert(
                loopsChatKey(card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId));
            cardChats.insert(loopsChatKey(scalarText(card.runMap().value(QStringLiteral("conversation_id")))));
        }
    }
    cardChats.remove(QString());
    QHash<QString, std::optional<QDateTime>> waitingSince;
    for (const ActionRequiredItem &item : m_approvals) {
        const QString chat = item.config.conversationId.value_or(QString()).trimmed();
        if (chat.isEmpty())
            continue;
        const auto held = waitingSince.constFind(chat);
        if (held == waitingSince.cend())
            waitingSince.insert(chat, item.createdAt);
        else if (item.createdAt && (!*held || *item.createdAt > **held))
            waitingSince.insert(chat, item.createdAt);
    }
    QList<AgentRunInfo> kept;
    for (const AgentRunInfo &run : runs) {
        if (!run.taskId.trimmed().isEmpty() && taskIds.contains(run.taskId.trimmed()))
            continue;
        if (!run.agentId.isEmpty() && busyAssignees.contains(run.agentId))
            continue;
        if (cardChats.contains(loopsChatKey(run.conversationId)))
            continue;
        kept.append(run);
    }
    return oneRowPerChat(kept, waitingSince);
}

QString LoopsController::chatTitleFor(const QString &conversationId) const {
    const QString key = loopsChatKey(conversationId);
    if (key.isEmpty())
        return {};
    if (const auto chat = loopsChat()) {
        for (const AgentChatConversation &conversation : chat->history())
            if (loopsChatKey(conversation.id) == key && !conversation.title.trimmed().isEmpty())
                return conversation.title.trimmed();
    }
    for (const Loop &card : m_loops) {
        const QString chat =
            loopsChatKey(card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId);
        if (chat == key)
            return CardPresentation::title(card);
    }
    return {};
}

std::optional<ActionRequiredItem> LoopsController::eventFor(const QString &id) const {
    if (m_eventIndexVersion != m_cardsVersion) {
        m_eventIndex.clear();
        for (const ActionRequiredItem &item : m_approvals)
            m_eventIndex.insert(item.eventId, item);
        m_eventIndexVersion = m_cardsVersion;
    }
    const auto found = m_eventIndex.constFind(id);
    if (found == m_eventIndex.cend())
        return std::nullopt;
    return *found;
}

std::optional<RequestModel> LoopsController::requestFor(const Loop &card) const {
    const CardRequestInput input{m_freeAsks, m_asksByCard, m_postDrafts,
                                 [this](const Loop &of) { return continueWord(of); },
                                 [this](const QString &id) { return eventFor(id); }};
    return CardRequests::forCard(card, input, ActivityClock::now());
}

// ---- the focus request -----------------------------------------------------------

QString ApprovalTarget::toString() const {
    return QStringLiteral("ApprovalTarget(event: ") + eventId.value_or(QStringLiteral("null")) +
           QStringLiteral(", review: ") + reviewId.value_or(QStringLiteral("null")) + QStringLiteral(", loop: ") +
           loopId.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

void LoopsController::focusApproval(const QString &eventId, const QString &loopId, const QString &reviewId) {
    const auto idOf = [](const QString &text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    const ApprovalTarget target{idOf(eventId), idOf(reviewId), idOf(loopId)};
    if (!target.eventId && !target.reviewId && !target.loopId)
        return;
    m_focus = target;
    Q_EMIT focusChanged();
}

void LoopsController::clearFocus() {
    if (!m_focus)
        return;
    m_focus.reset();
    Q_EMIT focusChanged();
}

std::optional<QString> LoopsController::eventIdFor(const ApprovalTarget &target) const {
    if (target.eventId)
        return target.eventId;
    if (!target.reviewId)
        return std::nullopt;
    for (const ActionRequiredItem &item : m_approvals)
        if (item.reviewId.trimmed() == *target.reviewId)
            return item.eventId;
    return std::nullopt;
}

std::optional<Loop> LoopsController::cardFor(const ApprovalTarget &target) const {
    if (const std::optional<QString> eventId = eventIdFor(target)) {
        for (const Loop &card : cards())
            if (card.approvalEventId() == *eventId)
                return card;
        return std::nullopt;
    }
    if (!target.loopId)
        return std::nullopt;
    for (const Loop &card : cards())
        if (card.id == *target.loopId)
            return card;
    for (const Loop &card : m_loops)
        if (card.id == *target.loopId)
            return card;
    return std::nullopt;
}

std::optional<QDateTime> LoopsController::historyFloor() const {
    if (!m_hasMore || !m_cursor)
        return std::nullopt;
    const QVariant stamp = m_cursor->data.value(QStringLiteral("updated_at"));
    if (stamp.typeId() == QMetaType::QDateTime)
        return stamp.toDateTime();
    if (stamp.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(stamp.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toLocalTime();
    }
    return std::nullopt;
}

// ---- boards and columns -----------------------------------------------------------

void LoopsController::switchBoard(const QString &boardId) {
    if (boardId == m_activeBoardId)
        return;
    m_activeBoardId = boardId;
    viewMoved();
}

QCoro::Task<void> LoopsController::addBoard(QString name) {
    const QString title = name.trimmed();
    if (title.isEmpty())
        co_return;
    const QString id = QStringLiteral("bd_") + QString::number(loopsNowUs());
    Board board;
    board.id = id;
    board.title = title;
    board.order = m_boards.size();
    auto saving = m_repository.saveBoard(board);
    co_await std::move(saving);
    auto starting = m_repository.saveColumns(BoardColumn::startersFor(id), id);
    co_await std::move(starting);
    switchBoard(id);
}

QCoro::Task<void> LoopsController::renameBoard(Board board, QString name) {
    const QString title = name.trimmed();
    if (title.isEmpty() || board.isMain())
        co_return;
    auto saving = m_repository.saveBoard(board.copyWith(title));
    co_await std::move(saving);
}

QCoro::Task<void> LoopsController::deleteBoard(Board board) {
    if (board.isMain())
        co_return;
    QSet<QString> columnIds;
    for (const BoardColumn &column : m_allColumns)
        if (column.boardId == board.id)
            columnIds.insert(column.id);
    QList<Loop> filed;
    for (const Loop &card : m_loops)
        if (!card.columnId.isEmpty() && columnIds.contains(card.columnId))
            filed.append(card);
    auto deleting = m_repository.deleteBoard(board, filed);
    co_await std::move(deleting);
    if (m_activeBoardId == board.id)
        switchBoard(QString::fromLatin1(Board::kMainId));
}

QCoro::Task<void> LoopsController::addColumn(QString name) {
    const QString title = name.trimmed();
    if (title.isEmpty())
        co_return;
    QList<BoardColumn> list = columns();
    BoardColumn column;
    column.id = QStringLiteral("col_") + QString::number(loopsNowUs());
    column.title = title;
    column.rule = QStringLiteral("custom");
    column.order = list.size();
    column.boardId = m_activeBoardId;
    list.append(column);
    auto saving = m_repository.saveColumns(list, m_activeBoardId);
    co_await std::move(saving);
}

QCoro::Task<void> LoopsController::renameColumn(BoardColumn column, QString name) {
    const QString title = name.trimmed();
    if (title.isEmpty())
        co_return;
    QList<BoardColumn> list = columns();
    for (BoardColumn &entry : list)
        if (entry.id == column.id)
            entry.title = title;
    auto saving = m_repository.saveColumns(list, m_activeBoardId);
    co_await std::move(saving);
}

QCoro::Task<void> LoopsController::deleteColumn(BoardColumn column) {
    if (column.rule != QLatin1String("custom"))
        co_return;
    QList<BoardColumn> list = columns();
    list.removeIf([&](const BoardColumn &entry) { return entry.id == column.id; });
    auto saving = m_repository.saveColumns(list, m_activeBoardId);
    co_await std::move(saving);
    const QList<Loop> held = m_loops;
    for (const Loop &card : held) {
        if (card.columnId != column.id || card.isVirtual())
            continue;
        auto patching = m_repository.patch(card.id, {{QStringLiteral("column_id"), QVariant()}});
        co_await std::move(patching);
    }
}

QCoro::Task<void> LoopsController::moveColumnTo(QString fromId, QString toId) {
    const QList<BoardColumn> list = columns();
    int from = -1;
    int to = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id == fromId)
            from = i;
        if (list[i].id == toId)
            to = i;
    }
    if (from < 0 || to < 0 || from == to)
        co_return;
    auto moving = moveColumn(from, to);
    co_await std::move(moving);
}

QCoro::Task<void> LoopsController::moveColumn(int from, int to) {
    QList<BoardColumn> list = columns();
    if (from == to || from < 0 || from >= list.size())
        co_return;
    const BoardColumn moved = list.takeAt(from);
    list.insert(std::clamp(to, 0, static_cast<int>(list.size())), moved);
    auto saving = m_repository.saveColumns(list, m_activeBoardId);
    co_await std::move(saving);
}

// ---- card writes ------------------------------------------------------------------

bool LoopsController::writable(const Loop &card) const {
    // A new card the disk refused has no document yet: it is written as it was made.
    if (isUnsavedNew(card.id)) {
        log::debug(kLoopsLog + QStringLiteral("a new card not saved yet takes no other change"));
        return false;
    }
    if (!card.isVirtual())
        return true;
    log::debug(kLoopsLog + QStringLiteral("refused a write to synthesized card ") + card.id +
               QStringLiteral(" — an approval is answered through its own sheet, not by patching a loop that does "
                              "not exist."));
    return false;
}

Loop LoopsController::freshest(const Loop &card) const {
    for (const Loop &held : m_loops)
        if (held.id == card.id)
            return held;
    return card;
}

namespace {

// A new card written, then filed under its column.
QCoro::Task<void> createAndFile(LoopsRepository repository, std::optional<LoopTime> due, bool hasTime, QString note,
                                QString title, LoopCreateOptions store, QString columnId) {
    auto creating = repository.create(due, hasTime, note, title, store);
    const Loop made = co_await std::move(creating);
    if (!columnId.isEmpty()) {
        auto filing = repository.setColumn(made, columnId);
        co_await std::move(filing);
    }
}

// One kept write after another (a card refused twice keeps both, in order).
QCoro::Task<void> oneThenTheOther(std::function<QCoro::Task<void>()> first, std::function<QCoro::Task<void>()> then) {
    auto writing = first();
    co_await std::move(writing);
    auto next = then();
    co_await std::move(next);
}

} // namespace

QCoro::Task<void> LoopsController::kept(Loop shown, bool isNew, std::function<QCoro::Task<void>()> write) {
    QPointer<LoopsController> self(this);
    const QString id = shown.id;
    QString refused;
    try {
        // A card refused before is written with what was kept for it first.
        const auto earlier = m_unsaved.constFind(id);
        auto writing = earlier != m_unsaved.constEnd() ? oneThenTheOther(earlier->write, write) : write();
        co_await std::move(writing);
    } catch (const std::exception &error) {
        refused = QString::fromUtf8(error.what());
        if (!DiskSpaceWatch::saysDiskFull(refused))
            throw;
    }
    if (!self)
        co_return;
    if (refused.isEmpty()) {
        if (m_unsaved.remove(id) > 0) {
            m_unsavedOrder.removeAll(id);
            publishLoops();
        }
        // A write went through: the disk has room, so what it refused before is written too.
        if (!m_unsaved.isEmpty())
            spawn(writeUnsavedAgain());
        co_return;
    }
    log::print(log::tagged(QStringLiteral("loops"), QStringLiteral("a card is not saved: ") + refused));
    auto earlier = m_unsaved.find(id);
    if (earlier != m_unsaved.end()) {
        earlier->shown = shown;
        earlier->write = [first = earlier->write, then = write] { return oneThenTheOther(first, then); };
    } else {
        m_unsaved.insert(id, UnsavedCard{shown, isNew, std::move(write)});
        m_unsavedOrder.append(id);
    }
    publishLoops();
    DiskSpaceWatch::instance().noteRefusedWrite();
    tellUnsaved();
}

void LoopsController::tellUnsaved() {
    if (std::exchange(m_unsavedTold, true))
        return;
    QPointer<LoopsController> self(this);
    screens::showActionToast(
        QStringLiteral("Retry"), QString::fromLatin1(kUnsavedCardText),
        [self] {
            if (!self)
                return;
            auto again = [](QPointer<LoopsController> controller) -> QCoro::Task<void> {
                auto writing = controller->writeUnsavedAgain();
                const bool saved = co_await std::move(writing);
                if (!saved && controller)
                    screens::showErrorToast(QString::fromLatin1(kUnsavedCardText));
            };
            spawn(again(self));
        },
        DiskSpaceWatch::kRefusedStepShownMs);
}

QCoro::Task<bool> LoopsController::writeUnsavedAgain() {
    if (m_writingAgain || m_unsaved.isEmpty())
        co_return m_unsaved.isEmpty();
    QPointer<LoopsController> self(this);
    m_writingAgain = true;
    bool allSaved = true;
    for (const QString &id : QStringList(m_unsavedOrder)) {
        if (!self)
            co_return false;
        const auto unsaved = m_unsaved.constFind(id);
        if (unsaved == m_unsaved.constEnd())
            continue;
        const std::function<QCoro::Task<void>()> write = unsaved->write;
        QString failure;
        try {
            auto writing = write();
            co_await std::move(writing);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return false;
        if (!failure.isEmpty()) {
            log::print(
                log::tagged(QStringLiteral("loops"), QStringLiteral("a kept card is still not saved: ") + failure));
            allSaved = false;
            continue;
        }
        m_unsaved.remove(id);
        m_unsavedOrder.removeAll(id);
    }
    m_writingAgain = false;
    if (allSaved) {
        // A next refusal is told again; the window looks at the disk for the rest kept.
        m_unsavedTold = false;
        DiskSpaceWatch::instance().noteSavedAgain();
    }
    publishLoops();
    co_return allSaved;
}

QCoro::Task<void> LoopsController::setColumn(Loop card, QString columnId) {
    if (!writable(card))
        co_return;
    Loop shown = freshest(card);
    shown.columnId = columnId;
    auto writing = kept(shown, false, [this, card, columnId] { return m_repository.setColumn(card, columnId); });
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::reschedule(Loop card, LoopTime at, bool hasTime) {
    if (!writable(card))
        co_return;
    Loop shown = freshest(card);
    shown.dueAt = at;
    shown.hasTime = hasTime;
    shown.state = QStringLiteral("scheduled");
    auto writing = kept(shown, false, [this, card, at, hasTime] { return m_repository.reschedule(card, at, hasTime); });
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::unschedule(Loop card) {
    if (!writable(card))
        co_return;
    Loop shown = freshest(card);
    shown.dueAt.reset();
    shown.nextFireAt.reset();
    shown.hasTime = false;
    shown.state = QStringLiteral("committed");
    auto writing = kept(shown, false, [this, card] { return m_repository.reschedule(card, std::nullopt, false); });
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::toggleDone(Loop card) {
    if (!writable(card))
        co_return;
    Loop shown = freshest(card);
    if (card.state == QLatin1String("done")) {
        shown.state = shown.dueAt ? QStringLiteral("scheduled") : QStringLiteral("committed");
        shown.closedAt.reset();
        auto writing = kept(shown, false, [this, card] { return m_repository.reopen(card); });
        co_await std::move(writing);
        co_return;
    }
    // Agent work is never ticked done from the board.
    if (card.run)
        co_return;
    shown.state = QStringLiteral("done");
    shown.closedAt = ActivityClock::now();
    auto writing = kept(shown, false, [this, card] { return m_repository.markDone(card); });
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::drop(Loop card) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.drop(card);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::commit(Loop card) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.reopen(card);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::completeSuggestion(Loop card) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.markDone(card);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::snooze(Loop card) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.snooze(card, std::chrono::seconds(3600));
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::restore(Loop card) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.setArchived(card, false);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::file(Loop card) {
    if (!writable(card))
        co_return;
    const QString blocked = CardPresentation::archiveBlockReason(card);
    if (!blocked.isEmpty())
        throw std::runtime_error(blocked.toStdString());
    auto writing = m_repository.setArchived(card, true);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::reorder(Loop card, std::optional<Loop> above, std::optional<Loop> below) {
    if (!writable(card))
        co_return;
    auto writing = m_repository.reorder(card, above, below);
    co_await std::move(writing);
}

QCoro::Task<void> LoopsController::reorderInto(QList<Loop> cards, Loop dragged, int index) {
    const qsizetype at = std::distance(
        cards.cbegin(), std::find_if(cards.cbegin(), cards.cend(), [&](const Loop &c) { return c.id == dragged.id; }));
    QList<Loop> rest = cards;
    rest.removeIf([&](const Loop &c) { return c.id == dragged.id; });
    int target = index;
    if (at < cards.size() && at < index)
        --target;
    target = std::clamp(target, 0, static_cast<int>(rest.size()));
    const std::optional<Loop> above = target > 0 ? std::optional<Loop>(rest[target - 1]) : std::nullopt;
    const std::optional<Loop> below = target < rest.size() ? std::optional<Loop>(rest[target]) : std::nullopt;
    auto writing = reorder(dragged, above, below);
    co_await std::move(writing);
}

QCoro::Task<bool> LoopsController::isAgentAssignee(QString id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    // The person's agents are known only once the registry has read them: a card made in
    // the first moments after sign-in would otherwise go to a named agent without a task.
    try {
        auto loading = AgentRegistry::instance().ensureLoadedAsync();
        co_await std::move(loading);
    } catch (const std::exception &error) {
        // A failed read leaves the agents already known; "primary" is always one.
        log::debug(kLoopsLog + QStringLiteral("agents could not be read: ") + QString::fromUtf8(error.what()));
    }
    if (trimmed == QLatin1String("primary"))
        co_return true;
    for (const Assignee &agent : AssigneeDirectory::to().agents())
        if (agent.id == trimmed)
            co_return true;
    // The registry's live list takes its first delivery on a later turn than its load:
    // an id it does not hold yet is looked up in one read of the person's agents.
    try {
        auto listing = AgentRegistry::instance().list();
        const QList<AgentProfile> profiles = co_await std::move(listing);
        for (const AgentProfile &profile : profiles)
            if (!profile.isObjectAgent() && profile.id == trimmed)
                co_return true;
    } catch (const std::exception &error) {
        log::debug(kLoopsLog + QStringLiteral("agents could not be read: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<void> LoopsController::create(QString assignee, std::optional<LoopTime> due, bool hasTime, QString text,
                                          CreateOptions options) {
    const QString title = text.trimmed();
    if (title.isEmpty())
        co_return;
    auto deciding = isAgentAssignee(assignee);
    const bool agent = co_await std::move(deciding);
    LoopCreateOptions store;
    store.kind = options.kind;
    store.repeatFreq = options.repeatFreq;
    store.repeatWeekdays = options.repeatWeekdays;
    store.assignee = assignee.trimmed();
    store.cardContext = options.cardContext;
    if (agent) {
        if (options.startNowIfAgent)
            due = ActivityClock::now();
        QStringList parts{title};
        if (!options.note.trimmed().isEmpty())
            parts.append(options.note.trimmed());
        store.agentTask = QVariantMap{{QStringLiteral("prompt"), parts.join(QStringLiteral("\n\n"))},
                                      {QStringLiteral("requires"), QVariantList()}};
    }
    std::function<QCoro::Task<void>()> writing = [this, due, hasTime, note = options.note, title, store,
                                                  columnId = options.columnId] {
        return createAndFile(m_repository, due, hasTime, note, title, store, columnId);
    };
    if (!options.keptOnAFullDisk) {
        auto creating = writing();
        co_await std::move(creating);
        co_return;
    }
    // Shown until it is saved: the card as the store would make it, under an id of its own
    // (the store gives the saved one its id).
    Loop shown;
    shown.id = QStringLiteral("unsaved_") + QString::number(++m_unsavedNewCards);
    shown.text = title;
    shown.kind = options.kind;
    shown.note = options.note;
    shown.dueAt = due;
    shown.hasTime = hasTime;
    shown.state = due ? QStringLiteral("scheduled") : QStringLiteral("committed");
    shown.columnId = options.columnId;
    shown.createdAt = ActivityClock::now();
    shown.updatedAt = shown.createdAt;
    auto keeping = kept(shown, true, std::move(writing));
    co_await std::move(keeping);
}

QCoro::Task<void> LoopsController::edit(Loop card, QString assignee, QVariantMap cardContext,
                                        std::optional<LoopTime> due, bool hasTime, QString kind, QString note,
                                        QString repeatFreq, QList<qint64> repeatWeekdays, QString text) {
    if (!writable(card))
        co_return;
    auto deciding = isAgentAssignee(assignee);
    const bool agent = co_await std::move(deciding);
    LoopDraft draft;
    if (agent) {
        const Loop changed = card.copyWith({.text = text, .kind = kind, .note = note});
        auto building = buildAgentTask(changed);
        draft.agentTask = co_await std::move(building);
    }
    draft.assignee = assignee.trimmed() == QLatin1String(Assignee::kMeId) ? QString() : assignee.trimmed();
    draft.context = cardContext;
    draft.due = due;
    draft.hasTime = hasTime;
    draft.kind = kind;
    draft.note = note;
    draft.repeatFreq = repeatFreq;
    draft.repeatWeekdays = repeatWeekdays;
    draft.text = text;
    auto saving = m_repository.saveDraft(card, draft);
    co_await std::move(saving);
}

QCoro::Task<std::optional<QString>> LoopsController::assign(Loop card, QString assignee) {
    if (!writable(card))
        co_return std::nullopt;
    QString who = assignee.trimmed();
    if (who == QLatin1String(Assignee::kMeId))
        who.clear();
    auto deciding = isAgentAssignee(who);
    const bool agent = co_await std::move(deciding);
    std::optional<QVariantMap> task;
    if (agent) {
        auto building = buildAgentTask(card);
        task = co_await std::move(building);
        if (!task)
            co_return QStringLiteral("Give the card a title first.");
    }
    auto assigning = m_repository.assignTask(card, who, task);
    co_await std::move(assigning);
    if (!agent)
        co_return std::nullopt;
    const LoopTime now = ActivityClock::now();
    const std::optional<LoopTime> fires = card.nextFireAt ? card.nextFireAt : card.dueAt;
    if (card.state == QLatin1String("scheduled") && fires && *fires > now)
        co_return QStringLiteral("Assigned. It starts ") + whenPhrase(*fires, now) +
            QStringLiteral(" when your desktop app is open.");
    co_return QStringLiteral("Assigned. Your desktop app will pick it up.");
}

QCoro::Task<QString> LoopsController::runNow(Loop card) {
    if (!card.approvalEventId().isEmpty())
        co_return QStringLiteral(
            "Open the card and press Create — this one is made by the content pipeline, not by the assistant.");
    if (card.isVirtual())
        co_return QStringLiteral("Open the card and answer it — there is nothing to run.");
    auto building = buildAgentTask(card);
    const std::optional<QVariantMap> task = co_await std::move(building);
    if (!task)
        co_return QStringLiteral("Give the card a title first.");
    auto deciding = isAgentAssignee(card.assignee);
    const bool agent = co_await std::move(deciding);
    const QString who = agent ? card.assignee.trimmed() : QStringLiteral("primary");
    auto assigning = m_repository.assignTask(card, who, task, true);
    co_await std::move(assigning);
    co_return QStringLiteral("Queued. Your desktop app must be open to run this task.");
}

QCoro::Task<std::optional<QVariantMap>> LoopsController::buildAgentTask(Loop card) {
    QStringList parts;
    if (!card.text.trimmed().isEmpty())
        parts << card.text.trimmed();
    if (!card.note.trimmed().isEmpty())
        parts << card.note.trimmed();
    if (parts.isEmpty())
        co_return std::nullopt;
    auto adding = withJournalContext(card, parts.join(QStringLiteral("\n\n")));
    const QString prompt = co_await std::move(adding);
    QVariantMap task = card.agentTask.value_or(QVariantMap());
    const QVariant required = task.value(QStringLiteral("requires"));
    task.insert(QStringLiteral("prompt"), prompt);
    task.insert(QStringLiteral("requires"), required.typeId() == QMetaType::QVariantList ? required : QVariantList());
    co_return task;
}

QCoro::Task<QString> LoopsController::withJournalContext(Loop card, QString task) {
    const QString entryId = card.journalEntryId();
    if (entryId.isEmpty())
        co_return task;
    QVariantMap entry;
    try {
        std::unique_ptr<WebClient> client = newWebClient();
        auto reading = client->journal(180, 60);
        const QVariantMap response = co_await std::move(reading);
        const QVariantList entries = readList(response, QStringLiteral("entries"));
        for (const QVariant &item : entries) {
            if (!isMap(item))
                continue;
            const QVariantMap candidate = mapOf(item);
            if (scalarText(candidate.value(QStringLiteral("id"))) == entryId) {
                entry = candidate;
                break;
            }
        }
    } catch (const std::exception &error) {
        log::debug(kLoopsLog + QStringLiteral("journal context failed: ") + QString::fromUtf8(error.what()));
        co_return task;
    }
    const QString content = scalarText(entry.value(QStringLiteral("content"))).trimmed();
    if (content.isEmpty())
        co_return task;
    const QString date = scalarText(entry.value(QStringLiteral("date")));
    co_return QStringLiteral("Your user wrote the journal entry below, made a task out of it, and has now handed "
                             "that task to you to do.\n\nTHE TASK THEY ASSIGNED YOU:\n") +
        task + QStringLiteral("\n\nTHE JOURNAL ENTRY IT CAME FROM (") + date + QStringLiteral("):\n") + content +
        QStringLiteral(
            "\n\nDo the task. Use the entry to resolve anything the task refers to but does not spell out.\n\n"
            "You are doing this in the BACKGROUND. Your user is not reading this thread, so writing a question "
            "here reaches nobody. If you genuinely cannot proceed without a decision from them, call `notify_user` "
            "with the question as the body and then stop. Prefer finishing: make the reasonable call and say what "
            "you assumed. When you are done, say plainly what you did.");
}

QString LoopsController::whenPhrase(const LoopTime &at, const LoopTime &now) {
    const qint64 minutes = now.microsecondsTo(at) / 60'000'000;
    if (minutes < 60)
        return QStringLiteral("in ") + QString::number(minutes) +
               (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    const QDateTime local = at.toLocalTime();
    const QString clock = QStringLiteral("%1:%2")
                              .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    if (local.date() == now.toLocalTime().date())
        return QStringLiteral("at ") + clock;
    if (local.date() == now.addSeconds(86'400).toLocalTime().date())
        return QStringLiteral("tomorrow at ") + clock;
    return QStringLiteral("on ") + englishDayName(local.date().dayOfWeek(), QLocale::ShortFormat) +
           QStringLiteral(" at ") + clock;
}

// ---- a card's agent work ----------------------------------------------------------

bool LoopsController::stopWorked(const QString &message) {
    return message == QLatin1String("Request declined. The task carries on without that step.") ||
           message == QLatin1String("Request cancelled.") ||
           message == QLatin1String("Task stopped. An operation already sent may still finish.");
}

QCoro::Task<QString> LoopsController::stopRun(Loop card) {
    std::unique_ptr<WebClient> client = newWebClient();
    auto asking =
        client->runServerTool(QStringLiteral("sessions"), {{QStringLiteral("action"), QStringLiteral("stop")},
                                                           {QStringLiteral("session_id"), card.id},
                                                           {QStringLiteral("initiated_by"), QStringLiteral("user")}});
    const QVariantMap response = co_await std::move(asking);
    const QVariant data = response.value(QStringLiteral("data"));
    const QVariantMap details = data.typeId() == QMetaType::QVariantMap ? data.toMap() : response;
    const auto isFalse = [](const QVariant &value) { return value.typeId() == QMetaType::Bool && !value.toBool(); };
    if (!isFalse(response.value(QStringLiteral("success"))) && !isFalse(response.value(QStringLiteral("ok"))) &&
        !isFalse(details.value(QStringLiteral("ok")))) {
        if (stopHere)
            stopHere(card.id);
        co_return QStringLiteral("Task stopped. An operation already sent may still finish.");
    }
    QString error = scalarText(details.value(QStringLiteral("error")));
    if (error.isEmpty())
        error = scalarText(response.value(QStringLiteral("error")));
    co_return error.isEmpty() ? QStringLiteral("Could not stop this task. Try again.") : error;
}

bool LoopsController::continuesHereWith(const Loop &card, const std::optional<QStringList> &can) {
    if (!can || !card.run || card.runMcpDriven() || !card.runParentRunId().isEmpty())
        return false;
    if (card.runMap().value(QStringLiteral("driver")).toString().trimmed() == QLatin1String("browser"))
        return false;
    if (!LoopRunner::missingCapability(card, *can).isEmpty())
        return false;
    if (LoopRunner::needsEditorWork(card))
        return can->contains(QStringLiteral("editors"));
    return true;
}

bool LoopsController::continuesHere(const Loop &card) const { return continuesHereWith(card, m_installCan); }

QString LoopsController::continueWord(const Loop &card) const {
    if (continuesHere(card))
        return QStringLiteral("Continue here");
    if (!card.runAsksContinueHere())
        return ActivityContract::word(QStringLiteral("resume"));
    const QString carryOn = ActivityContract::device(QStringLiteral("carryOn"));
    return carryOn.isEmpty() ? QStringLiteral("Carry on") : carryOn;
}

QCoro::Task<std::optional<QString>> LoopsController::continueWork(Loop card, bool anyDesktop, bool here, QString note) {
    if (!writable(card))
        co_return QStringLiteral("Open the card and answer it there.");
    if (!card.run)
        co_return QStringLiteral("There is no agent work on this card to continue.");
    if (runsHere && runsHere(card.id))
        co_return QStringLiteral("That one is running here right now.");
    const QString device = here && !anyDesktop && continuesHere(card) && WebClient::thisDevice
                               ? WebClient::thisDevice().trimmed()
                               : QString();
    std::unique_ptr<WebClient> client = newWebClient();
    auto asking = client->continueAgentWork(card.id, anyDesktop, note, device);
    const QVariantMap response = co_await std::move(asking);
    const QVariant success = response.value(QStringLiteral("success"));
    if (success.typeId() == QMetaType::Bool && !success.toBool()) {
        const QString error = scalarText(response.value(QStringLiteral("error")));
        co_return error.isEmpty() ? QStringLiteral("Could not continue this task. Try again.") : error;
    }
    if (response.value(QStringLiteral("continued")) != QVariant(true)) {
        const QString detail = scalarText(response.value(QStringLiteral("detail"))).trimmed();
        co_return detail.isEmpty() ? QStringLiteral("That work is running right now.") : detail;
    }
    const Loop fresh = freshest(card);
    QVariantMap run = fresh.runMap();
    run.insert(QStringLiteral("status"), QStringLiteral("queued"));
    run.insert(QStringLiteral("phase"), QStringLiteral("queued"));
    if (anyDesktop)
        run.insert(QStringLiteral("executor_device"), QString());
    if (!device.isEmpty()) {
        run.insert(QStringLiteral("executor_device"), device);
        run.insert(QStringLiteral("answered_on"), device);
    }
    run.remove(QStringLiteral("retry_at"));
    if (drainHook)
        drainHook(fresh.copyWith({.run = run}));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LoopsController::answerApproval(Loop card, int index) {
    const QString eventId = card.runNeedsEventId();
    if (eventId.isEmpty())
        co_return QStringLiteral("That question did not say where to send an answer. Open the chat.");
    if (index < 0 || index >= card.runAskedOptions().size())
        co_return QStringLiteral("That answer is no longer one of the choices.");
    const QString value = card.approvalValueAt(index);
    if (value.isEmpty())
        co_return QStringLiteral("This request has no valid answer for that choice. Open the chat.");
    ActionRequiredAnswer answer;
    answer.approve = value != QLatin1String("no");
    answer.widgetResponse = QVariantMap{{QStringLiteral("value"), value}};
    auto responding = ActionRequiredService::respond(eventId, answer);
    const ActionRequiredResponse response = co_await std::move(responding);
    if (response.success)
        co_return std::nullopt;
    co_return response.message.isEmpty() ? QStringLiteral("That answer did not save. Try again.") : response.message;
}

QCoro::Task<AnswerOutcome> LoopsController::answerWithOutcome(Loop card, QString text) {
    if (!writable(card))
        co_return AnswerOutcome{AnswerKind::refused, QStringLiteral("Open the card and answer it there."), false};
    const QString answerText = text.trimmed();
    if (answerText.isEmpty())
        co_return AnswerOutcome{AnswerKind::refused, QStringLiteral("Say something first."), false};
    if (!card.runNeedsInput())
        co_return AnswerOutcome{AnswerKind::refused, QStringLiteral("That work is not waiting for an answer any more."),
                                false};
    const QString questionId = scalarText(card.runMap().value(QStringLiteral("question_id")));
    QVariantMap response;
    try {
        std::unique_ptr<WebClient> client = newWebClient();
        auto sending = client->answerAgentWork(card.id, answerText,
                                               questionId.isEmpty() ? std::nullopt : std::optional(questionId));
        response = co_await std::move(sending);
    } catch (const std::exception &) {
        co_return AnswerOutcome{AnswerKind::failed,
                                QStringLiteral("Your answer could not be sent. Check your connection and try again."),
                                true};
    }
    const QVariant success = response.value(QStringLiteral("success"));
    if (success.typeId() == QMetaType::Bool && !success.toBool()) {
        const QString error = scalarText(response.value(QStringLiteral("error")));
        const QVariant retry = response.value(QStringLiteral("retry"));
        co_return AnswerOutcome{AnswerKind::failed,
                                error.isEmpty() ? QStringLiteral("Your answer could not be sent. Try again.") : error,
                                !(retry.typeId() == QMetaType::Bool && !retry.toBool())};
    }
    if (response.value(QStringLiteral("stopped")) == QVariant(true)) {
        const QString detail = scalarText(response.value(QStringLiteral("detail")));
        co_return AnswerOutcome{AnswerKind::stopped, detail.isEmpty() ? QStringLiteral("Stopped.") : detail, false};
    }
    if (response.value(QStringLiteral("resumed")) != QVariant(true)) {
        const QString detail = scalarText(response.value(QStringLiteral("detail")));
        co_return AnswerOutcome{
            AnswerKind::refused,
            detail.isEmpty() ? QStringLiteral("That work is not waiting for an answer any more.") : detail, false};
    }
    if (card.runMap().value(QStringLiteral("driver")).toString().trimmed() != QLatin1String("browser") && drainHook)
        drainHook(freshest(card));
    co_return AnswerOutcome{AnswerKind::resumed, QString(), false};
}

QCoro::Task<std::optional<QString>> LoopsController::answer(Loop card, QString text) {
    auto answering = answerWithOutcome(std::move(card), std::move(text));
    const AnswerOutcome outcome = co_await std::move(answering);
    if (outcome.kind == AnswerKind::resumed)
        co_return std::nullopt;
    co_return outcome.message;
}

// ---- older cards ------------------------------------------------------------------

QCoro::Task<void> LoopsController::loadOlder() {
    if (m_loadingOlder || !m_hasMore || m_olderExhausted)
        co_return;
    if (!m_cursor) {
        m_hasMore = false;
        Q_EMIT statusChanged();
        co_return;
    }
    m_loadingOlder = true;
    Q_EMIT statusChanged();
    QPointer<LoopsController> self(this);
    try {
        auto reading = m_sources.fetchOlder(*m_cursor);
        const LoopsView page = co_await std::move(reading);
        if (!self)
            co_return;
        m_olderLoaded = true;
        m_olderAccount = m_repository.uid().value_or(QString());
        for (const Loop &card : page.loops)
            m_older.insert(card.id, card);
        if (page.cursor)
            m_cursor = page.cursor;
        m_olderExhausted = !page.hasMore;
        m_hasMore = page.hasMore;
        publishLoops();
        m_olderError.clear();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_olderError = QStringLiteral("Could not load older cards. Try again.");
        log::debug(kLoopsLog + QStringLiteral("older page failed: ") + QString::fromUtf8(error.what()));
    }
    m_loadingOlder = false;
    Q_EMIT statusChanged();
}

// ---- live chat runs ---------------------------------------------------------------

void LoopsController::startStopTimer(qint64 delayMs, QString runId, std::shared_ptr<const QSet<QString>> runIds,
                                     bool forget) {
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = Clock::instance().schedule(std::max<qint64>(0, delayMs), [this, runId, runIds, forget, id] {
        m_stopTimers.removeAll(*id);
        if (m_closed)
            return;
        const auto found = m_stopPresses.constFind(runId);
        if (found == m_stopPresses.cend() || found->runIds != runIds)
            return;
        if (forget)
            m_stopPresses.remove(runId);
        else
            m_stopPresses.insert(runId, found->hide());
        Q_EMIT stopPressesChanged();
    });
    m_stopTimers.append(*id);
}

QCoro::Task<LiveStopOutcome> LoopsController::stopLive(AgentRunInfo run) {
    const auto earlier = m_stopPresses.constFind(run.runId);
    if (earlier != m_stopPresses.cend() && earlier->showsStopping())
        co_return earlier->outcome.value_or(LiveStopOutcome::stopping);
    auto ids = std::make_shared<QSet<QString>>(QSet<QString>{run.runId});
    const QString key = loopsChatKey(run.conversationId);
    if (!key.isEmpty())
        for (const AgentRunInfo &other : m_liveRuns)
            if (loopsChatKey(other.conversationId) == key)
                ids->insert(other.runId);
    LiveStopPress press;
    press.runIds = ids;
    press.pressedAtMs = Clock::instance().nowMs();
    m_stopPresses.insert(run.runId, press);
    Q_EMIT stopPressesChanged();
    const qint64 startedMs = Clock::instance().elapsedMs();
    QPointer<LoopsController> self(this);
    std::shared_ptr<LiveRunStopper> stopper = liveStopper;
    auto stopping = stopper->stop(run);
    const LiveStopOutcome outcome = co_await std::move(stopping);
    if (!self || m_closed)
        co_return outcome;
    const auto current = m_stopPresses.constFind(run.runId);
    if (current == m_stopPresses.cend() || current->runIds != press.runIds)
        co_return outcome;
    m_stopPresses.insert(run.runId, current->done(outcome));
    Q_EMIT stopPressesChanged();
    const qint64 tookMs = Clock::instance().elapsedMs() - startedMs;
    switch (outcome) {
    case LiveStopOutcome::failed:
        startStopTimer(kStopFailedForgetMs, run.runId, press.runIds, true);
        break;
    case LiveStopOutcome::stopping:
        startStopTimer(kStopForgetMs, run.runId, press.runIds, true);
        break;
    case LiveStopOutcome::stopped:
    case LiveStopOutcome::notRunning:
        startStopTimer(kStopHideMs - tookMs, run.runId, press.runIds, false);
        startStopTimer(kStopForgetMs, run.runId, press.runIds, true);
        break;
    }
    co_return outcome;
}

// ---- drops ------------------------------------------------------------------------

QCoro::Task<void> applyBoardDrop(LoopsController &controller, BoardColumn column, Loop card, LoopTime now) {
    const BoardDrop drop = BoardLayout::dropAction(now, column);
    if (drop.refused)
        co_return;
    if (drop.markDone) {
        if (card.state != QLatin1String("done")) {
            auto writing = controller.toggleDone(card);
            co_await std::move(writing);
        }
        co_return;
    }
    if (!drop.columnId.isEmpty()) {
        auto writing = controller.setColumn(card, drop.columnId);
        co_await std::move(writing);
        co_return;
    }
    if (!card.columnId.isEmpty()) {
        auto leaving = controller.setColumn(card, QString());
        co_await std::move(leaving);
    }
    if (drop.clearTime) {
        auto writing = controller.unschedule(card);
        co_await std::move(writing);
    } else if (drop.at) {
        auto writing = controller.reschedule(card, *drop.at, drop.hasTime);
        co_await std::move(writing);
    }
}

} // namespace qm
