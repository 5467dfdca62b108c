#include "platform/backend/avatars/avatar_routes.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm::platform {

namespace {

const QString kAvatarRename = QStringLiteral("/avatars/rename");
const QString kAvatarDelete = QStringLiteral("/avatars/delete");
const QString kAvatarGenerateImage = QStringLiteral("/avatars/generate-image");
const QString kAvatarAutomation = QStringLiteral("/api/v1/automation/avatars/");

void avatarRefusal(HttpExchange &exchange, int status, const QString &detail) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), detail}});
}

DocumentReference avatarOwnCopy(const QString &uid, const QString &aid) {
    return DocumentStore::doc(QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + aid);
}
DocumentReference avatarPublicCopy(const QString &aid) { return DocumentStore::doc(QStringLiteral("avatars/") + aid); }
DocumentReference avatarUserDoc(const QString &uid) { return DocumentStore::doc(QStringLiteral("users/") + uid); }

// An id that can name a document.
bool avatarPlainId(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != "." && id != "..";
}

QCoro::Task<bool> avatarNameTakenByOthers(QString wanted, QString uid) {
    const QuerySnapshot avatars =
        co_await Platform::instance().documents().query(DocumentStore::collection(QStringLiteral("avatars")));
    for (const DocumentSnapshot &avatar : avatars.documents) {
        if (readString(avatar.data, "userId") != uid &&
            readString(avatar.data, "name").trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> renameAvatarRoute(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        avatarRefusal(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString aid = readString(*body, "avatar_id").trimmed();
    const QString name = readString(*body, "name").trimmed();
    if (!avatarPlainId(aid)) {
        avatarRefusal(*exchange, 400, QStringLiteral("Name the avatar to rename."));
        co_return;
    }
    if (name.isEmpty()) {
        avatarRefusal(*exchange, 400, QStringLiteral("Give the avatar a name."));
        co_return;
    }
    DocumentStore &store = Platform::instance().documents();
    const DocumentSnapshot own = co_await store.get(avatarOwnCopy(uid, aid));
    if (!own.exists) {
        avatarRefusal(*exchange, 404, QStringLiteral("This avatar is not one of yours."));
        co_return;
    }
    const bool taken = co_await avatarNameTakenByOthers(name, uid);
    if (taken) {
        avatarRefusal(*exchange, 409, QStringLiteral("That name is taken. Try another one."));
        co_return;
    }
    const DocumentSnapshot shared = co_await store.get(avatarPublicCopy(aid));
    const DocumentSnapshot user = co_await store.get(avatarUserDoc(uid));
    WriteBatch batch = store.batch();
    const QVariantMap fields{{QStringLiteral("name"), name},
                             {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
    batch.update(own.reference(), fields);
    if (shared.exists)
        batch.update(shared.reference(), fields);
    const QVariantMap pointer = readMap(user.data, "currentAvatar");
    if (user.exists && readString(pointer, "id") == aid)
        batch.update(user.reference(), {{QStringLiteral("currentAvatar.name"), name}});
    co_await batch.commit();
    exchange->respondJson(200, QVariantMap{{QStringLiteral("avatar"),
                                            QVariantMap{{QStringLiteral("id"), aid}, {QStringLiteral("name"), name}}}});
}

QCoro::Task<void> deleteAvatarRoute(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        avatarRefusal(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString userId = readString(*body, "user_id");
    if (!userId.isEmpty() && userId != uid) {
        avatarRefusal(*exchange, 403, QStringLiteral("Only the signed-in person's avatars can be deleted."));
        co_return;
    }
    const QString aid = readString(*body, "avatar_id").trimmed();
    if (!avatarPlainId(aid)) {
        avatarRefusal(*exchange, 400, QStringLiteral("Name the avatar to delete."));
        co_return;
    }
    DocumentStore &store = Platform::instance().documents();
    const DocumentSnapshot own = co_await store.get(avatarOwnCopy(uid, aid));
    if (!own.exists) {
        avatarRefusal(*exchange, 404, QStringLiteral("This avatar is not one of yours."));
        co_return;
    }
    const DocumentSnapshot shared = co_await store.get(avatarPublicCopy(aid));
    const DocumentSnapshot user = co_await store.get(avatarUserDoc(uid));
    WriteBatch batch = store.batch();
    batch.remove(own.reference());
    if (shared.exists && (readString(shared.data, "userId").isEmpty() || readString(shared.data, "userId") == uid))
        batch.remove(shared.reference());
    const QVariantMap pointer = readMap(user.data, "currentAvatar");
    if (user.exists && readString(pointer, "id") == aid)
        batch.update(user.reference(), {{QStringLiteral("currentAvatar"), FieldValue::deleteField()}});
    co_await batch.commit();
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
}

} // namespace

bool AvatarRoutes::handles(const QString &path) {
    return path == kAvatarRename || path == kAvatarDelete || path == kAvatarGenerateImage ||
           path.startsWith(kAvatarAutomation);
}

QCoro::Task<void> AvatarRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    try {
        if (path.startsWith(kAvatarAutomation)) {
            avatarRefusal(
                *exchange, 501,
                QStringLiteral("Automated content creation (enabling it and its policy) is not available on this "
                               "computer."));
            co_return;
        }
        if (!onlyMethod(request, *exchange, "POST"))
            co_return;
        if (path == kAvatarGenerateImage) {
            avatarRefusal(*exchange, 404, QStringLiteral("AI avatar pictures are not drawn on this computer."));
        } else if (path == kAvatarRename) {
            co_await renameAvatarRoute(std::move(request), exchange, uid);
        } else {
            co_await deleteAvatarRoute(std::move(request), exchange, uid);
        }
    } catch (const std::exception &e) {
        if (!exchange->headersSent())
            avatarRefusal(*exchange, 500,
                          QStringLiteral("The avatar could not be changed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm::platform
