#include "features/loops/view/page/list/keyed_rows.h"

#include "foundation/keyed_edit.h"

namespace qm {

int KeyedRows::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KeyedRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    if (role == KeyRole)
        return m_keys.at(index.row());
    if (role == EntryRole)
        return m_rows.at(index.row());
    return {};
}

QHash<int, QByteArray> KeyedRows::roleNames() const { return {{KeyRole, "key"}, {EntryRole, "entry"}}; }

QVariantList KeyedRows::values() const {
    QVariantList out;
    out.reserve(m_rows.size());
    for (const QVariantMap &row : m_rows)
        out.append(row);
    return out;
}

void KeyedRows::setIds(const QStringList &ids) {
    QVariantList values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values.append(QVariantMap{{QStringLiteral("key"), id}, {QStringLiteral("cardId"), id}});
    setValues(values);
}

QVariantMap KeyedRows::get(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap(); }

void KeyedRows::setValues(const QVariantList &values) {
    struct Steps {
        KeyedRows &m;
        void remove(qsizetype i) {
            m.beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
            m.m_rows.removeAt(i);
            m.endRemoveRows();
        }
        void insert(qsizetype i, const QVariantMap &row) {
            m.beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            m.m_rows.insert(i, row);
            m.endInsertRows();
        }
        void move(qsizetype from, qsizetype to) {
            m.beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(to));
            m.m_rows.move(from, to);
            m.endMoveRows();
        }
        void change(qsizetype i, QVariantMap row) {
            m.m_rows[i] = std::move(row);
            const QModelIndex changed = m.index(static_cast<int>(i));
            Q_EMIT m.dataChanged(changed, changed, {EntryRole});
        }
    };
    QList<QVariantMap> rows;
    rows.reserve(values.size());
    for (const QVariant &value : values)
        rows.append(value.toMap());
    const QStringList keys = keyed::keysOf(rows, QStringLiteral("key"));
    keyed::edit(m_keys, m_rows, std::move(rows), keys, Steps{*this});
    Q_EMIT valuesChanged();
}

} // namespace qm
