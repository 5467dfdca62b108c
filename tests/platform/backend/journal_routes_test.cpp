// The journal endpoints of the embedded backend: the analysis from a scripted model
// and its check, the move statuses, a move put on the list as a card, and the
// stand-ins of the account calls.

#include "backend_test_support.h"

#include "platform/backend/life/journal_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;

namespace journal_routes_test {

const QString kProviderPath = QStringLiteral("/v1/chat/completions");

QVariantMap reading(double score, bool engaged = true) {
    return {{"name", "x"}, {"score", score}, {"engaged", engaged}, {"explanation", "Because."}};
}

QVariantMap goodAnalysis() {
    QVariantList chakras;
    for (int i = 0; i < 7; ++i)
        chakras << reading(-1 + i / 3.0);
    QVariantList moves;
    for (int i = 0; i < 6; ++i)
        moves << QVariantMap{{"text", QString("Step %1").arg(i)}, {"kind", "body"}, {"effort_min", 10}};
    return {{"title", "River calm"},
            {"analysis", "You found calm by the river."},
            {"chakras", chakras},
            {"next_moves", moves},
            {"keywords", QVariantList{"river", "Monday"}},
            {"emotions", QVariantList{"calm", "worry"}},
            {"character_suggestions", QVariantList{QVariantMap{{"name", "Sage"}}}}};
}

QVariantMap completion(const QString &content) {
    return {
        {"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}};
}

class JournalRoutesTest : public EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
    }
    void setProvider() {
        writeFile(modelFile(), qm::json::encode(QVariantMap{{"base_url", server.baseUrl() + "/v1"}, {"model", "m"}}),
                  kOwnerOnly);
    }
    HttpAnswer journal(const QString &text = "Walked by the river, calm but worried about Monday") {
        return post("/journal", {{"user_id", uid + "_av1"}, {"journal_entry", text}, {"entry_id", "ABCD1234"}});
    }
    QVariantMap doc(const QString &path) {
        return run(Platform::instance().documents().get(DocumentStore::doc(path))).data;
    }

    FakeHttpServer server;
    QString uid;
};

} // namespace journal_routes_test

using namespace journal_routes_test;

TEST_F(JournalRoutesTest, AnAnalysisFromTheModelIsCheckedAndAnswered) {
    setProvider();
    server.route("POST", kProviderPath)
        .json(200, completion("```json\n" + QString::fromUtf8(qm::json::encode(goodAnalysis())) + "\n```"));
    const HttpAnswer answer = journal();
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap a = answer.json().value("analysis").toMap();
    EXPECT_EQ(a.value("title"), "River calm");
    EXPECT_EQ(a.value("analysis"), "You found calm by the river.");
    EXPECT_EQ(a.value("id"), "ABCD1234");
    EXPECT_EQ(a.value("chakras").toList().size(), 7);
    EXPECT_EQ(a.value("chakras").toList().first().toMap().value("score").toDouble(), -1.0);
    const QVariantList moves = a.value("next_moves").toList();
    ASSERT_EQ(moves.size(), 4);
    EXPECT_EQ(moves[3].toMap().value("id"), "m4");
    EXPECT_EQ(a.value("keywords").toStringList(), QStringList({"river", "Monday"}));
    // The model was asked with the entry.
    const auto asked = server.requestsTo(kProviderPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(asked[0].body).contains("worried about Monday"));
}

TEST_F(JournalRoutesTest, AnAnswerThatFailsTheCheckIs502WithDetail) {
    setProvider();
    QVariantMap six = goodAnalysis();
    six["chakras"] = six["chakras"].toList().mid(0, 6);
    QVariantMap outOfRange = goodAnalysis();
    QVariantList c = outOfRange["chakras"].toList();
    c[2] = reading(1.5);
    outOfRange["chakras"] = c;
    QVariantMap untitled = goodAnalysis();
    untitled["title"] = "  ";
    QVariantMap noEngaged = goodAnalysis();
    c = noEngaged["chakras"].toList();
    c[0] = QVariantMap{{"score", 0.2}, {"explanation", "x"}};
    noEngaged["chakras"] = c;
    const struct {
        QString content;
        QString why;
    } cases[] = {
        {"I cannot do that.", "no JSON object"},
        {QString::fromUtf8(qm::json::encode(six)), "seven energy readings"},
        {QString::fromUtf8(qm::json::encode(outOfRange)), "reading 3 needs a score from -1 to 1"},
        {QString::fromUtf8(qm::json::encode(untitled)), "no title"},
        {QString::fromUtf8(qm::json::encode(noEngaged)), "reading 1 needs \"engaged\""},
    };
    for (const auto &k : cases) {
        server.clearRoutes();
        server.route("POST", kProviderPath).json(200, completion(k.content));
        const HttpAnswer answer = journal();
        EXPECT_EQ(answer.status, 502) << k.why.toStdString();
        EXPECT_TRUE(answer.json().value("detail").toString().contains(k.why))
            << answer.json().value("detail").toString().toStdString();
    }
}

