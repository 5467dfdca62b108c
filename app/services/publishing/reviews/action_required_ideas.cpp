// Ideas and carousel slides of the action-required queue: production started from an
// idea on the second backend, ideas rejected and resolved in their event documents,
// the person's edits of an idea saved into its event, and one carousel slide read or
// made again.

#include "core/account_scope.h"
#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/reviews/action_required_service.h"

namespace qm {

namespace {

void ideasLog(const QString &message) { log::debug(QStringLiteral("action-required"), message); }

platform::DocumentReference eventRef(const QString &uid, const QString &eventId) {
    return platform::DocumentStore::doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId));
}

} // namespace

QString ActionRequiredService::ideaBrief(const ActionWidgetConfig &config) {
    QStringList lines;
    const QString hook = config.hook.value_or(QString());
    const QString angle = config.angle.value_or(QString());
    const QString caption = config.caption.value_or(QString());
    if (!hook.isEmpty())
        lines << QStringLiteral("Hook: ") + hook;
    if (!angle.isEmpty())
        lines << angle;
    if (!caption.isEmpty())
        lines << QStringLiteral("Caption: ") + caption;
    if (!config.hashtags.isEmpty()) {
        QStringList tags;
        for (const QString &tag : config.hashtags)
            tags << (tag.startsWith(QLatin1Char('#')) ? tag : QStringLiteral("#") + tag);
        lines << QStringLiteral("Hashtags: ") + tags.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QVariantMap ActionRequiredService::generateFromIdeaBody(const QString &uid, const ActionRequiredItem &item) {
    static const QStringList kinds{QStringLiteral("image"), QStringLiteral("carousel"), QStringLiteral("video"),
                                   QStringLiteral("text"), QStringLiteral("music")};
    const QString format = item.config.format.value_or(QString()).toLower();
    const QString contentType = kinds.contains(format) ? format : QStringLiteral("text");
    QString brief = ideaBrief(item.config);
    if (brief.isEmpty())
        brief = item.description;
    if (brief.isEmpty())
        brief = item.title;
    QVariantMap body{{QStringLiteral("user_id"), uid},           {QStringLiteral("avatar_id"), item.avatarId},
                     {QStringLiteral("event_id"), item.eventId}, {QStringLiteral("content_type"), contentType},
                     {QStringLiteral("brief"), brief},           {QStringLiteral("platforms"), item.config.platforms}};
    if (contentType == QLatin1String("carousel"))
        body.insert(QStringLiteral("slides"), item.config.slides.value_or(4));
    if (!item.config.referenceImages.isEmpty())
        body.insert(QStringLiteral("user_references"), item.config.referenceImages);
    return body;
}

QCoro::Task<IdeaStartResult> ActionRequiredService::generateFromIdea(ActionRequiredItem item) {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return IdeaStartResult{};
    ApiResponse response;
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second, QString::fromLatin1(kGenerateFromIdeaPath),
                                         generateFromIdeaBody(uid, item), {}, kBackendTimeoutMs);
        response = co_await std::move(posting);
    } catch (const std::exception &error) {
        ideasLog(QStringLiteral("idea %1 not started: %2").arg(item.eventId, QString::fromUtf8(error.what())));
        co_return IdeaStartResult{};
    }
    if (response.statusCode != 200) {
        ideasLog(QStringLiteral("idea %1 refused with %2").arg(item.eventId).arg(response.statusCode));
        co_return IdeaStartResult{};
    }
    const std::optional<QVariant> decoded = response.json();
    IdeaStartResult result;
    result.started = true;
    if (!decoded || !isMap(*decoded))
        co_return result;
    const QVariantMap body = mapOf(*decoded);
    const QVariant success = body.value(QStringLiteral("success"));
    result.started = !(success.typeId() == QMetaType::Bool && !success.toBool());
    if (!isNull(body.value(QStringLiteral("mode"))))
        result.mode = textForm(body.value(QStringLiteral("mode")));
    if (!isNull(body.value(QStringLiteral("editor_url"))))
        result.editorUrl = textForm(body.value(QStringLiteral("editor_url")));
    co_return result;
}

