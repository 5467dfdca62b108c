#include "services/publishing/n8n_workflow_service.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

namespace qm {

namespace {

QString workflowNow() { return Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs); }

QCoro::Task<std::optional<QVariantMap>> workflowPost(QString path, QVariantMap body) {
    try {
        const QVariantMap safe = N8nWorkflowService::toJsonSafe(body).toMap();
        auto posting = ApiClient::post(path, safe);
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
    const QVariantMap data{{QStringLiteral("post_text"), r.postText},
                           {QStringLiteral("image_description"), r.imageDescription.value_or(QString())},
                           {QStringLiteral("avatar_data"), r.avatarData.value_or(QVariantMap())},
                           {QStringLiteral("use_reference_images"), r.useReferenceImages},
                           {QStringLiteral("reference_images"), r.referenceImages.value_or(QVariantList())},
                           {QStringLiteral("generation_timestamp"), now}};
    return {{QStringLiteral("user_id"), uid},
            {QStringLiteral("post_image_data"), data},
            {QStringLiteral("post_list_id"), r.postListId.value_or(QStringLiteral("default"))},
            {QStringLiteral("post_number"), r.postNumber}};
}

QCoro::Task<std::optional<QVariantMap>> N8nWorkflowService::triggerPostImageWorkflow(PostImageRequest request) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return std::nullopt;
    auto posting = workflowPost(QString::fromLatin1(kPostImagePath), postImageBody(user->uid, request, workflowNow()));
    const std::optional<QVariantMap> answer = co_await std::move(posting);
    co_return answer;
}

} // namespace qm
