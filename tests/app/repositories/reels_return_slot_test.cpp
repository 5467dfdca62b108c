// The short-video repository's return slot: one parked player at a time, taken back
// once by the thumbnail of the same video, and a parked player nobody takes back
// released when a newer one replaces it or the slot is released.

#include "repositories/reels_repository.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(ReelsReturnSlotTest, APlayerIsTakenBackOnceAndOnlyForItsOwnVideo) {
    qm::ReelsRepository repository;
    auto *player = new QObject();
    repository.parkReturned(player, 4200, "https://v/a.mp4");
    EXPECT_EQ(repository.returnedVideoUrl(), "https://v/a.mp4");
    EXPECT_EQ(repository.takeReturned("https://v/b.mp4"), nullptr);
    qint64 position = -1;
    QObject *taken = repository.takeReturned("https://v/a.mp4", &position);
    EXPECT_EQ(taken, player);
    EXPECT_EQ(position, 4200);
    EXPECT_EQ(repository.returnedPlayer(), nullptr);
    EXPECT_FALSE(repository.returnedPosition().has_value());
    EXPECT_EQ(repository.takeReturned("https://v/a.mp4"), nullptr) << "taken back once";
    delete taken;
}

TEST(ReelsReturnSlotTest, AParkedPlayerNobodyTookBackIsReleased) {
    qm::ReelsRepository repository;
    QPointer<QObject> first = new QObject();
    repository.parkReturned(first, 1000, "https://v/a.mp4");
    QPointer<QObject> second = new QObject();
    repository.parkReturned(second, 2000, "https://v/b.mp4");
    settle();
    EXPECT_TRUE(first.isNull()) << "the replaced player was released";
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(repository.returnedPosition(), 2000);
    repository.disposeAllControllers();
    settle();
    EXPECT_FALSE(second.isNull()) << "dropping the pool leaves the parked player for its thumbnail";
    repository.releaseReturned();
    settle();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(repository.returnedPlayer(), nullptr);
}

} // namespace
