#pragma once
// The parts a table or a list of an answer is drawn from, as a model with stable rows: a
// table's cells row by row (each with its row and column), or a list's items (each with
// its depth and number). Setting the table's rows or the list's items again compares the
// new parts with the ones held, place by place, and tells the view only what differs: a
// part whose words or place changed is a change of that row, parts past the old end are
// inserted, and parts the new block no longer has are removed. While a table or a list
// streams in, its view so keeps the cells and items it has made and makes only the new
// ones (a repeater over a list of values made all of them again at every flush: 28 ms of
// the window's thread at a table of 100 rows).
//
// A table is given by `tableRows` (a list per row of cells' rich text, the first row the
// header) and `columns`; a list by `items` (rich text), `depths` and `numbers`. A model
// with columns draws the table, one without draws the list.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class BlockPartsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList tableRows READ tableRows WRITE setTableRows NOTIFY tableRowsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList depths READ depths WRITE setDepths NOTIFY depthsChanged)
    Q_PROPERTY(QVariantList numbers READ numbers WRITE setNumbers NOTIFY numbersChanged)
    // How many parts there are.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { HtmlRole = Qt::UserRole + 1, CellRowRole, CellColumnRole, DepthRole, NumberRole };

    // One cell or item: its rich text, a cell's row and column, an item's depth and
    // number (0: a bullet).
    struct Part {
        QString html;
        int row = 0;
        int column = 0;
        int depth = 0;
        int number = 0;
        bool operator==(const Part &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    QVariantList tableRows() const { return m_tableRows; }
    void setTableRows(const QVariantList &rows);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    QStringList items() const { return m_items; }
    void setItems(const QStringList &items);
    QVariantList depths() const { return m_depths; }
    void setDepths(const QVariantList &depths);
    QVariantList numbers() const { return m_numbers; }
    void setNumbers(const QVariantList &numbers);
    int count() const { return int(m_parts.size()); }

    const QList<Part> &parts() const { return m_parts; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void tableRowsChanged();
    void columnsChanged();
    void itemsChanged();
    void depthsChanged();
    void numbersChanged();
    void countChanged();

private:
    // The parts the block's values give now.
    QList<Part> partsNow() const;
    // Makes the held parts those of the block's values, telling the view what differs.
    void update();

    QVariantList m_tableRows;
    int m_columns = 0;
    QStringList m_items;
    QVariantList m_depths;
    QVariantList m_numbers;
    QList<Part> m_parts;
};

} // namespace qm
