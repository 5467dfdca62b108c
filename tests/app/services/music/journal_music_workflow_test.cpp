// The journal music workflow's one client: the preferences line and the avatar's part
// of the request as tables, and the request itself against a scripted backend on
// loopback: what it sends with and without the avatar's documents, a started
// generation only on 200 with an object, and the backend's reason otherwise.

#include "services/music/library/journal_music_workflow.h"

#include "core/api_client.h"
#include "foundation/ordered_map.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

TEST(JournalMusicWorkflowRules, InstrumentalLeavesTheVoiceOut) {
    const struct {
        bool instrumental;
        std::optional<QString> voice;
        const char *text;
    } cases[] = {
        {false, std::nullopt, "Music Style: lo-fi, Mood: calm, Instrumental: No"},
        {false, QString("female"), "Music Style: lo-fi, Mood: calm, Instrumental: No, Vocal Gender: female"},
        {true, QString("female"), "Music Style: lo-fi, Mood: calm, Instrumental: Yes"},
    };
    for (const auto &c : cases) {
        JournalMusicRequest r;
        r.musicStyle = "lo-fi";
        r.mood = "calm";
        r.instrumental = c.instrumental;
        r.vocalGender = c.voice;
        EXPECT_EQ(JournalMusicWorkflow::userPreferences(r), c.text);
    }
}

TEST(JournalMusicWorkflowRules, TheAvatarsPartTakesThePublicFieldsFirstAndSevenCentresByDefault) {
    const QVariantMap bare = JournalMusicWorkflow::avatarData(
        "av1", {{"createdAt", QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)}}, {});
    EXPECT_EQ(bare.value("name"), "av1");
    EXPECT_EQ(bare.value("description"), "");
    const QVariantList chakras = bare.value("chakra_scores").toList();
    ASSERT_EQ(chakras.size(), 7);
    EXPECT_EQ(chakras.first().toMap().value("name"), "crownChakra");
    EXPECT_EQ(chakras.last().toMap().value("name"), "rootChakra");
    EXPECT_EQ(bare.value("creation_date").toString().left(16), "2026-01-02T03:04");
    const QVariantMap both =
        JournalMusicWorkflow::avatarData("av1", {{"name", "Private"}, {"goals", QVariantList{"g"}}},
                                         {{"name", "Public"}, {"chakraScores", QVariantMap{{"heartChakra", 0.5}}}});
    EXPECT_EQ(both.value("name"), "Public");
    EXPECT_EQ(both.value("goals").toList(), QVariantList{"g"});
    EXPECT_EQ(both.value("chakra_scores").toList().size(), 1);

    const struct {
        QVariantMap answer;
        const char *reason;
    } reasons[] = {
        {{{"detail", " Not here. "}}, "Not here."},
        {{{"detail", QVariantMap{{"message", "Nested"}}}}, "Nested"},
        {{{"message", ""}, {"error", "Broken"}}, "Broken"},
        {{{"success", false}}, ""},
    };
    for (const auto &r : reasons)
        EXPECT_EQ(JournalMusicWorkflow::reasonIn(r.answer), r.reason);
}

