// The post drafts section of the agent's prompt, read from the person's draft
// documents and rendered one draft after another.

#include "services/agent/turn/post_draft_context.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A store whose reads never answer (or fail, when told to).
class StuckStore final : public platform::DocumentStore {
public:
    bool fail = false;
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference) override {
        if (fail)
            throw platform::DocumentStoreError::unavailable(QStringLiteral("offline"));
        const Completer<platform::DocumentSnapshot> never = m_never;
        co_return co_await never;
    }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query) override { co_return platform::QuerySnapshot(); }
    QCoro::Task<qint64> count(platform::Query) override { co_return 0; }
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation>) override { co_return; }
    QCoro::Task<void> runTransaction(platform::TransactionFunction, platform::TransactionOptions) override {
        co_return;
    }
    platform::ListenerRegistration listen(const platform::DocumentReference &, platform::DocumentSnapshotCallback,
                                          platform::SnapshotErrorCallback) override {
        return {};
    }
    platform::ListenerRegistration listen(const platform::Query &, platform::QuerySnapshotCallback,
                                          platform::SnapshotErrorCallback) override {
        return {};
    }
    void setCacheSizeBytes(qint64) override {}
    qint64 cacheSizeBytes() const override { return kCacheSizeUnlimited; }
    bool persistenceEnabled() const override { return false; }
    QCoro::Task<void> terminate() override { co_return; }
    bool isTerminated() const override { return false; }
    QCoro::Task<void> clearPersistence() override { co_return; }

private:
    Completer<platform::DocumentSnapshot> m_never;
};

class PostDraftContextTest : public test::StoreTest {
protected:
    PostDraftContextTest() { awaitOptions = test::AwaitOptions{10000, 0, 0}; }

    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    // An account of each test's own, so tests may share one store file.
    QString signIn() { return StoreTest::signIn(test::currentTestName().toLower() + QStringLiteral("@example.com")); }
    void draft(const QString &uid, const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, id)), data));
    }
};

TEST_F(PostDraftContextTest, RendersTheFirstThreeNonBlankIdsThatExist) {
    const QString uid = signIn();
    draft(uid, "d1",
          {{"platforms", QVariantList{"linkedin", "X"}}, {"status", "approved_scheduled"}, {"content", "First post"}});
    draft(uid, "d3",
          {{"missingPlatforms", QVariantList{"instagram"}},
           {"platforms", QVariantList{"linkedin"}},
           {"caption", "Line one\nLine two"}});
    draft(uid, "d4", {{"status", "weird"}, {"body", "   "}, {"description", "Described"}});
    draft(uid, "d5", {{"content", "Never shown"}});

    const QString section = run(PostDraftContext::build({"d1", "  ", "d3", "d4", "d5"}));
    EXPECT_EQ(section, QStringLiteral("## POST DRAFTS IN THIS CONVERSATION\n"
                                      "- draft_id: d1 \u00b7 LinkedIn + X \u00b7 Scheduled\n"
                                      "  First post\n"
                                      "- draft_id: d3 \u00b7 Instagram \u00b7 Draft\n"
                                      "  Line one\n"
                                      "  Line two\n"
                                      "- draft_id: d4 \u00b7 Post \u00b7 Draft\n"
                                      "  Described"));
}

TEST_F(PostDraftContextTest, MissingDraftsAreLeftOutAndNoneGivesNothing) {
    const QString uid = signIn();
    EXPECT_EQ(run(PostDraftContext::build({"gone", "also_gone"})), QString());
    EXPECT_EQ(run(PostDraftContext::build({})), QString());
    EXPECT_EQ(run(PostDraftContext::build({" ", ""})), QString());
    draft(uid, "here", {{"content", "x"}});
    EXPECT_EQ(run(PostDraftContext::build({"gone", "here"})),
              QStringLiteral("## POST DRAFTS IN THIS CONVERSATION\n- draft_id: here \u00b7 Post \u00b7 Draft\n  x"));
    // An id is a draft, never a path into other documents.
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/a/b/c").arg(uid)),
        {{"content", "deep"}}));
    EXPECT_EQ(run(PostDraftContext::build({"a/b/c"})), QString());
}

TEST_F(PostDraftContextTest, SlowOrFailingReadsGiveNothingWithinThreeSeconds) {
    signIn();
    auto stuck = std::make_shared<StuckStore>();
    platform::Platform::instance().setDocuments(stuck);
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(test::await(PostDraftContext::build({"d1", "d2"}), &clock, test::AwaitOptions{10000, 60000, 0}),
              QString());
    EXPECT_EQ(clock.elapsedMs() - before, PostDraftContext::kReadLimitMs);

    stuck->fail = true;
    EXPECT_EQ(run(PostDraftContext::build({"d1"})), QString());
}

TEST_F(PostDraftContextTest, SignedOutGivesNothing) { EXPECT_EQ(run(PostDraftContext::build({"d1"})), QString()); }

TEST_F(PostDraftContextTest, RenderRules) {
    struct Case {
        const char *name;
        QVariantMap draft;
        QString expected;
    };
    const QString head = QStringLiteral("- draft_id: id7 \u00b7 ");
    const QList<Case> cases = {
        {"no text", {{"platforms", QVariantList{"reddit"}}}, head + "Reddit \u00b7 Draft\n  "},
        {"missing_platforms when the camel key is absent",
         {{"missing_platforms", QVariantList{"tiktok", "TikTok "}},
          {"platforms", QVariantList{"x"}},
          {"status", "FAILED"}},
         head + "TikTok \u00b7 Not posted\n  "},
        {"empty missing list falls back to platforms",
         {{"missingPlatforms", QVariantList{}},
          {"platforms", QVariantList{"whatsapp", "myspace "}},
          {"status", "posted"}},
         head + "WhatsApp + myspace \u00b7 Posted\n  "},
        {"platforms not a list",
         {{"platforms", "x"}, {"status", " Pending_Approval "}},
         head + "Post \u00b7 Waiting for approval\n  "},
        {"posting", {{"status", "posting_on_device"}}, head + "Post \u00b7 Posting\u2026\n  "},
        {"partial", {{"status", "partially_posted"}}, head + "Post \u00b7 Partly posted\n  "},
        {"trimmed text", {{"content", "  spaced  "}}, head + "Post \u00b7 Draft\n  spaced"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PostDraftContext::render(QStringLiteral("id7"), c.draft), c.expected) << c.name;

    const QString longText(1500, QLatin1Char('a'));
    EXPECT_EQ(PostDraftContext::render(QStringLiteral("id7"), {{"content", longText}}),
              head + "Post \u00b7 Draft\n  " + QString(1200, QLatin1Char('a')) + QStringLiteral("\u2026"));
}

} // namespace
