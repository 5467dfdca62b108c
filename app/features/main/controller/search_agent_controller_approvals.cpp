// The agent chat controller: what waits on the person in the chat. The pending
// action-required items are shown at once from the account's cache, kept live by two
// listeners on the document store (the pending events and the post drafts), reloaded
// after a short delay when media or drafts change, kept free of items just answered,
// and answered from here; the flow gates a turn has drawn are known so the thread
// does not draw them twice.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/requests/server_approvals.h"

#include <algorithm>

namespace qm {

namespace {

QString trimmedText(const QVariant &value) { return scalarText(value).trimmed(); }

// The flow-gate maps of the stored events of every message of a conversation.
QList<QVariantMap> storedGateMaps(const std::optional<AgentChatConversation> &conversation) {
    QList<QVariantMap> out;
    if (!conversation)
        return out;
    for (const AgentChatMessage &m : conversation->messages) {
        for (const QVariant &e : m.streamingEvents.value_or(QVariantList())) {
            const QVariantMap map = e.toMap();
            if (map.value(QStringLiteral("type")).toString() == QLatin1String("flow_gate"))
                out.append(map.contains(QStringLiteral("gate")) &&
                                   map.value(QStringLiteral("gate")).typeId() == QMetaType::QVariantMap
                               ? map.value(QStringLiteral("gate")).toMap()
                               : map);
        }
    }
    return out;
}

// One id of every flow gate drawn: the live gates' field and the stored gates' keys.
QSet<QString> gateIdsDrawn(const QList<AnswerEventPtr> &live, const std::optional<AgentChatConversation> &conversation,
                           std::optional<QString> FlowGateEvent::*field, std::initializer_list<const char *> keys) {
    QSet<QString> out;
    for (const AnswerEventPtr &e : live) {
        if (const auto *gate = eventAs<FlowGateEvent>(e)) {
            const QString id = (gate->*field).value_or(QString()).trimmed();
            if (!id.isEmpty())
                out.insert(id);
        }
    }
    for (const QVariantMap &gate : storedGateMaps(conversation)) {
        for (const char *key : keys) {
            const QString id = trimmedText(gate.value(QString::fromLatin1(key)));
            if (!id.isEmpty()) {
                out.insert(id);
                break;
            }
        }
    }
    return out;
}

} // namespace

// ---- the list rules --------------------------------------------------------------------------

QList<ActionRequiredItem> SearchAgentController::dropStaleApprovals(const QList<ActionRequiredItem> &items,
                                                                    const QDateTime &now) {
    const QDateTime limit = now.addSecs(-kStaleApprovalSecs);
    QList<ActionRequiredItem> out;
    for (const ActionRequiredItem &item : items) {
        if (item.createdAt && !(*item.createdAt > limit))
            continue;
        out.append(item);
    }
    return out;
}

void SearchAgentController::sortByCreatedAtDesc(QList<ActionRequiredItem> &items) {
    std::stable_sort(items.begin(), items.end(), [](const ActionRequiredItem &a, const ActionRequiredItem &b) {
        if (a.createdAt && b.createdAt && *a.createdAt != *b.createdAt)
            return *a.createdAt > *b.createdAt;
        if (a.createdAt.has_value() != b.createdAt.has_value())
            return a.createdAt.has_value();
        return a.eventId > b.eventId;
    });
}

bool SearchAgentController::listsVisuallyEquivalent(const QList<ActionRequiredItem> &a,
                                                    const QList<ActionRequiredItem> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ActionRequiredItem &x = a.at(i);
        const ActionRequiredItem &y = b.at(i);
        if (x.eventId != y.eventId || x.title != y.title || x.body != y.body || x.mediaUrl() != y.mediaUrl() ||
            x.thumbnailUrl() != y.thumbnailUrl())
            return false;
    }
    return true;
}

bool SearchAgentController::awaitsMedia(const ActionRequiredItem &item) {
    if (!item.mediaUrl().isEmpty() || !item.thumbnailUrl().isEmpty())
        return false;
    if (!item.reviewId.trimmed().isEmpty())
        return true;
    return !item.pendingExecutionIds().isEmpty();
}