class JournalMusicWorkflowTest : public test::StoreTest {
protected:
    JournalMusicWorkflowTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 0}; }
    void SetUp() override {
        qputenv(ServerAddresses::kMainEnvVar, server.baseUrl().toUtf8());
        uid = signIn(QStringLiteral("jmw.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    void write(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QVariantMap lastJournal() const {
        return server.requestsTo(JournalMusicWorkflow::kPath).last().jsonMap().value("journal_data").toMap();
    }
    // The members of the last journal data as they stand in the request's text.
    OrderedMap lastJournalInOrder() const {
        const std::optional<OrderedMap> body =
            json::decodeOrdered(server.requestsTo(JournalMusicWorkflow::kPath).last().body);
        return body ? body->value("journal_data").value<OrderedMap>() : OrderedMap();
    }
    test::FakeHttpServer server;
    QString uid;
};

TEST_F(JournalMusicWorkflowTest, AStartNeedsA200ObjectAndARefusalKeepsItsReason) {
    server.route("POST", JournalMusicWorkflow::kPath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-1"}})
        .respond(200, "[1, 2]")
        .json(404, QVariantMap{{"detail", "Music generation is not available on this computer."}})
        .respond(500, "oops");
    JournalMusicRequest music;
    music.customContext = "the sea at night";
    music.musicStyle = "pop";
    music.mood = "bright";
    music.instrumental = true;
    music.vocalGender = "male";

    const JournalMusicStart started = run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music));
    ASSERT_TRUE(started.started());
    EXPECT_EQ(started.answer->value("execution_id"), "ex-1");
    const QVariantMap sent = server.requestsTo(JournalMusicWorkflow::kPath).first().jsonMap();
    EXPECT_EQ(sent.value("user_id"), uid);
    const QVariantMap journal = lastJournal();
    EXPECT_EQ(journal.value("custom_context"), "the sea at night");
    EXPECT_EQ(journal.value("vocal_gender"), "male");
    EXPECT_FALSE(journal.contains("title"));
    EXPECT_FALSE(journal.contains("avatar_data"));
    EXPECT_EQ(journal.value("journal_entries").toList(), QVariantList());
    EXPECT_EQ(journal.value("user_preferences"), "Music Style: pop, Mood: bright, Instrumental: Yes");
    EXPECT_EQ(journal.value("context_info").toMap().value("chat_type"), "journal");
    // The body's members and the journal data's go out in their own order, not sorted.
    EXPECT_EQ(json::decodeOrdered(server.requestsTo(JournalMusicWorkflow::kPath).first().body)->keys(),
              (QStringList{"user_id", "journal_data"}));
    EXPECT_EQ(lastJournalInOrder().keys(),
              (QStringList{"journal_entries", "custom_context", "music_style", "mood", "instrumental", "vocal_gender",
                           "user_preferences", "context_info"}));
    EXPECT_EQ(lastJournalInOrder().value("context_info").value<OrderedMap>().keys(),
              (QStringList{"chat_type", "generation_timestamp"}));

    const JournalMusicStart notAnObject = run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music));
    EXPECT_FALSE(notAnObject.started());
    EXPECT_EQ(notAnObject.error, "The server's answer could not be read.");
    const JournalMusicStart refused = run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music));
    EXPECT_FALSE(refused.started());
    EXPECT_EQ(refused.error, "Music generation is not available on this computer.");
    const JournalMusicStart broken = run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music));
    EXPECT_EQ(broken.error, "The server had a problem. Try again in a moment.");
}

TEST_F(JournalMusicWorkflowTest, TheCurrentAvatarGoesAlongOnlyWhenItsOwnDocumentExists) {
    server.route("POST", JournalMusicWorkflow::kPath).json(200, QVariantMap{{"execution_id", "a"}});
    JournalMusicRequest music;
    music.title = "Harbour";
    write("users/" + uid, {{"currentAvatar", "just-text"}});
    EXPECT_TRUE(run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music)).started());
    EXPECT_FALSE(lastJournal().contains("avatar_data"));
    EXPECT_EQ(lastJournal().value("title"), "Harbour");

    write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}}}});
    EXPECT_TRUE(run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music)).started());
    EXPECT_FALSE(lastJournal().contains("avatar_data")) << "no private document yet";

    write("users/" + uid + "/avatars/av1", {{"name", "Nova"}, {"traits", QVariantList{"calm"}}});
    write("avatars/av1", {{"description", "Public words"}});
    EXPECT_TRUE(run(JournalMusicWorkflow::triggerJournalMusicWorkflow(music)).started());
    const QVariantMap avatar = lastJournal().value("avatar_data").toMap();
    EXPECT_EQ(avatar.value("id"), "av1");
    EXPECT_EQ(avatar.value("name"), "Nova");
    EXPECT_EQ(avatar.value("description"), "Public words");
    EXPECT_EQ(avatar.value("traits").toList(), QVariantList{"calm"});
    EXPECT_EQ(lastJournalInOrder().keys().first(), "avatar_data");
    EXPECT_EQ(lastJournalInOrder().keys().mid(1, 2), (QStringList{"journal_entries", "custom_context"}));
    const OrderedMap ordered = lastJournalInOrder().value("avatar_data").value<OrderedMap>();
    EXPECT_EQ(ordered.keys(), (QStringList{"id", "name", "description", "imageUrl", "traits", "goals", "chakra_scores",
                                           "creation_date"}));
    EXPECT_EQ(ordered.value("chakra_scores").toList().first().value<OrderedMap>().keys(),
              (QStringList{"name", "score"}));
}

} // namespace
