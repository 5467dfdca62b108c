#include "features/loops/view/page/activity_focus.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "foundation/async.h"

namespace qm {

namespace {

qsizetype indexOfCard(const ActivitySnapshot::Cards &cards, const QString &id) {
    for (qsizetype i = 0; i < cards.size(); ++i)
        if (cards[i]->id == id)
            return i;
    return -1;
}

bool namesOnlyACard(const ApprovalTarget &target) {
    const auto blank = [](const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); };
    return blank(target.eventId) && blank(target.reviewId);
}

} // namespace

ActivityFocus::ActivityFocus(QObject *parent) : QObject(parent) {
    connect(&m_retry, &Timer::timeout, this, &ActivityFocus::tick);
    connect(&m_highlight, &Timer::timeout, this, [this] { setHighlighted(QString()); });
}

ActivityFocus::~ActivityFocus() { *m_alive = false; }

QObject *ActivityFocus::controllerObject() const { return m_controller.data(); }

void ActivityFocus::setController(QObject *object) {
    auto *controller = qobject_cast<LoopsController *>(object);
    if (controller == m_controller)
        return;
    disconnect(m_focusWatch);
    m_controller = controller;
    if (controller)
        m_focusWatch = connect(controller, &LoopsController::focusChanged, this, &ActivityFocus::onFocusChanged);
    Q_EMIT controllerChanged();
}

void ActivityFocus::start() {
    m_started = true;
    if (m_controller && m_controller->focus())
        startFocus(*m_controller->focus());
}

void ActivityFocus::stop() {
    m_started = false;
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    const bool wasRetrying = m_retry.isActive();
    m_retry.stop();
    m_highlight.stop();
    m_target.reset();
    if (wasRetrying)
        Q_EMIT retryingChanged();
    setHighlighted(QString());
}

void ActivityFocus::onFocusChanged() {
    // A request that arrives before the first frame waits for start().
    if (m_started && m_controller && m_controller->focus())
        startFocus(*m_controller->focus());
}

void ActivityFocus::startFocus(ApprovalTarget target) {
    const bool wasRetrying = m_retry.isActive();
    m_retry.stop();
    m_ticks = 0;
    m_target = target;
    tryFocus(target);
    // Started whatever the first attempt gave: a card found at once is found again at
    // the first tick, which brings it into view once more.
    m_retry.startPeriodic(kRetryMs);
    if (!wasRetrying)
        Q_EMIT retryingChanged();
}

void ActivityFocus::tick() {
    ++m_ticks;
    if (!m_target || !m_controller) {
        m_retry.stop();
        Q_EMIT retryingChanged();
        return;
    }
    if (tryFocus(*m_target)) {
        m_retry.stop();
        m_target.reset();
        Q_EMIT retryingChanged();
        return;
    }
    if (m_ticks > kLastTick) {
        m_retry.stop();
        Q_EMIT retryingChanged();
        const ApprovalTarget target = *m_target;
        m_target.reset();
        fallBackToSheet(target);
    }
}

FocusGroups ActivityFocus::groupsFor(const ActivitySnapshot &snapshot, const QString &cardId, int liveSessions) {
    FocusGroups groups;
    const qsizetype waitingAt = indexOfCard(snapshot.waitingOnYou(), cardId);
    groups.waiting = waitingAt >= ActivityContract::limit(QStringLiteral("phonePinned"));
    groups.upNext = indexOfCard(snapshot.upNextAll(), cardId) > 3;
    const qsizetype workingAt = indexOfCard(snapshot.workingNow(), cardId);
    groups.working =
        workingAt >= 0 && workingAt + liveSessions >= ActivityContract::limit(QStringLiteral("workingPinned"));
    return groups;
}

bool ActivityFocus::tryFocus(ApprovalTarget target) {
    if (!m_controller)
        return false;
    const std::optional<Loop> card = m_controller->cardFor(target);
    if (!card)
        return false;
    const FocusGroups groups =
        groupsFor(*m_controller->snapshot(), card->id, static_cast<int>(m_controller->liveSessions().size()));
    setHighlighted(card->id);
    if (groups.waiting || groups.working || groups.upNext)
        Q_EMIT openGroups(groups.waiting, groups.working, groups.upNext);
    m_controller->clearFocus();

    const std::weak_ptr<bool> alive = m_alive;
    const QString id = card->id;
    // After the next frame: the board has laid the card out by then.
    Timer::singleShot(0, this, [this, alive, id] {
        if (const auto on = alive.lock(); on && *on)
            Q_EMIT bringIntoView(id);
    });
    m_highlight.start(kHighlightMs);

    if (namesOnlyACard(target)) {
        QPointer<LoopsController> controller(m_controller);
        const Loop found = *card;
        Timer::singleShot(0, this, [this, alive, controller, found] {
            const auto on = alive.lock();
            if (!on || !*on || !controller)
                return;
            spawn([](QPointer<ActivityFocus> self, QPointer<LoopsController> controller, Loop card,
                     std::weak_ptr<bool> alive) -> QCoro::Task<void> {
                // Opens nothing while a detail is already open, so a card focused twice
                // opens once.
                auto opening = LoopCardDetail::open(controller.data(), card);
                const CardOpenResult result = co_await std::move(opening);
                const auto on = alive.lock();
                if (self && on && *on && result.kind == CardOpening::unavailable)
                    Q_EMIT self->toasted(result.message, kGoneMs);
            }(QPointer<ActivityFocus>(this), controller, found, alive));
        });
    }
    return true;
}

void ActivityFocus::fallBackToSheet(ApprovalTarget target) {
    if (!m_controller)
        return;
    const std::optional<QString> eventId = m_controller->eventIdFor(target);
    m_controller->clearFocus();
    spawn([](QPointer<ActivityFocus> self, QPointer<LoopsController> controller, std::optional<QString> eventId,
             std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        const auto shown = [&] {
            const auto on = alive.lock();
            return self && on && *on;
        };
        if (eventId && !eventId->isEmpty() && controller && shown()) {
            auto opening = LoopCardDetail::openEvent(controller.data(), *eventId);
            const CardOpenResult result = co_await std::move(opening);
            if (result.kind == CardOpening::opened)
                co_return;
            if (result.kind == CardOpening::unavailable) {
                if (shown())
                    Q_EMIT self->toasted(result.message, kGoneMs);
                co_return;
            }
        }
        if (shown())
            Q_EMIT self->toasted(QString::fromUtf8(kGoneWords), kGoneMs);
    }(QPointer<ActivityFocus>(this), m_controller, eventId, std::weak_ptr<bool>(m_alive)));
}

void ActivityFocus::setHighlighted(const QString &id) {
    if (id == m_highlighted)
        return;
    m_highlighted = id;
    Q_EMIT highlightedCardIdChanged();
}

} // namespace qm
