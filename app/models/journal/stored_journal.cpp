#include "models/journal/stored_journal.h"

#include "foundation/values.h"

namespace qm {

StoredJournal StoredJournal::fromMaps(const QVariantList &maps) {
    StoredJournal out;
    out.m_items.reserve(maps.size());
    for (const QVariant &v : maps)
        out.append(v.toMap());
    return out;
}

StoredJournal::Item StoredJournal::itemOf(const QVariantMap &entry, QByteArray text) {
    Item item;
    item.id = entry.value(QStringLiteral("id")).toString();
    item.text = std::move(text);
    item.text.squeeze();
    item.legacyHidden = entry.value(QStringLiteral("isHidden")) == QVariant(true);
    return item;
}

void StoredJournal::append(const QVariantMap &entry) { m_items.append(itemOf(entry, json::encode(entry))); }

void StoredJournal::appendText(const QByteArray &text, const QVariantMap &entry) {
    m_items.append(itemOf(entry, text));
}

void StoredJournal::appendFrom(const StoredJournal &other, qsizetype i) { m_items.append(other.m_items.at(i)); }

QVariantMap StoredJournal::at(qsizetype i) const {
    // The text is this holder's own encoding of a map, so it always decodes as one.
    return json::decodeMap(m_items.at(i).text).value_or(QVariantMap());
}

bool StoredJournal::edit(const QString &id, const std::function<void(QVariantMap &)> &change) {
    for (Item &item : m_items) {
        if (item.id != id)
            continue;
        QVariantMap map = json::decodeMap(item.text).value_or(QVariantMap());
        change(map);
        item = itemOf(map, json::encode(map));
        return true;
    }
    return false;
}

QStringList StoredJournal::legacyHiddenIds() const {
    QStringList ids;
    for (const Item &item : m_items) {
        if (item.legacyHidden && !item.id.isEmpty())
            ids.append(item.id);
    }
    return ids;
}

qsizetype StoredJournal::textBytes() const {
    qsizetype bytes = 0;
    for (const Item &item : m_items)
        bytes += item.text.size();
    return bytes;
}

} // namespace qm
