#include "platform/backend/accounts/account_sweep.h"

#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/storage/object_storage.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>

namespace qm::platform {

namespace {

const QString kUsers = QStringLiteral("users");

// The fields that say whose a document is.
const QStringList &ownerFields() {
    static const QStringList fields{
        QStringLiteral("uid"),           QStringLiteral("userId"),         QStringLiteral("user_id"),
        QStringLiteral("ownerId"),       QStringLiteral("owner_id"),       QStringLiteral("owner"),
        QStringLiteral("creatorId"),     QStringLiteral("creator_id"),     QStringLiteral("createdBy"),
        QStringLiteral("created_by"),    QStringLiteral("authorId"),       QStringLiteral("author_id"),
        QStringLiteral("authorUid"),     QStringLiteral("senderId"),       QStringLiteral("sender_id"),
        QStringLiteral("senderUserId"),  QStringLiteral("senderAvatarId"), QStringLiteral("avatarId"),
        QStringLiteral("avatar_id"),     QStringLiteral("myAvatarId"),     QStringLiteral("creatorAvatarId"),
        QStringLiteral("authorAvatarId")};
    return fields;
}

// The counters of a parent document that count the documents of one sub-collection.
QStringList countersOfCollection(const QString &collectionId) {
    if (collectionId == QLatin1String("comments"))
        return {QStringLiteral("commentCount"), QStringLiteral("commentsCount")};
    if (collectionId == QLatin1String("likes") || collectionId == QLatin1String("liked_by"))
        return {QStringLiteral("likes"), QStringLiteral("likeCount"), QStringLiteral("likesCount")};
    if (collectionId == QLatin1String("shares"))
        return {QStringLiteral("shareCount")};
    if (collectionId == QLatin1String("impressions"))
        return {QStringLiteral("impressionCount")};
    return {};
}

// The counters kept beside an array field of ids.
QStringList countersOfArray(const QString &field) {
    if (field == QLatin1String("likes") || field == QLatin1String("liked_by") || field == QLatin1String("likedBy"))
        return {QStringLiteral("likesCount"), QStringLiteral("likeCount")};
    if (field == QLatin1String("followers"))
        return {QStringLiteral("followersCount")};
    return {};
}

struct Stored {
    QString path;
    QStringList segments;
    QVariantMap data;
};

class Sweep {
public:
    static constexpr int kMinimumAvatarIdLength = 8;

    Sweep(QString uid, const QList<Stored> &all) : m_uid(std::move(uid)), m_all(all) {
        for (int i = 0; i < m_all.size(); ++i)
            m_byPath.insert(m_all[i].path, i);
    }

    void decide() {
        findIds();
        // Parents come before their sub-collections: a kept document's children are
        // judged on their own, a removed one's go with it.
        QList<int> order(m_all.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return m_all[a].segments.size() < m_all[b].segments.size(); });
        for (int i : order) {
            const Stored &doc = m_all[i];
            if (underRemoved(doc) || isPersons(doc))
                m_removed.insert(doc.path);
        }
        for (const QString &path : std::as_const(m_removed))
            countRemoval(m_all[m_byPath.value(path)]);
        for (const Stored &doc : m_all)
            if (!m_removed.contains(doc.path))
                takePersonOut(doc);
    }

    QStringList removed() const {
        QStringList paths(m_removed.cbegin(), m_removed.cend());
        paths.sort();
        return paths;
    }
    // The changes of kept documents, by path.
    const std::map<QString, QVariantMap> &changes() const { return m_changes; }
    const QSet<QString> &ids() const { return m_ids; }

private:
    bool isMineRoot(const Stored &doc) const {
        return doc.segments.size() >= 2 && doc.segments[0] == kUsers && doc.segments[1] == m_uid;
    }
    // Inside another person's users/{x} tree.
    bool isOthersTree(const Stored &doc) const {
        return doc.segments.size() >= 2 && doc.segments[0] == kUsers && doc.segments[1] != m_uid;
    }

    bool namesPerson(const QVariant &value) const {
        return value.typeId() == QMetaType::QString && m_ids.contains(value.toString());
    }

    // The account a public avatar belongs to, or "" when it names none.
    static QString avatarOwner(const QVariantMap &data) {
        for (const char *field : {"userId", "user_id", "ownerId", "owner_id", "uid", "creatorId"}) {
            const QVariant value = data.value(QString::fromLatin1(field));
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                return value.toString();
        }
        return {};
    }

    // An avatar id stands for the person only when it cannot be a common word that
    // other documents use as their id, and when its public copy is not someone else's.
    bool ownsAvatar(const QString &id) const {
        if (id.size() < kMinimumAvatarIdLength)
            return false;
        const auto found = m_byPath.constFind(QStringLiteral("avatars/") + id);
        if (found == m_byPath.constEnd())
            return true;
        const QString owner = avatarOwner(m_all[*found].data);
        return owner.isEmpty() || owner == m_uid;
    }

