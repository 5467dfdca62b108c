// The ads card wait on the person's own card events in the embedded document store.

#include "services/agent/loop/ads_card_wait.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "services/requests/ads_cards.h"
#include "support/store_test.h"

#include <QObject>

using namespace qm;

namespace {

class AdsCardStoreWaitTest : public test::StoreTest {
protected:
    void SetUp() override { awaitOptions = test::AwaitOptions{60000, 24LL * 3600 * 1000, 0}; }
    void writeCard(const QString &uid, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/action_required_events/ads_0123abcd"), data));
    }
    const QVariantMap waiting{{"waiting_for_approval", true}, {"card_id", "ads_0123abcd"}, {"action", "create"}};
};

} // namespace

TEST_F(AdsCardStoreWaitTest, TheCardsDocumentEndsTheWait) {
    const QString uid = signIn("ads@example.com");
    writeCard(uid, {{"status", "pending"}});
    QObject context;
    Timer::singleShot(20'000, &context, [this, uid] {
        spawn(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/action_required_events/ads_0123abcd"),
            QVariantMap{{"status", "rejected"}}));
    });
    const qint64 start = clock.elapsedMs();
    const QVariantMap out = run(AdsCardWait::outcome(waiting, [] { return false; }));
    EXPECT_LT(clock.elapsedMs() - start, 60'000);
    EXPECT_EQ(out, AdsCards::outcome(waiting, QVariantMap{{"status", "rejected"}}, QString()));
}

TEST_F(AdsCardStoreWaitTest, SignedOutTheTimeLimitStillEndsTheWait) {
    signOutIfSignedIn();
    const qint64 start = clock.elapsedMs();
    const QVariantMap out = run(AdsCardWait::outcome(waiting, [] { return false; }));
    EXPECT_EQ(clock.elapsedMs() - start, AdsCardWait::kHoldForMs);
    EXPECT_EQ(out, AdsCards::outcome(waiting, std::nullopt, QStringLiteral("timeout")));
}
