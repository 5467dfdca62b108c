// The story endpoints of the embedded backend with a scripted model: topics to a
// created character, a streamed turn and the documents it leaves, a 409 while a turn is
// written, a turn whose client went away still found in the store, and the edits of
// own items.

#include "backend_test_support.h"

#include "platform/backend/avatars/story_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;
using qm::test::ScriptedStream;

namespace story_routes_test {

const QString kStoryModelPath = QStringLiteral("/v1/chat/completions");

QVariantMap storyCompletion(const QString &content) {
    return {
        {"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}};
}

QString storyMovesJson() {
    return QString::fromUtf8(qm::json::encode(
        QVariantMap{{"score", 0.6},
                    {"choices", QVariantList{QVariantMap{{"energy", "heart"}, {"text", "Hold her hand"}},
                                             QVariantMap{{"energy", "violet"}, {"text", "Dropped"}},
                                             QVariantMap{{"chakra", "throat"}, {"text", "Tell the truth"}}}}}));
}

class StoryRoutesTest : public EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
        writeFile(modelFile(), qm::json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}),
                  kOwnerOnly);
    }
    QVariantMap doc(const QString &path) {
        return run(Platform::instance().documents().get(DocumentStore::doc(path))).data;
    }
    void putCharacter(const QString &id, const QString &creator, bool isPublic = false) {
        run(Platform::instance().documents().set(DocumentStore::doc("characters/" + id),
                                                 {{"name", "Nova"}, {"creator_id", creator}, {"isPublic", isPublic}}));
    }
    // The events of a streamed answer.
    static QList<QVariantMap> events(const HttpAnswer &answer) {
        QList<QVariantMap> out;
        for (const QByteArray &line : answer.body.split('\n'))
            if (line.startsWith("data: "))
                out << qm::json::decodeMap(line.mid(6)).value_or(QVariantMap());
        return out;
    }
    QVariantMap turn(const QString &message = {}) {
        QVariantMap b{{"conversation_id", "t1"}, {"kind", "character"}, {"entity_id", "c1"}, {"avatar_id", "av1"}};
        if (!message.isEmpty()) {
            b.insert("message", message);
            b.insert("message_id", "m1");
            b.insert("chosen_energy", "heart");
        }
        return b;
    }

    FakeHttpServer model;
    QString uid;
};

} // namespace story_routes_test

using namespace story_routes_test;

