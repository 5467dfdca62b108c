#include "services/avatar/live_avatar_names.h"

#include "foundation/diagnostics.h"

#include <QSet>

#include <list>
#include <utility>

namespace qm {

namespace {

// Names in the order they were written (oldest first), with an index by id.
struct NameTable {
    std::list<std::pair<QString, QString>> order;
    QHash<QString, std::list<std::pair<QString, QString>>::iterator> byId;
};

NameTable &nameTable() {
    static NameTable table;
    return table;
}

} // namespace

std::optional<QString> LiveAvatarNames::name(const QString &avatarId) {
    const NameTable &table = nameTable();
    const auto it = table.byId.constFind(avatarId);
    if (it == table.byId.constEnd())
        return std::nullopt;
    return it.value()->second;
}

void LiveAvatarNames::remember(const QString &avatarId, const QString &name) {
    forget(avatarId);
    if (name.isEmpty())
        return;
    NameTable &table = nameTable();
    table.order.emplace_back(avatarId, name);
    table.byId.insert(avatarId, std::prev(table.order.end()));
    while (table.order.size() > static_cast<std::size_t>(kMaxNames)) {
        table.byId.remove(table.order.front().first);
        table.order.pop_front();
    }
}

void LiveAvatarNames::rememberDocument(const QString &avatarId, const QVariantMap &data, bool exists) {
    const QVariant value = data.value(QStringLiteral("name"));
    if (exists && value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        remember(avatarId, value.toString());
    else
        forget(avatarId);
}

void LiveAvatarNames::forget(const QString &avatarId) {
    NameTable &table = nameTable();
    const auto it = table.byId.find(avatarId);
    if (it == table.byId.end())
        return;
    table.order.erase(it.value());
    table.byId.erase(it);
}

void LiveAvatarNames::clear() {
    nameTable().order.clear();
    nameTable().byId.clear();
}

int LiveAvatarNames::size() { return static_cast<int>(nameTable().byId.size()); }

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
            for (const platform::DocumentSnapshot &doc : snapshot.documents)
                rememberDocument(doc.id, doc.data, true);
        } catch (const std::exception &e) {
            log::debug(QString::fromUtf8("LiveAvatarNames"),
                       QString::fromUtf8("name batch skipped: ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace qm
