#pragma once
// The stored entries of one avatar's journal, in their stored order, each held as its
// compact JSON text: what is shown decodes only its own entries, so a journal of years
// costs about its stored text and no decoded maps.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace qm {

class StoredJournal {
public:
    StoredJournal() = default;
    // Each value as a map (what is not a map is held as an empty one).
    static StoredJournal fromMaps(const QVariantList &maps);

    void append(const QVariantMap &entry);
    // An entry that is already compact JSON text, held as it is; entry is that text
    // decoded.
    void appendText(const QByteArray &text, const QVariantMap &entry);
    // The i-th entry of other as it is held there, without decoding it.
    void appendFrom(const StoredJournal &other, qsizetype i);
    void clear() { m_items.clear(); }

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // The entry's "id" ("" when it has none).
    QString idAt(qsizetype i) const { return m_items.at(i).id; }
    // The i-th entry decoded again.
    QVariantMap at(qsizetype i) const;
    // The first entry with id decoded, changed by change and held again; false when no
    // entry has it.
    bool edit(const QString &id, const std::function<void(QVariantMap &)> &change);
    // The ids of the entries stored with "isHidden" true, in order.
    QStringList legacyHiddenIds() const;
    // The bytes of JSON text held.
    qsizetype textBytes() const;

private:
    struct Item {
        QString id;
        QByteArray text;
        bool legacyHidden = false;
    };
    static Item itemOf(const QVariantMap &entry, QByteArray text);

    QList<Item> m_items;
};

} // namespace qm