bool SearchAgentController::draftChangeAffectsVisibleCard(const QList<ActionRequiredItem> &shown,
                                                          const platform::QuerySnapshot &snapshot) {
    QSet<QString> reviewIds;
    for (const ActionRequiredItem &item : shown) {
        if (!item.reviewId.trimmed().isEmpty())
            reviewIds.insert(item.reviewId.trimmed());
    }
    if (reviewIds.isEmpty())
        return false;
    for (const platform::DocumentChange &change : snapshot.docChanges) {
        if (change.type == platform::DocumentChange::Type::Removed)
            continue;
        const QVariantMap data = change.document.data;
        QString review = trimmedText(data.value(QStringLiteral("reviewId")));
        if (review.isEmpty())
            review = trimmedText(data.value(QStringLiteral("review_id")));
        if ((!review.isEmpty() && reviewIds.contains(review)) || reviewIds.contains(change.document.id))
            return true;
    }
    return false;
}

bool SearchAgentController::isRecentlyResponded(const QString &eventId) {
    const auto it = m_recentlyResponded.constFind(eventId);
    if (it == m_recentlyResponded.cend())
        return false;
    if (Clock::instance().now() > *it) {
        m_recentlyResponded.remove(eventId);
        return false;
    }
    return true;
}

void SearchAgentController::dropExpiredResponded() {
    const QDateTime now = Clock::instance().now();
    for (auto it = m_recentlyResponded.begin(); it != m_recentlyResponded.end();) {
        if (now > it.value())
            it = m_recentlyResponded.erase(it);
        else
            ++it;
    }
}

void SearchAgentController::markEventResponded(const QString &eventId) {
    if (eventId.isEmpty())
        return;
    m_recentlyResponded.insert(eventId, Clock::instance().now().addMSecs(kRespondedHideMs));
}

QList<ActionRequiredItem> SearchAgentController::keepShownMedia(QList<ActionRequiredItem> items) const {
    for (ActionRequiredItem &item : items) {
        for (const ActionRequiredItem &shown : m_actionItems) {
            if (shown.eventId != item.eventId)
                continue;
            if ((item.mediaUrl().isEmpty() && !shown.mediaUrl().isEmpty()) ||
                (item.thumbnailUrl().isEmpty() && !shown.thumbnailUrl().isEmpty()))
                item = shown;
            break;
        }
    }
    return items;
}

void SearchAgentController::setActionItems(QList<ActionRequiredItem> items) {
    // An unchanged list is not written, so the chat does not redraw.
    if (listsVisuallyEquivalent(m_actionItems, items))
        return;
    m_actionItems = std::move(items);
    QList<QVariantMap> rows;
    for (const ActionRequiredItem &item : m_actionItems)
        rows.append(item.toRow());
    m_pendingActionRequired->setRows(rows);
}

QList<QVariantMap> SearchAgentController::pendingActionRequired() const { return m_pendingActionRequired->rows(); }

// ---- loading -------------------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::loadPendingActionRequired() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (uid)
        m_lastActionLoad = Clock::instance().now();
    QList<ActionRequiredItem> fetched;
    try {
        auto fetching = ActionRequiredService::getPendingEvents();
        fetched = co_await std::move(fetching);
    } catch (...) {
        fetched.clear();
    }
    if (!*alive || userId() != uid)
        co_return;
    dropExpiredResponded();
    QList<ActionRequiredItem> fresh;
    QSet<QString> freshIds;
    for (const ActionRequiredItem &item : fetched) {
        if (isRecentlyResponded(item.eventId))
            continue;
        fresh.append(item);
        freshIds.insert(item.eventId);
    }
    // Items the live listener delivered that the fetch does not return yet stay.
    QList<ActionRequiredItem> kept;
    for (const ActionRequiredItem &shown : m_actionItems) {
        if (!shown.eventId.isEmpty() && m_liveActionIds.contains(shown.eventId) && !freshIds.contains(shown.eventId) &&
            !isRecentlyResponded(shown.eventId))
            kept.append(shown);
    }
    QList<ActionRequiredItem> merged = keepShownMedia(fresh) + kept;
    merged = dropStaleApprovals(merged, Clock::instance().now());
    sortByCreatedAtDesc(merged);
    setActionItems(merged);
    m_actionsPrimed = true;
}

