// The person's own characters and scenes, public pages, likes and deletion, on the
// embedded document store: the own list's entries (copies, stubs, references), the
// avatar filter, the fill-up from the main collection without repeats, the order, and
// an unreadable document skipped rather than emptying the list.
#include "services/characters/user_creations_service.h"

#include "platform/documents/document_store.h"
#include "support/store_test.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

class UserCreationsTest : public test::StoreTest {
protected:
    void SetUp() override { uid = signIn("creations@example.com"); }

    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path))).exists;
    }
    QString mine(const QString &avatar) const { return uid + "_" + avatar; }

    QString uid;
};

template <class Card>
QStringList idsOf(const QList<Card> &cards) {
    QStringList ids;
    for (const Card &card : cards)
        ids << card.id;
    return ids;
}

TEST_F(UserCreationsTest, OwnScenesAreTheAvatarsCopiesStubsAndMainItemsOnceNewestFirst) {
    // The person's list is read in creation order, so its entries carry a creation
    // time (the store leaves out entries without the ordered field).
    const QString own = "users/" + uid + "/scenarios/";
    // A self-contained copy, a stub of a main scene, a stub whose scene is gone, an
    // unreadable copy, one of another avatar and one under the bare account id.
    put(own + "s_copy", {{"title", "Harbour"},
                         {"description", "Fog"},
                         {"creator_id", mine("a1")},
                         {"creation_timestamp", "2026-12-01T10:00:00Z"}});
    put(own + "s_stub", {{"creation_timestamp", "2026-12-03T10:00:00Z"}});
    put("scenarios/s_stub", {{"title", "Lighthouse"},
                             {"description", "Storm"},
                             {"creator_id", mine("a1")},
                             {"creation_timestamp", "2026-12-03T10:00:00Z"}});
    put(own + "s_gone", {{"creation_timestamp", "2026-12-04T10:00:00Z"}});
    put(own + "s_broken", {{"title", 42}, {"description", "x"}, {"creation_timestamp", "2026-12-05T10:00:00Z"}});
    put(own + "s_other", {{"title", "Desert"},
                          {"description", "Sand"},
                          {"creator_id", mine("a2")},
                          {"creation_timestamp", "2026-11-01T10:00:00Z"}});
    put(own + "s_bare", {{"title", "Old"},
                         {"description", "From before avatars"},
                         {"creator_id", uid},
                         {"creation_timestamp", "2026-10-01T10:00:00Z"}});
    // The main collection: the stub's scene again, one undated of this avatar, one of
    // another avatar under the combined id's prefix.
    put("scenarios/s_main", {{"title", "Market"}, {"description", "Noise"}, {"creator_id", mine("a1")}});
    put("scenarios/s_main_other", {{"title", "Moon"}, {"description", "Dust"}, {"creator_id", mine("a2")}});

    const QList<ScenarioCard> scenes = run(UserCreationsService::fetchUserScenarios(10, mine("a1")));
    EXPECT_EQ(idsOf(scenes), (QStringList{"s_stub", "s_copy", "s_main"}));
    EXPECT_EQ(scenes.first().title, "Lighthouse"); // the stub reads the main scene

    // The page size cuts after the order; without an avatar every own scene counts.
    EXPECT_EQ(idsOf(run(UserCreationsService::fetchUserScenarios(1, mine("a1")))), QStringList{"s_stub"});
    const QStringList all = idsOf(run(UserCreationsService::fetchUserScenarios(10, uid)));
    for (const char *id : {"s_copy", "s_stub", "s_other", "s_bare"})
        EXPECT_TRUE(all.contains(id)) << id;
    EXPECT_FALSE(all.contains("s_gone"));
    EXPECT_FALSE(all.contains("s_broken"));
}

