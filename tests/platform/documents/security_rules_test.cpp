// The security rules in firestore.rules, on the Firestore emulator that enforces them:
// reads and writes as the owner of a tree, as a second account and signed out, with ID
// tokens of accounts made on the Authentication emulator. Each row says whether the
// rules let the call through; a refusal is the engine's "permission-denied".

#include "platform/backend/social/social_post_routes.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {
namespace {

using platform::CollectionReference;
using platform::DocumentReference;
using platform::DocumentStoreError;
using platform::FieldValue;
using platform::FirestoreDocumentStore;

const QString kProject = QStringLiteral("demo-quillmere");

class SecurityRulesTest : public StoreTest {
protected:
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
    static void TearDownTestSuite() { emulators().reset(); }

    void SetUp() override {
        if (!emulators()) {
            CloudEmulators::Options options;
            options.rulesFile = QStringLiteral(QM_TEST_SUPPORT_DIR "/../../firestore.rules");
            emulators() = std::make_unique<CloudEmulators>(options);
        }
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        awaitOptions.realTimeoutMs = 30000;
    }

    std::unique_ptr<FirestoreDocumentStore> storeFor(QString token) {
        platform::FirestoreOptions options;
        options.projectId = kProject;
        options.host = emulators()->firestoreHost();
        options.emulator = true;
        options.idToken = [token] { return token; };
        return std::make_unique<FirestoreDocumentStore>(options);
    }

    // An account on the Authentication emulator: its uid and ID token.
    std::pair<QString, QString> account(const QString &email) {
        const QJsonObject answer = emulators()->signUp(kProject, email, QStringLiteral("a long password 1"));
        EXPECT_TRUE(answer.contains(QStringLiteral("idToken")))
            << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        return {answer.value(QStringLiteral("localId")).toString(), answer.value(QStringLiteral("idToken")).toString()};
    }

    template <class T>
    QString codeOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const DocumentStoreError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }
};

enum class Who { Owner, Other, SignedOut };
enum class Op { Get, List, Set, Update, Delete };

