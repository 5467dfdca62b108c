#include "services/avatars/avatar_list_field.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatars/avatar_documents.h"

#include <memory>

namespace qm {

namespace {

QVariantMap listFieldTextKeyed(const QVariantMap &map) {
    QVariantMap copy;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
}

bool listFieldIsText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

bool listFieldIsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

QString AvatarListField::imageUrl(const QVariant &item) {
    if (listFieldIsText(item))
        return item.toString().trimmed();
    if (item.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = item.toMap();
    for (const char *key : {"url", "imageUrl", "image_url", "src"}) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (listFieldIsText(value) && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    }
    return {};
}

QVariantList AvatarListField::imageMaps(const QVariantList &stored) {
    QVariantList maps;
    for (const QVariant &item : stored) {
        const QString url = imageUrl(item);
        if (url.isEmpty())
            continue;
        if (item.typeId() == QMetaType::QVariantMap) {
            QVariantMap copy = listFieldTextKeyed(item.toMap());
            copy.insert(QStringLiteral("url"), url);
            maps << copy;
        } else {
            maps << QVariantMap{{QStringLiteral("url"), url},
                                {QStringLiteral("name"), QString()},
                                {QStringLiteral("description"), QString()}};
        }
    }
    return maps;
}

QStringList AvatarListField::profileLinks(const QVariantList &stored) {
    QStringList links;
    for (const QVariant &item : stored) {
        if (listFieldIsText(item) && !item.toString().trimmed().isEmpty())
            links << item.toString().trimmed();
    }
    return links;
}

QVariantList AvatarListField::savedList(const QVariantMap &privateData, const QVariantMap &publicData,
                                        const QString &key) {
    const QVariant own = privateData.value(key);
    if (own.typeId() == QMetaType::QVariantList)
        return own.toList();
    const QVariant shared = publicData.value(key);
    if (shared.typeId() == QMetaType::QVariantList)
        return shared.toList();
    return {};
}

bool AvatarListField::sameContent(const QVariant &a, const QVariant &b) {
    if (listFieldIsNumber(a) && listFieldIsNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameContent(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        if (left.size() != right.size())
            return false;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (!right.contains(it.key()) || !sameContent(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    if (a.isNull() != b.isNull())
        return false;
    // QVariant's own == converts ("1" equals 1): a stored value of another kind differs.
    return a.metaType() == b.metaType() && a == b;
}

AvatarListField::Change AvatarListField::addImage(const QVariantMap &image) {
    return [image](const QVariantList &stored) {
        const QString url = imageUrl(QVariant(image));
        if (url.isEmpty())
            return stored;
        for (const QVariant &item : stored) {
            if (imageUrl(item) == url)
                return stored;
        }
        QVariantList changed = stored;
        changed << image;
        return changed;
    };
}

AvatarListField::Change AvatarListField::removeImage(const QString &url) {
    return [url](const QVariantList &stored) {
        QVariantList changed;
        for (const QVariant &item : stored) {
            if (imageUrl(item) != url)
                changed << item;
        }
        return changed;
    };
}

AvatarListField::Change AvatarListField::editImage(const QString &url, const QString &name,
                                                   const QString &description) {
    return [url, name, description](const QVariantList &stored) {
        QVariantList changed;
        for (const QVariant &item : stored) {
            if (imageUrl(item) != url) {
                changed << item;
                continue;
            }
            QVariantMap edited = item.typeId() == QMetaType::QVariantMap
                                     ? listFieldTextKeyed(item.toMap())
                                     : QVariantMap{{QStringLiteral("url"), item.toString()}};
            edited.insert(QStringLiteral("name"), name);
            edited.insert(QStringLiteral("description"), description);
            changed << edited;
        }
        return changed;
    };
}

AvatarListField::Change AvatarListField::addProfile(const QString &link) {
    const QString trimmed = link.trimmed();
    return [trimmed](const QVariantList &stored) {
        if (trimmed.isEmpty())
            return stored;
        const QString wanted = trimmed.toLower();
        for (const QString &known : profileLinks(stored)) {
            if (known.toLower() == wanted)
                return stored;
        }
        QVariantList changed = stored;
        changed << trimmed;
        return changed;
    };
}

AvatarListField::Change AvatarListField::removeProfile(const QString &link) {
    const QString target = link.trimmed().toLower();
    return [target](const QVariantList &stored) {
        QVariantList changed;
        for (const QVariant &item : stored) {
            if (listFieldIsText(item) && item.toString().trimmed().toLower() == target)
                continue;
            changed << item;
        }
        return changed;
    };
}

QCoro::Task<QVariantList> AvatarListField::save(QString uid, QString avatarId, QString key, Change change) {
    const auto privateRef = platform::DocumentStore::doc(avatar_documents::privatePath(uid, avatarId));
    const auto publicRef = platform::DocumentStore::doc(avatar_documents::publicPath(avatarId));
    auto result = std::make_shared<QVariantList>();
    platform::TransactionFunction body = [privateRef, publicRef, key, change,
                                          result](platform::Transaction &transaction) -> QCoro::Task<void> {
        const platform::DocumentSnapshot own = co_await transaction.get(privateRef);
        const platform::DocumentSnapshot shared = co_await transaction.get(publicRef);
        if (!own.exists && !shared.exists)
            throw AvatarFailure::exception(QString::fromLatin1(kGone));
        const QVariantList changed = change(savedList(own.data, shared.data, key));
        const QVariantMap fields{{key, changed}};
        if (own.exists)
            transaction.update(privateRef, fields);
        if (shared.exists)
            transaction.update(publicRef, fields);
        *result = changed;
    };
    co_await platform::Platform::instance().documents().runTransaction(std::move(body));
    co_return QVariantList(*result);
}

} // namespace qm
