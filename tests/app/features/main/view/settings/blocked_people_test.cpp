// The blocked people page as the person sees it: the list, the empty page, a failed
// load with its retry, and unblocking until nobody is left.
#include "features/main/view/settings/standing/blocked_people_model.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "services/avatar/social/block_service.h"

using namespace qm;

namespace {

const QByteArray kBlockedQml = R"(
import QtQuick
import Quillmere

BlockedPeopleScreen { width: 480; height: 700 }
)";

class BlockedPeopleTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        BlockService::resetInstanceForTests();
        screens::installNotices(
            {nullptr, nullptr, [this](const QString &message, const QString &, const QColor &) { snacks << message; }});
    }
    void TearDown() override {
        screens::installNotices({});
        BlockService::resetInstanceForTests();
        CompanionScreenTest::TearDown();
    }
    QStringList names() const {
        QStringList list;
        for (QQuickItem *item : shown("blockedName"))
            list << textOf(item);
        return list;
    }
    QStringList snacks;
};

TEST_F(BlockedPeopleTest, NobodyBlockedSaysSo) {
    server.route("GET", "/api/v1/blocks").json(200, QVariantMap{{"blocked", QVariantList()}});
    show(kBlockedQml, QSize(480, 700));
    ASSERT_TRUE(until([&] { return visible("blockedEmpty"); }));
    EXPECT_EQ(text("blockedTitle"), "Blocked people");
    // The top bar sits on the page's own background.
    EXPECT_EQ(harness->property("blockedBar", "color").value<QColor>(),
              AppThemeService::instance().scaffoldBackground());
    EXPECT_EQ(text("blockedEmpty"), "You haven't blocked anyone.");
    test::shootLightAndDark(*harness, "blocked-people-empty", &clock);
    expectNoWarnings();
}

TEST_F(BlockedPeopleTest, AFailedLoadOffersARetryAndUnblockingTheLastOneEmptiesThePage) {
    server.route("GET", "/api/v1/blocks")
        .json(500, QVariantMap{{"detail", "down"}})
        .json(200, QVariantMap{{"blocked", QVariantList{QVariantMap{{"userId", "u-2"}, {"name", "Grace"}},
                                                        QVariantMap{{"userId", "u-3"}}}}});
    show(kBlockedQml, QSize(480, 700));
    ASSERT_TRUE(until([&] { return visible("blockedRetry"); }));
    EXPECT_EQ(text("blockedRetry"), "Could not load. Try again");
    tap("blockedRetry");
    ASSERT_TRUE(until([&] { return names().size() == 2; }));
    EXPECT_EQ(names(), (QStringList{"Grace", "Someone"}));
    test::shootLightAndDark(*harness, "blocked-people", &clock);

    server.route("DELETE", "/api/v1/blocks/u-2").json(500, QVariantMap{});
    auto *model = harness->rootObject()->property("model").value<BlockedPeopleModel *>();
    run(model->unblockTask("u-2"));
    EXPECT_EQ(snacks, QStringList({"Couldn't unblock. Please try again."}));
    EXPECT_EQ(names().size(), 2);

    server.route("DELETE", "/api/v1/blocks/u-2").json(200, QVariantMap{{"success", true}});
    server.route("DELETE", "/api/v1/blocks/u-3").json(200, QVariantMap{{"success", true}});
    server.route("GET", "/api/v1/blocks")
        .json(200, QVariantMap{{"blocked", QVariantList{QVariantMap{{"userId", "u-3"}}}}})
        .json(200, QVariantMap{{"blocked", QVariantList{QVariantMap{{"userId", "u-3"}}}}})
        .json(200, QVariantMap{{"blocked", QVariantList()}});
    snacks.clear();
    run(model->unblockTask("u-2"));
    run(model->unblockTask("u-3"));
    EXPECT_EQ(snacks, QStringList({"Unblocked.", "Unblocked."}));
    ASSERT_TRUE(until([&] { return visible("blockedEmpty"); }));
    expectNoWarnings();
}

} // namespace
