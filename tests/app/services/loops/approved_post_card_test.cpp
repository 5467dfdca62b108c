// The post card the embedded backend makes from an approved draft is one the card
// runner takes as an approved post: its post map, the platforms checked before it is
// taken, and each platform's request with the avatar's account.

#include "platform/backend/social/social_post_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/loops/approved_post_run.h"
#include "services/loops/loop_runner.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class ApprovedPostCardTest : public StoreTest {
protected:
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QVariantMap read(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
};

} // namespace

TEST_F(ApprovedPostCardTest, TheBackendsPostCardIsAnApprovedPostForTheRunner) {
    const QString uid = QStringLiteral("u1");
    put("users/u1/avatars/av1", {{"name", "Ada"}, {"socialHandles", QVariantMap{{"instagram", "ada.ig"}}}});
    put("users/u1/social_post_drafts/draft-1", {{"content", "Launch day"},
                                                {"platforms", QVariantList{"instagram", "x"}},
                                                {"avatarId", "av1"},
                                                {"image_url", "https://cdn.example/p.jpg"},
                                                {"status", "pending_approval"}});
    const QVariantMap event{{"reviewId", "draft-1"}, {"selectedPlatforms", QVariantList{"instagram"}}};
    const platform::SocialPostRoutes::Approval approval =
        run(platform::SocialPostRoutes::approveDraft(uid, event, {{"edited_text", "Launch day!"}}, "approve"));
    ASSERT_EQ(approval.status, 200) << approval.detail.toStdString();

    const Loop card = Loop::fromFirestore(approval.cardId, read("users/u1/loops/" + approval.cardId));
    EXPECT_TRUE(LoopRunner::isApprovedPostCard(card));
    const std::optional<QVariantMap> post = LoopRunner::approvedPost(card);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->value("caption"), "Launch day!");
    EXPECT_EQ(post->value("platforms").toList(), QVariantList{"instagram"});
    const QVariantMap request = ApprovedPostRun::requestFor(*post, "instagram");
    EXPECT_EQ(request.value("account"), "ada.ig");
    EXPECT_EQ(request.value("draft_id"), "draft-1");
    EXPECT_EQ(request.value("media_urls").toList(), QVariantList{"https://cdn.example/p.jpg"});
    // Its run waits for a computer whose posting browser can post to Instagram.
    EXPECT_EQ(card.runMap().value("status"), "queued");
    EXPECT_EQ(card.agentTask.value_or(QVariantMap()).value("authorization").toMap().value("platforms").toList(),
              QVariantList{"instagram"});
}
