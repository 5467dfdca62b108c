#include "features/scheduler/content_plan_editor.h"

#include "features/scheduler/scheduled_posts_controller.h"
#include "features/scheduler/scheduler_views.h"
#include "foundation/clock.h"

#include <QLocale>

#include <algorithm>

namespace qm {

namespace {

constexpr int kPickerDays = 365;

const QStringList &offeredTypes() {
    static const QStringList types = {QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("text"),
                                      QStringLiteral("music"), QStringLiteral("narration")};
    return types;
}

const QStringList &offeredPlatforms() {
    static const QStringList platforms = {
        QStringLiteral("instagram"), QStringLiteral("x"),      QStringLiteral("tiktok"),   QStringLiteral("youtube"),
        QStringLiteral("linkedin"),  QStringLiteral("reddit"), QStringLiteral("facebook"), QStringLiteral("quillmere")};
    return platforms;
}

QString iconOfType(const QString &type) {
    if (type == QLatin1String("image"))
        return QStringLiteral("\uf03e");
    if (type == QLatin1String("video"))
        return QStringLiteral("\uf03d");
    if (type == QLatin1String("music"))
        return QStringLiteral("\uf001");
    if (type == QLatin1String("narration"))
        return QStringLiteral("\uf130");
    return QStringLiteral("\uf15c");
}

QVariantMap planHeader(const QString &status) {
    const scheduler::Tone chip = scheduler::planStatusChip(status);
    QString icon = QStringLiteral("\uf05a");
    if (status == QLatin1String("planned"))
        icon = QStringLiteral("\uf274");
    else if (status == QLatin1String("generating"))
        icon = QStringLiteral("\uf0d0");
    else if (status == QLatin1String("generated"))
        icon = QStringLiteral("\uf058");
    else if (status == QLatin1String("failed"))
        icon = QStringLiteral("\uf06a");
    else if (status == QLatin1String("paused"))
        icon = QStringLiteral("\uf28b");
    return {{QStringLiteral("label"), chip.label}, {QStringLiteral("tone"), chip.tone}, {QStringLiteral("icon"), icon}};
}

} // namespace

ContentPlanEditor::ContentPlanEditor(QObject *parent) : QObject(parent) {}

void ContentPlanEditor::setController(ScheduledPostsController *controller) {
    if (m_controller == controller)
        return;
    m_controller = controller;
    Q_EMIT planChanged();
}

QDate ContentPlanEditor::today() const { return Clock::instance().now().toLocalTime().date(); }

void ContentPlanEditor::open(const ContentPlan &plan, bool withSave) {
    m_plan = plan;
    m_withSave = withSave;
    m_editing = false;
    m_saving = false;
    resetValues();
    Q_EMIT planChanged();
    Q_EMIT stateChanged();
}

void ContentPlanEditor::showPlan(const QVariantMap &plan) { open(ContentPlan::fromJson(plan), false); }

bool ContentPlanEditor::openPlan(const QString &planId) {
    if (!m_controller)
        return false;
    for (const QList<ContentPlan> &day : m_controller->plansByDate())
        for (const ContentPlan &plan : day)
            if (plan.planId == planId) {
                open(plan, true);
                return true;
            }
    return false;
}

void ContentPlanEditor::resetValues() {
    m_brief = m_plan.brief;
    m_contentType = m_plan.contentType;
    m_platforms = m_plan.platforms;
    m_scheduledDate = m_plan.scheduledDate;
    m_tags = m_plan.tags;
    m_autoApprove = m_plan.autoApprove;
    Q_EMIT valuesChanged();
}

QVariantMap ContentPlanEditor::header() const {
    QVariantMap out = planHeader(m_plan.status);
    out.insert(QStringLiteral("auto"), m_plan.autoApprove);
    return out;
}

bool ContentPlanEditor::sameEntries(QStringList a, QStringList b) {
    if (a.size() != b.size())
        return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

bool ContentPlanEditor::hasChanges() const { return !changeMap().isEmpty(); }

QVariantMap ContentPlanEditor::changeMap() const {
    QVariantMap map;
    if (m_brief != m_plan.brief)
        map.insert(QStringLiteral("brief"), m_brief);
    if (m_contentType != m_plan.contentType)
        map.insert(QStringLiteral("contentType"), m_contentType);
    if (!sameEntries(m_platforms, m_plan.platforms))
        map.insert(QStringLiteral("platforms"), m_platforms);
    if (m_scheduledDate != m_plan.scheduledDate)
        map.insert(QStringLiteral("scheduledDate"), m_scheduledDate);
    if (!sameEntries(m_tags, m_plan.tags))
        map.insert(QStringLiteral("tags"), m_tags);
    if (m_autoApprove != m_plan.autoApprove)
        map.insert(QStringLiteral("autoApprove"), m_autoApprove);
    return map;
}

ScheduledPostsService::PlanChanges ContentPlanEditor::changesOf(const QVariantMap &map) {
    ScheduledPostsService::PlanChanges changes;
    if (map.contains(QStringLiteral("autoApprove")))
        changes.autoApprove = map.value(QStringLiteral("autoApprove")).toBool();
    if (map.contains(QStringLiteral("brief")))
        changes.brief = map.value(QStringLiteral("brief")).toString();
    if (map.contains(QStringLiteral("contentType")))
        changes.contentType = map.value(QStringLiteral("contentType")).toString();
    if (map.contains(QStringLiteral("platforms")))
        changes.platforms = map.value(QStringLiteral("platforms")).toStringList();
    if (map.contains(QStringLiteral("scheduledDate")))
        changes.scheduledDate = map.value(QStringLiteral("scheduledDate")).toString();
    if (map.contains(QStringLiteral("tags")))
        changes.tags = map.value(QStringLiteral("tags")).toStringList();
    return changes;
}

void ContentPlanEditor::setBrief(const QString &brief) {
    if (!m_editing || brief == m_brief)
        return;
    m_brief = brief;
    Q_EMIT valuesChanged();
}

QString ContentPlanEditor::typeLabel() const { return scheduler::capitalised(m_contentType); }

QString ContentPlanEditor::typeIcon() const { return iconOfType(m_contentType); }

QVariantList ContentPlanEditor::typeChoices() const {
    QVariantList out;
    for (const QString &type : offeredTypes())
        out << QVariantMap{{QStringLiteral("value"), type},
                           {QStringLiteral("label"), scheduler::capitalised(type)},
                           {QStringLiteral("icon"), iconOfType(type)},
                           {QStringLiteral("selected"), type == m_contentType}};
    return out;
}

QVariantList ContentPlanEditor::platformChoices() const {
    QVariantList out;
    for (const QString &platform : offeredPlatforms()) {
        QVariantMap badge = scheduler::platformBadge(platform, scheduler::capitalised(platform));
        if (badge.value(QStringLiteral("isApp")).toBool())
            badge.insert(QStringLiteral("iconTone"), QStringLiteral("accent"));
        badge.insert(QStringLiteral("value"), platform);
        badge.insert(QStringLiteral("selected"), m_platforms.contains(platform));
        out << badge;
    }
    return out;
}

QString ContentPlanEditor::dateText() const {
    const QDate day = QDate::fromString(m_scheduledDate, Qt::ISODate);
    if (!day.isValid())
        return m_scheduledDate;
    return QLocale().toString(day, QStringLiteral("dddd, MMMM d, yyyy"));
}

void ContentPlanEditor::setAutoApprove(bool on) {
    if (!m_editing || on == m_autoApprove)
        return;
    m_autoApprove = on;
    Q_EMIT valuesChanged();
}

void ContentPlanEditor::startEditing() {
    if (!canEdit() || m_editing)
        return;
    m_editing = true;
    Q_EMIT stateChanged();
}

void ContentPlanEditor::cancel() {
    m_editing = false;
    resetValues();
    Q_EMIT stateChanged();
}

void ContentPlanEditor::chooseType(const QString &type) {
    if (!m_editing || type == m_contentType)
        return;
    m_contentType = type;
    Q_EMIT valuesChanged();
}

void ContentPlanEditor::togglePlatform(const QString &platform) {
    if (!m_editing)
        return;
    if (m_platforms.contains(platform))
        m_platforms.removeOne(platform);
    else
        m_platforms << platform;
    Q_EMIT valuesChanged();
}

bool ContentPlanEditor::addTag(const QString &text) {
    const QString tag = text.trimmed();
    if (!m_editing || tag.isEmpty() || m_tags.contains(tag))
        return false;
    m_tags << tag;
    Q_EMIT valuesChanged();
    return true;
}

void ContentPlanEditor::removeTag(const QString &tag) {
    if (!m_editing || !m_tags.removeOne(tag))
        return;
    Q_EMIT valuesChanged();
}

QString ContentPlanEditor::pickerFirst() const { return today().toString(Qt::ISODate); }

QString ContentPlanEditor::pickerLast() const { return today().addDays(kPickerDays).toString(Qt::ISODate); }

QString ContentPlanEditor::pickerStart() const {
    QDate day = QDate::fromString(m_scheduledDate, Qt::ISODate);
    const QDate first = today();
    const QDate last = first.addDays(kPickerDays);
    if (!day.isValid() || day < first)
        day = first;
    else if (day > last)
        day = last;
    return day.toString(Qt::ISODate);
}

void ContentPlanEditor::pickDate(const QString &isoDay) {
    const QDate day = QDate::fromString(isoDay, Qt::ISODate);
    if (!m_editing || !day.isValid())
        return;
    m_scheduledDate = day.toString(QStringLiteral("yyyy-MM-dd"));
    Q_EMIT valuesChanged();
}

void ContentPlanEditor::save() { saveChanges(); }

QCoro::Task<bool> ContentPlanEditor::saveChanges() {
    QPointer<ContentPlanEditor> self(this);
    const QVariantMap map = changeMap();
    if (map.isEmpty() || m_saving || !m_controller)
        co_return false;
    m_saving = true;
    Q_EMIT stateChanged();
    const bool saved = co_await m_controller->updatePlan(m_plan, changesOf(map));
    if (!self)
        co_return saved;
    m_saving = false;
    if (saved)
        m_editing = false;
    Q_EMIT stateChanged();
    if (saved)
        Q_EMIT closeRequested();
    co_return saved;
}

} // namespace qm
