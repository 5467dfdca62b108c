#include "services/publishing/n8n_workflow_service.h"

#include "core/api_client.h"
#include "core/post_in_order.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

namespace qm {

namespace {

QString workflowNow() { return Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs); }

QCoro::Task<std::optional<QVariantMap>> workflowPost(QString path, OrderedMap body) {
    try {
        const OrderedMap safe = N8nWorkflowService::toJsonSafe(QVariant::fromValue(body)).value<OrderedMap>();
        auto posting = postInOrder(path, safe);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QVariantMap> decoded = json::decodeMap(answer.body);
        co_return decoded;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Workflow ") + path + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace

QVariant N8nWorkflowService::toJsonSafe(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value;
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    default:
        break;
    }
    if (value.typeId() == qMetaTypeId<OrderedMap>()) {
        // Members keep the order they were put in.
        const OrderedMap in = value.value<OrderedMap>();
        OrderedMap out;
        for (const OrderedMap::Member &member : in.members())
            out.insert(member.first, toJsonSafe(member.second));
        return QVariant::fromValue(out);
    }
    if (isMap(value)) {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toJsonSafe(it.value()));
        return out;
    }
    if (isList(value) || value.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QVariant &v : value.toList())
            out << toJsonSafe(v);
        return out;
    }
    if (value.canConvert<QDateTime>() && value.toDateTime().isValid())
        return value.toDateTime().toString(Qt::ISODateWithMs);
    return value.toString();
}

QVariantMap N8nWorkflowService::postImageBody(const QString &uid, const PostImageRequest &r, const QString &now) {
    const OrderedMap data{{QStringLiteral("post_text"), r.postText},
                          {QStringLiteral("image_description"), r.imageDescription.value_or(QString())},
                          {QStringLiteral("avatar_data"), r.avatarData.value_or(QVariantMap())},
                          {QStringLiteral("use_reference_images"), r.useReferenceImages},
                          {QStringLiteral("reference_images"), r.referenceImages.value_or(QVariantList())},
                          {QStringLiteral("generation_timestamp"), now}};
    return {{QStringLiteral("user_id"), uid},
            {QStringLiteral("post_image_data"), QVariant::fromValue(data)},
            {QStringLiteral("post_list_id"), r.postListId.value_or(QStringLiteral("default"))},
            {QStringLiteral("post_number"), r.postNumber}};
}

QCoro::Task<std::optional<QVariantMap>> N8nWorkflowService::triggerPostImageWorkflow(PostImageRequest request) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return std::nullopt;
    // The members go out in this order.
    const QVariantMap body = postImageBody(user->uid, request, workflowNow());
    OrderedMap ordered;
    for (const char *key : {"user_id", "post_image_data", "post_list_id", "post_number"})
        ordered.insert(QString::fromLatin1(key), body.value(QString::fromLatin1(key)));
    auto posting = workflowPost(QString::fromLatin1(kPostImagePath), ordered);
    const std::optional<QVariantMap> answer = co_await std::move(posting);
    co_return answer;
}

} // namespace qm
