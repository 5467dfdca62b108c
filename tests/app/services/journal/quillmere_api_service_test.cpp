// The journal call of the older backend client: its body, how a reply is read, the
// call itself against a fake backend on the virtual clock, and the combined user id.

#include "services/journal/quillmere_api_service.h"

#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class QuillmereApiServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    test::FakeHttpServer backend;
};

QuillmereApiService::JournalRequest journalRequest() {
    QuillmereApiService::JournalRequest r;
    r.accountId = "u1";
    r.avatarId = "a1";
    r.entryId = "ABCD1234";
    r.entryText = "Walked by the river";
    return r;
}

} // namespace

TEST(QuillmereApiJournal, RepliesAreReadAsTheBackendMeansThem) {
    const QByteArray object = R"({"analysis": {"title": "T"}})";
    const struct {
        int status;
        QByteArray body;
        std::optional<QVariantMap> result;
        QString error;
    } cases[] = {
        {200, object, QVariantMap{{"analysis", QVariantMap{{"title", "T"}}}}, {}},
        {201, R"([{"title": "T"}, 3])", QVariantMap{{"analysis", QVariantMap{{"title", "T"}}}}, {}},
        {200, "[]", std::nullopt, "Journal API Error: Server returned empty or invalid array response"},
        {200, "[1]", std::nullopt, "Journal API Error: Server returned empty or invalid array response"},
        {200, "\"text\"", std::nullopt, "Journal API Error: Unexpected response type: "},
        {200, "not json", std::nullopt, "Journal API Error"},
        {502, R"({"detail": "No model is set up."})", std::nullopt, "No model is set up."},
        {502, "<html>", std::nullopt, "Journal API Error: 502"},
        {500, R"({"detail": 5})", std::nullopt, "Journal API Error: 500"},
    };
    for (const auto &c : cases) {
        if (c.result) {
            EXPECT_EQ(QuillmereApiService::journalReply(c.status, c.body), *c.result) << c.body.toStdString();
            continue;
        }
        try {
            QuillmereApiService::journalReply(c.status, c.body);
            ADD_FAILURE() << "no failure for " << c.body.toStdString();
        } catch (const JournalApiError &e) {
            EXPECT_TRUE(e.message().startsWith(c.error)) << e.message().toStdString();
        }
    }
}

TEST(QuillmereApiJournal, TheBodyCarriesOptionalKeysOnlyWhenGiven) {
    auto r = journalRequest();
    const QDateTime at(QDate(2026, 12, 19), QTime(13, 0), Qt::UTC);
    QVariantMap body = QuillmereApiService::journalBody(r, "u1_a1", at);
    EXPECT_EQ(QStringList(body.keys()), QStringList({"entry_date", "entry_id", "journal_entry", "language",
                                                     "past_entries", "user_id", "user_preferences"}));
    EXPECT_EQ(body.value("entry_date"), "2026-12-19T13:00:00.000Z");
    r.avatarName = "";
    r.videoUrl = "";
    r.imageUrl = "";
    r.location = "Leeds";
    body = QuillmereApiService::journalBody(r, "u1_a1", at);
    EXPECT_FALSE(body.contains("avatar_name"));
    EXPECT_FALSE(body.contains("video_url"));
    EXPECT_EQ(body.value("image_url"), "");
    EXPECT_EQ(body.value("user_location"), "Leeds");
}

TEST_F(QuillmereApiServiceTest, ProcessJournalSendsTheCombinedIdAndGivesUpAfterNinetySeconds) {
    signIn("ada@example.com");
    backend.route("POST", "/journal").json(200, QVariantMap{{"analysis", QVariantMap{{"title", "T"}}}});
    QuillmereApiService api;
    EXPECT_EQ(run(api.processJournal(journalRequest())).value("analysis").toMap().value("title"), "T");
    EXPECT_EQ(backend.requestsTo("/journal").first().jsonMap().value("user_id"), "u1_a1");

    // No avatar given and none in the user document.
    auto r = journalRequest();
    r.avatarId = std::nullopt;
    run(api.processJournal(r));
    EXPECT_EQ(backend.requestsTo("/journal").last().jsonMap().value("user_id"), "u1_noavatar");

    backend.clearRoutes();
    backend.route("POST", "/journal").silent();
    const qint64 started = clock.elapsedMs();
    try {
        run(api.processJournal(journalRequest()));
        ADD_FAILURE() << "a silent backend did not fail the call";
    } catch (const JournalApiError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(QuillmereApiService::kTimedOut));
    }
    EXPECT_GE(clock.elapsedMs() - started, QuillmereApiService::kJournalTimeoutMs);
}

TEST_F(QuillmereApiServiceTest, TheCombinedIdComesFromTheAccountsPointerAndADamagedPointerIsSaid) {
    const QString uid = signIn("grace@example.com");
    auto &documents = platform::Platform::instance().documents();
    const struct {
        const char *what;
        QVariant pointer;
        QString suffix;
        bool said;
    } cases[] = {
        {"a map with a text id", QVariantMap{{"id", " a9 "}, {"name", "Nova"}}, "_a9", false},
        {"no pointer", QVariant(), "_noavatar", false},
        {"a map without an id", QVariantMap{{"name", "Nova"}}, "_noavatar", false},
        {"a pointer that is not a map", QString("a9"), "_noavatar", true},
        {"an id that is not text", QVariantMap{{"id", 9}}, "_noavatar", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap user{{"name", "Grace"}};
        if (c.pointer.isValid())
            user.insert("currentAvatar", c.pointer);
        run(documents.set(platform::DocumentStore::doc("users/" + uid), user));
        QStringList printed;
        log::setPrintSink([&printed](const QString &line) { printed << line; });
        const QString combined = run(QuillmereApiService::combinedUserId(uid));
        log::setPrintSink({});
        EXPECT_EQ(combined, uid + c.suffix);
        EXPECT_EQ(printed.filter("[QuillmereApiService] the current avatar could not be read: ").size(), c.said ? 1 : 0)
            << printed.join('\n').toStdString();
    }
}

// A refused picture is told in words that say what to do, never as a bare status.
TEST_F(QuillmereApiServiceTest, ARefusedAvatarPictureIsToldInWordsThePersonCanActOn) {
    signIn("ada@example.com");
    const struct {
        int status;
        const char *words;
    } cases[] = {
        {404, "Pictures cannot be made with AI on this computer: no image service answers here. Pick a picture of "
              "your own instead."},
        {501, "Pictures cannot be made with AI on this computer: no image service answers here. Pick a picture of "
              "your own instead."},
        {500, "The picture could not be started: the image service had a problem. Try again in a moment."},
    };
    QuillmereApiService api;
    for (const auto &c : cases) {
        backend.clearRoutes();
        backend.route("POST", "/avatars/generate-image").json(c.status, QVariantMap{{"detail", "Not Found"}});
        const QVariantMap answer = run(api.generateAvatarImage("Nova", "A painter", "", "u1", std::nullopt));
        EXPECT_EQ(answer.value("success"), false) << c.status;
        EXPECT_EQ(answer.value("error").toString(), QString::fromUtf8(c.words)) << c.status;
        EXPECT_FALSE(answer.value("error").toString().contains(QString::number(c.status))) << c.status;
    }
}
