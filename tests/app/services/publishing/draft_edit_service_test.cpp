// A post draft's edits saved into the draft and the events that review it, one batch
// per event, and its approval request answered by a scripted website and by the
// embedded backend.

#include "services/publishing/reviews/draft_edit_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class DraftEditTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 50;
        qputenv(ServerAddresses::kWebsiteEnvVar, fake.baseUrl().toUtf8());
        uid = signIn("drafts_" + test::currentTestName().toLower() + "@example.com");
    }
    void TearDown() override {
        backend.reset();
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        StoreTest::TearDown();
    }
    QString eventPath(const QString &id) const { return "users/" + uid + "/action_required_events/" + id; }
    QString draftPath(const QString &id) const { return "users/" + uid + "/social_post_drafts/" + id; }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    platform::DocumentSnapshot snap(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
    }
    QString uid;
    test::FakeHttpServer fake;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

} // namespace

TEST_F(DraftEditTest, ADraftWithoutEventsIsWrittenAlone) {
    put(draftPath("draft-1"), {{"title", "Old"}, {"content", "Old text"}, {"status", "pending_approval"}});
    ASSERT_TRUE(run(DraftEditService::saveDraftText("New text", " draft-1 ", {}, std::nullopt)));
    const QVariantMap draft = snap(draftPath("draft-1")).data;
    EXPECT_EQ(draft.value("content"), "New text");
    EXPECT_EQ(draft.value("body"), "New text");
    EXPECT_TRUE(draft.value("platforms").toList().isEmpty());
    EXPECT_TRUE(draft.contains("title"));
    EXPECT_TRUE(isNull(draft.value("title"))) << "an absent title is stored as null";
    EXPECT_EQ(draft.value("last_edited_by"), "user");
    EXPECT_EQ(draft.value("status"), "pending_approval");
    const platform::QuerySnapshot events = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/action_required_events")));
    EXPECT_TRUE(events.documents.isEmpty()) << "selectedPlatforms is written nowhere";

    EXPECT_FALSE(run(DraftEditService::saveDraftText("x", "   ", {}, QString("T"))));
    EXPECT_FALSE(run(DraftEditService::saveTextEdits("x", "", {}, "", QString("T"))));
}

TEST_F(DraftEditTest, EveryEventOfTheDraftIsWrittenOnceWithTheDraftInItsBatch) {
    put(draftPath("draft-2"), {{"title", "T"}});
    put(eventPath("ev_a"), {{"review_id", "draft-2"}, {"status", "pending"}});
    put(eventPath("ev_b"), {{"reviewId", "draft-2"}, {"status", "pending"}});
    put(eventPath("ev_both"), {{"review_id", "draft-2"}, {"reviewId", "draft-2"}, {"status", "pending"}});
    put(eventPath("ev_other"), {{"reviewId", "draft-3"}, {"status", "pending"}});
    ASSERT_TRUE(run(DraftEditService::saveDraftText("Edited", "draft-2", {"x", "linkedin"}, QString("Launch"))));
    for (const QString id : {"ev_a", "ev_b", "ev_both"}) {
        const QVariantMap event = snap(eventPath(id)).data;
        EXPECT_EQ(event.value("description"), "Edited") << id.toStdString();
        EXPECT_EQ(event.value("body"), "Edited") << id.toStdString();
        EXPECT_EQ(event.value("title"), "Launch") << id.toStdString();
        EXPECT_EQ(event.value("selectedPlatforms").toStringList(), (QStringList{"x", "linkedin"}));
        EXPECT_EQ(event.value("status"), "pending") << "merged, not replaced";
        EXPECT_TRUE(event.value("updated_at").isValid());
    }
    EXPECT_FALSE(snap(eventPath("ev_other")).data.contains("body"));
    const QVariantMap draft = snap(draftPath("draft-2")).data;
    EXPECT_EQ(draft.value("platforms").toStringList(), (QStringList{"x", "linkedin"}));
    EXPECT_EQ(draft.value("title"), "Launch");
}

