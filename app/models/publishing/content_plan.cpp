#include "models/publishing/content_plan.h"

#include "models/publishing/calendar_rows.h"

namespace qm {

ContentPlan ContentPlan::fromJson(const QVariantMap &row) {
    using namespace calendar_rows;
    ContentPlan plan;
    plan.planId = text(row, "plan_id");
    plan.brief = text(row, "brief");
    plan.contentType = text(row, "content_type", QStringLiteral("image"));
    plan.platforms = texts(row, "platforms");
    plan.scheduledDate = text(row, "scheduled_date");
    plan.preferredPublishTime = optionalText(row, "preferred_publish_time");
    plan.status = text(row, "status", QStringLiteral("planned"));
    plan.tags = texts(row, "tags");
    const QVariant approve = row.value(QStringLiteral("auto_approve"));
    plan.autoApprove = approve.typeId() == QMetaType::Bool && approve.toBool();
    plan.lastError = optionalText(row, "last_error");
    return plan;
}

QVariantMap ContentPlan::toMap() const {
    QVariantMap out{{QStringLiteral("plan_id"), planId},
                    {QStringLiteral("brief"), brief},
                    {QStringLiteral("content_type"), contentType},
                    {QStringLiteral("platforms"), platforms},
                    {QStringLiteral("scheduled_date"), scheduledDate},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("tags"), tags},
                    {QStringLiteral("auto_approve"), autoApprove}};
    if (preferredPublishTime)
        out.insert(QStringLiteral("preferred_publish_time"), *preferredPublishTime);
    if (lastError)
        out.insert(QStringLiteral("last_error"), *lastError);
    return out;
}

} // namespace qm
