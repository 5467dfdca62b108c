#pragma once
// A list model for the activity views whose rows are decoded maps with a "key": given
// a new list, it moves, inserts and removes rows by key and reports only the rows whose
// map changed, so a view keeps every delegate whose row stayed (a card's view is built
// once and kept while the card stays in the list).
//
// QML: `ActivityRows { id: rows; values: page.upNextEntries(...) }` as a ListView's or
// Repeater's model; a delegate reads its row as `required property var entry` (and
// `required property string key`).

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

namespace keyed {
template <class Model>
struct ModelSteps;
}

class KeyedRows : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityRows)
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(int count READ count NOTIFY valuesChanged)
    // The same from a list of card ids: one row {"key", "cardId"} per id.
    Q_PROPERTY(QStringList ids READ ids WRITE setIds NOTIFY valuesChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, EntryRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList values() const;
    // Takes the new rows: a row whose key is already shown stays (moved into place,
    // its data changed only when its map differs); rows without a key, or repeating one,
    // are keyed by their position.
    void setValues(const QVariantList &values);
    QStringList ids() const { return m_keys; }
    void setIds(const QStringList &ids);
    int count() const { return static_cast<int>(m_keys.size()); }
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOf(const QString &key) const { return static_cast<int>(m_keys.indexOf(key)); }

Q_SIGNALS:
    void valuesChanged();

private:
    template <class>
    friend struct keyed::ModelSteps;
    QStringList m_keys;
    QList<QVariantMap> m_rows;
};

} // namespace qm
