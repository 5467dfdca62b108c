#include "platform/backend/avatars/avatar_creation.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <QCoreApplication>
#include <QUuid>

namespace qm::platform {

namespace {

const QString kStart = QStringLiteral("/avatars/start");
const QString kJobStatus = QStringLiteral("/avatars/job-status/");
const QString kFinalize = QStringLiteral("/avatars/finalize");
const QString kAvailability = QStringLiteral("/avatars/check-availability/");
const QString kSeed = QStringLiteral("/avatars/seed-life-context");

QString newId() { return QUuid::createUuid().toString(QUuid::Id128).left(20); }

DocumentReference jobRef(const QString &job) {
    return DocumentStore::doc(QStringLiteral("generation_processes/") + job);
}
DocumentReference avatarRef(const QString &avatar) { return DocumentStore::doc(QStringLiteral("avatars/") + avatar); }

QString escapeXml(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// Marks the job completed with its picture, once the start has been answered.
QCoro::Task<void> completeJob(QString job, QString imageUrl) {
    // The next turn of the event loop (not a time): the start's answer goes out first.
    Completer<void> nextTurn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [nextTurn]() mutable { nextTurn.complete(); }, Qt::QueuedConnection);
    co_await nextTurn;
    try {
        const QVariantMap fields{{QStringLiteral("status"), QStringLiteral("completed")},
                                 {QStringLiteral("image_url"), imageUrl},
                                 {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
        co_await Platform::instance().documents().update(jobRef(job), fields);
    } catch (const std::exception &) {
        // The job document went away; the job-status answer then says "not_found".
    }
}

QCoro::Task<void> start(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        exchange->respondError(400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString userId = readString(*body, "user_id");
    if (!userId.isEmpty() && userId != uid) {
        exchange->respondError(403, QStringLiteral("An avatar can only be made for the signed-in person."));
        co_return;
    }
    QString name = readString(*body, "username").trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Your Avatar");
    // The avatar's description, which its profile and the first run's last step show, is
    // the person's own bio of it; without one it is the person's words about its look,
    // which also stay with the avatar as its "look".
    const QString look = readString(*body, "avatar_description").trimmed();
    const QString bio = readString(*body, "bio").trimmed();
    const QString description = bio.isEmpty() ? look : bio;
    QString imageUrl = readString(*body, "reference_image_url").trimmed();
    const bool drawn = imageUrl.isEmpty();
    const QString avatar = newId();
    const QString job = newId();
    auto &store = Platform::instance().documents();
    if (imageUrl.isEmpty()) {
        // No picture was given: a drawn one with the name's first letter, no generation.
        const QString path = QStringLiteral("avatars/") + uid + QLatin1Char('/') + avatar + QStringLiteral(".svg");
        auto upload = Platform::instance().storage().putData(path, AvatarCreation::letterPicture(name),
                                                             QStringLiteral("image/svg+xml"));
        co_await upload->result();
        const QUrl address = co_await Platform::instance().storage().downloadUrl(path);
        imageUrl = address.toString();
    }
    const QVariantMap avatarDoc{{QStringLiteral("userId"), uid},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("description"), description},
                                {QStringLiteral("bio"), readString(*body, "bio")},
                                {QStringLiteral("look"), look},
                                {QStringLiteral("imageUrl"), QString()},
                                {QStringLiteral("status"), QStringLiteral("creating")},
                                {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}};
    const QVariantMap jobDoc{{QStringLiteral("status"), QStringLiteral("pending")},
                             {QStringLiteral("userId"), uid},
                             {QStringLiteral("avatarId"), avatar},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("description"), description},
                             {QStringLiteral("image_url"), imageUrl},
                             {QStringLiteral("picture"), drawn ? QStringLiteral("letter") : QStringLiteral("given")},
                             {QStringLiteral("finalized"), false},
                             {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}};
    auto batch = store.batch();
    batch.set(avatarRef(avatar), avatarDoc);
    batch.set(jobRef(job), jobDoc);
    co_await batch.commit();
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                           {QStringLiteral("execution_id"), job},
                                           {QStringLiteral("avatar_id"), avatar},
                                           {QStringLiteral("name"), name},
                                           {QStringLiteral("description"), description}});
    spawn(completeJob(job, imageUrl));
}

// The person's own job, or nullopt (missing, or another person's).
QCoro::Task<std::optional<DocumentSnapshot>> ownJob(QString job, QString uid) {
    if (job.isEmpty() || job.contains(QLatin1Char('/')))
        co_return std::nullopt;
    const DocumentSnapshot snap = co_await Platform::instance().documents().get(jobRef(job));
    if (!snap.exists || readString(snap.data, "userId") != uid)
        co_return std::nullopt;
    co_return snap;
}

QCoro::Task<void> jobStatus(QString job, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<DocumentSnapshot> snap = co_await ownJob(job, uid);
    if (!snap) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("status"), QStringLiteral("not_found")}});
        co_return;
    }
    const QVariantMap &data = snap->data;
    QString status = QStringLiteral("in_progress");
    if (readBool(data, "finalized"))
        status = QStringLiteral("finalized");
    else if (readString(data, "status") == QLatin1String("completed"))
        status = QStringLiteral("ready_to_finalize");
    else if (readString(data, "status") == QLatin1String("failed"))
        status = QStringLiteral("failed");
    exchange->respondJson(200, QVariantMap{{QStringLiteral("status"), status},
                                           {QStringLiteral("image_url"), data.value(QStringLiteral("image_url"))},
                                           {QStringLiteral("avatar_id"), data.value(QStringLiteral("avatarId"))},
                                           {QStringLiteral("name"), data.value(QStringLiteral("name"))},
                                           {QStringLiteral("description"), data.value(QStringLiteral("description"))}});
}

