// Merging the card lists of several live queries: one card per id, the newest copy,
// in the place where the id first appeared.
#include "features/loops/model/board/live_merge.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qm;

namespace {

Loop copyOf(const QString &id, const QString &text, const QVariantMap &fields = {}) {
    QVariantMap data = fields;
    data.insert("text", text);
    return Loop::fromFirestore(id, data);
}

QStringList textsOf(const QList<Loop> &cards) {
    QStringList out;
    for (const Loop &card : cards)
        out << card.id + ":" + card.text;
    return out;
}

TEST(LiveMergeTest, MergesByIdAndVersion) {
    const QVariantMap at10{{"updated_at", "2026-05-01T10:00:00.000Z"}};
    const QVariantMap at11{{"updated_at", "2026-05-01T11:00:00.000Z"}};
    struct Case {
        const char *name;
        QList<QList<Loop>> lists;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"empty lists", {{}, {}}, {}},
        {"equal versions: the later list wins, in the first place",
         {{copyOf("a", "a1", at10), copyOf("b", "b1", at10)}, {copyOf("c", "c2", at10), copyOf("a", "a2", at10)}},
         {"a:a2", "b:b1", "c:c2"}},
        {"an older copy in a later list loses", {{copyOf("a", "new", at11)}, {copyOf("a", "old", at10)}}, {"a:new"}},
        {"an unreadable update time counts as 0",
         {{copyOf("a", "dated", at10)}, {copyOf("a", "undated", {{"updated_at", "yesterday"}})}},
         {"a:dated"}},
        {"the run's later update counts",
         {{copyOf("a", "card newer", at11)},
          {copyOf("a", "run newer",
                  {{"updated_at", "2026-05-01T09:00:00.000Z"},
                   {"run", QVariantMap{{"updated_at", "2026-05-01T12:00:00.000Z"}}}})}},
         {"a:run newer"}},
        {"the run's update as a store timestamp or a number of milliseconds",
         {{copyOf("a", "card", at11)},
          {copyOf("a", "stamp",
                  {{"run", QVariantMap{{"updated_at", QDateTime(QDate(2026, 5, 1), QTime(11, 30), Qt::UTC)}}}})},
          {copyOf("a", "number", {{"run", QVariantMap{{"updated_at", 1777636800000.9}}}})}},
         {"a:number"}},
        {"closing counts",
         {{copyOf("a", "open", at11)}, {copyOf("a", "closed", {{"closed_at", "2026-05-01T11:00:00.001Z"}})}},
         {"a:closed"}},
        {"microseconds within the same millisecond are the same version",
         {{copyOf("a", "first", {{"updated_at", "2026-05-01T10:00:00.000900Z"}})},
          {copyOf("a", "second", {{"updated_at", "2026-05-01T10:00:00.000100Z"}})}},
         {"a:second"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textsOf(mergeActivitySnapshots(c.lists)), c.expected) << c.name;
}

TEST(LiveMergeTest, StampsOfStoredValues) {
    struct Case {
        QVariant value;
        qint64 stamp;
    };
    const Case cases[] = {
        {QVariant(), 0},
        {QVariant("2026-05-01T12:00:00.123999Z"), 1777636800123},
        {QVariant("junk"), 0},
        {QVariant(qint64(42)), 42},
        {QVariant(42.9), 42},
        {QVariant(QDateTime::fromMSecsSinceEpoch(1777636800123, Qt::UTC)), 1777636800123},
        {QVariant(QVariantMap{{"seconds", 1}}), 0},
        {QVariant(true), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(activityStamp(c.value), c.stamp) << c.value.toString().toStdString();
}

} // namespace