TEST_F(JournalRoutesTest, NoModelOrAFailingModelIs502WithDetail) {
    HttpAnswer answer = journal();
    EXPECT_EQ(answer.status, 502);
    EXPECT_FALSE(answer.json().value("detail").toString().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    // The model's refusal is told in the person's words: what went wrong and what to
    // check, without the model's address or the status it answered.
    setProvider();
    const struct {
        int status;
        QString words;
    } refusals[] = {{500, "The AI model had a problem answering."},
                    {400, "The AI model could not take this request."},
                    {401, "The AI model did not accept its key."},
                    {429, "The AI model is busy right now."}};
    for (const auto &k : refusals) {
        server.clearRoutes();
        server.route("POST", kProviderPath).respond(k.status, "boom");
        answer = journal();
        EXPECT_EQ(answer.status, 502);
        const QString detail = answer.json().value("detail").toString();
        EXPECT_TRUE(detail.startsWith(k.words)) << detail.toStdString();
        EXPECT_FALSE(detail.contains(QString::number(k.status))) << detail.toStdString();
        EXPECT_FALSE(detail.contains("127.0.0.1") || detail.contains("http")) << detail.toStdString();
    }
}

TEST_F(JournalRoutesTest, AnotherPersonsIdOrABlankEntryIsRefused) {
    setProvider();
    EXPECT_EQ(post("/journal", {{"user_id", "someone_else"}, {"journal_entry", "x"}}).status, 403);
    EXPECT_EQ(post("/journal", {{"user_id", uid}, {"journal_entry", "  "}}).status, 400);
    EXPECT_EQ(send("GET", "/journal").status, 405);
    EXPECT_EQ(send("POST", "/journal", "{}", QByteArray("")).status, 401);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(JournalRoutesTest, MoveStatusesAreRecordedAndSayWhatIsNew) {
    const struct {
        QString move;
        QString status;
        bool newlyDone;
        bool newlyCompleted;
    } steps[] = {
        {"m1", "done", true, true},   {"m1", "done", false, false}, {"m2", "done", true, false},
        {"m1", "open", false, false}, {"m1", "done", true, false},
    };
    for (const auto &s : steps) {
        const HttpAnswer a =
            post("/journal/move/ABCD1234", {{"move_id", s.move}, {"status", s.status}, {"source", "app"}});
        ASSERT_EQ(a.status, 200) << a.body.toStdString();
        EXPECT_EQ(a.json().value("move_newly_done").toBool(), s.newlyDone) << s.move.toStdString();
        EXPECT_EQ(a.json().value("newly_completed").toBool(), s.newlyCompleted) << s.move.toStdString();
    }
    const QVariantMap moves = doc("users/" + uid + "/journal_moves/ABCD1234").value("moves").toMap();
    EXPECT_EQ(moves.value("m2").toMap().value("status"), "done");
    EXPECT_EQ(post("/journal/move/ABCD1234", {{"move_id", "m1"}, {"status", "finished"}}).status, 400);
    EXPECT_EQ(post("/journal/move/AB..%2F..", {{"move_id", "m1"}, {"status", "done"}}).status, 404);
}

TEST_F(JournalRoutesTest, AMoveOnTheListBecomesAReminderCardDueThen) {
    const HttpAnswer a =
        post("/journal/move/ABCD1234/list",
             {{"move_id", "m2"}, {"due_at", "2026-12-20T09:00:00.000Z"}, {"has_time", true}, {"text", "Call Sam"}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const QString id = a.json().value("card_id").toString();
    EXPECT_TRUE(id.startsWith("lp_"));
    const QVariantMap card = doc("users/" + uid + "/loops/" + id);
    EXPECT_EQ(card.value("text"), "Call Sam");
    EXPECT_EQ(card.value("state"), "scheduled");
    EXPECT_EQ(card.value("due_at"), "2026-12-20T09:00:00.000Z");
    EXPECT_EQ(card.value("next_fire_at"), "2026-12-20T09:00:00.000Z");
    EXPECT_EQ(card.value("has_time"), true);
    EXPECT_EQ(post("/journal/move/ABCD1234/list", {{"move_id", "m2"}, {"due_at", "soon"}}).status, 400);
}

TEST_F(JournalRoutesTest, StandInsOfTheAccountCalls) {
    EXPECT_EQ(post("/api/v1/blocks", {{"avatarId", "av9"}}).json().value("blocked"), "av9");
    QVariantList blocked = send("GET", "/api/v1/blocks").json().value("blocked").toList();
    ASSERT_EQ(blocked.size(), 1);
    EXPECT_EQ(blocked[0].toMap().value("avatarId"), "av9");
    EXPECT_EQ(send("DELETE", "/api/v1/blocks/av9").status, 200);
    EXPECT_TRUE(send("GET", "/api/v1/blocks").json().value("blocked").toList().isEmpty());
    EXPECT_EQ(post("/api/v1/blocks", {{"avatarId", "../x"}}).status, 400);
    EXPECT_EQ(post("/api/v1/blocks/report", {{"avatarId", "av9"}, {"reason", "spam"}}).status, 501);
    EXPECT_EQ(post("/api/v1/reach/verified", {{"uids", QVariantList{"a"}}}).json().value("verified"), QVariantList());
    EXPECT_EQ(post("/users/cache/avatar", {{"user_id", uid}, {"avatar_id", "av1"}}).status, 200);
    EXPECT_EQ(send("GET", "/api/consciousness/soul/" + uid + "/av1").status, 404);
}

TEST_F(JournalRoutesTest, AWholeChatCompletionIsRelayedToTheProvider) {
    EXPECT_EQ(post("/inference/v1/chat/completions", {{"messages", QVariantList{}}}).status, 502);
    setProvider();
    server.route("POST", kProviderPath).json(200, completion("Seven questions"));
    const HttpAnswer answer =
        post("/inference/v1/chat/completions",
             {{"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}}, {"stream", true}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("choices").toList().first().toMap().value("message").toMap().value("content"),
              "Seven questions");
    const QVariantMap sent = server.requestsTo(kProviderPath).first().jsonMap();
    EXPECT_EQ(sent.value("stream"), false);
    EXPECT_EQ(sent.value("model"), "m");
    EXPECT_EQ(post("/inference/v1/chat/completions", {{"prompt", "x"}}).status, 400);
}
