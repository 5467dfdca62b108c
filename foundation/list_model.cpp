#include "foundation/list_model.h"

#include <QSet>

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
    const auto keysOf = [&keyRole](const QList<QVariantMap> &list) {
        QStringList keys;
        QSet<QString> seen;
        keys.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            QString key = list.at(i).value(keyRole).toString();
            if (key.isEmpty() || seen.contains(key))
                key = QStringLiteral("#%1").arg(i);
            seen.insert(key);
            keys.append(key);
        }
        return keys;
    };
    const qsizetype before = m_rows.size();
    QStringList shown = keysOf(m_rows);
    const QStringList keys = keysOf(rows);
    // Rows whose key went, from the end so the positions above stay valid.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        if (wanted.contains(shown.at(i)))
            continue;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        shown.removeAt(i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then, position by position, the wanted row moves up or is inserted there.
    for (qsizetype target = 0; target < keys.size(); ++target) {
        const qsizetype at = shown.indexOf(keys.at(target), target);
        if (at < 0) {
            beginInsertRows({}, static_cast<int>(target), static_cast<int>(target));
            shown.insert(target, keys.at(target));
            m_rows.insert(target, rows.at(target));
            endInsertRows();
            continue;
        }
        if (at != target) {
            beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, static_cast<int>(target));
            shown.move(at, target);
            m_rows.move(at, target);
            endMoveRows();
        }
        if (m_rows.at(target) != rows.at(target)) {
            m_rows[target] = std::move(rows[target]);
            const QModelIndex changed = index(static_cast<int>(target));
            Q_EMIT dataChanged(changed, changed);
        }
    }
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