    void findIds() {
        m_ids.insert(m_uid);
        for (const Stored &doc : m_all) {
            if (doc.segments.size() == 4 && isMineRoot(doc) && doc.segments[2] == QLatin1String("avatars") &&
                ownsAvatar(doc.segments[3]))
                m_ids.insert(doc.segments[3]);
            if (isMineRoot(doc))
                collectPublicIds(doc.data);
        }
        for (const Stored &doc : m_all)
            if (doc.segments.size() == 2 && doc.segments[0] == QLatin1String("avatars") &&
                avatarOwner(doc.data) == m_uid && doc.segments[1].size() >= kMinimumAvatarIdLength)
                m_ids.insert(doc.segments[1]);
        m_ids.remove(QString());
    }

    void collectPublicIds(const QVariant &value) {
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if ((it.key() == QLatin1String("publicId") || it.key() == QLatin1String("public_id")) &&
                    it.value().typeId() == QMetaType::QString && it.value().toString().size() >= kMinimumAvatarIdLength)
                    m_publicIds.insert(it.value().toString());
                else
                    collectPublicIds(it.value());
            }
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant &element : value.toList())
                collectPublicIds(element);
        }
    }

    bool underRemoved(const Stored &doc) const {
        for (qsizetype depth = 2; depth < doc.segments.size(); depth += 2)
            if (m_removed.contains(doc.segments.mid(0, depth).join(QLatin1Char('/'))))
                return true;
        return false;
    }

    bool isPersons(const Stored &doc) const {
        if (isMineRoot(doc))
            return true;
        if (doc.segments.size() == 2 && doc.segments[0] == kUsers)
            return false; // another person's own document
        for (qsizetype i = 1; i < doc.segments.size(); i += 2)
            if (m_ids.contains(doc.segments[i]))
                return true;
        if (doc.segments.size() == 2 && m_publicIds.contains(doc.segments[1]))
            return true;
        if (isOthersTree(doc))
            return false;
        for (const QString &field : ownerFields())
            if (namesPerson(doc.data.value(field)))
                return true;
        return false;
    }

    // The document that a removed one leaves behind: its parent's counters go down.
    void countRemoval(const Stored &doc) {
        if (doc.segments.size() < 4 || isMineRoot(doc))
            return;
        const QString parentPath = doc.segments.mid(0, doc.segments.size() - 2).join(QLatin1Char('/'));
        const QString collectionId = doc.segments[doc.segments.size() - 2];
        if (!m_removed.contains(parentPath))
            for (const QString &counter : countersOfCollection(collectionId))
                lower(parentPath, counter, 1);
        // A reply lowers its parent comment's count of replies.
        const QVariant parentComment = doc.data.value(QStringLiteral("parentCommentId"));
        if (collectionId == QLatin1String("comments") && parentComment.typeId() == QMetaType::QString &&
            !parentComment.toString().isEmpty()) {
            const QString sibling = parentPath + QStringLiteral("/comments/") + parentComment.toString();
            if (!m_removed.contains(sibling))
                lower(sibling, QStringLiteral("replyCount"), 1);
        }
        // followers/{aid}/users/{uid}: the followed avatar has one follower fewer.
        if (doc.segments.size() == 4 && doc.segments[0] == QLatin1String("followers") && collectionId == kUsers) {
            const QString avatar = QStringLiteral("avatars/") + doc.segments[1];
            if (!m_removed.contains(avatar))
                lower(avatar, QStringLiteral("followersCount"), 1);
        }
    }

    // Lowers a numeric counter of a kept document by n, never below 0; a missing or
    // non-numeric field is left alone.
    void lower(const QString &path, const QString &field, qint64 n) {
        const auto found = m_byPath.constFind(path);
        if (found == m_byPath.constEnd())
            return;
        QVariantMap &change = m_changes[path];
        const QVariant current = change.contains(field) ? change.value(field) : m_all[*found].data.value(field);
        bool number = false;
        qint64 value = 0;
        switch (current.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            value = current.toLongLong();
            number = true;
            break;
        case QMetaType::Double:
            value = qRound64(current.toDouble());
            number = true;
            break;
        default:
            break;
        }
        if (!number) {
            if (change.isEmpty())
                m_changes.erase(path);
            return;
        }
        change.insert(field, std::max<qint64>(0, value - n));
    }

    // The value without what names the person; nullopt when the whole value names them.
    std::optional<QVariant> cleaned(const QVariant &value, bool *changed) const {
        if (namesPerson(value)) {
            *changed = true;
            return std::nullopt;
        }
        if (value.typeId() == QMetaType::QVariantList) {
            QVariantList kept;
            for (const QVariant &element : value.toList()) {
                if (auto c = cleaned(element, changed))
                    kept.append(*c);
            }
            return QVariant(kept);
        }
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (const QString &field : ownerFields())
                if (namesPerson(map.value(field))) {
                    *changed = true;
                    return std::nullopt;
                }
            QVariantMap kept;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (m_ids.contains(it.key())) {
                    *changed = true;
                    continue;
                }
                if (auto c = cleaned(it.value(), changed))
                    kept.insert(it.key(), *c);
            }
            return QVariant(kept);
        }
        return value;
    }

    void takePersonOut(const Stored &doc) {
        if (isMineRoot(doc))
            return;
        const bool othersTree = isOthersTree(doc);
        for (auto it = doc.data.cbegin(); it != doc.data.cend(); ++it) {
            const QString &field = it.key();
            // A dotted name cannot be written as one field by an update.
            if (field.contains(QLatin1Char('.')))
                continue;
            const QVariant &value = it.value();
            const bool collection =
                value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap;
            if (!collection && (othersTree || !namesPerson(value)))
                continue;
            if (m_ids.contains(field)) {
                m_changes[doc.path].insert(field, FieldValue::deleteField());
                continue;
            }
            bool changed = false;
            const std::optional<QVariant> kept = cleaned(value, &changed);
            if (!changed)
                continue;
            m_changes[doc.path].insert(field, kept ? *kept : FieldValue::deleteField());
            if (kept && value.typeId() == QMetaType::QVariantList) {
                const qint64 gone = value.toList().size() - kept->toList().size();
                for (const QString &counter : countersOfArray(field))
                    lower(doc.path, counter, gone);
            }
        }
    }

    QString m_uid;
    const QList<Stored> &m_all;
    QHash<QString, int> m_byPath;
    QSet<QString> m_ids;
    QSet<QString> m_publicIds;
    QSet<QString> m_removed;
    std::map<QString, QVariantMap> m_changes;
};

