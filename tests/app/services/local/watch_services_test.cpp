#include "services/local/watch/watch_services.h"

#include "foundation/method_channel.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qm;

TEST(WatchServices, AddingTheFaceWithoutAWatchPlatformGivesWords) {
    Messenger messenger;
    EXPECT_EQ(WatchFaceService::addFace(&messenger), "Could not add the watch face");
    EXPECT_EQ(WatchFaceService::addFace(nullptr), "Could not add the watch face");

    messenger.setHandler(WatchFaceService::kChannel, [](const MethodCall &call) {
        EXPECT_EQ(call.method, "addFace");
        return MethodResult::error("denied", "The watch said no");
    });
    EXPECT_EQ(WatchFaceService::addFace(&messenger), "The watch said no");
    messenger.setHandler(WatchFaceService::kChannel, [](const MethodCall &) { return MethodResult::error("x"); });
    EXPECT_EQ(WatchFaceService::addFace(&messenger), "Could not add the watch face");
    messenger.setHandler(WatchFaceService::kChannel, [](const MethodCall &) { return MethodResult::success(true); });
    EXPECT_EQ(WatchFaceService::addFace(&messenger), std::nullopt);
}

TEST(WatchServices, RingsAndStarts) {
    EXPECT_EQ((WatchRing{3, 10}).toString(), "WatchRing(3 of 10)");
    EXPECT_EQ((WatchRing{3, 10}), (WatchRing{3, 10}));
    EXPECT_NE((WatchRing{3, 10}), (WatchRing{10, 3}));
    EXPECT_EQ((QSet<WatchRing>{{3, 10}, {3, 10}, {10, 3}}).size(), 2);
    WatchLinkService::instance().start();
    WatchLinkService::instance().start();
    EXPECT_TRUE(WatchLinkService::instance().isStarted());
    EXPECT_EQ(WatchLinkService::instance().ring(), (WatchRing{0, 0}));
    WatchMusicBridge::instance().start();
    EXPECT_TRUE(WatchMusicBridge::instance().isStarted());
}
