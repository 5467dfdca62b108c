// The character and scene records: what they read from every form, the snapshot-cache
// form read back, picture addresses and own items.

#include "foundation/clock.h"
#include "services/characters/character_card.h"

#include "support/virtual_clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qm;

TEST(CharacterCard, AnEmptyMapReadsAsTheDefaults) {
    const CharacterCard c = CharacterCard::fromJson({});
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.name, "Unknown Character");
    EXPECT_EQ(c.category, "Uncategorized");
    EXPECT_EQ(c.likes, 0);
    EXPECT_EQ(c.messageCount, 0);
    EXPECT_EQ(c.interactionCount, 0);
    EXPECT_FALSE(c.isPublic);
    EXPECT_FALSE(c.creatorId || c.tagline || c.picture || c.metadata || c.creationTimestamp);
}

TEST(CharacterCard, KeysAreTriedInOrderAndEmptyTextStays) {
    EXPECT_EQ(CharacterCard::fromJson({{"creatorId", "a"}, {"creator_id", "b"}}).creatorId, "a");
    EXPECT_EQ(CharacterCard::fromJson({{"creator_id", "b"}}).creatorId, "b");
    EXPECT_EQ(CharacterCard::fromJson({{"creatorId", QVariant::fromValue(nullptr)}, {"creator_id", "b"}}).creatorId,
              "b");
    EXPECT_EQ(CharacterCard::fromJson({{"creation_timestamp", "s"}, {"creationTimestamp", "c"}}).creationTimestamp,
              "s");
    EXPECT_EQ(CharacterCard::fromJson({{"name", ""}}).name, "");
    EXPECT_EQ(CharacterCard::fromJson({{"category", QVariant::fromValue(nullptr)}}).category, "Uncategorized");
}

