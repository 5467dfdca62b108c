#include "features/loops/view/bar/assignee_picker.h"

#include "models/publishing/action_required_item.h"
#include "widgets/marks/line_icons.h"

#include <QHash>

namespace qm {

QString assigneeKindName(AssigneeKind kind) {
    switch (kind) {
    case AssigneeKind::me:
        return QStringLiteral("me");
    case AssigneeKind::agent:
        return QStringLiteral("agent");
    case AssigneeKind::objectAgent:
        return QStringLiteral("objectAgent");
    case AssigneeKind::avatar:
        return QStringLiteral("avatar");
    }
    return QStringLiteral("agent");
}

QString assigneeIconMarkup(const QString &iconName) {
    static const QHash<QString, QString> icons{
        {QStringLiteral("movie"),
         QStringLiteral("<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><path d=\"M7 3v18\"/>"
                        "<path d=\"M17 3v18\"/><path d=\"M3 7.5h4\"/><path d=\"M3 12h18\"/><path d=\"M3 16.5h4\"/>"
                        "<path d=\"M17 7.5h4\"/><path d=\"M17 16.5h4\"/>")},
        {QStringLiteral("music_note"), editorGlyphMarkup(QStringLiteral("music"))},
        {QStringLiteral("image"), editorGlyphMarkup(QStringLiteral("image"))},
        {QStringLiteral("dashboard"), QStringLiteral("<rect width=\"7\" height=\"9\" x=\"3\" y=\"3\" rx=\"1\"/>"
                                                     "<rect width=\"7\" height=\"5\" x=\"14\" y=\"3\" rx=\"1\"/>"
                                                     "<rect width=\"7\" height=\"9\" x=\"14\" y=\"12\" rx=\"1\"/>"
                                                     "<rect width=\"7\" height=\"5\" x=\"3\" y=\"16\" rx=\"1\"/>")},
        {QStringLiteral("person"),
         QStringLiteral("<circle cx=\"12\" cy=\"8\" r=\"4.5\"/><path d=\"M20 21a8 8 0 0 0-16 0\"/>")},
        {QStringLiteral("smart_toy"),
         QStringLiteral("<path d=\"M12 8V4H8\"/><rect width=\"16\" height=\"12\" x=\"4\" y=\"8\" rx=\"2\"/>"
                        "<path d=\"M2 14h2\"/><path d=\"M20 14h2\"/><path d=\"M15 13v2\"/><path d=\"M9 13v2\"/>")},
        {QStringLiteral("theater_comedy"),
         QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M8 14s1.5 2 4 2 4-2 4-2\"/>"
                        "<path d=\"M8.5 9.5l2 .5\"/><path d=\"M15.5 9.5l-2 .5\"/>")},
        {QStringLiteral("auto_awesome"),
         QStringLiteral("<path d=\"M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z\"/>"
                        "<path d=\"M19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z\"/>")},
    };
    return icons.value(iconName, icons.value(QStringLiteral("smart_toy")));
}

QVariantMap assigneeFace(const Assignee &assignee) {
    const QString picture = assignee.imageUrl.value_or(QString()).trimmed();
    const QString icon = assignee.fallbackIcon();
    return {{QStringLiteral("id"), assignee.id},
            {QStringLiteral("name"), assignee.name},
            {QStringLiteral("imageUrl"), isPictureAddress(picture) ? picture : QString()},
            {QStringLiteral("kind"), assigneeKindName(assignee.kind)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("iconMarkup"), assigneeIconMarkup(icon)}};
}

// ---- AssigneePicker -------------------------------------------------------------------

AssigneePicker::AssigneePicker(QObject *parent) : AssigneePicker(AssigneeDirectory::to(), parent) {}

AssigneePicker::AssigneePicker(AssigneeDirectory &directory, QObject *parent)
    : QObject(parent), m_directory(&directory) {
    connect(&directory, &AssigneeDirectory::changed, this, &AssigneePicker::changed);
}

QString AssigneePicker::pickedValue(const QString &menuValue) {
    return menuValue == QLatin1String(Assignee::kMeId) ? QString() : menuValue;
}

void AssigneePicker::setValue(const QString &value) {
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
    Q_EMIT changed();
}

std::optional<Assignee> AssigneePicker::assignee() const {
    if (m_value.isEmpty())
        return Assignee::me();
    if (!m_directory)
        return std::nullopt;
    return m_directory->find(m_value);
}

QVariantMap AssigneePicker::face() const {
    Assignee shown = assignee().value_or(Assignee::me());
    if (shown.kind == AssigneeKind::me && m_directory && !m_directory->mePhoto().isEmpty())
        shown.imageUrl = m_directory->mePhoto();
    return assigneeFace(shown);
}

QString AssigneePicker::name() const { return assignee().value_or(Assignee::me()).name; }

QString AssigneePicker::tooltip() const {
    if (m_value.isEmpty())
        return QString::fromLatin1(kAssignTooltip);
    const std::optional<Assignee> found = assignee();
    return QString::fromLatin1(kForPrefix) + (found ? found->name : m_value);
}

QVariantList AssigneePicker::everyone() const {
    QVariantList out;
    if (!m_directory)
        return out;
    for (Assignee entry : m_directory->everyone()) {
        if (entry.kind == AssigneeKind::me && !m_directory->mePhoto().isEmpty())
            entry.imageUrl = m_directory->mePhoto();
        out << assigneeFace(entry);
    }
    return out;
}

void AssigneePicker::pick(const QString &menuValue) { Q_EMIT picked(pickedValue(menuValue)); }

} // namespace qm
