#include "services/avatar/live_avatar_names.h"

#include "foundation/diagnostics.h"

#include <QSet>

namespace qm {

namespace {

QHash<QString, QString> &nameTable() {
    static QHash<QString, QString> table;
    return table;
}

} // namespace

std::optional<QString> LiveAvatarNames::name(const QString &avatarId) {
    const auto it = nameTable().constFind(avatarId);
    if (it == nameTable().constEnd())
        return std::nullopt;
    return it.value();
}

void LiveAvatarNames::remember(const QString &avatarId, const QString &name) { nameTable().insert(avatarId, name); }
void LiveAvatarNames::forget(const QString &avatarId) { nameTable().remove(avatarId); }
void LiveAvatarNames::clear() { nameTable().clear(); }

QCoro::Task<void> LiveAvatarNames::load(QStringList ids) {
    QStringList unique;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (!isUsableId(id) || seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(id);
    }
    platform::DocumentStore &store = platform::Platform::instance().documents();
    const platform::CollectionReference avatars = platform::DocumentStore::collection(QString::fromUtf8("avatars"));
    for (qsizetype start = 0; start < unique.size(); start += kBatchSize) {
        const QStringList batch = unique.mid(start, kBatchSize);
        QVariantList values;
        for (const QString &id : batch)
            values.append(id);
        try {
            const platform::Query query = avatars.where(platform::kDocumentIdField, platform::FilterOp::In, values);
            const platform::QuerySnapshot snapshot = co_await store.query(query);
            for (const QString &id : batch)
                forget(id);
            for (const platform::DocumentSnapshot &doc : snapshot.documents) {
                const QVariant value = doc.data.value(QString::fromUtf8("name"));
                if (value.typeId() == QMetaType::QString)
                    remember(doc.id, value.toString());
            }
        } catch (const std::exception &e) {
            log::debug(QString::fromUtf8("LiveAvatarNames"),
                       QString::fromUtf8("name batch skipped: ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace qm
