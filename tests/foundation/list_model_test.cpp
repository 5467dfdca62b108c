#include "foundation/list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace qm;

TEST(VariantListModelTest, RowsAreMapsAndKeysAreRoles) {
    VariantListModel model({"id", "title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy counts(&model, &VariantListModel::countChanged);

    model.append({{"id", "a"}, {"title", "First"}});
    model.append({{"id", "c"}, {"title", "Third"}});
    model.insert(1, {{"id", "b"}, {"title", "Second"}});
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(counts.count(), 3);

    const auto roles = model.roleNames();
    const int titleRole = roles.key("title");
    ASSERT_NE(titleRole, 0);
    EXPECT_EQ(model.data(model.index(1), titleRole).toString(), "Second");
    EXPECT_EQ(model.data(model.index(1), roles.key("modelData")).toMap().value("id").toString(), "b");
    EXPECT_EQ(model.get(2).value("title").toString(), "Third");
    EXPECT_TRUE(model.get(7).isEmpty());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replace(0, {{"id", "a"}, {"title", "First, edited"}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(0), titleRole).toString(), "First, edited");

    model.removeAt(1);
    EXPECT_EQ(model.get(1).value("id").toString(), "c");
    model.removeAt(9); // out of range: nothing happens
    EXPECT_EQ(model.count(), 2);

    model.setRows({{{"id", "z"}}});
    EXPECT_EQ(model.count(), 1);
    model.clear();
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(counts.count(), 6);
}

namespace {

QStringList idsOf(const VariantListModel &model) {
    QStringList ids;
    for (const QVariantMap &row : model.rows())
        ids.append(row.value("id").toString());
    return ids;
}

} // namespace

TEST(VariantListModelTest, RowsByKeyEditTheShownListAndKeepTheRowsThatStay) {
    VariantListModel model({"id", "title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({{{"id", "a"}, {"title", "A"}}, {{"id", "b"}, {"title", "B"}}, {{"id", "c"}, {"title", "C"}}});
    const QPersistentModelIndex a = model.index(0);
    const QPersistentModelIndex c = model.index(2);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy counts(&model, &VariantListModel::countChanged);

    // The same rows again: nothing to tell a view.
    model.setRowsByKey(model.rows(), "id");
    EXPECT_EQ(resets.count() + removed.count() + inserted.count() + moved.count() + changed.count(), 0);

    // c comes to the top with a new title, b goes, d is new.
    model.setRowsByKey(
        {{{"id", "c"}, {"title", "C, renamed"}}, {{"id", "a"}, {"title", "A"}}, {{"id", "d"}, {"title", "D"}}}, "id");
    EXPECT_EQ(idsOf(model), (QStringList{"c", "a", "d"}));
    EXPECT_EQ(model.get(0).value("title").toString(), "C, renamed");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(moved.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(counts.count(), 0); // three rows before and after
    // The rows that stayed are the same rows, where they now stand.
    ASSERT_TRUE(a.isValid() && c.isValid());
    EXPECT_EQ(a.row(), 1);
    EXPECT_EQ(c.row(), 0);

    model.setRowsByKey({{{"id", "a"}, {"title", "A"}}}, "id");
    EXPECT_EQ(idsOf(model), (QStringList{"a"}));
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(resets.count(), 0);
}

TEST(VariantListModelTest, RowsByKeyMatchRowsWithoutAKeyOrWithARepeatedOneByPosition) {
    VariantListModel model({"id", "title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRowsByKey({{{"title", "no key"}}, {{"id", "x"}, {"title", "X"}}, {{"id", "x"}, {"title", "X again"}}},
                       "id");
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(model.get(2).value("title").toString(), "X again");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setRowsByKey(
        {{{"title", "still no key"}}, {{"id", "x"}, {"title", "X"}}, {{"id", "x"}, {"title", "X twice"}}}, "id");
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(model.get(0).value("title").toString(), "still no key");
    EXPECT_EQ(model.get(2).value("title").toString(), "X twice");
}