QCoro::Task<bool> ActionRequiredService::rejectIdea(QString eventId, QString reason) {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return false;
    try {
        auto writing = platform::Platform::instance().documents().update(
            eventRef(uid, eventId), {{QStringLiteral("status"), QStringLiteral("rejected")},
                                     {QStringLiteral("rejectedReason"), reason.trimmed()},
                                     {QStringLiteral("rejectedAt"), platform::FieldValue::serverTimestamp()},
                                     {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}});
        co_await std::move(writing);
        co_await setBoardCardState(eventId, QStringLiteral("dropped"));
        co_return true;
    } catch (const std::exception &error) {
        ideasLog(QStringLiteral("idea %1 not rejected: %2").arg(eventId, QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<void> ActionRequiredService::resolveIdea(QString eventId) {
    const QString uid = currentAccountId();
    if (uid.isEmpty()) {
        ideasLog(QStringLiteral("idea %1 not resolved: nobody is signed in").arg(eventId));
        co_return;
    }
    try {
        auto writing = platform::Platform::instance().documents().update(
            eventRef(uid, eventId), {{QStringLiteral("status"), QStringLiteral("resolved")},
                                     {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}});
        co_await std::move(writing);
    } catch (const std::exception &error) {
        ideasLog(QStringLiteral("idea %1 not resolved: %2").arg(eventId, QString::fromUtf8(error.what())));
    }
}

QCoro::Task<bool> ActionRequiredService::autosaveIdeaEdits(QString eventId, QVariantMap changes) {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || changes.isEmpty())
        co_return false;
    try {
        auto &documents = platform::Platform::instance().documents();
        auto reading = documents.get(eventRef(uid, eventId));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists)
            co_return false;
        const QVariant storedConfig = snapshot.data.value(QStringLiteral("widgetConfig"));
        const QVariantMap config = isMap(storedConfig) ? mapOf(storedConfig) : QVariantMap();
        const QVariant storedOriginal = config.value(QStringLiteral("original"));
        const QVariantMap original = isMap(storedOriginal) ? mapOf(storedOriginal) : QVariantMap();
        QVariantMap fields;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (!original.contains(it.key()) && config.contains(it.key()))
                fields.insert(QStringLiteral("widgetConfig.original.") + it.key(), config.value(it.key()));
        }
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            fields.insert(QStringLiteral("widgetConfig.") + it.key(), it.value());
        fields.insert(QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp());
        auto writing = documents.update(eventRef(uid, eventId), fields);
        co_await std::move(writing);
        co_return true;
    } catch (const std::exception &error) {
        ideasLog(QStringLiteral("idea %1 edits not saved: %2").arg(eventId, QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<std::optional<QVariantMap>> ActionRequiredService::carouselSlideInfo(QString draftId) {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return std::nullopt;
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second, QString::fromLatin1(kSlideInfoPath),
                                         {{QStringLiteral("user_id"), uid}, {QStringLiteral("draft_id"), draftId}}, {},
                                         kBackendTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        const std::optional<QVariant> decoded = response.json();
        if (response.statusCode != 200 || !decoded || !isMap(*decoded))
            co_return std::nullopt;
        co_return mapOf(*decoded);
    } catch (const std::exception &error) {
        ideasLog(QStringLiteral("slides of %1 not read: %2").arg(draftId, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> ActionRequiredService::regenerateCarouselSlide(QString draftId, int slot,
                                                                                   QString headline,
                                                                                   QString scenePrompt, QString sticker,
                                                                                   QStringList references) {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return QStringLiteral("Not signed in");
    QVariantMap body{{QStringLiteral("user_id"), uid},
                     {QStringLiteral("draft_id"), draftId},
                     {QStringLiteral("slot"), slot},
                     {QStringLiteral("headline"), headline},
                     {QStringLiteral("sticker"), sticker}};
    if (!scenePrompt.trimmed().isEmpty())
        body.insert(QStringLiteral("scene_prompt"), scenePrompt.trimmed());
    if (!references.isEmpty())
        body.insert(QStringLiteral("user_references"), references);
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second, QString::fromLatin1(kRegenerateSlidePath),
                                         body, {}, kBackendTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode == 200)
            co_return std::nullopt;
        const std::optional<QVariant> decoded = response.json();
        if (!decoded || !isMap(*decoded))
            co_return QStringLiteral("Regenerate failed (%1)").arg(response.statusCode);
        const QVariant detail = mapOf(*decoded).value(QStringLiteral("detail"));
        co_return isNull(detail) ? QStringLiteral("Regenerate failed") : textForm(detail);
    } catch (const std::exception &error) {
        ideasLog(
            QStringLiteral("slide %1 of %2 not remade: %3").arg(slot).arg(draftId, QString::fromUtf8(error.what())));
        co_return QStringLiteral("Network error — try again");
    }
}

} // namespace qm