TEST_F(SecurityRulesTest, EachRowIsAllowedOrDeniedAsTheRulesIntend) {
    const auto [ownerUid, ownerToken] = account(QStringLiteral("owner@example.com"));
    const auto [otherUid, otherToken] = account(QStringLiteral("other@example.com"));
    ASSERT_FALSE(ownerUid.isEmpty());
    ASSERT_FALSE(otherToken.isEmpty());
    auto admin = storeFor(QStringLiteral("owner")); // the emulator's rule-free access
    auto owner = storeFor(ownerToken);
    auto other = storeFor(otherToken);
    auto signedOut = storeFor(QString());

    // What the rows read and change, written past the rules.
    const QString a = ownerUid;
    const QString b = otherUid;
    auto seed = admin->batch();
    const QList<std::pair<QString, QVariantMap>> seeds{
        {"users/" + a, {{"name", "A"}}},
        {"users/" + a + "/journal_entries/d1", {{"text", "private"}}},
        {"quill_feed_posts/pub", {{"userId", a}, {"status", "Published"}}},
        {"quill_feed_posts/hidden", {{"userId", a}, {"removed", true}}},
        {"quill_feed_posts/draft", {{"userId", a}, {"status", "draft"}}},
        {"journals/j1", {{"userId", a}, {"text", "shared"}}},
        {"journals/j2", {{"userId", a}, {"text", "to delete"}}},
        {"avatars/av1", {{"userId", a}, {"name", "Ava"}, {"followersCount", 0}}},
        {"characters/pub", {{"creatorId", a}, {"isPublic", true}, {"likes", 0}}},
        {"characters/priv", {{"creator_id", a}, {"isPublic", false}}},
        {"videos/v1", {{"commentCount", 0}}},
        {"videos/v1/comments/c1", {{"creatorId", a}, {"likes", QVariantList()}, {"likesCount", 0}}},
        {"secrets/x", {{"v", 1}}},
        {"generation_processes/g1", {{"userId", a}, {"status", "pending"}}},
    };
    for (const auto &[path, data] : seeds)
        seed.set(DocumentReference(path), data);
    run(seed.commit());

    const struct Row {
        Who who;
        Op op;
        QString path;
        QVariantMap data;
        bool allowed;
    } rows[] = {
        // the person's own tree
        {Who::Owner, Op::Get, "users/" + a, {}, true},
        {Who::Other, Op::Get, "users/" + a, {}, false},
        {Who::SignedOut, Op::Get, "users/" + a, {}, false},
        {Who::Owner, Op::Get, "users/" + a + "/journal_entries/d1", {}, true},
        {Who::Other, Op::Get, "users/" + a + "/journal_entries/d1", {}, false},
        {Who::Owner, Op::List, "users/" + a + "/journal_entries", {}, true},
        {Who::Other, Op::List, "users/" + a + "/journal_entries", {}, false},
        {Who::SignedOut, Op::List, "users/" + a + "/journal_entries", {}, false},
        {Who::Owner, Op::Set, "users/" + a + "/journal_entries/d2", {{"text", "new"}}, true},
        {Who::Other, Op::Set, "users/" + a + "/journal_entries/d3", {{"text", "intruder"}}, false},
        {Who::SignedOut, Op::Set, "users/" + a + "/journal_entries/d3", {{"text", "intruder"}}, false},
        {Who::Other, Op::Set, "users/" + b + "/journal_entries/d1", {{"text", "theirs"}}, true},
        {Who::Other, Op::Update, "users/" + a + "/journal_entries/d1", {{"text", "changed"}}, false},
        {Who::Other, Op::Delete, "users/" + a + "/journal_entries/d1", {}, false},
        {Who::Owner, Op::Delete, "users/" + a + "/journal_entries/d2", {}, true},
        // feed posts
        {Who::Other, Op::Get, "quill_feed_posts/pub", {}, true},
        {Who::SignedOut, Op::Get, "quill_feed_posts/pub", {}, false},
        {Who::Other, Op::Get, "quill_feed_posts/hidden", {}, false},
        {Who::Other, Op::Get, "quill_feed_posts/draft", {}, false},
        {Who::Owner, Op::Get, "quill_feed_posts/hidden", {}, true},
        {Who::Owner, Op::Set, "quill_feed_posts/new", {{"userId", a}}, false},
        {Who::Owner, Op::Update, "quill_feed_posts/pub", {{"title", "edited"}}, true},
        {Who::Owner, Op::Update, "quill_feed_posts/pub", {{"userId", b}}, false},
        {Who::Other, Op::Update, "quill_feed_posts/pub", {{"title", "defaced"}}, false},
        {Who::Owner, Op::Set, "quill_feed_posts/pub/comments/c1", {{"creatorId", a}}, false},
        // published journal entries
        {Who::Other, Op::Get, "journals/j1", {}, true},
        {Who::SignedOut, Op::Get, "journals/j1", {}, false},
        {Who::Other, Op::Delete, "journals/j1", {}, false},
        {Who::Owner, Op::Delete, "journals/j2", {}, true},
        {Who::Owner, Op::Set, "journals/j3", {{"userId", a}}, false},
        // public avatar copies and follows
        {Who::Other, Op::Get, "avatars/av1", {}, true},
        {Who::SignedOut, Op::Get, "avatars/av1", {}, false},
        {Who::Other, Op::Update, "avatars/av1", {{"name", "Renamed"}}, false},
        {Who::Other, Op::Update, "avatars/av1", {{"followersCount", FieldValue::increment(qint64(1))}}, true},
        {Who::Owner, Op::Update, "avatars/av1", {{"name", "Ava Two"}}, true},
        {Who::Other, Op::Set, "avatars/av2", {{"userId", a}}, false},
        {Who::Other, Op::Set, "avatars/av3", {{"userId", b}}, true},
        {Who::Other, Op::Set, "followers/av1/users/" + b, {{"at", 1}}, true},
        {Who::Other, Op::Set, "followers/av1/users/" + a, {{"at", 1}}, false},
        {Who::Other, Op::Set, "following/" + b + "/avatars/av1", {{"at", 1}}, true},
        {Who::Other, Op::Get, "following/" + a + "/avatars/av1", {}, false},
        // characters
        {Who::Other, Op::Get, "characters/pub", {}, true},
        {Who::Other, Op::Get, "characters/priv", {}, false},
        {Who::Owner, Op::Get, "characters/priv", {}, true},
        {Who::Other, Op::Update, "characters/pub", {{"likes", 1}}, true},
        {Who::Other, Op::Update, "characters/pub", {{"name", "mine now"}}, false},
        {Who::Other, Op::Set, "characters/c2", {{"creatorId", b}}, true},
        {Who::Other, Op::Set, "characters/c3", {{"creatorId", a}}, false},
        // comments on public content
        {Who::Other, Op::Get, "videos/v1/comments/c1", {}, true},
        {Who::SignedOut, Op::Get, "videos/v1/comments/c1", {}, false},
        {Who::Other, Op::Set, "videos/v1/comments/c2", {{"creatorId", b}, {"text", "hi"}}, true},
        {Who::Other, Op::Set, "videos/v1/comments/c3", {{"creatorId", a}, {"text", "as someone else"}}, false},
        {Who::Other, Op::Update, "videos/v1/comments/c1", {{"likes", QVariantList{b}}, {"likesCount", 1}}, true},
        {Who::Other, Op::Update, "videos/v1/comments/c1", {{"text", "rewritten"}}, false},
        {Who::Other, Op::Delete, "videos/v1/comments/c1", {}, false},
        {Who::Other, Op::Update, "videos/v1", {{"commentCount", FieldValue::increment(qint64(1))}}, true},
        {Who::Other, Op::Update, "videos/v1", {{"title", "x"}}, false},
        // generation processes: the person's own
        {Who::Owner, Op::Get, "generation_processes/g1", {}, true},
        {Who::Other, Op::Get, "generation_processes/g1", {}, false},
        {Who::SignedOut, Op::Get, "generation_processes/g1", {}, false},
        {Who::Owner, Op::Update, "generation_processes/g1", {{"status", "done"}}, true},
        {Who::Owner, Op::Update, "generation_processes/g1", {{"userId", b}}, false},
        {Who::Other, Op::Update, "generation_processes/g1", {{"status", "taken"}}, false},
        {Who::Other, Op::Set, "generation_processes/g2", {{"userId", b}, {"status", "pending"}}, true},
        {Who::Other, Op::Set, "generation_processes/g3", {{"userId", a}, {"status", "pending"}}, false},
        {Who::SignedOut, Op::Set, "generation_processes/g4", {{"status", "pending"}}, false},
        {Who::Other, Op::Delete, "generation_processes/g1", {}, false},
        // anything no rule names
        {Who::Owner, Op::Get, "secrets/x", {}, false},
        {Who::Owner, Op::Set, "secrets/y", {{"v", 1}}, false},
        {Who::Owner, Op::Set, "users/" + a + "-suffix/x/y", {{"v", 1}}, false},
    };

    for (const Row &row : rows) {
        FirestoreDocumentStore *store = row.who == Who::Owner   ? owner.get()
                                        : row.who == Who::Other ? other.get()
                                                                : signedOut.get();
        QString code;
        switch (row.op) {
        case Op::Get:
            code = codeOf(store->get(DocumentReference(row.path)));
            break;
        case Op::List:
            code = codeOf(store->query(CollectionReference(row.path)));
            break;
        case Op::Set:
            code = codeOf(store->set(DocumentReference(row.path), row.data));
            break;
        case Op::Update:
            code = codeOf(store->update(DocumentReference(row.path), row.data));
            break;
        case Op::Delete:
            code = codeOf(store->remove(DocumentReference(row.path)));
            break;
        }
        const char *who = row.who == Who::Owner ? "owner" : row.who == Who::Other ? "second account" : "signed out";
        const char *ops[] = {"get", "list", "set", "update", "delete"};
        EXPECT_EQ(code, row.allowed ? QStringLiteral("ok") : QStringLiteral("permission-denied"))
            << who << " " << ops[int(row.op)] << " " << row.path.toStdString();
    }
    // What was refused left the documents as they were.
    EXPECT_EQ(run(admin->get(DocumentReference("users/" + a + "/journal_entries/d1"))).data.value("text"),
              QStringLiteral("private"));
    EXPECT_FALSE(run(admin->get(DocumentReference(QStringLiteral("secrets/y")))).exists);
    EXPECT_TRUE(run(admin->get(DocumentReference(QStringLiteral("journals/j1")))).exists);
}

// The posts an earlier run left scheduled are armed again at start: on the cloud the
// backend asks with the person's own token, so it reads their own cards; a query across
// everyone's cards is refused by the rules.
TEST_F(SecurityRulesTest, ScheduledPostsAreResumedFromThePersonsOwnCards) {
    const auto [uid, token] = account(QStringLiteral("scheduler@example.com"));
    std::shared_ptr<FirestoreDocumentStore> store = storeFor(token);
    const QString cardId = QStringLiteral("lp_post_") + QString(32, QLatin1Char('c'));
    run(store->set(DocumentReference("users/" + uid + "/loops/" + cardId),
                   {{"id", cardId},
                    {"state", "scheduled"},
                    {"next_fire_at", clock.now().toUTC().addDays(1).toString(Qt::ISODateWithMs)}}));
    platform::Platform::instance().setDocuments(store);

    EXPECT_EQ(run(platform::SocialPostRoutes::resumeScheduled(uid)), 1);
    EXPECT_EQ(codeOf(platform::SocialPostRoutes::resumeScheduled()), QStringLiteral("permission-denied"));
}

} // namespace
} // namespace qm::test
