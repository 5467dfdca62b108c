#include "services/music/library/journal_music_workflow.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/failure_words.h"
#include "core/post_in_order.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/n8n_workflow_service.h"

namespace qm {

namespace {

using platform::DocumentStore;

QVariant firstOf(const QVariantMap &a, const QVariantMap &b, const QString &key) {
    const QVariant first = a.value(key);
    if (first.isValid() && !first.isNull())
        return first;
    return b.value(key);
}

// The current avatar's profile for the request; none when it cannot be read.
QCoro::Task<std::optional<QVariantMap>> currentAvatarData(QString uid) {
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
        const QVariantMap data = JournalMusicWorkflow::avatarData(own.id, own.data, open.data);
        co_return data;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace

QString JournalMusicWorkflow::reasonIn(const QVariant &answer) {
    const QVariantMap map = answer.toMap();
    for (const char *key : {"detail", "message", "error"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.typeId() == QMetaType::QVariantMap) {
            const QString inner = reasonIn(v);
            if (!inner.isEmpty())
                return inner;
        } else if (!v.toString().trimmed().isEmpty()) {
            return v.toString().trimmed();
        }
    }
    return QString();
}

QString JournalMusicWorkflow::userPreferences(const JournalMusicRequest &r) {
    QString text = QStringLiteral("Music Style: %1, Mood: %2, Instrumental: %3")
                       .arg(r.musicStyle, r.mood, r.instrumental ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (r.vocalGender && !r.instrumental)
        text += QStringLiteral(", Vocal Gender: ") + *r.vocalGender;
    return text;
}

QVariantMap JournalMusicWorkflow::avatarData(const QString &id, const QVariantMap &own, const QVariantMap &open) {
    auto pick = [&](const char *key) { return firstOf(open, own, QString::fromLatin1(key)); };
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
            {QStringLiteral("creation_date"),
             created.isValid() ? N8nWorkflowService::toJsonSafe(created) : QVariant(QString())}};
}

QCoro::Task<JournalMusicStart> JournalMusicWorkflow::triggerJournalMusicWorkflow(JournalMusicRequest request) {
    JournalMusicStart start;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        start.error = QStringLiteral("Nobody is signed in.");
        co_return start;
    }
    // The journal data's members, and those of its parts, go out in this order.
    OrderedMap journal;
    auto avatarReading = currentAvatarData(user->uid);
    const std::optional<QVariantMap> avatar = co_await std::move(avatarReading);
    if (avatar)
        journal.insert(QStringLiteral("avatar_data"),
                       inKeyOrder(*avatar, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("description"),
                                            QStringLiteral("imageUrl"), QStringLiteral("traits"),
                                            QStringLiteral("goals"), QStringLiteral("chakra_scores"),
                                            QStringLiteral("creation_date"), QStringLiteral("score")}));
    QVariantList entries;
    try {
        auto reading = StoragePrefs::readJournalByAvatar();
        const QVariantList stored = co_await std::move(reading);
        for (const QVariant &raw : stored) {
            const QVariantMap e = mapOf(raw);
            entries << QVariant::fromValue(
                OrderedMap{{QStringLiteral("content"), readAny(e, {"entry", "content"}).value_or(QString())},
                           {QStringLiteral("date"), readAny(e, {"date"}).value_or(QString())},
                           {QStringLiteral("analysis"), readAny(e, {"analysis"}).value_or(QString())}});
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
    journal.insert(
        QStringLiteral("context_info"),
        QVariant::fromValue(OrderedMap{{QStringLiteral("chat_type"), QStringLiteral("journal")},
                                       {QStringLiteral("generation_timestamp"),
                                        Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs)}}));
    const OrderedMap body =
        N8nWorkflowService::toJsonSafe(
            QVariant::fromValue(OrderedMap{{QStringLiteral("user_id"), user->uid},
                                           {QStringLiteral("journal_data"), QVariant::fromValue(journal)}}))
            .value<OrderedMap>();
    try {
        auto posting = postInOrder(QString::fromLatin1(kPath), body);
        const ApiResponse response = co_await std::move(posting);
        const std::optional<QVariantMap> decoded = json::decodeMap(response.body);
        if (response.statusCode == 200 && decoded) {
            start.answer = decoded;
            co_return start;
        }
        const QString reason = reasonIn(decoded.value_or(QVariantMap()));
        // The backend's own reason, unless it names a path or a status: then the
        // person's words for the failure (the log keeps the status).
        start.error = reason.isEmpty() || FailureWords::notServedHere(response.statusCode, response.body)
                          ? FailureWords::of(response)
                          : reason;
        log::print(QStringLiteral("Workflow ") + QString::fromLatin1(kPath) +
                   QStringLiteral(" answered %1").arg(response.statusCode));
    } catch (const ApiError &error) {
        log::print(QStringLiteral("Workflow ") + QString::fromLatin1(kPath) + QStringLiteral(": ") + error.message());
        start.error = FailureWords::of(error);
        start.failed = true;
    } catch (const std::exception &error) {
        start.error = QString::fromUtf8(error.what());
        start.failed = true;
    }
    log::print(QStringLiteral("Workflow ") + QString::fromLatin1(kPath) + QStringLiteral(" did not start: ") +
               start.error);
    co_return start;
}

} // namespace qm
