#include "features/loops/activity_light.h"

#include "features/main/controller/search_agent_controller.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/list_model.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/device/approvals/browser_approval_service.h"

#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

const QStringList kWaitingRunStatuses{QStringLiteral("needs_input"), QStringLiteral("failed"),
                                      QStringLiteral("abandoned"), QStringLiteral("waiting_for_editor")};

std::shared_ptr<SearchAgentController> chat() { return Services::instance().tryFind<SearchAgentController>(); }

ActivityLight::Source defaultSource() {
    ActivityLight::Source source;
    source.events = []() -> std::optional<QList<ActionRequiredItem>> {
        if (const auto controller = chat())
            return controller->pendingActionItems();
        return std::nullopt;
    };
    source.watchEvents = [](QObject *context, std::function<void()> onChange) {
        const auto controller = chat();
        if (!controller)
            return QMetaObject::Connection();
        QAbstractItemModel *model = controller->pendingActionRequiredModel();
        QObject::connect(model, &QAbstractItemModel::rowsInserted, context, onChange);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, onChange);
        QObject::connect(model, &QAbstractItemModel::dataChanged, context, onChange);
        return QObject::connect(model, &QAbstractItemModel::modelReset, context, onChange);
    };
    source.waitingRuns = [](std::function<void(QList<QVariantMap>)> onCards) {
        return ActivityLight::listenWaitingRuns(std::move(onCards));
    };
    source.asks = [](std::function<void(QVariantList)> onAsks) {
        return BrowserApprovalService::pending().listen([onAsks](const QVariantList &asks) { onAsks(asks); },
                                                        [](std::exception_ptr error) {
                                                            log::debug(QStringLiteral("ActivityLight: asks: ") +
                                                                       log::describe(error));
                                                        });
    };
    return source;
}

} // namespace

ActivityLight &ActivityLight::instance() {
    static ActivityLight *light = [] {
        auto *made = new ActivityLight(defaultSource());
        // The sources belong to the signed-in account: another account starts them anew.
        QObject::connect(&platform::Platform::instance().auth(), &platform::AuthService::authStateChanged, made,
                         [made](const std::optional<platform::AuthUser> &) { made->restart(); });
        return made;
    }();
    return *light;
}

void ActivityLight::restart() {
    if (!m_started)
        return;
    stop();
    m_runCards.clear();
    m_items.clear();
    m_asks.clear();
    recount();
    start();
}

ActivityLight::ActivityLight(Source source, QObject *parent) : QObject(parent), m_source(std::move(source)) {}

ActivityLight::~ActivityLight() { stop(); }

void ActivityLight::retain() {
    ++m_holders;
    if (m_idleStop) {
        Clock::instance().cancel(*m_idleStop);
        m_idleStop.reset();
    }
    start();
}

void ActivityLight::release() {
    m_holders = std::max(0, m_holders - 1);
    if (m_holders > 0 || m_idleStop || !m_started)
        return;
    m_idleStop = Clock::instance().schedule(kIdleStopMs, [this] {
        m_idleStop.reset();
        if (m_holders == 0)
            stop();
    });
}

void ActivityLight::stop() {
    if (m_idleStop) {
        Clock::instance().cancel(*m_idleStop);
        m_idleStop.reset();
    }
    if (!m_started)
        return;
    m_started = false;
    ++m_generation;
    m_runsSubscription.cancel();
    m_asksSubscription.cancel();
    disconnect(m_eventsWatch);
}

void ActivityLight::start() {
    if (m_started)
        return;
    m_started = true;
    const quint64 generation = ++m_generation;
    if (m_source.waitingRuns)
        m_runsSubscription = m_source.waitingRuns([this, generation](QList<QVariantMap> cards) {
            if (generation != m_generation)
                return;
            m_runCards = std::move(cards);
            recount();
        });
    if (m_source.events) {
        takeEvents();
        if (m_source.watchEvents)
            m_eventsWatch = m_source.watchEvents(this, [this, generation] {
                if (generation == m_generation)
                    takeEvents();
            });
    }
    if (m_source.asks)
        m_asksSubscription = m_source.asks([this, generation](QVariantList asks) {
            if (generation != m_generation)
                return;
            m_asks = asks.mid(0, kMaxAsks);
            recount();
        });
}