TEST_F(UserCreationsTest, OwnScenesPageOnAfterTheGivenEntryOfThePersonsList) {
    // An account of its own, so that only these three entries are the person's.
    signOutIfSignedIn();
    uid = signIn("creations-paging@example.com");
    const QString own = "users/" + uid + "/scenarios/";
    for (const auto &[id, day] : {std::pair{"s_new", 3}, std::pair{"s_mid", 2}, std::pair{"s_old", 1}})
        put(own + id, {{"title", id},
                       {"description", "D"},
                       {"creator_id", mine("a1")},
                       {"creation_timestamp", QString("2026-12-0%1T10:00:00Z").arg(day)}});
    const platform::DocumentSnapshot newest =
        run(platform::Platform::instance().documents().get(DocumentStore::doc(own + "s_new")));
    EXPECT_EQ(idsOf(run(UserCreationsService::fetchUserScenarios(2, mine("a1"), newest))),
              (QStringList{"s_mid", "s_old"}));
    EXPECT_EQ(idsOf(run(UserCreationsService::fetchUserScenarios(2, mine("a1")))), (QStringList{"s_new", "s_mid"}));
}

TEST_F(UserCreationsTest, OwnCharactersReadReferencesSummariesAndTheFillUp) {
    const QString own = "users/" + uid + "/characters/";
    // A reference to a full character: its fields, with the list's creation time.
    put("characters/c_full", {{"name", "Mira"}, {"creator_id", mine("a1")}, {"tagline", "Pilot"}});
    put(own + "c_full", {{"name", "Mira (old)"}, {"id", "c_full"}, {"creation_timestamp", "2026-12-02T08:00:00Z"}});
    // A second entry pointing at the same character is listed again.
    put(own + "c_full_again", {{"name", "Mira"}, {"id", "c_full"}, {"creation_timestamp", "2026-12-01T08:00:00Z"}});
    // A reference whose character is gone: the entry's own summary, for this avatar.
    put(own + "c_lost",
        {{"name", "Ghost"}, {"id", "c_lost"}, {"ai_message", "Boo"}, {"creation_timestamp", "2026-12-03T08:00:00Z"}});
    // Self-contained entries: a null name keeps the record's fallback, a missing one
    // reads "Unnamed Character"; an unreadable one is skipped.
    put(own + "c_null_name", {{"name", QVariant()}, {"creation_timestamp", "2026-11-30T08:00:00Z"}});
    put(own + "c_no_name", {{"tagline", "Quiet"}, {"creation_timestamp", "2026-11-29T08:00:00Z"}});
    put(own + "c_broken", {{"name", 42}, {"creation_timestamp", "2026-12-04T08:00:00Z"}});
    // The main collection adds what the list lacks, once.
    put("characters/c_main",
        {{"name", "Tao"}, {"creator_id", mine("a1")}, {"creation_timestamp", "2026-11-01T08:00:00Z"}});
    put("characters/c_main_other", {{"name", "Ivo"}, {"creator_id", mine("a2")}});

    const QList<CharacterCard> cards = run(UserCreationsService::fetchUserCharacters(10, mine("a1")));
    EXPECT_EQ(idsOf(cards), (QStringList{"c_lost", "c_full", "c_full", "c_null_name", "c_no_name", "c_main"}));
    QHash<QString, CharacterCard> byId;
    for (const CharacterCard &card : cards)
        byId.insert(card.id, card);
    EXPECT_EQ(byId.value("c_full").name, "Mira");
    EXPECT_EQ(byId.value("c_full").tagline, "Pilot");
    EXPECT_EQ(cards.at(1).creationTimestamp, "2026-12-02T08:00:00Z");
    EXPECT_EQ(byId.value("c_lost").name, "Ghost");
    EXPECT_EQ(byId.value("c_lost").tagline, "Boo");
    EXPECT_EQ(byId.value("c_lost").creatorId, mine("a1"));
    EXPECT_EQ(byId.value("c_null_name").name, CharacterCard().name);
    EXPECT_EQ(byId.value("c_no_name").name, "Unnamed Character");
    EXPECT_EQ(byId.value("c_main").creatorId, mine("a1"));
}

