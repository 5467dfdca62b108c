#include "features/main/view/search_agent/widgets/images/context_image_picker.h"

#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/studio/avatar_cover.h"

#include <QImage>
#include <QImageReader>

namespace qm {

namespace {

bool isWebAddress(const QString &text) { return text.startsWith(QLatin1String("http")); }

QString textOf(const QVariant &value) { return value.typeId() == QMetaType::QString ? value.toString() : QString(); }

} // namespace

QString ContextImagePicker::scopeFolder(const QString &scope) {
    if (scope.isEmpty())
        return QStringLiteral("default");
    QString folder;
    folder.reserve(scope.size());
    for (const QChar c : scope) {
        const bool kept =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
        folder.append(kept ? c : QLatin1Char('_'));
    }
    return folder;
}

QString ContextImagePicker::uploadPath(const QString &uid, const QString &folder, const QString &scope, qint64 pickMs,
                                       int index) {
    return QStringLiteral("users/%1/%2/%3/%4_%5.jpg")
        .arg(uid, folder, scopeFolder(scope), QString::number(pickMs), QString::number(index));
}

QByteArray ContextImagePicker::reencodedPick(const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Only the pixels are encoded again; see-through parts lie on white.
    return avatar_cover::cleanJpeg(image, kPickQuality).value_or(QByteArray());
}

QCoro::Task<QStringList> ContextImagePicker::addFromDevice(QString folder, QString scope, QStringList pickedFiles) {
    QStringList addresses;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty() || pickedFiles.isEmpty())
        co_return addresses;
    const QString uid = user->uid;
    const qint64 pickMs = Clock::instance().nowMs();
    for (int i = 0; i < pickedFiles.size(); ++i) {
        const QString path = uploadPath(uid, folder, scope, pickMs, i);
        try {
            auto encode = [file = pickedFiles.at(i)] { return reencodedPick(file); };
            const QByteArray bytes = co_await runOnWorker(std::move(encode));
            if (bytes.isEmpty())
                continue;
            auto &storage = platform::Platform::instance().storage();
            const std::shared_ptr<platform::UploadTask> upload =
                storage.putData(path, bytes, QStringLiteral("image/jpeg"));
            co_await upload->result();
            const QUrl address = co_await storage.downloadUrl(path);
            addresses.append(address.toString());
        } catch (...) {
            // This picture is left out; the others still come.
        }
    }
    co_return addresses;
}

QList<ProfileImage> ContextImagePicker::profileImagesOf(const QVariantMap &avatar) {
    QList<ProfileImage> offered;
    const auto isOffered = [&offered](const QString &url) {
        for (const ProfileImage &image : offered) {
            if (image.url == url)
                return true;
        }
        return false;
    };
    QString portrait = textOf(avatar.value(QStringLiteral("imageUrl")));
    if (portrait.isEmpty())
        portrait = textOf(avatar.value(QStringLiteral("photoUrl")));
    if (isWebAddress(portrait))
        offered.append({portrait, QString::fromUtf8(kPortraitLabel)});

    QVariant list = avatar.value(QStringLiteral("contextImages"));
    if (!list.isValid() || list.isNull())
        list = avatar.value(QStringLiteral("context_images"));
    if (list.typeId() != QMetaType::QVariantList)
        return offered;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = item.toMap();
            const QString url = textOf(map.value(QStringLiteral("url")));
            if (!isWebAddress(url) || isOffered(url))
                continue;
            QString label = textOf(map.value(QStringLiteral("name"))).trimmed();
            if (label.isEmpty())
                label = textOf(map.value(QStringLiteral("description"))).trimmed();
            if (label.isEmpty())
                label = QString::fromUtf8(kReferenceLabel);
            offered.append({url, label});
        } else if (item.typeId() == QMetaType::QString) {
            const QString url = item.toString();
            if (isWebAddress(url) && !isOffered(url))
                offered.append({url, QString::fromUtf8(kReferenceLabel)});
        }
    }
    return offered;
}

QCoro::Task<QList<ProfileImage>> ContextImagePicker::loadProfileImages(std::optional<QString> avatarId) {
    QList<ProfileImage> none;
    try {
        QString id = avatarId.value_or(QString()).trimmed();
        if (id.isEmpty()) {
            if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
                const std::optional<QVariantMap> current = co_await home->getCurrentAvatar();
                if (current)
                    id = current->value(QStringLiteral("id")).toString().trimmed();
            }
        }
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            co_return none;
        const platform::DocumentSnapshot snapshot = co_await platform::Platform::instance().documents().get(
            platform::DocumentReference(QStringLiteral("avatars/") + id));
        if (!snapshot.exists || snapshot.data.isEmpty())
            co_return none;
        co_return profileImagesOf(snapshot.data);
    } catch (...) {
    }
    co_return none;
}

} // namespace qm
