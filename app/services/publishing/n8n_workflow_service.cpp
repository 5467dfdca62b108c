#include "services/publishing/n8n_workflow_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

using platform::DocumentStore;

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

QVariant workflowFirst(const QVariantMap &a, const QVariantMap &b, const QString &key) {
    const QVariant first = a.value(key);
    if (first.isValid() && !first.isNull())
        return first;
    return b.value(key);
}

QCoro::Task<std::optional<QVariantMap>> workflowAvatar(QString uid) {
    try {
        auto &store = platform::Platform::instance().documents();
        auto readingUser = store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(readingUser);
        const QVariant current = user.data.value(QStringLiteral("currentAvatar"));
        if (!user.exists || !isMap(current))
            co_return std::nullopt;
        const QString id = stringText(current.toMap().value(QStringLiteral("id")));
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            co_return std::nullopt;
        auto readingPrivate = store.get(DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, id)));
        const platform::DocumentSnapshot own = co_await std::move(readingPrivate);
        if (!own.exists)
            co_return std::nullopt;
        auto readingPublic = store.get(DocumentStore::doc(QStringLiteral("avatars/") + id));
        const platform::DocumentSnapshot open = co_await std::move(readingPublic);
        const QVariantMap data = N8nWorkflowService::avatarData(own.id, own.data, open.data);
        co_return data;
    } catch (const std::exception &) {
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

QString N8nWorkflowService::userPreferences(const JournalMusicRequest &r) {
    QString text = QStringLiteral("Music Style: %1, Mood: %2, Instrumental: %3")
                       .arg(r.musicStyle, r.mood, r.instrumental ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (r.vocalGender && !r.instrumental)
        text += QStringLiteral(", Vocal Gender: ") + *r.vocalGender;
    return text;
}

QVariantMap N8nWorkflowService::avatarData(const QString &id, const QVariantMap &own, const QVariantMap &open) {
    auto pick = [&](const char *key) { return workflowFirst(open, own, QString::fromLatin1(key)); };
    QVariantList chakras;
    const QVariant scores = pick("chakraScores");
    if (isMap(scores)) {
        const QVariantMap m = scores.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            chakras << QVariantMap{{QStringLiteral("name"), it.key()}, {QStringLiteral("score"), it.value()}};
    } else {
        for (const char *name :
             {"crownChakra", "mindChakra", "throatChakra", "heartChakra", "solarChakra", "sacralChakra", "rootChakra"})
            chakras << QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("score"), 0.0}};
    }
    const QVariant name = pick("name");
    const QVariant created = own.value(QStringLiteral("createdAt"));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name.isValid() && !name.isNull() ? name : QVariant(id)},
            {QStringLiteral("description"), pick("description").isValid() ? pick("description") : QVariant(QString())},
            {QStringLiteral("imageUrl"), pick("imageUrl").isValid() ? pick("imageUrl") : QVariant(QString())},
            {QStringLiteral("traits"), pick("traits").isValid() ? pick("traits") : QVariant(QVariantList())},
            {QStringLiteral("goals"), pick("goals").isValid() ? pick("goals") : QVariant(QVariantList())},
            {QStringLiteral("chakra_scores"), chakras},
            {QStringLiteral("creation_date"), created.isValid() ? toJsonSafe(created) : QVariant(QString())}};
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

QCoro::Task<std::optional<QVariantMap>> N8nWorkflowService::triggerJournalMusicWorkflow(JournalMusicRequest request) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return std::nullopt;
    QVariantMap journal;
    auto avatarReading = workflowAvatar(user->uid);
    const std::optional<QVariantMap> avatar = co_await std::move(avatarReading);
    if (avatar)
        journal.insert(QStringLiteral("avatar_data"), *avatar);
    QVariantList entries;
    try {
        auto reading = StoragePrefs::readJournalByAvatar();
        const QVariantList stored = co_await std::move(reading);
        for (const QVariant &raw : stored) {
            const QVariantMap e = mapOf(raw);
            entries << QVariantMap{{QStringLiteral("content"), readAny(e, {"entry", "content"}).value_or(QString())},
                                   {QStringLiteral("date"), readAny(e, {"date"}).value_or(QString())},
                                   {QStringLiteral("analysis"), readAny(e, {"analysis"}).value_or(QString())}};
        }
    } catch (const std::exception &) {
        entries.clear();
    }
    journal.insert(QStringLiteral("journal_entries"), entries);
    journal.insert(QStringLiteral("custom_context"), request.customContext);
    journal.insert(QStringLiteral("music_style"), request.musicStyle);
    journal.insert(QStringLiteral("mood"), request.mood);
    journal.insert(QStringLiteral("instrumental"), request.instrumental);
    if (request.title)
        journal.insert(QStringLiteral("title"), *request.title);
    if (request.vocalGender)
        journal.insert(QStringLiteral("vocal_gender"), *request.vocalGender);
    journal.insert(QStringLiteral("user_preferences"), userPreferences(request));
    journal.insert(QStringLiteral("context_info"),
                   QVariantMap{{QStringLiteral("chat_type"), QStringLiteral("journal")},
                               {QStringLiteral("generation_timestamp"), workflowNow()}});
    auto posting = workflowPost(QString::fromLatin1(kJournalMusicPath),
                                {{QStringLiteral("user_id"), user->uid}, {QStringLiteral("journal_data"), journal}});
    const std::optional<QVariantMap> answer = co_await std::move(posting);
    co_return answer;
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
