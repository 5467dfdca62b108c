#pragma once
// Edits a shown list of rows (decoded maps) into a new one by key, so that a view keeps
// every delegate whose row stayed: the rows whose key went are removed (from the end,
// so the positions above stay valid), then, position by position, the wanted row is
// moved up or inserted there, and a row is changed only when its map differs. A row
// without a key, or repeating an earlier one, is keyed by its position. The model does
// each step through its own begin/end calls (Steps: remove(i), insert(i, row),
// move(from, to), change(i, row)); the shown keys follow along.

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm::keyed {

// Each row's key under keyRole, or "#<position>".
inline QStringList keysOf(const QList<QVariantMap> &rows, const QString &keyRole) {
    QStringList keys;
    QSet<QString> seen;
    keys.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString key = rows.at(i).value(keyRole).toString();
        if (key.isEmpty() || seen.contains(key))
            key = QStringLiteral("#%1").arg(i);
        seen.insert(key);
        keys.append(key);
    }
    return keys;
}

// shownRows is the model's own list, which the steps change.
template <class Steps>
void edit(QStringList &shownKeys, const QList<QVariantMap> &shownRows, QList<QVariantMap> rows, const QStringList &keys,
          Steps &&steps) {
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (qsizetype i = shownKeys.size() - 1; i >= 0; --i) {
        if (wanted.contains(shownKeys.at(i)))
            continue;
        shownKeys.removeAt(i);
        steps.remove(i);
    }
    for (qsizetype target = 0; target < keys.size(); ++target) {
        const qsizetype at = shownKeys.indexOf(keys.at(target), target);
        if (at < 0) {
            shownKeys.insert(target, keys.at(target));
            steps.insert(target, rows.at(target));
            continue;
        }
        if (at != target) {
            shownKeys.move(at, target);
            steps.move(at, target);
        }
        if (shownRows.at(target) != rows.at(target))
            steps.change(target, std::move(rows[target]));
    }
}

// The steps of edit() on a list model's own rows, each told to its views as it is made
// (a change for changedRoles, every role when none are named). The model makes them its
// friend (`template <class> friend struct keyed::ModelSteps;`), so that they reach its
// begin and end calls.
template <class Model>
struct ModelSteps {
    Model &model;
    QList<QVariantMap> &rows;
    QList<int> changedRoles;

    void remove(qsizetype i) {
        model.beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
        rows.removeAt(i);
        model.endRemoveRows();
    }
    void insert(qsizetype i, const QVariantMap &row) {
        model.beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        rows.insert(i, row);
        model.endInsertRows();
    }
    void move(qsizetype from, qsizetype to) {
        model.beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(to));
        rows.move(from, to);
        model.endMoveRows();
    }
    void change(qsizetype i, QVariantMap row) {
        rows[i] = std::move(row);
        const QModelIndex changed = model.index(static_cast<int>(i));
        Q_EMIT model.dataChanged(changed, changed, changedRoles);
    }
};

} // namespace qm::keyed
