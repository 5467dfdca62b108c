#pragma once
// Observable list for QML: rows are decoded maps, their keys are the roles.
// Controllers keep scalar state in Q_PROPERTY / QObjectBindableProperty members
// (QML binds to them) and lists in a VariantListModel.

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

namespace qm {

namespace keyed {
template <class Model>
struct ModelSteps;
}

class VariantListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // roles: the map keys exposed to QML delegates, in role order.
    explicit VariantListModel(QStringList roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    Q_INVOKABLE QVariantMap get(int row) const;
    const QList<QVariantMap> &rows() const { return m_rows; }

    void setRows(QList<QVariantMap> rows);
    // Takes the new rows as an edit of the shown ones, matched by the value of keyRole:
    // a row whose key stays is moved into place and reported changed only when its map
    // differs, so a view keeps its delegate; the others are removed or inserted. Rows
    // without a key, or repeating one, are matched by their position.
    void setRowsByKey(QList<QVariantMap> rows, const QString &keyRole);
    void append(const QVariantMap &row);
    void insert(int row, const QVariantMap &value);
    void replace(int row, const QVariantMap &value);
    void removeAt(int row);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    template <class>
    friend struct keyed::ModelSteps;
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};

} // namespace qm
