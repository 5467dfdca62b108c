#include "features/loops/view/parts/context_info.h"

#include "features/loops/model/activity_contract.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/card_context.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_launcher.h"

namespace qm {

namespace {

QString textOf(const QVariantMap &context, const QString &key) { return textOrNumber(context.value(key)).trimmed(); }

QCoro::Task<void> openDownloadPage() {
    auto opening = EditorLauncher::open(QString::fromLatin1(ActivityExecutorNoticeModel::kDownloadPath));
    const bool opened = co_await std::move(opening);
    if (!opened)
        log::print(log::tagged(QStringLiteral("activity"), QStringLiteral("the download page did not open")));
}

} // namespace

QStringList ActivityContextInfo::metaParts(const Loop &card) {
    const QVariantMap context = card.displayContext();
    QString title = textOf(context, QStringLiteral("series_title"));
    if (title.isEmpty()) {
        const QString content = textOf(context, QStringLiteral("content_title"));
        if (!content.isEmpty() && !CardContext::placeholderTitle(content) &&
            !card.text.contains(content, Qt::CaseInsensitive))
            title = content;
    }
    QStringList parts;
    const QString plan = CardContext::planLine(context);
    if (!plan.isEmpty())
        parts << plan;
    if (!title.isEmpty())
        parts << title;
    const QString season = textOf(context, QStringLiteral("season_number"));
    if (!season.isEmpty())
        parts << QStringLiteral("S") + season;
    const QString episode = textOf(context, QStringLiteral("episode_number"));
    if (!episode.isEmpty())
        parts << QStringLiteral("Ep ") + episode;
    return parts;
}

QStringList ActivityContextInfo::labels(const Loop &card, const AssigneeDirectory *directory) {
    return labels(card, card.displayContext(), directory);
}

QStringList ActivityContextInfo::labels(const Loop &card, const QVariantMap &context,
                                        const AssigneeDirectory *directory) {
    const QString sender = stringText(context.value(QStringLiteral("sender_agent_id"))).trimmed();
    QString assignee = card.assignee.trimmed();
    if (assignee.isEmpty())
        assignee = card.runAgentId().trimmed();
    const auto found = [directory](const QString &id) -> std::optional<Assignee> {
        return directory ? directory->find(id) : std::nullopt;
    };
    const std::optional<Assignee> assigned = assignee.isEmpty() ? std::nullopt : found(assignee);
    const bool assigneeIsAvatar = assigned && assigned->kind == AssigneeKind::avatar;

    QVariantList entries = listOf(context.value(QStringLiteral("avatars")));
    QStringList ids;
    for (const QVariant &entry : entries)
        ids << stringText(mapOf(entry).value(QStringLiteral("id"))).trimmed();
    if (assigneeIsAvatar && !ids.contains(assignee)) {
        ids << assignee;
        entries << QVariantMap{{QStringLiteral("id"), assignee}};
    }
    QStringList avatarNames;
    if (directory) {
        for (const Assignee &avatar : directory->resolveMany(ids, {AssigneeKind::avatar}))
            avatarNames << avatar.name;
    } else {
        for (const QVariant &entry : entries) {
            const QString name = stringText(mapOf(entry).value(QStringLiteral("name"))).trimmed();
            if (!name.isEmpty())
                avatarNames << name;
        }
    }
    if (assigneeIsAvatar)
        assignee.clear();

    const auto nameOf = [&found](const QString &id) {
        const std::optional<Assignee> one = found(id);
        return one ? one->name.trimmed() : QString();
    };
    const QString me = Assignee::me().name;
    QString from;
    if (!sender.isEmpty())
        from = nameOf(sender);
    else if (card.origin == QLatin1String("manual"))
        from = me;
    QString assignedTo;
    // A card given to an avatar is for that avatar, not the person's: no "Me" for it.
    if (!assignee.isEmpty())
        assignedTo = nameOf(assignee);
    else if (!assigneeIsAvatar && !(card.run && !card.run->isEmpty()) && !card.agentTask)
        assignedTo = me;

    QStringList out;
    if (!from.isEmpty())
        out << QStringLiteral("From: ") + from;
    if (!assignedTo.isEmpty())
        out << QStringLiteral("Assigned to: ") + assignedTo;
    for (const QString &name : avatarNames)
        out << QStringLiteral("For avatar: ") + name;
    return out;
}

ActivityExecutorNoticeModel::ActivityExecutorNoticeModel(QObject *parent) : QObject(parent) {
    connect(&DevicePresence::instance(), &DevicePresence::devicesChanged, this, &ActivityExecutorNoticeModel::refresh);
    refresh();
}

void ActivityExecutorNoticeModel::setAllowed(bool allowed) {
    if (allowed == m_allowed)
        return;
    m_allowed = allowed;
    refresh();
    Q_EMIT changed();
}

QString ActivityExecutorNoticeModel::title() const { return ActivityContract::word(QStringLiteral("deviceNotice")); }

QStringList ActivityExecutorNoticeModel::computers() {
    QStringList names;
    for (const QmDevice &device : DevicePresence::instance().devices()) {
        if (device.canCoordinateActivity())
            names << device.name;
    }
    return names;
}

void ActivityExecutorNoticeModel::getDesktopApp() const { spawn(openDownloadPage()); }

void ActivityExecutorNoticeModel::refresh() {
    const bool shown = m_allowed && computers().isEmpty();
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT changed();
}

} // namespace qm