QCoro::Task<void> SearchAgentController::primePendingActionRequiredFromCache() {
    if (m_actionsPrimed)
        co_return;
    m_actionsPrimed = true;
    QList<ActionRequiredItem> cached = ActionRequiredService::readCachedPendingEvents();
    if (cached.isEmpty() || !m_actionItems.isEmpty())
        co_return;
    dropExpiredResponded();
    QList<ActionRequiredItem> items;
    for (const ActionRequiredItem &item : cached) {
        if (!isRecentlyResponded(item.eventId))
            items.append(item);
    }
    items = dropStaleApprovals(items, Clock::instance().now());
    sortByCreatedAtDesc(items);
    setActionItems(items);
}

// ---- the live listeners ------------------------------------------------------------------------

void SearchAgentController::ensureActionRequiredListeners(const std::optional<QString> &uid) {
    if (!uid) {
        stopActionRequiredListeners();
        m_actionListenerUserId.clear();
        return;
    }
    if (m_actionListenerUserId != *uid || !m_actionListener)
        startActionRequiredListeners();
}

void SearchAgentController::startActionRequiredListeners() {
    const auto uid = userId();
    if (!uid)
        return;
    stopActionRequiredListeners();
    m_eventsSnapshotSeen = false;
    m_draftsSnapshotSeen = false;
    m_actionListenerUserId = *uid;
    auto &store = platform::Platform::instance().documents();
    const QString base = QStringLiteral("users/") + *uid;
    const platform::Query events = platform::DocumentStore::collection(base + QStringLiteral("/action_required_events"))
                                       .where(QStringLiteral("status"), QStringLiteral("in"),
                                              QVariantList{QStringLiteral("pending"), QStringLiteral("generating")})
                                       .orderBy(QStringLiteral("createdAt"), true)
                                       .limit(200);
    QPointer<SearchAgentController> self(this);
    m_actionListener = std::make_unique<platform::ListenerRegistration>(store.listen(
        events,
        [self](const platform::QuerySnapshot &snapshot) {
            if (self)
                self->applyFirestoreEventsSnapshot(snapshot);
        },
        [](const platform::DocumentStoreError &) {}));
    const platform::Query drafts =
        platform::DocumentStore::collection(base + QStringLiteral("/social_post_drafts"))
            .where(QStringLiteral("status"), QStringLiteral("=="), QStringLiteral("pending_approval"));
    m_draftsListener = std::make_unique<platform::ListenerRegistration>(store.listen(
        drafts,
        [self](const platform::QuerySnapshot &snapshot) {
            if (self)
                self->onDraftsSnapshot(snapshot);
        },
        [](const platform::DocumentStoreError &) {}));
}

void SearchAgentController::stopActionRequiredListeners() {
    m_actionListener.reset();
    m_draftsListener.reset();
    if (m_actionRefreshTimer)
        m_actionRefreshTimer->stop();
}

void SearchAgentController::onDraftsSnapshot(const platform::QuerySnapshot &snapshot) {
    // The first snapshot is what was there already; only later changes matter.
    if (!m_draftsSnapshotSeen) {
        m_draftsSnapshotSeen = true;
        return;
    }
    if (draftChangeAffectsVisibleCard(m_actionItems, snapshot))
        scheduleArRefresh(kRefreshLaterMs);
}

void SearchAgentController::applyFirestoreEventsSnapshot(const platform::QuerySnapshot &snapshot) {
    try {
        QList<QVariantMap> maps = ActionRequiredService::eventMapsOf(snapshot);
        ActionRequiredService::normalizePendingEventMaps(maps, false);
        QList<ActionRequiredItem> items;
        dropExpiredResponded();
        for (const QVariantMap &map : maps) {
            const auto item = ActionRequiredService::readEvent(map);
            if (!item || isRecentlyResponded(item->eventId))
                continue;
            items.append(*item);
        }
        items = dropStaleApprovals(items, Clock::instance().now());
        if (!m_actionItems.isEmpty())
            items = keepShownMedia(items);
        sortByCreatedAtDesc(items);
        setActionItems(items);
        m_actionsPrimed = true;
        m_liveActionIds.clear();
        for (const ActionRequiredItem &item : items) {
            if (!item.eventId.isEmpty())
                m_liveActionIds.insert(item.eventId);
        }

        // An item that still waits for its media asks for a reload soon, so the
        // backend's completed copy shows.
        bool waitsForMedia = false;
        bool addedWaiting = false;
        for (const platform::DocumentChange &change : snapshot.docChanges) {
            if (change.type == platform::DocumentChange::Type::Removed)
                continue;
            QString id = readString(change.document.data, {"eventId"}).trimmed();
            if (id.isEmpty())
                id = change.document.id;
            for (const ActionRequiredItem &item : items) {
                if (item.eventId != id || !awaitsMedia(item))
                    continue;
                waitsForMedia = true;
                addedWaiting = addedWaiting || change.type == platform::DocumentChange::Type::Added;
            }
        }
        const bool first = !m_eventsSnapshotSeen;
        m_eventsSnapshotSeen = true;
        const bool recentLoad = m_lastActionLoad && m_lastActionLoad->msecsTo(Clock::instance().now()) < kRecentLoadMs;
        if (waitsForMedia && !(first && recentLoad))
            scheduleArRefresh(addedWaiting ? kMediaRefreshSoonMs : kRefreshLaterMs);
    } catch (...) {
        // The list keeps its last good state.
    }
}

