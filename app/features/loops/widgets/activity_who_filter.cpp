#include "features/loops/widgets/activity_who_filter.h"

#include "features/loops/model/board/assignees.h"

#include <QVariantMap>

namespace qm {

namespace {

// The agents the menu always offers when they exist, before those with cards on the board.
const QStringList &whoFilterFixedAgents() {
    static const QStringList ids{QStringLiteral("primary"), QStringLiteral("board"), QStringLiteral("image"),
                                 QStringLiteral("video")};
    return ids;
}

} // namespace

ActivityWhoFilter::ActivityWhoFilter(QObject *parent) : ActivityWhoFilter(AssigneeDirectory::to(), parent) {}

ActivityWhoFilter::ActivityWhoFilter(AssigneeDirectory &directory, QObject *parent)
    : QObject(parent), m_directory(&directory) {
    connect(&directory, &AssigneeDirectory::changed, this, &ActivityWhoFilter::refresh);
    refresh();
}

ActivityWhoFilter::~ActivityWhoFilter() = default;

QString ActivityWhoFilter::labelFor(const BoardFilter &filter, const AssigneeDirectory &directory) {
    if (filter.avatarId)
        return directory.nameFor(*filter.avatarId);
    switch (filter.mode) {
    case BoardFilterMode::mine:
        return QString::fromLatin1(kMeLabel);
    case BoardFilterMode::agent:
        return directory.nameFor(filter.agentId.value_or(QString()));
    case BoardFilterMode::everything:
        break;
    }
    return QString::fromLatin1(kEveryoneLabel);
}

bool ActivityWhoFilter::narrows(const BoardFilter &filter) {
    return filter.mode != BoardFilterMode::everything || filter.avatarId.has_value();
}

QList<ActivityWhoFilter::Entry> ActivityWhoFilter::menuFor(const AssigneeDirectory &directory,
                                                           const QStringList &agentsWithWork) {
    QList<Entry> menu{{QString::fromLatin1(kEveryoneValue), QString::fromLatin1(kEveryoneLabel)},
                      {QString::fromLatin1(kMeValue), QString::fromLatin1(kMeLabel)}};
    const QList<Assignee> agents = directory.resolveMany(whoFilterFixedAgents() + agentsWithWork,
                                                         {AssigneeKind::agent, AssigneeKind::objectAgent});
    for (const Assignee &agent : agents)
        menu << Entry{agent.id, agent.name};

    QStringList avatarIds;
    for (const Assignee &avatar : directory.avatars())
        avatarIds << avatar.id;
    const QList<Assignee> avatars = directory.resolveMany(avatarIds, {AssigneeKind::avatar});
    if (!avatars.isEmpty())
        menu << Entry{QString(), QString(), true};
    for (const Assignee &avatar : avatars)
        menu << Entry{QString::fromLatin1(kAvatarPrefix) + avatar.id, avatar.name};
    return menu;
}

std::optional<BoardFilter> ActivityWhoFilter::filterFor(const QString &value) {
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (value == QLatin1String(kEveryoneValue))
        return BoardFilter::everyone();
    if (value == QLatin1String(kMeValue))
        return BoardFilter::mine();
    if (value.startsWith(QLatin1String(kAvatarPrefix))) {
        const QString avatarId = value.mid(int(qstrlen(kAvatarPrefix)));
        if (avatarId.trimmed().isEmpty())
            return std::nullopt;
        return BoardFilter::forAvatar(avatarId);
    }
    return BoardFilter::forAgent(value);
}

void ActivityWhoFilter::setHost(BoardFilterHost *host) {
    if (host == m_host)
        return;
    disconnect(m_hostChanged);
    disconnect(m_hostGone);
    m_host = host;
    if (host) {
        m_hostChanged = connect(host, &BoardFilterHost::changed, this, &ActivityWhoFilter::refresh);
        m_hostGone = connect(host, &QObject::destroyed, this, &ActivityWhoFilter::refresh, Qt::QueuedConnection);
    }
    Q_EMIT hostChanged();
    refresh();
}

QVariantList ActivityWhoFilter::entries() const {
    QVariantList out;
    out.reserve(m_menu.size());
    for (const Entry &entry : m_menu)
        out << QVariantMap{{QStringLiteral("value"), entry.value},
                           {QStringLiteral("label"), entry.label},
                           {QStringLiteral("divider"), entry.divider}};
    return out;
}

void ActivityWhoFilter::choose(const QString &value) {
    const std::optional<BoardFilter> filter = filterFor(value);
    if (filter && m_host)
        m_host->setFilter(*filter);
}

void ActivityWhoFilter::refresh() {
    if (!m_directory)
        return;
    const BoardFilter filter = m_host ? m_host->filter() : BoardFilter::everyone();
    const QString label = labelFor(filter, *m_directory);
    const bool accented = narrows(filter);
    QList<Entry> menu = menuFor(*m_directory, m_host ? m_host->agentsWithWork() : QStringList());
    if (label == m_label && accented == m_accented && menu == m_menu)
        return;
    m_label = label;
    m_accented = accented;
    m_menu = std::move(menu);
    Q_EMIT changed();
}

} // namespace qm