TEST(CharacterCard, CountersReadWholeNumbersOnly) {
    const struct {
        QVariant value;
        qint64 want;
    } cases[] = {{7, 7}, {"7", 7}, {QVariant::fromValue(nullptr), 0}, {7.0, 0}, {12.5, 0}, {"1e3", 0}, {"many", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(CharacterCard::fromJson({{"likes", c.value}}).likes, c.want) << c.value.toString().toStdString();
        EXPECT_EQ(CharacterCard::fromJson({{"interaction_count", c.value}}).interactionCount, c.want);
    }
}

TEST(CharacterCard, WrongKindsFailTheReadButMetadataIsForgiven) {
    EXPECT_THROW(CharacterCard::fromJson({{"name", 42}}), CardTypeError);
    EXPECT_THROW(CharacterCard::fromJson({{"creation_timestamp", qm::Clock::instance().now()}}), CardTypeError);
    EXPECT_THROW(CharacterCard::fromJson({{"isPublic", "yes"}}), CardTypeError);
    const CharacterCard c = CharacterCard::fromJson({{"metadata", QVariantList{1}}, {"name", "Nova"}});
    EXPECT_FALSE(c.metadata);
    EXPECT_EQ(c.name, "Nova");
}

TEST(CharacterCard, PictureAddresses) {
    auto url = [](const QVariant &picture) { return CharacterCard::fromJson({{"picture", picture}}).imageUrl(); };
    EXPECT_EQ(url("https://x.test/p.png"), "https://x.test/p.png");
    EXPECT_EQ(url(""), "");
    EXPECT_EQ(CharacterCard().imageUrl(), "");
    EXPECT_TRUE(url("my pic.png").endsWith("/o/character_display_images%2Fmy%20pic.png?alt=media"));
    EXPECT_TRUE(url("folder/x.png").endsWith("%2Ffolder%2Fx.png?alt=media"));
    EXPECT_TRUE(url("a(1)!.png").endsWith("%2Fa(1)!.png?alt=media"));
}

TEST(CharacterCard, TheCacheFormReadsBackFieldByField) {
    const CharacterCard c = CharacterCard::fromJson({{"id", "c1"},
                                                     {"creator_id", "u1_a1"},
                                                     {"name", "Nova"},
                                                     {"tagline", ""},
                                                     {"likes", "12"},
                                                     {"message_count", 3},
                                                     {"metadata", QVariantMap{{"k", 1}}},
                                                     {"isPublic", true},
                                                     {"creationTimestamp", "2026-01-01T00:00:00Z"}});
    const QVariantMap cache = c.toCacheJson();
    EXPECT_EQ(cache.size(), 20);
    EXPECT_TRUE(cache.value("greeting").isNull());
    const CharacterCard back = CharacterCard::fromJson(cache);
    EXPECT_EQ(back.toCacheJson(), cache);
    EXPECT_EQ(back.creatorId, "u1_a1");
    EXPECT_EQ(back.likes, 12);
    EXPECT_EQ(back.tagline, "");
    EXPECT_EQ(back.creationTimestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(CharacterCard::fromJson({{"id", "c1"}, {"name", "Nova"}}).toString(),
              "CharacterCard(id: c1, name: Nova, creatorId: null, category: Uncategorized)");
}

TEST(ScenarioCard, ReadsListsCountersAndBeats) {
    const ScenarioCard s = ScenarioCard::fromMap({{"creator_id", "u1"},
                                                  {"likes", "12"},
                                                  {"interaction_count", 3.0},
                                                  {"characters", "Solo"},
                                                  {"goals", QVariantList{"win", 2}},
                                                  {"intro", QVariantMap{{"text", "Once"}}}},
                                                 "s1");
    EXPECT_EQ(s.creatorId, "u1");
    EXPECT_EQ(s.likes, 12);
    EXPECT_EQ(s.interactionCount, 0);
    EXPECT_TRUE(s.characters.isEmpty());
    EXPECT_EQ(s.goals, QStringList({"win", "2"}));
    EXPECT_EQ(s.scenarioId, "s1");
    EXPECT_EQ(s.intro->value("text"), "Once");
    EXPECT_THROW(ScenarioCard::fromMap({{"title", 5}}, "s"), CardTypeError);
    EXPECT_THROW(ScenarioCard::fromMap({{"climax", "big"}}, "s"), CardTypeError);
    EXPECT_FALSE(ScenarioCard::fromMap({{"creation_timestamp", qm::Clock::instance().now()}}, "s").creationTimestamp);
}

TEST(ScenarioCard, AServerTimeNotYetResolvedReadsAsNowInLocalTimeWithoutAZone) {
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1, 500), Qt::UTC));
    ScopedClock useClock{&clock};
    const ScenarioCard s = ScenarioCard::fromMap({{"creation_timestamp", QVariantMap{{".sv", "timestamp"}}}}, "s");
    ASSERT_TRUE(s.creationTimestamp);
    EXPECT_EQ(*s.creationTimestamp, clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_FALSE(s.creationTimestamp->endsWith("Z"));
}

TEST(ScenarioCard, TheMapFormReadsBackAndWritesOneCreatorKey) {
    const ScenarioCard s = ScenarioCard::fromMap({{"creatorId", "a"},
                                                  {"creator_id", "b"},
                                                  {"title", "Fog"},
                                                  {"creation_timestamp", "2026-02-02T00:00:00Z"},
                                                  {"tags", QVariantList{"mist"}},
                                                  {"likes", 4}},
                                                 "s1");
    const QVariantMap m = s.toMap();
    EXPECT_EQ(m.size(), 23);
    EXPECT_EQ(m.value("creatorId"), "a");
    EXPECT_FALSE(m.contains("creator_id"));
    EXPECT_FALSE(m.contains("id"));
    EXPECT_EQ(m.value("scenario_id"), "s1");
    EXPECT_EQ(ScenarioCard::fromMap(m, "s1").toMap(), m);
    EXPECT_EQ(s.toString(), "ScenarioCard(id: s1, title: Fog, interactionCount: 0)");
}

TEST(OwnItems, TheCreatorIdMustNameTheAccount) {
    EXPECT_TRUE(cards::isOwnItem("u1", "u1"));
    EXPECT_TRUE(cards::isOwnItem("u1_a1", "u1"));
    EXPECT_FALSE(cards::isOwnItem("u10_a1", "u1"));
    EXPECT_FALSE(cards::isOwnItem("x_u1", "u1"));
    EXPECT_FALSE(cards::isOwnItem("", ""));
}
