// A card through the embedded document store: what the writer stores reads back the
// same, a time the store stamps itself reads as that time, and a page of stored cards
// with one unreadable document still gives the others.
#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LoopStoreFormTest : public test::StoreTest {
protected:
    LoopStoreFormTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0, 250), Qt::UTC)) {}

    platform::DocumentStore &store() { return platform::Platform::instance().documents(); }
    // The store outlives a test: each test keeps its cards under a person of its own.
    QString cards() const {
        return QStringLiteral("users/") +
               QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               QStringLiteral("/loops");
    }
    QString cardPath(const QString &id) const { return cards() + QLatin1Char('/') + id; }
    void put(const QString &id, const QVariantMap &data) {
        run(store().set(platform::DocumentStore::doc(cardPath(id)), data));
    }
    platform::DocumentSnapshot fetch(const QString &id) {
        return run(store().get(platform::DocumentStore::doc(cardPath(id))));
    }
};

TEST_F(LoopStoreFormTest, AWrittenCardReadsBackFromTheStore) {
    Loop card;
    card.id = Loop::newId();
    card.text = "Stand up";
    card.state = "scheduled";
    card.hasTime = true;
    card.dueAt = LoopTime::parse(u"2026-05-01T12:02:00.000017Z");
    card.nextFireAt = card.dueAt;
    card.repeatFreq = "weekly";
    card.repeatWeekdays = {1, 4};
    card.run = QVariantMap{{"status", "queued"}, {"queued_at", "2026-05-01T11:59:00.000Z"}};
    put(card.id, card.toFirestore());

    const platform::DocumentSnapshot stored = fetch(card.id);
    EXPECT_EQ(stored.data.value("next_fire_at"), "2026-05-01T12:02:00.000017Z");
    EXPECT_EQ(stored.data.value("updated_at"), "2026-05-01T12:00:00.250Z");
    const Loop again = Loop::fromFirestore(stored.id, stored.data);
    card.createdAt = ActivityClock::now();
    card.updatedAt = ActivityClock::now();
    EXPECT_TRUE(again.sameContent(card));
    EXPECT_EQ(again.runQueuedAt()->text(), "2026-05-01T11:59:00.000Z");
}

TEST_F(LoopStoreFormTest, TimesTheStoreStampsReadAsTimes) {
    const QString id = Loop::newId();
    put(id, {{"text", "Stamped"}});
    run(store().update(platform::DocumentStore::doc(cardPath(id)),
                       {{"updated_at", platform::FieldValue::serverTimestamp()},
                        {"closed_at", QDateTime(QDate(2026, 4, 30), QTime(8, 0), Qt::UTC)}}));
    const platform::DocumentSnapshot stored = fetch(id);
    ASSERT_EQ(stored.data.value("updated_at").typeId(), QMetaType::QDateTime);
    const Loop card = Loop::fromFirestore(stored.id, stored.data);
    EXPECT_EQ(card.updatedAt, ActivityClock::now());
    EXPECT_EQ(card.closedAt->text(), "2026-04-30T08:00:00.000Z");
}

TEST_F(LoopStoreFormTest, APageWithAnUnreadableCardGivesTheOthers) {
    put("lp_a", {{"text", "first"}, {"sort_order", 1}});
    put("lp_b", {{"text", "second"}, {"sort_order", 2}, {"run", "broken"}});
    put("lp_c", {{"text", "third"}, {"sort_order", 3}});
    const platform::QuerySnapshot page =
        run(store().query(platform::DocumentStore::collection(cards()).orderBy(QStringLiteral("sort_order"))));
    QStringList read, skipped;
    for (const platform::DocumentSnapshot &document : page.documents) {
        QString problem;
        if (const std::optional<Loop> card = Loop::tryFromFirestore(document.id, document.data, &problem))
            read << card->text;
        else
            skipped << problem;
    }
    EXPECT_EQ(read, (QStringList{"first", "third"}));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.first().contains("lp_b") && skipped.first().contains("\"run\""))
        << skipped.first().toStdString();
}

} // namespace