TEST_F(StoryRoutesTest, TopicsFromTheJournalLeadToACreatedCharacter) {
    QVariantList topics;
    for (int i = 0; i < 12; ++i)
        topics << QVariantMap{{"name", QString("Theme %1").arg(i)}, {"description", "d"}};
    model.route("POST", kStoryModelPath)
        .json(200, storyCompletion("```json\n" + QString::fromUtf8(qm::json::encode(QVariantMap{{"topics", topics}})) +
                                   "\n```"))
        .json(200, storyCompletion("A lighthouse keeper who collects lost letters."))
        .json(200,
              storyCompletion(
                  R"({"name": "Mara", "tagline": "Keeper of letters", "traits": ["kind", 3], "greeting": "Hello."})"));
    const QVariantList entries{QVariantMap{{"date", "2026-12-01"}, {"entry", "Walked to the sea"}, {"title", "Sea"}}};
    HttpAnswer a = post("/character/generate_topics", {{"user_id", uid + "_av1"}, {"journal_entries", entries}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    EXPECT_EQ(a.json().value("topics").toList().size(), 10);
    EXPECT_TRUE(
        qm::test::provider::lastUserText(model.requestsTo(kStoryModelPath).last()).contains("Walked to the sea"));

    a = post("/character/generate_description", {{"user_id", uid + "_av1"}, {"selected_topic", "Theme 1"}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const QString description = a.json().value("description").toString();
    EXPECT_EQ(description, "A lighthouse keeper who collects lost letters.");

    a = post("/character/create", {{"description", description}, {"creator_id", uid + "_av1"}, {"isPublic", true}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const QString id = a.json().value("character_id").toString();
    ASSERT_FALSE(id.isEmpty());
    const QVariantMap character = doc("characters/" + id);
    EXPECT_EQ(character.value("name"), "Mara");
    EXPECT_EQ(character.value("creator_id"), uid + "_av1");
    EXPECT_EQ(character.value("isPublic"), false);
    EXPECT_EQ(character.value("traits").toStringList(), QStringList({"kind"}));
    EXPECT_EQ(character.value("description"), description);
    const QVariantMap entry = doc(QString("users/%1/characters/%2").arg(uid, id));
    EXPECT_EQ(entry.value("id"), id);
    EXPECT_EQ(entry.value("name"), "Mara");

    a = post("/character/create", {{"description", "x"}, {"creator_id", "someone_else"}});
    EXPECT_EQ(a.status, 403);
}

TEST_F(StoryRoutesTest, ATurnStreamsTheBeatThenScoresAndOffersMovesAndStoresThem) {
    putCharacter("c1", uid + "_av1");
    model.route("POST", kStoryModelPath)
        .sse(ScriptedStream()
                 .raw(qm::test::provider::text("The tide "))
                 .raw(qm::test::provider::text("turns."))
                 .raw(qm::test::provider::finish("stop"))
                 .raw(qm::test::provider::done()))
        .json(200, storyCompletion(storyMovesJson()));
    QVariantMap body = turn("I wait");
    body.insert("settings", QVariantMap{{"life", false}, {"intensity", "gentle"}, {"direction", ""}});
    const HttpAnswer a = send("POST", "/story/turn", qm::json::encode(body));
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const QList<QVariantMap> e = events(a);
    QStringList types;
    for (const QVariantMap &x : e)
        types << x.value("type").toString();
    EXPECT_EQ(types, QStringList({"start", "text", "text", "move", "choices", "done"}));
    EXPECT_EQ(e[3].value("energy"), "heart");
    EXPECT_DOUBLE_EQ(e[3].value("score").toDouble(), 0.6);
    EXPECT_EQ(e[4].value("choices").toList().size(), 2);
    const QVariantMap reply = e[5].value("reply").toMap();
    EXPECT_EQ(reply.value("content"), "The tide turns.");

    const QString base = QString("users/%1/Conversations/t1").arg(uid);
    const QVariantMap mine = doc(base + "/Messages/m1");
    EXPECT_EQ(mine.value("content"), "I wait");
    EXPECT_EQ(mine.value("reply_id"), reply.value("id"));
    EXPECT_EQ(mine.value("move").toMap().value("energy"), "heart");
    EXPECT_EQ(doc(base + "/Messages/" + reply.value("id").toString()).value("role"), "assistant");
    EXPECT_EQ(doc(base + "/story/state").value("settings").toMap().value("intensity"), "gentle");
    const QVariantMap thread = doc(base);
    EXPECT_EQ(thread.value("characterId"), "c1");
    EXPECT_EQ(thread.value("type"), "character");
    EXPECT_EQ(thread.value("characterName"), "Nova") << "chat lists name the story from its thread";
    // The model was told the thread's tone.
    EXPECT_TRUE(model.requestsTo(kStoryModelPath)[0]
                    .jsonMap()
                    .value("messages")
                    .toList()[0]
                    .toMap()
                    .value("content")
                    .toString()
                    .contains("gentle"));
}

TEST_F(StoryRoutesTest, ASecondTurnWhileOneIsWrittenIsRefusedWith409) {
    putCharacter("c1", uid + "_av1");
    model.route("POST", kStoryModelPath)
        .sse(ScriptedStream().raw(qm::test::provider::text("Slow")).pause(400).raw(qm::test::provider::done()))
        .json(200, storyCompletion(storyMovesJson()));
    auto first = request("POST", "/story/turn", qm::json::encode(turn()), std::nullopt);
    ASSERT_TRUE(model.waitForRequests(1));
    const HttpAnswer second = send("POST", "/story/turn", qm::json::encode(turn()));
    EXPECT_EQ(second.status, 409);
    const HttpAnswer a = run(std::move(first));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(events(a).last().value("type"), "done");
    const HttpAnswer third = send("POST", "/story/turn", qm::json::encode(turn()));
    EXPECT_EQ(third.status, 200);
}

TEST_F(StoryRoutesTest, ATurnWhoseClientWentAwayIsStillStored) {
    putCharacter("c1", uid + "_av1");
    model.route("POST", kStoryModelPath)
        .sse(ScriptedStream()
                 .raw(qm::test::provider::text("Half "))
                 .pause(300)
                 .raw(qm::test::provider::text("whole."))
                 .raw(qm::test::provider::done()))
        .json(200, storyCompletion(storyMovesJson()));
    QNetworkRequest req(QUrl(backend->baseUrl() + "/story/turn"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.post(req, qm::json::encode(turn("Go")));
    QByteArray seen;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        seen += reply->readAll();
        if (seen.contains("\"start\""))
            reply->abort();
    });
    ASSERT_TRUE(model.waitForRequests(2));
    const QString base = QString("users/%1/Conversations/t1/Messages/").arg(uid);
    QVariantMap mine;
    for (int i = 0; i < 50 && !mine.contains("reply_id"); ++i) {
        run(qm::delay(100));
        mine = doc(base + "m1");
    }
    ASSERT_TRUE(mine.contains("reply_id"));
    EXPECT_EQ(doc(base + mine.value("reply_id").toString()).value("content"), "Half whole.");
    reply->deleteLater();
}

TEST_F(StoryRoutesTest, OnlyOwnItemsChangeAndSomeKeysNever) {
    putCharacter("c1", uid + "_av1");
    putCharacter("c2", "other_av");
    HttpAnswer a = send("PUT", "/character/c1/visibility", qm::json::encode(QVariantMap{{"is_public", true}}));
    EXPECT_EQ(a.status, 200) << a.body.toStdString();
    EXPECT_EQ(doc("characters/c1").value("isPublic"), true);
    EXPECT_EQ(send("PUT", "/character/c2/visibility", qm::json::encode(QVariantMap{{"is_public", true}})).status, 403);
    a = send("PATCH", "/story/character/c1",
             qm::json::encode(
                 QVariantMap{{"fields", QVariantMap{{"name", "Vera"}, {"isPublic", false}, {"creator_id", "x"}}},
                             {"picture_url", "https://p.test/v.png"}}));
    EXPECT_EQ(a.status, 200) << a.body.toStdString();
    const QVariantMap c1 = doc("characters/c1");
    EXPECT_EQ(c1.value("name"), "Vera");
    EXPECT_EQ(c1.value("isPublic"), true);
    EXPECT_EQ(c1.value("creator_id"), uid + "_av1");
    EXPECT_EQ(c1.value("picture"), "https://p.test/v.png");
    EXPECT_EQ(
        send("PATCH", "/story/character/c2", qm::json::encode(QVariantMap{{"fields", QVariantMap{{"name", "x"}}}}))
            .status,
        403);
    a = send("PUT", "/story/t1/settings", qm::json::encode(QVariantMap{{"life", true}, {"intensity", "loud"}}));
    EXPECT_EQ(a.json().value("settings").toMap().value("intensity"), "honest");
    EXPECT_EQ(send("GET", "/story/turn").status, 405);
}

TEST(StoryRoutesMoves, MovesNeedAKnownEnergyAndTwoToFour) {
    EXPECT_EQ(StoryRoutes::movesOf(storyMovesJson()).size(), 2);
    EXPECT_TRUE(StoryRoutes::movesOf(R"({"choices": [{"energy": "root", "text": "a"}]})").isEmpty());
    const QString six = R"([{"energy":"root","text":"a"},{"energy":"root","text":"b"},{"energy":"root","text":"c"},
                            {"energy":"root","text":"d"},{"energy":"root","text":"e"}])";
    EXPECT_EQ(StoryRoutes::movesOf(six).size(), 4);
    EXPECT_TRUE(StoryRoutes::movesOf("no json").isEmpty());
}