TEST_F(UserCreationsTest, SignedOutListsNothingAndTouchesNothing) {
    put("users/" + uid + "/scenarios/s1", {{"title", "T"}, {"description", "D"}, {"creator_id", mine("a1")}});
    run(platform::Platform::instance().auth().signOut());
    EXPECT_TRUE(run(UserCreationsService::fetchUserScenarios(10, mine("a1"))).isEmpty());
    EXPECT_TRUE(run(UserCreationsService::fetchUserCharacters(10, mine("a1"))).isEmpty());
    EXPECT_FALSE(run(UserCreationsService::deleteScenario("s1")));
    EXPECT_EQ(run(ScenarioService::toggleLikeScenario("s1")), std::nullopt);
}

TEST_F(UserCreationsTest, ALikeMovesTheCounterWithItsMarkerAndAGoneItemChangesNothing) {
    put("characters/c1", {{"name", "Mira"}, {"likes", 3}});
    const QString marker = "characters/c1/liked_by/" + uid;
    EXPECT_EQ(run(CharacterService::toggleLikeCharacter("c1")), true);
    EXPECT_TRUE(exists(marker));
    EXPECT_TRUE(run(CharacterService::hasUserLikedCharacter("c1")));
    EXPECT_EQ(run(CharacterService::fetchCharacterById("c1"))->likes, 4);
    EXPECT_EQ(run(CharacterService::toggleLikeCharacter("c1")), false);
    EXPECT_FALSE(exists(marker));
    EXPECT_EQ(run(CharacterService::fetchCharacterById("c1"))->likes, 3);

    EXPECT_EQ(run(CharacterService::toggleLikeCharacter("c_gone")), std::nullopt);
    EXPECT_FALSE(exists("characters/c_gone/liked_by/" + uid));
    EXPECT_EQ(run(CharacterService::toggleLikeCharacter("../users")), std::nullopt);
}

TEST_F(UserCreationsTest, PublicPagesSkipAnUnreadableItemAndAFullPageSaysThereMayBeMore) {
    put("scenarios/p1", {{"title", "One"}, {"description", "1"}, {"isPublic", true}});
    put("scenarios/p2", {{"title", "Two"}, {"description", "2"}, {"isPublic", true}});
    put("scenarios/p_private", {{"title", "Mine"}, {"description", "3"}});
    put("characters/k1", {{"name", "Kit"}, {"isPublic", true}});
    put("characters/k_broken", {{"name", 42}, {"isPublic", true}});

    const CardPage<ScenarioCard> first = run(ScenarioService::fetchScenariosWithPagination(2));
    EXPECT_EQ(first.cards.size(), 2);
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.lastDoc);
    const CardPage<ScenarioCard> next = run(ScenarioService::fetchScenariosWithPagination(2, first.lastDoc));
    EXPECT_TRUE(next.cards.isEmpty());
    EXPECT_FALSE(next.hasMore);

    const CardPage<CharacterCard> people = run(CharacterService::fetchCharactersWithPagination(10));
    EXPECT_EQ(idsOf(people.cards), QStringList{"k1"});
    EXPECT_FALSE(people.hasMore);
}

TEST_F(UserCreationsTest, DeletingRemovesBothDocumentsAndAMissingEntryStillCounts) {
    put("scenarios/s1", {{"title", "T"}, {"description", "D"}});
    put("users/" + uid + "/scenarios/s1", {{"creation_timestamp", "2026-12-01T00:00:00Z"}});
    EXPECT_TRUE(run(UserCreationsService::deleteScenario("s1")));
    EXPECT_FALSE(exists("scenarios/s1"));
    EXPECT_FALSE(exists("users/" + uid + "/scenarios/s1"));
    put("characters/c_only_main", {{"name", "Solo"}});
    EXPECT_TRUE(run(UserCreationsService::deleteCharacter("c_only_main")));
    EXPECT_FALSE(exists("characters/c_only_main"));
    EXPECT_FALSE(run(UserCreationsService::deleteCharacter("")));
}

} // namespace
