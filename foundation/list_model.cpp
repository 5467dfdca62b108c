#include "foundation/list_model.h"

#include "foundation/keyed_edit.h"

namespace qm {

VariantListModel::VariantListModel(QStringList roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

int VariantListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant VariantListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    if (role == Qt::UserRole) // "modelData": the whole row
        return m_rows.at(index.row());
    const int roleIndex = role - Qt::UserRole - 1;
    if (roleIndex < 0 || roleIndex >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(m_roles.at(roleIndex));
}

QHash<int, QByteArray> VariantListModel::roleNames() const {
    QHash<int, QByteArray> names;
    names.insert(Qt::UserRole, "modelData");
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i).toUtf8());
    return names;
}

QVariantMap VariantListModel::get(int row) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row);
}

void VariantListModel::setRows(QList<QVariantMap> rows) {
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void VariantListModel::setRowsByKey(QList<QVariantMap> rows, const QString &keyRole) {
    const qsizetype before = m_rows.size();
    QStringList shown = keyed::keysOf(m_rows, keyRole);
    const QStringList keys = keyed::keysOf(rows, keyRole);
    keyed::edit(shown, m_rows, std::move(rows), keys, keyed::ModelSteps<VariantListModel>{*this, m_rows, {}});
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

void VariantListModel::append(const QVariantMap &row) { insert(static_cast<int>(m_rows.size()), row); }

void VariantListModel::insert(int row, const QVariantMap &value) {
    row = std::clamp(row, 0, static_cast<int>(m_rows.size()));
    beginInsertRows({}, row, row);
    m_rows.insert(row, value);
    endInsertRows();
    Q_EMIT countChanged();
}

void VariantListModel::replace(int row, const QVariantMap &value) {
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row] = value;
    Q_EMIT dataChanged(index(row), index(row));
}

void VariantListModel::removeAt(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void VariantListModel::clear() { setRows({}); }

} // namespace qm
