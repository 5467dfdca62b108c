// The review-before-posting switch read from and written into the person's user
// document on the embedded store, as a one-off answer and followed live.

#include "services/publishing/reviews/posting_review_policy_service.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/user_doc_stream.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class PostingReviewPolicyTest : public test::StoreTest {
protected:
    void SetUp() override { awaitOptions.idleRealMs = 50; }
    void TearDown() override {
        UserDocStream::forget();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void putUser(const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid), data));
    }
    QVariantMap readUser() {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("users/" + uid))).data;
    }
    // The store's listeners run on virtual time: it moves in small steps while waiting.
    bool waitFor(const std::function<bool()> &pred) {
        for (int step = 0; step < 200 && !pred(); ++step) {
            clock.advance(50);
            test::settle(200);
        }
        return pred();
    }
    void letTimePass() {
        for (int step = 0; step < 20; ++step) {
            clock.advance(50);
            test::settle(200);
        }
    }
    QString uid;
};

} // namespace

TEST_F(PostingReviewPolicyTest, TheDocumentsSwitchIsReadNestedFirstAndOnlyAsABool) {
    const struct {
        const char *name;
        std::optional<QVariantMap> data;
        bool expected;
    } cases[] = {
        {"no document", std::nullopt, true},
        {"empty", QVariantMap{}, true},
        {"nested false wins over top true",
         QVariantMap{{"postingPreferences", QVariantMap{{"requireReviewBeforePosting", false}}},
                     {"requireReviewBeforePosting", true}},
         false},
        {"nested text ignored, no top",
         QVariantMap{{"postingPreferences", QVariantMap{{"requireReviewBeforePosting", "false"}}}}, true},
        {"nested text ignored, top false",
         QVariantMap{{"postingPreferences", QVariantMap{{"requireReviewBeforePosting", "false"}}},
                     {"requireReviewBeforePosting", false}},
         false},
        {"top number ignored", QVariantMap{{"requireReviewBeforePosting", 0}}, true},
        {"preferences not a map", QVariantMap{{"postingPreferences", "off"}, {"requireReviewBeforePosting", false}},
         false},
        {"nested true", QVariantMap{{"postingPreferences", QVariantMap{{"requireReviewBeforePosting", true}}}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PostingReviewPolicyService::readRequireReview(c.data), c.expected) << c.name;
}

TEST_F(PostingReviewPolicyTest, NobodySignedInRequiresReviewAndWritesNothing) {
    signOutIfSignedIn();
    EXPECT_TRUE(run(PostingReviewPolicyService::isReviewRequired()));
    run(PostingReviewPolicyService::setReviewRequired(false));
    EXPECT_TRUE(run(PostingReviewPolicyService::isReviewRequired()));

    auto watch = PostingReviewPolicyService::watchReviewRequired();
    QList<bool> values;
    bool finished = false;
    QObject::connect(watch.get(), &ReviewRequiredWatch::value, [&](bool v) { values.append(v); });
    QObject::connect(watch.get(), &ReviewRequiredWatch::finished, [&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(values, QList<bool>{true});
}

TEST_F(PostingReviewPolicyTest, SettingFalseWritesBothKeysAndKeepsTheOtherPreferences) {
    uid = signIn("review_policy_write@example.com");
    putUser({{"name", "Ada"}, {"postingPreferences", QVariantMap{{"defaultPlatform", "x"}}}});
    EXPECT_TRUE(run(PostingReviewPolicyService::isReviewRequired()));

    run(PostingReviewPolicyService::setReviewRequired(false));
    const QVariantMap user = readUser();
    EXPECT_EQ(user.value("name").toString(), "Ada");
    EXPECT_EQ(user.value("requireReviewBeforePosting"), QVariant(false));
    const QVariantMap preferences = user.value("postingPreferences").toMap();
    EXPECT_EQ(preferences.value("requireReviewBeforePosting"), QVariant(false));
    EXPECT_EQ(preferences.value("defaultPlatform").toString(), "x");
    EXPECT_TRUE(preferences.value("updatedAt").isValid());
    EXPECT_FALSE(preferences.value("updatedAt").isNull());
    EXPECT_FALSE(run(PostingReviewPolicyService::isReviewRequired()));

    run(PostingReviewPolicyService::setReviewRequired(true));
    EXPECT_TRUE(run(PostingReviewPolicyService::isReviewRequired()));
}

TEST_F(PostingReviewPolicyTest, TheLiveAnswerFollowsTheDocumentAndRepeatsNoValue) {
    uid = signIn("review_policy_watch@example.com");
    auto watch = PostingReviewPolicyService::watchReviewRequired();
    QList<bool> values;
    QObject::connect(watch.get(), &ReviewRequiredWatch::value, [&](bool v) { values.append(v); });
    // No document yet: review required.
    ASSERT_TRUE(waitFor([&] { return values.size() == 1; }));
    EXPECT_EQ(values, QList<bool>{true});

    run(PostingReviewPolicyService::setReviewRequired(false));
    ASSERT_TRUE(waitFor([&] { return values.size() == 2; }));
    // Another change of the document that still answers false brings no value.
    putUser({{"requireReviewBeforePosting", false}, {"name", "Ada"}});
    putUser({{"requireReviewBeforePosting", false}, {"name", "Ada Lovelace"}});
    letTimePass();
    EXPECT_EQ(values, (QList<bool>{true, false}));
    // The one-off answer comes from the followed document, without a read.
    ASSERT_TRUE(UserDocStream::latestData().has_value());
    EXPECT_FALSE(run(PostingReviewPolicyService::isReviewRequired()));

    putUser({{"name", "Ada"}});
    ASSERT_TRUE(waitFor([&] { return values.size() == 3; }));
    EXPECT_EQ(values, (QList<bool>{true, false, true}));
    EXPECT_EQ(watch->latest(), std::optional<bool>(true));
}
