// The parts of a table or a list, set again: only what differs from the parts held is
// told (changes of the parts whose words or place changed, inserts past the old end,
// removals of what the new block no longer has), and the parts are those of the block.
#include "features/main/view/search_agent/text/block_parts_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using qm::BlockPartsModel;

namespace {

// What the model told its views, one word per signal with its first and last row.
QStringList told(BlockPartsModel &model, const std::function<void()> &change) {
    QStringList out;
    auto a =
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &f, const QModelIndex &l) {
            out.append(QStringLiteral("change %1-%2").arg(f.row()).arg(l.row()));
        });
    auto b = QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int f, int l) {
        out.append(QStringLiteral("insert %1-%2").arg(f).arg(l));
    });
    auto c = QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int f, int l) {
        out.append(QStringLiteral("remove %1-%2").arg(f).arg(l));
    });
    auto d = QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { out.append(QStringLiteral("reset")); });
    change();
    for (const auto &connection : {a, b, c, d})
        QObject::disconnect(connection);
    return out;
}

QVariantList table(const QList<QStringList> &rows) {
    QVariantList out;
    for (const QStringList &row : rows)
        out.append(row);
    return out;
}

QStringList htmlOf(const BlockPartsModel &model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.append(model.data(model.index(i), BlockPartsModel::HtmlRole).toString());
    return out;
}

} // namespace

TEST(BlockPartsModelTest, ATableSetAgainTellsOnlyWhatDiffers) {
    BlockPartsModel model;
    model.setColumns(2);
    model.setTableRows(table({{"Name", "Size"}, {"alpha", "1"}}));
    ASSERT_EQ(model.count(), 4);
    struct Step {
        const char *what;
        QVariantList rows;
        int columns;
        QStringList told;
        QStringList html;
    };
    const Step steps[] = {
        {"a row added",
         table({{"Name", "Size"}, {"alpha", "1"}, {"beta", "2"}}),
         2,
         {"insert 4-5"},
         {"Name", "Size", "alpha", "1", "beta", "2"}},
        {"the last cell grows",
         table({{"Name", "Size"}, {"alpha", "1"}, {"beta", "22"}}),
         2,
         {"change 5-5"},
         {"Name", "Size", "alpha", "1", "beta", "22"}},
        {"the same rows", table({{"Name", "Size"}, {"alpha", "1"}, {"beta", "22"}}), 2, {}, {}},
        {"a row taken away",
         table({{"Name", "Size"}, {"alpha", "1"}}),
         2,
         {"remove 4-5"},
         {"Name", "Size", "alpha", "1"}},
        {"a column added",
         table({{"Name", "Size", "Note"}, {"alpha", "1", "first"}}),
         3,
         // The cells after the header's first two change place; the last ones are new.
         {"change 2-3", "insert 4-5"},
         {"Name", "Size", "Note", "alpha", "1", "first"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QStringList before = htmlOf(model);
        EXPECT_EQ(told(model,
                       [&] {
                           model.setTableRows(step.rows);
                           model.setColumns(step.columns);
                       }),
                  step.told);
        EXPECT_EQ(htmlOf(model), step.html.isEmpty() ? before : step.html);
        // Each cell knows its row and column.
        for (int i = 0; i < model.rowCount(); ++i) {
            EXPECT_EQ(model.data(model.index(i), BlockPartsModel::CellRowRole).toInt(), i / step.columns);
            EXPECT_EQ(model.data(model.index(i), BlockPartsModel::CellColumnRole).toInt(), i % step.columns);
        }
    }
}

TEST(BlockPartsModelTest, AListSetAgainTellsOnlyWhatDiffersWithEachItemsDepthAndNumber) {
    BlockPartsModel model;
    EXPECT_EQ(told(model,
                   [&] {
                       model.setItems({"Read", "Split"});
                       model.setDepths({0, 0});
                       model.setNumbers({1, 2});
                   }),
              // (The depths are those an item has when none is given.)
              QStringList({"insert 0-1", "change 0-1"}));
    EXPECT_EQ(told(model,
                   [&] {
                       model.setItems({"Read", "Split", "Skip"});
                       model.setDepths({0, 0, 1});
                       model.setNumbers({1, 2, 0});
                   }),
              QStringList({"insert 2-2", "change 2-2"}));
    EXPECT_EQ(htmlOf(model), QStringList({"Read", "Split", "Skip"}));
    EXPECT_EQ(model.data(model.index(2), BlockPartsModel::DepthRole).toInt(), 1);
    EXPECT_EQ(model.data(model.index(1), BlockPartsModel::NumberRole).toInt(), 2);
    EXPECT_EQ(model.data(model.index(2), BlockPartsModel::NumberRole).toInt(), 0);
    EXPECT_EQ(told(model, [&] { model.setItems({"Read"}); }), QStringList({"remove 1-2"}));
    EXPECT_EQ(model.count(), 1);
}
