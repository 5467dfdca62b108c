// The stored entries held as compact text: every kind of value comes back as it went
// in, an edit stays with its entry, and the entries hidden by their own flag are named.

#include "models/journal/stored_journal.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap everyKind() {
    return {{"id", "E0000001"},
            {"date", "2026-03-01T14:05:09.123Z"},
            {"title", QString::fromUtf8("Tr\xc3\xa4ume \xe2\x80\x94 \xf0\x9f\x8c\x8a \"quoted\" \\ back")},
            {"entry", QString()},
            {"score", 0.25},
            {"count", qint64(9007199254740993LL)},
            {"negative", qint64(-3)},
            {"isError", false},
            {"isHidden", true},
            {"publicId", QVariant()},
            {"keywords", QVariantList{"river", "Monday"}},
            {"empty", QVariantList()},
            {"chakras", QVariantList{QVariantMap{{"name", "Crown"}, {"score", -0.5}, {"engaged", true}},
                                     QVariantMap{{"name", "Root"}, {"attributes", QVariantList{"x"}}}}},
            {"nested", QVariantMap{{"deeper", QVariantMap{{"flag", true}}}}}};
}

} // namespace

TEST(StoredJournalTest, EveryKindOfValueComesBackAsStoredAndInOrder) {
    QVariantMap noId = everyKind();
    noId.remove("id");
    const StoredJournal held = StoredJournal::fromMaps({everyKind(), noId, QString("not a map")});
    ASSERT_EQ(held.size(), 3);
    EXPECT_EQ(held.at(0), everyKind());
    EXPECT_EQ(held.idAt(0), "E0000001");
    EXPECT_EQ(held.at(1), noId);
    EXPECT_EQ(held.idAt(1), "");
    EXPECT_EQ(held.at(2), QVariantMap());
    // Held as text, not as maps: no larger than the entries' own compact JSON.
    EXPECT_LE(held.textBytes(), json::encode(QVariantList{everyKind(), noId, QVariantMap()}).size());
    EXPECT_FALSE(json::encode(everyKind()).contains('\n'));
}

TEST(StoredJournalTest, AnEditStaysWithTheFirstEntryOfItsIdAndLeavesTheOthers) {
    QVariantMap a{{"id", "A"}, {"entry", "first"}};
    QVariantMap twin{{"id", "A"}, {"entry", "second copy"}};
    QVariantMap b{{"id", "B"}, {"entry", "other"}};
    StoredJournal held = StoredJournal::fromMaps({b, a, twin});
    EXPECT_TRUE(held.edit("A", [](QVariantMap &m) {
        m.insert("entry", "rewritten");
        m.insert("isEdited", true);
    }));
    EXPECT_EQ(held.at(1), (QVariantMap{{"id", "A"}, {"entry", "rewritten"}, {"isEdited", true}}));
    EXPECT_EQ(held.at(0), b);
    EXPECT_EQ(held.at(2), twin);
    // A copy taken before keeps what it held.
    const StoredJournal before = held;
    EXPECT_FALSE(held.edit("missing", [](QVariantMap &m) { m.insert("entry", "never"); }));
    EXPECT_TRUE(held.edit("B", [](QVariantMap &m) { m.insert("isHidden", true); }));
    EXPECT_EQ(before.at(0), b);
    EXPECT_EQ(held.at(0).value("isHidden"), QVariant(true));
    // An entry given as its text is held as it is.
    held.appendText(json::encode(a), a);
    EXPECT_EQ(held.at(3), a);
    EXPECT_EQ(held.idAt(3), "A");
    // An entry appended from another holder is the same entry.
    StoredJournal other;
    other.appendFrom(held, 1);
    EXPECT_EQ(other.at(0), held.at(1));
    EXPECT_EQ(other.idAt(0), "A");
}

TEST(StoredJournalTest, OnlyEntriesFlaggedHiddenAndWithAnIdAreNamed) {
    // A flag written as text or as a number counts as it always did.
    StoredJournal held = StoredJournal::fromMaps(
        {QVariantMap{{"id", "H1"}, {"isHidden", true}}, QVariantMap{{"id", "T1"}, {"isHidden", "true"}},
         QVariantMap{{"id", "N1"}, {"isHidden", 1}}, QVariantMap{{"isHidden", true}},
         QVariantMap{{"id", "F1"}, {"isHidden", false}}, QVariantMap{{"id", "F2"}, {"isHidden", "false"}},
         QVariantMap{{"id", "F3"}, {"isHidden", QVariant()}}, QVariantMap{{"id", "F4"}},
         QVariantMap{{"id", "H2"}, {"isHidden", true}}});
    EXPECT_EQ(held.legacyHiddenIds(), QStringList({"H1", "T1", "N1", "H2"}));
    // An edit that clears the flag takes the entry off the list.
    held.edit("H1", [](QVariantMap &m) { m.remove("isHidden"); });
    EXPECT_EQ(held.legacyHiddenIds(), QStringList({"T1", "N1", "H2"}));
    held.clear();
    EXPECT_TRUE(held.isEmpty());
    EXPECT_TRUE(held.legacyHiddenIds().isEmpty());
}