QCoro::Task<void> finalize(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const auto body = json::decodeMap(request.body);
    const QString job = body ? readString(*body, "execution_id") : QString();
    const std::optional<DocumentSnapshot> snap = co_await ownJob(job, uid);
    if (!snap) {
        exchange->respondJson(404, QVariantMap{{QStringLiteral("success"), false},
                                               {QStringLiteral("error"), QStringLiteral("No such avatar job.")}});
        co_return;
    }
    QString imageUrl = readString(*body, "image_url");
    if (imageUrl.isEmpty())
        imageUrl = readString(snap->data, "image_url");
    const QString avatar = readString(snap->data, "avatarId");
    const QString name = readString(snap->data, "name");
    const QString description = readString(snap->data, "description");
    auto batch = Platform::instance().documents().batch();
    batch.update(jobRef(job), QVariantMap{{QStringLiteral("finalized"), true}});
    batch.set(avatarRef(avatar),
              QVariantMap{{QStringLiteral("imageUrl"), imageUrl}, {QStringLiteral("status"), QStringLiteral("ready")}},
              SetOptions::mergeAll());
    batch.set(DocumentStore::doc(QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + avatar),
              QVariantMap{{QStringLiteral("name"), name},
                          {QStringLiteral("description"), description},
                          {QStringLiteral("imageUrl"), imageUrl},
                          {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}},
              SetOptions::mergeAll());
    co_await batch.commit();
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                           {QStringLiteral("avatar_id"), avatar},
                                           {QStringLiteral("name"), name},
                                           {QStringLiteral("description"), description},
                                           {QStringLiteral("image_url"), imageUrl}});
}

QCoro::Task<void> availability(QString name, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("available"), false},
                                               {QStringLiteral("message"), QStringLiteral("Give the avatar a name.")}});
        co_return;
    }
    const Query all = DocumentStore::collection(QStringLiteral("avatars"));
    const QuerySnapshot avatars = co_await Platform::instance().documents().query(all);
    for (const DocumentSnapshot &avatar : avatars.documents) {
        if (readString(avatar.data, "userId") != uid &&
            readString(avatar.data, "name").trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            exchange->respondJson(
                200, QVariantMap{{QStringLiteral("available"), false},
                                 {QStringLiteral("message"), QStringLiteral("That name is taken. Try another one.")}});
            co_return;
        }
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("available"), true},
                                           {QStringLiteral("message"), QStringLiteral("The name is yours.")}});
}

} // namespace

bool AvatarCreation::handles(const QString &path) { return path.startsWith(QLatin1String(kPrefix)); }

QByteArray AvatarCreation::letterPicture(const QString &name) {
    const QString letter = name.trimmed().isEmpty() ? QStringLiteral("Q") : name.trimmed().left(1).toUpper();
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">"
               "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
               "<stop offset=\"0\" stop-color=\"#A78BFA\"/><stop offset=\"1\" stop-color=\"#4338CA\"/>"
               "</linearGradient></defs><rect width=\"512\" height=\"512\" fill=\"url(#g)\"/>"
               "<text x=\"256\" y=\"330\" font-family=\"sans-serif\" font-size=\"240\" font-weight=\"700\" "
               "fill=\"#FFFFFF\" text-anchor=\"middle\">%1</text></svg>")
        .arg(escapeXml(letter))
        .toUtf8();
}

QCoro::Task<void> AvatarCreation::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    const QByteArray method = request.method;
    try {
        if (path == kStart && method == "POST") {
            co_await start(std::move(request), exchange, uid);
        } else if (path.startsWith(kJobStatus) && method == "GET") {
            co_await jobStatus(path.mid(kJobStatus.size()), exchange, uid);
        } else if (path == kFinalize && method == "POST") {
            co_await finalize(std::move(request), exchange, uid);
        } else if (path.startsWith(kAvailability) && method == "GET") {
            co_await availability(path.mid(kAvailability.size()), exchange, uid);
        } else if (path == kSeed && method == "POST") {
            // Nothing is seeded here: the life context is the backend's own work.
            exchange->respondJson(501, QVariantMap{{QStringLiteral("success"), false},
                                                   {QStringLiteral("error"),
                                                    QStringLiteral("Seeding the avatar's life context is not served "
                                                                   "by Quillmere on this computer.")}});
        } else {
            exchange->respondError(404, QStringLiteral("The embedded backend on this computer does not serve ") +
                                            QString::fromLatin1(method) + QLatin1Char(' ') + path + QLatin1Char('.'));
        }
    } catch (const std::exception &e) {
        if (!answerTooLarge(*exchange, e) && !exchange->headersSent())
            exchange->respondError(500, QStringLiteral("The avatar could not be made: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm::platform
