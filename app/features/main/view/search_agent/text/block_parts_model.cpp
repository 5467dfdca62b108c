#include "features/main/view/search_agent/text/block_parts_model.h"

namespace qm {

void BlockPartsModel::setTableRows(const QVariantList &rows) {
    if (rows == m_tableRows)
        return;
    m_tableRows = rows;
    update();
    Q_EMIT tableRowsChanged();
}

void BlockPartsModel::setColumns(int columns) {
    if (columns == m_columns)
        return;
    m_columns = columns;
    update();
    Q_EMIT columnsChanged();
}

void BlockPartsModel::setItems(const QStringList &items) {
    if (items == m_items)
        return;
    m_items = items;
    update();
    Q_EMIT itemsChanged();
}

void BlockPartsModel::setDepths(const QVariantList &depths) {
    if (depths == m_depths)
        return;
    m_depths = depths;
    update();
    Q_EMIT depthsChanged();
}

void BlockPartsModel::setNumbers(const QVariantList &numbers) {
    if (numbers == m_numbers)
        return;
    m_numbers = numbers;
    update();
    Q_EMIT numbersChanged();
}

QList<BlockPartsModel::Part> BlockPartsModel::partsNow() const {
    QList<Part> out;
    if (m_columns > 0) {
        out.reserve(m_tableRows.size() * m_columns);
        for (qsizetype r = 0; r < m_tableRows.size(); ++r) {
            const QStringList cells = m_tableRows[r].toStringList();
            for (int c = 0; c < m_columns; ++c)
                out.append({c < cells.size() ? cells[c] : QString(), int(r), c, 0, 0});
        }
        return out;
    }
    out.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const int depth = i < m_depths.size() ? m_depths[i].toInt() : 0;
        const int number = i < m_numbers.size() ? m_numbers[i].toInt() : 0;
        out.append({m_items[i], 0, 0, depth, number});
    }
    return out;
}

void BlockPartsModel::update() {
    QList<Part> next = partsNow();
    const qsizetype old = m_parts.size();
    const qsizetype common = std::min(old, next.size());
    // The parts both have: each run of changed ones is one change.
    qsizetype i = 0;
    while (i < common) {
        if (m_parts[i] == next[i]) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i < common && !(m_parts[i] == next[i])) {
            m_parts[i] = next[i];
            ++i;
        }
        Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
    }
    if (next.size() > old) {
        beginInsertRows({}, int(old), int(next.size() - 1));
        m_parts.append(next.mid(old));
        endInsertRows();
        Q_EMIT countChanged();
    } else if (next.size() < old) {
        beginRemoveRows({}, int(next.size()), int(old - 1));
        m_parts.resize(next.size());
        endRemoveRows();
        Q_EMIT countChanged();
    }
}

int BlockPartsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_parts.size()); }

QVariant BlockPartsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_parts.size())
        return {};
    const Part &part = m_parts[index.row()];
    switch (role) {
    case HtmlRole:
        return part.html;
    case CellRowRole:
        return part.row;
    case CellColumnRole:
        return part.column;
    case DepthRole:
        return part.depth;
    case NumberRole:
        return part.number;
    default:
        return {};
    }
}

QHash<int, QByteArray> BlockPartsModel::roleNames() const {
    return {{HtmlRole, "html"},
            {CellRowRole, "cellRow"},
            {CellColumnRole, "cellColumn"},
            {DepthRole, "depth"},
            {NumberRole, "number"}};
}

} // namespace qm
