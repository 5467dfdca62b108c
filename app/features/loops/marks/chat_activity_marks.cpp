#include "features/loops/marks/chat_activity_marks.h"

#include "features/loops/model/activity_contract.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/requests/chat_activity.h"

#include <algorithm>

namespace qm {

// ---- one chat's mark --------------------------------------------------------------

ChatActivityMarkState::ChatActivityMarkState(QObject *parent) : ActivityLightHolder(parent) {
    connect(&ChatActivityState::instance(), &ChatActivityState::changed, this, &ChatActivityMarkState::refresh);
    connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, &ChatActivityMarkState::refresh);
    refresh();
}

void ChatActivityMarkState::setChatId(const QString &chatId) {
    if (chatId == m_chatId)
        return;
    m_chatId = chatId;
    refresh();
    Q_EMIT changed();
}

QString ChatActivityMarkState::nameOf(const std::optional<ChatActivity> &activity) {
    if (!activity)
        return {};
    switch (*activity) {
    case ChatActivity::waiting:
        return QStringLiteral("waiting");
    case ChatActivity::problem:
        return QStringLiteral("problem");
    case ChatActivity::working:
        return QStringLiteral("working");
    }
    return {};
}

QString ChatActivityMarkState::labelOf(const QString &activity) {
    if (activity == QLatin1String("waiting"))
        return ActivityContract::group(QStringLiteral("waiting"), QStringLiteral("title"));
    if (activity == QLatin1String("problem"))
        return ActivityContract::requestKind(QStringLiteral("problem"));
    if (activity == QLatin1String("working"))
        return ActivityContract::status(QStringLiteral("working"));
    return {};
}

QString ChatActivityMarkState::label() const { return labelOf(m_activity); }

void ChatActivityMarkState::refresh() {
    const QString activity = m_chatId.isEmpty() ? QString() : nameOf(ChatActivityState::instance().of(m_chatId));
    if (activity == m_activity)
        return;
    m_activity = activity;
    Q_EMIT changed();
}

// ---- the waiting-chats chip --------------------------------------------------------

ChatsWaitingChipState::ChatsWaitingChipState(QObject *parent) : ActivityLightHolder(parent) {
    connect(&ChatActivityState::instance(), &ChatActivityState::changed, this, &ChatsWaitingChipState::refresh);
    connect(&ChatsWaitingFilter::instance(), &ChatsWaitingFilter::changed, this, &ChatsWaitingChipState::changed);
    refresh();
}

QString ChatsWaitingChipState::text() const {
    return ActivityContract::say(QStringLiteral("waitingOnYouCount"), {{QStringLiteral("n"), m_count}});
}

bool ChatsWaitingChipState::filterOn() const { return ChatsWaitingFilter::instance().on(); }

void ChatsWaitingChipState::toggle() { ChatsWaitingFilter::instance().toggle(); }

void ChatsWaitingChipState::refresh() {
    const int count = ChatActivityState::instance().waitingChats();
    if (count == 0 && ChatsWaitingFilter::instance().on() && !m_resetDue) {
        // Not while the view is drawn: right after the current frame.
        m_resetDue = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resetDue = false;
                if (ChatActivityState::instance().waitingChats() == 0)
                    ChatsWaitingFilter::instance().setOn(false);
            },
            Qt::QueuedConnection);
    }
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT changed();
}

// ---- the count badge ----------------------------------------------------------------

ActivityCountBadgeState::ActivityCountBadgeState(QObject *parent) : ActivityLightHolder(parent) { refresh(); }

void ActivityCountBadgeState::refresh() {
    const int count = light() ? light()->waitingCount() : 0;
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT changed();
}

// ---- a conversation list under the waiting filter ----------------------------------

ChatsWaitingList::ChatsWaitingList(QObject *parent) : QObject(parent) {
    connect(&ChatActivityState::instance(), &ChatActivityState::changed, this, &ChatsWaitingList::rebuild);
    connect(&ChatsWaitingFilter::instance(), &ChatsWaitingFilter::changed, this, &ChatsWaitingList::rebuild);
}

void ChatsWaitingList::setSource(QAbstractItemModel *source) {
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    // A view may still read the old rows until it hears of the new ones.
    if (m_rows)
        m_rows->deleteLater();
    m_rows = nullptr;
    m_source = source;
    if (source) {
        // The same roles as the source, in its order.
        m_roles = source->roleNames();
        // The rows' own model gives "modelData" (the whole row) itself.
        m_roles.removeIf([](const auto &role) { return role.value() == "modelData"; });
        QList<int> order = m_roles.keys();
        std::sort(order.begin(), order.end());
        QStringList roles;
        for (int role : order)
            roles.append(QString::fromUtf8(m_roles.value(role)));
        m_rows = new VariantListModel(roles, this);
        connect(source, &QAbstractItemModel::modelReset, this, &ChatsWaitingList::rebuild);
        connect(source, &QAbstractItemModel::rowsInserted, this, &ChatsWaitingList::rebuild);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &ChatsWaitingList::rebuild);
        connect(source, &QAbstractItemModel::rowsMoved, this, &ChatsWaitingList::rebuild);
        connect(source, &QAbstractItemModel::dataChanged, this, &ChatsWaitingList::rebuild);
        connect(source, &QObject::destroyed, this, [this] {
            if (m_rows)
                m_rows->clear();
        });
        rebuild();
    }
    Q_EMIT sourceChanged();
}

void ChatsWaitingList::rebuild() {
    if (!m_source || !m_rows)
        return;
    QList<QVariantMap> all;
    for (int row = 0; row < m_source->rowCount(); ++row) {
        const QModelIndex index = m_source->index(row, 0);
        QVariantMap values;
        for (auto role = m_roles.cbegin(); role != m_roles.cend(); ++role)
            values.insert(QString::fromUtf8(role.value()), m_source->data(index, role.key()));
        all.append(std::move(values));
    }
    const QList<QVariantMap> shown = ChatsWaitingFilter::apply<QVariantMap>(
        all, [](const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); });
    // An edit of the shown rows, so a row that stays keeps its delegate.
    m_rows->setRowsByKey(shown, QStringLiteral("id"));
}

} // namespace qm
