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