TEST_F(DraftEditTest, TheApprovalRequestSaysWhatToShow) {
    struct Row {
        const char *what;
        test::Response reply;
        std::optional<QString> words;
    };
    const QString exactly160(160, QLatin1Char('a'));
    const QList<Row> rows{
        {"accepted", test::Response::json(202, QVariantMap{}), std::nullopt},
        {"statusMessage before message",
         test::Response::json(409, QVariantMap{{"statusMessage", " Already waiting. "}, {"message", "m"}}),
         QString("Already waiting.")},
        {"message", test::Response::json(400, QVariantMap{{"message", "Draft is empty"}}), QString("Draft is empty")},
        {"an HTML page", test::Response::text(500, "<html>oops</html>"),
         QString("Couldn't send it for approval. Try again in a moment.")},
        {"160 characters are too many", test::Response::json(400, QVariantMap{{"message", exactly160}}),
         QString("Couldn't send it for approval. Try again in a moment.")},
    };
    for (const Row &row : rows) {
        fake.route("POST", DraftEditService::kRequestApprovalPath).reply(row.reply);
        EXPECT_EQ(run(DraftEditService::requestApproval("draft-1")), row.words) << row.what;
    }
    EXPECT_EQ(fake.requestsTo(DraftEditService::kRequestApprovalPath).first().jsonMap(),
              (QVariantMap{{"draft_id", "draft-1"}}));
    EXPECT_EQ(fake.requestsTo(DraftEditService::kRequestApprovalPath).first().header("Authorization"),
              "Bearer " + run(platform::Platform::instance().auth().idToken(false)));

    const int sent = fake.requests().size();
    EXPECT_EQ(run(DraftEditService::requestApproval("  ")), "Sign in again, then try once more.");
    EXPECT_EQ(fake.requests().size(), sent);

    fake.route("POST", DraftEditService::kRequestApprovalPath).silent();
    const qint64 started = clock.elapsedMs();
    EXPECT_EQ(run(DraftEditService::requestApproval("draft-1")),
              "Couldn't reach Quillmere. Check your connection and try again.");
    EXPECT_GE(clock.elapsedMs() - started, DraftEditService::kRequestTimeoutMs);
}

namespace {

// A signed-in person whose ID token cannot be had.
class NoTokenAuth final : public platform::AuthService {
public:
    std::optional<platform::AuthUser> currentUser() const override {
        platform::AuthUser user;
        user.uid = QStringLiteral("u_no_token");
        return user;
    }
    QCoro::Task<QString> idToken(bool) override { throw fail(); }
    QCoro::Task<platform::AuthResult> signInWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<platform::AuthResult> createUserWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<platform::AuthResult> signInWithCustomToken(QString) override { throw fail(); }
    QCoro::Task<QString> verifyPhoneNumber(QString) override { throw fail(); }
    QCoro::Task<platform::AuthResult> signInWithPhoneCredential(QString, QString) override { throw fail(); }
    QCoro::Task<platform::AuthUser> linkWithEmailAndPassword(QString, QString) override { throw fail(); }
    QCoro::Task<void> sendEmailVerification() override { throw fail(); }
    QCoro::Task<void> applyActionCode(QString) override { throw fail(); }
    QCoro::Task<void> sendPasswordResetEmail(QString) override { throw fail(); }
    QCoro::Task<void> confirmPasswordReset(QString, QString) override { throw fail(); }
    QCoro::Task<std::optional<platform::AuthUser>> reload() override { throw fail(); }
    QCoro::Task<void> updateDisplayName(QString) override { throw fail(); }
    QCoro::Task<void> updatePhotoUrl(QString) override { throw fail(); }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<void> deleteUser() override { co_return; }

private:
    static platform::AuthError fail() {
        return platform::AuthError(QStringLiteral("internal-error"), QStringLiteral("token service down"));
    }
};

} // namespace

// Without the person's ID token the request is not sent, and the person is told the
// website could not be reached.
TEST_F(DraftEditTest, WithoutAnIdTokenTheApprovalRequestIsNotSent) {
    fake.route("POST", DraftEditService::kRequestApprovalPath).reply(test::Response::json(202, QVariantMap{}));
    platform::Platform::instance().setAuth(std::make_shared<NoTokenAuth>());
    const std::optional<QString> words = run(DraftEditService::requestApproval("draft-1"));
    platform::Platform::instance().reset();
    EXPECT_EQ(words, "Couldn't reach Quillmere. Check your connection and try again.");
    EXPECT_TRUE(fake.requestsTo(DraftEditService::kRequestApprovalPath).isEmpty());
}

TEST_F(DraftEditTest, OnTheEmbeddedBackendTheRequestRaisesTheDraftsEvent) {
    platform::EmbeddedBackendOptions options;
    options.modelFile = dir.filePath("model.json");
    options.contextFile = dir.filePath("context.md");
    options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    backend = std::make_unique<platform::EmbeddedBackend>(options);
    qputenv(ServerAddresses::kWebsiteEnvVar, backend->baseUrl().toUtf8());
    put(draftPath("draft-5"), {{"title", "Hello"}, {"content", "Hi all"}, {"platforms", QVariantList{"x"}}});
    EXPECT_EQ(run(DraftEditService::requestApproval("draft-5"), 200), std::nullopt);
    const platform::QuerySnapshot events = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("users/" + uid + "/action_required_events")));
    ASSERT_EQ(events.documents.size(), 1);
    EXPECT_EQ(events.documents.first().data.value("reviewId"), "draft-5");
    EXPECT_EQ(run(DraftEditService::requestApproval("draft-404"), 200), "That draft no longer exists.");
}