void ActivityLight::takeEvents() {
    const std::optional<QList<ActionRequiredItem>> given = m_source.events();
    if (!given)
        return;
    QList<ActionRequiredItem> items;
    for (const ActionRequiredItem &item : *given) {
        const QString status = item.status.trimmed().toLower();
        if (status == QLatin1String("pending") || status == QLatin1String("generating"))
            items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const ActionRequiredItem &a, const ActionRequiredItem &b) {
        const qint64 ta = a.createdAt ? a.createdAt->toMSecsSinceEpoch() : 0;
        const qint64 tb = b.createdAt ? b.createdAt->toMSecsSinceEpoch() : 0;
        return ta > tb;
    });
    m_items = items.mid(0, kMaxItems);
    recount();
}

void ActivityLight::recount() {
    const int count = countWaiting(m_runCards, m_items, m_asks);
    if (count == m_waitingCount)
        return;
    m_waitingCount = count;
    Q_EMIT changed();
}

std::optional<QString> ActivityLight::runCardId(const QVariantMap &ask) {
    static const QRegularExpression runChat(QStringLiteral("^chat_run_(lp_[A-Za-z0-9_-]+?)(?:_\\d{8}T\\d{4})?$"));
    QString conversation = scalarText(ask.value(QStringLiteral("conversationId"))).trimmed();
    if (conversation.startsWith(QLatin1String("c_legacy_")))
        conversation = conversation.mid(9);
    const QRegularExpressionMatch match = runChat.match(conversation);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

int ActivityLight::countWaiting(const QList<QVariantMap> &runCards, const QList<ActionRequiredItem> &items,
                                const QVariantList &asks) {
    // One key per request: a card stands for the approval its run waits on, so the card
    // and the pending approval behind it count once.
    QSet<QString> requests;
    for (const ActionRequiredItem &item : items)
        requests.insert(item.id.trimmed());
    for (const QVariantMap &card : runCards) {
        const QString state = scalarText(card.value(QStringLiteral("state"))).trimmed().toLower();
        if (state == QLatin1String("archived") || state == QLatin1String("done"))
            continue;
        const QString needs =
            scalarText(mapOf(card.value(QStringLiteral("run"))).value(QStringLiteral("needs_event_id"))).trimmed();
        requests.insert(needs.isEmpty() ? scalarText(card.value(QStringLiteral("id"))) : needs);
    }
    // Asks of one card's run count once together; the others one each.
    QSet<QString> cardsAsking;
    for (const QVariant &entry : asks) {
        const QVariantMap ask = mapOf(entry);
        if (const std::optional<QString> card = runCardId(ask))
            cardsAsking.insert(*card);
        else
            requests.insert(QStringLiteral("ar_device_") + scalarText(ask.value(QStringLiteral("id"))));
    }
    requests.remove(QString());
    return int(requests.size() + cardsAsking.size());
}

StreamSubscription ActivityLight::listenWaitingRuns(std::function<void(QList<QVariantMap>)> onCards) {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty()) {
        onCards({});
        return {};
    }
    const platform::Query query =
        platform::DocumentStore::collection(QStringLiteral("users/") + user->uid + QStringLiteral("/loops"))
            .where(QStringLiteral("run.status"), platform::FilterOp::In, QVariant(kWaitingRunStatuses))
            .limit(kMaxRuns);
    auto registration =
        std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
            query,
            [onCards](const platform::QuerySnapshot &snapshot) {
                QList<QVariantMap> cards;
                for (const platform::DocumentSnapshot &document : snapshot.documents) {
                    QVariantMap card = document.data;
                    card.insert(QStringLiteral("id"), document.id);
                    cards.append(card);
                }
                onCards(cards);
            },
            [](const platform::DocumentStoreError &error) {
                log::debug(QStringLiteral("ActivityLight: runs: ") + error.message());
            }));
    return StreamSubscription([registration] { registration->remove(); });
}

} // namespace qm
