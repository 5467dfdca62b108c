// The public avatar card: what it reads from an avatar document, what it writes
// back, and when two cards are the same avatar.

#include "models/avatar_card.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qm;

TEST(AvatarCardRecord, AMissingNameIsAnonymousAndAMissingOwnerEmpty) {
    const AvatarCard card = AvatarCard::fromJson({{"imageUrl", "https://e.com/a.png"}}, "a1");
    EXPECT_EQ(card.id, "a1");
    EXPECT_EQ(card.name, "Anonymous");
    EXPECT_EQ(card.userId, "");
    EXPECT_EQ(card.imageUrl, "https://e.com/a.png");
    EXPECT_FALSE(card.description.has_value());
    EXPECT_FALSE(card.traits.has_value()) << "an absent list is none, not an empty list";
    EXPECT_FALSE(card.isOnline.has_value());
}

TEST(AvatarCardRecord, TimesReadFromStoreTimestampsAndIsoTextOnly) {
    const QDateTime stored = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const AvatarCard card = AvatarCard::fromJson(
        {{"createdAt", "2024-03-01T10:00:00+02:00"}, {"updatedAt", stored}, {"lastSeen", "yesterday"}}, "a1");
    ASSERT_TRUE(card.createdAt.has_value());
    EXPECT_EQ(card.createdAt->toMSecsSinceEpoch(),
              QDateTime::fromString("2024-03-01T08:00:00Z", Qt::ISODate).toMSecsSinceEpoch());
    EXPECT_EQ(card.updatedAt, stored);
    EXPECT_FALSE(card.lastSeen.has_value());
    EXPECT_FALSE(AvatarCard::fromJson({{"createdAt", 1700000000}}, "a1").createdAt.has_value())
        << "a number is no time";
}

TEST(AvatarCardRecord, ValuesOfTheWrongKindMakeTheReadFail) {
    const QList<QVariantMap> bad{{{"traits", "kind"}},
                                 {{"goals", QVariantList{"a", 2}}},
                                 {{"chakraScores", "high"}},
                                 {{"isOnline", "yes"}},
                                 {{"name", 7}}};
    for (const QVariantMap &data : bad)
        EXPECT_THROW(AvatarCard::fromJson(data, "a1"), AvatarCardFormatError) << data.firstKey().toStdString();
    const AvatarCard lists = AvatarCard::fromJson(
        {{"traits", QVariantList{"kind", "curious"}}, {"isOnline", true}, {"creative_brief", "warm"}}, "a1");
    EXPECT_EQ(lists.traits, QStringList({"kind", "curious"}));
    EXPECT_EQ(lists.isOnline, true);
    EXPECT_EQ(lists.creativeBrief, "warm");
}

TEST(AvatarCardRecord, WritesItsFourteenKeysWithNullsAndReadsThemBack) {
    AvatarCard card;
    card.id = "a1";
    card.name = "Nova";
    card.userId = "u1";
    card.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    card.goals = QStringList{"sing"};
    const QVariantMap json = card.toJson();
    EXPECT_EQ(json.size(), 14);
    EXPECT_EQ(json.value("id"), "a1");
    EXPECT_TRUE(json.value("imageUrl").isNull());
    EXPECT_EQ(json.value("createdAt").typeId(), QMetaType::QDateTime);
    EXPECT_TRUE(json.contains("creative_brief"));
    const AvatarCard back = AvatarCard::fromJson(json, "a1");
    EXPECT_EQ(back.createdAt, card.createdAt);
    EXPECT_EQ(back.goals, card.goals);
    EXPECT_EQ(back.toString(), "AvatarCard(id: a1, name: Nova, userId: u1)");
}

TEST(AvatarCardRecord, TheSameIdAndOwnerAreTheSameAvatarWhateverTheName) {
    const AvatarCard a = AvatarCard::fromJson({{"name", "Nova"}, {"userId", "u1"}}, "a1");
    const AvatarCard renamed = a.copyWith("Nova II");
    EXPECT_EQ(renamed.name, "Nova II");
    EXPECT_EQ(renamed.userId, "u1");
    EXPECT_EQ(a, renamed);
    EXPECT_EQ(qHash(a), qHash(renamed));
    EXPECT_FALSE(a == AvatarCard::fromJson({{"name", "Nova"}, {"userId", "u2"}}, "a1"));
    EXPECT_EQ(QSet<AvatarCard>({a, renamed}).size(), 1);
}