void SearchAgentController::scheduleArRefresh(qint64 delayMs) {
    if (!m_actionRefreshTimer) {
        m_actionRefreshTimer = new Timer(this);
        connect(m_actionRefreshTimer, &Timer::timeout, this, [this] { spawn(loadPendingActionRequired()); });
    }
    // A newer trigger replaces the pending reload: a burst gives one reload.
    m_actionRefreshTimer->stop();
    m_actionRefreshTimer->start(delayMs);
}

// ---- answering -------------------------------------------------------------------------------------

QCoro::Task<ActionRequiredResponse> SearchAgentController::respondToActionRequired(ActionRequiredItem item,
                                                                                   ActionRequiredAnswer answer) {
    const std::shared_ptr<bool> alive = m_alive;
    if (answer.selectedPlatforms.isEmpty())
        answer.selectedPlatforms = item.selectedPlatforms;
    if (!answer.reviewId && !item.reviewId.isEmpty())
        answer.reviewId = item.reviewId;
    if (!answer.description && !item.description.isEmpty())
        answer.description = item.description;
    auto responding = ActionRequiredService::respond(item.eventId, answer);
    const ActionRequiredResponse response = co_await std::move(responding);
    if (!*alive || !response.success)
        co_return response;
    markEventResponded(item.eventId);
    m_liveActionIds.remove(item.eventId);
    QList<ActionRequiredItem> left;
    for (const ActionRequiredItem &shown : m_actionItems) {
        if (shown.eventId != item.eventId)
            left.append(shown);
    }
    setActionItems(left);
    co_return response;
}

void SearchAgentController::respondToActionRequiredById(const QString &eventId, bool approve, const QString &decision) {
    for (const ActionRequiredItem &item : m_actionItems) {
        if (item.eventId != eventId)
            continue;
        ActionRequiredAnswer answer;
        answer.approve = approve;
        if (!decision.trimmed().isEmpty())
            answer.decision = decision.trimmed();
        spawn([](QPointer<SearchAgentController> self, ActionRequiredItem it,
                 ActionRequiredAnswer a) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto responding = self->respondToActionRequired(it, a);
            const ActionRequiredResponse response = co_await std::move(responding);
            if (self && !response.success)
                Q_EMIT self->notice(QStringLiteral("Could not send"), response.message);
        }(QPointer<SearchAgentController>(this), item, answer));
        return;
    }
}

QCoro::Task<bool> SearchAgentController::respondToFlowGate(QString activityId, bool approve, QString eventId,
                                                           QString questionId, QString brief, QString decision) {
    auto answering = answerFlowGate(activityId, approve, decision, questionId, eventId, brief);
    const GateAnswer answer = co_await std::move(answering);
    co_return answer == GateAnswer::sent;
}

QSet<QString> SearchAgentController::approvalCardsDrawn() const {
    QList<QVariantMap> stored;
    if (m_conversation) {
        for (const AgentChatMessage &m : m_conversation->messages) {
            for (const QVariant &e : m.streamingEvents.value_or(QVariantList()))
                stored.append(e.toMap());
        }
    }
    return ServerApprovals::drawnIn(m_liveEvents, stored);
}

QSet<QString> SearchAgentController::activityGatesDrawn() const {
    return gateIdsDrawn(m_liveEvents, m_conversation, &FlowGateEvent::activityId, {"activity_id", "activityId"});
}

} // namespace qm