QCoro::Task<QList<Stored>> everyDocument(DocumentStore &documents) {
    auto *embedded = dynamic_cast<SqliteDocumentStore *>(&documents);
    if (!embedded)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("This document store cannot list its collections for an account's clean-up"));
    auto listing = embedded->collectionIds();
    const QStringList ids = co_await std::move(listing);
    QList<Stored> all;
    for (const QString &id : ids) {
        auto reading = documents.query(DocumentStore::collectionGroup(id));
        const QuerySnapshot snapshot = co_await std::move(reading);
        for (const DocumentSnapshot &doc : snapshot.documents)
            all.append(Stored{doc.path, doc.path.split(QLatin1Char('/')), doc.data});
    }
    co_return all;
}

bool objectNamesPerson(const QString &path, const QSet<QString> &ids) {
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (ids.contains(parts[i]))
            return true;
    return ids.contains(parts.last().section(QLatin1Char('.'), 0, 0));
}

// Every object path of the storage, at any depth.
QCoro::Task<QStringList> everyObject(ObjectStorage &objects) {
    QStringList found;
    QStringList folders{QString()};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeFirst();
        auto listing = objects.list(folder);
        const ListResult listed = co_await std::move(listing);
        found.append(listed.items);
        folders.append(listed.prefixes);
    }
    co_return found;
}

} // namespace

QCoro::Task<AccountSweepResult> AccountSweep::run(QString uid, DocumentStore &documents, ObjectStorage &objects) {
    AccountSweepResult result;
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')))
        throw DocumentStoreError::invalidArgument(QStringLiteral("No account to remove"));
    auto reading = everyDocument(documents);
    const QList<Stored> all = co_await std::move(reading);
    Sweep sweep(uid, all);
    sweep.decide();

    QList<WriteOperation> writes;
    auto flush = [&documents](QList<WriteOperation> batch) -> QCoro::Task<void> {
        if (!batch.isEmpty())
            co_await documents.commitWrites(std::move(batch));
    };
    for (const auto &[path, fields] : sweep.changes()) {
        if (fields.isEmpty())
            continue;
        WriteOperation write;
        write.kind = WriteOperation::Kind::Update;
        write.document = DocumentReference(path);
        write.data = fields;
        writes.append(write);
        ++result.changedDocuments;
        if (writes.size() == kBatchSize)
            co_await flush(std::exchange(writes, {}));
    }
    const QStringList removed = sweep.removed();
    for (const QString &path : removed) {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Delete;
        write.document = DocumentReference(path);
        writes.append(write);
        ++result.deletedDocuments;
        if (writes.size() == kBatchSize)
            co_await flush(std::exchange(writes, {}));
    }
    co_await flush(std::exchange(writes, {}));

    auto listing = everyObject(objects);
    const QStringList objectPaths = co_await std::move(listing);
    for (const QString &path : objectPaths) {
        if (!objectNamesPerson(path, sweep.ids()))
            continue;
        co_await objects.remove(path);
        ++result.deletedObjects;
    }
    co_return result;
}

} // namespace qm::platform
