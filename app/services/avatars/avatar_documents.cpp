#include "services/avatars/avatar_documents.h"

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/studio/avatar_cover.h"

#include <QUuid>

namespace qm {

AvatarFailure::AvatarFailure(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

QString AvatarFailure::text() const {
    return (m_kind == Kind::state ? QStringLiteral("Bad state: ") : QStringLiteral("Exception: ")) + m_message;
}

QString failureText(const std::exception &error) {
    if (const auto *failure = dynamic_cast<const AvatarFailure *>(&error))
        return failure->text();
    if (const auto *storeError = dynamic_cast<const platform::DocumentStoreError *>(&error))
        return storeError->message();
    return QString::fromUtf8(error.what());
}

namespace avatar_documents {

namespace {

using platform::DocumentStore;

QString avatarDocumentsUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// The first of the copies that holds the key (a null value counts as missing).
QVariant firstCopyValue(const QString &key, const QVariantMap &first, const QVariantMap &second) {
    for (const QVariantMap *copy : {&first, &second}) {
        const QVariant value = copy->value(key);
        if (value.isValid() && !value.isNull())
            return value;
    }
    return {};
}

QString copyTextOf(const QVariant &value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

} // namespace

QString newAvatarId() { return QUuid::createUuid().toString(QUuid::Id128).toLower(); }

QString nameLowerOf(const QString &id) { return id.trimmed().replace(QLatin1Char('-'), QLatin1Char(' ')).toLower(); }

QString slugOf(const QString &id) { return nameLowerOf(id).replace(QLatin1Char(' '), QLatin1Char('-')); }

QString privatePath(const QString &uid, const QString &aid) {
    return QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + aid;
}

QString publicPath(const QString &aid) { return QStringLiteral("avatars/") + aid; }

AvatarOption optionFromDoc(const QString &id, const QVariantMap &data) { return AvatarOption::fromDoc(id, data); }

QCoro::Task<void> createAvatarDocuments(QString aid, QString uid, QVariantMap publicMap, QVariantMap privateMap) {
    if (uid.isEmpty() || avatarDocumentsUid() != uid)
        throw AvatarFailure::state(QString::fromLatin1(kSessionChanged));
    const QVariantMap keys{{QStringLiteral("id"), aid},
                           {QStringLiteral("nameLower"), nameLowerOf(aid)},
                           {QStringLiteral("slug"), slugOf(aid)}};
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        publicMap.insert(it.key(), it.value());
        privateMap.insert(it.key(), it.value());
    }
    const auto publicRef = DocumentStore::doc(publicPath(aid));
    const auto privateRef = DocumentStore::doc(privatePath(uid, aid));
    platform::TransactionFunction body = [publicRef, privateRef, publicMap,
                                          privateMap](platform::Transaction &transaction) -> QCoro::Task<void> {
        const platform::DocumentSnapshot publicDoc = co_await transaction.get(publicRef);
        const platform::DocumentSnapshot privateDoc = co_await transaction.get(privateRef);
        if (publicDoc.exists || privateDoc.exists)
            throw AvatarFailure::exception(QString::fromLatin1(kIdTaken));
        transaction.set(publicRef, publicMap);
        transaction.set(privateRef, privateMap);
    };
    co_await platform::Platform::instance().documents().runTransaction(std::move(body));
}

std::optional<QVariantList> listContextImages(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList images;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap copy;
        const QVariantMap map = item.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            copy.insert(it.key(), it.value());
        images << copy;
    }
    if (images.isEmpty())
        return std::nullopt;
    return images;
}

QVariantMap listEntry(const QString &id, const QVariantMap &privateData, const QVariantMap &publicData) {
    QVariantMap entry;
    entry.insert(QStringLiteral("id"), id);
    const QVariant name = firstCopyValue(QStringLiteral("name"), publicData, privateData);
    entry.insert(QStringLiteral("name"), name.isValid() ? name.toString() : id);
    entry.insert(QStringLiteral("imageUrl"),
                 copyTextOf(firstCopyValue(QStringLiteral("imageUrl"), publicData, privateData)));
    entry.insert(QStringLiteral("coverImageUrl"), avatar_cover::savedCoverUrl(&publicData, &privateData).value_or(""));
    const QVariant position = firstCopyValue(QStringLiteral("coverPosition"), publicData, privateData);
    entry.insert(QStringLiteral("coverPosition"), position.isValid() ? position : QVariant::fromValue(nullptr));
    const QVariant description = firstCopyValue(QStringLiteral("description"), publicData, privateData);
    entry.insert(QStringLiteral("description"),
                 description.isValid() ? description.toString() : QStringLiteral("No description"));
    const QVariant voice = firstCopyValue(QStringLiteral("voice_sample"), publicData, privateData);
    entry.insert(QStringLiteral("voice_sample"), voice.isValid() ? voice : QVariant::fromValue(nullptr));
    entry.insert(QStringLiteral("creative_brief"),
                 copyTextOf(firstCopyValue(QStringLiteral("creative_brief"), publicData, privateData)));
    const QVariant profiles = firstCopyValue(QStringLiteral("inspirationProfiles"), publicData, privateData);
    entry.insert(QStringLiteral("inspirationProfiles"),
                 profiles.typeId() == QMetaType::QVariantList ? profiles : QVariant(QVariantList()));
    std::optional<QVariantList> images = listContextImages(privateData.value(QStringLiteral("contextImages")));
    if (!images)
        images = listContextImages(publicData.value(QStringLiteral("contextImages")));
    entry.insert(QStringLiteral("contextImages"), images.value_or(QVariantList()));
    const QVariant settings = firstCopyValue(QStringLiteral("profileSettings"), publicData, privateData);
    entry.insert(QStringLiteral("profileSettings"), settings.isValid() ? settings : QVariant::fromValue(nullptr));
    return entry;
}

void mergeAutomation(QList<QVariantMap> &entries, const std::optional<QVariantMap> &automationDoc) {
    const QString key = QStringLiteral("isAutomationEnabled");
    if (!automationDoc) {
        for (QVariantMap &entry : entries)
            entry.insert(key, false);
        return;
    }
    const QVariant listed = automationDoc->value(QStringLiteral("automationAvatars"));
    if (listed.isValid() && !listed.isNull() && listed.typeId() != QMetaType::QVariantList) {
        for (QVariantMap &entry : entries) {
            if (!entry.contains(key))
                entry.insert(key, false);
        }
        return;
    }
    const QVariantList avatars = listed.toList();
    for (QVariantMap &entry : entries) {
        bool active = false;
        for (const QVariant &item : avatars) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = item.toMap();
            if (map.value(QStringLiteral("avatarId")).toString() != entry.value(QStringLiteral("id")).toString())
                continue;
            const QVariant flag = map.value(QStringLiteral("isActive"));
            active = flag.typeId() == QMetaType::Bool && flag.toBool();
            break;
        }
        entry.insert(key, active);
    }
}

QString contextImageFolder(const QString &uid, const QString &avatarId) {
    return QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + avatarId + QStringLiteral("/context_images/");
}

QString contextImageFileName(const QString &name) {
    QString kept;
    for (const QChar c : name) {
        if (c == QLatin1Char(' '))
            kept += QLatin1Char('_');
        else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            kept += c;
    }
    return kept.isEmpty() ? QStringLiteral("image") : kept;
}

} // namespace avatar_documents
} // namespace qm
