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
    QList<QVariantMap> rows;
    rows.reserve(values.size());
    for (const QVariant &value : values)
        rows.append(value.toMap());
    const QStringList keys = keyed::keysOf(rows, QStringLiteral("key"));
    keyed::edit(m_keys, m_rows, std::move(rows), keys, keyed::ModelSteps<KeyedRows>{*this, m_rows, {EntryRole}});
    Q_EMIT valuesChanged();
}

} // namespace qm
