#include "features/loops/view/page/list/keyed_rows.h"

#include <QSet>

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
    QStringList keys;
    QList<QVariantMap> rows;
    QSet<QString> seen;
    keys.reserve(values.size());
    rows.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariantMap row = values.at(i).toMap();
        QString key = row.value(QStringLiteral("key")).toString();
        if (key.isEmpty() || seen.contains(key))
            key = QStringLiteral("#%1").arg(i);
        seen.insert(key);
        keys.append(key);
        rows.append(row);
    }
    // Rows whose key went, from the end so the positions above stay valid.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (qsizetype i = m_keys.size() - 1; i >= 0; --i) {
        if (wanted.contains(m_keys.at(i)))
            continue;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        m_keys.removeAt(i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then, position by position, the wanted row moves up or is inserted there.
    for (qsizetype target = 0; target < keys.size(); ++target) {
        const QString &key = keys.at(target);
        const qsizetype at = m_keys.indexOf(key, target);
        if (at < 0) {
            beginInsertRows({}, static_cast<int>(target), static_cast<int>(target));
            m_keys.insert(target, key);
            m_rows.insert(target, rows.at(target));
            endInsertRows();
            continue;
        }
        if (at != target) {
            beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, static_cast<int>(target));
            m_keys.move(at, target);
            m_rows.move(at, target);
            endMoveRows();
        }
        if (m_rows.at(target) != rows.at(target)) {
            m_rows[target] = rows.at(target);
            const QModelIndex changed = index(static_cast<int>(target));
            Q_EMIT dataChanged(changed, changed, {EntryRole});
        }
    }
    Q_EMIT valuesChanged();
}

} // namespace qm
