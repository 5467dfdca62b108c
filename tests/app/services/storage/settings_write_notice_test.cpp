// The notice of the settings and the preferences the disk refused: it follows the
// platform's stores of the latest start, lets go of stores that were deleted, and
// writes what was kept once the disk has room again.
#include "services/storage/settings_write_notice.h"

#include "core/screen_requests.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/storage/disk_space_watch.h"
#include "support/await.h"
#include "support/small_filesystem.h"
#include "support/store_test.h"
#include "widgets/toast/qm_toast.h"

#include <atomic>

#include <gtest/gtest.h>

namespace qm {
namespace {

using platform::FilePreferencesStore;
using platform::FileSettingsBox;
using platform::Platform;

class SettingsWriteNoticeTest : public test::StoreTest {
protected:
    void SetUp() override {
        screens::installNotices({.error = [this](const QString &message) { told << message; },
                                 .keptError = [this](const QString &message) { told << message; },
                                 .action = [this](const QString &label, const QString &message, std::function<void()>,
                                                  int) { told << label + ": " + message; }});
    }
    void TearDown() override {
        DiskSpaceWatch::instance().resetForTests();
        QmToast::installAsNotices();
        StoreTest::TearDown();
    }
    // Puts stores over these folders on the platform, open, and has the notice watch
    // them, as a start of the program does.
    void start(const QString &settingsFolder, const QString &preferencesFolder) {
        Platform &platform = Platform::instance();
        platform.setSettings(std::make_shared<FileSettingsBox>(settingsFolder));
        platform.setPreferences(std::make_shared<FilePreferencesStore>(preferencesFolder));
        run(platform.settings().open());
        SettingsWriteNotice::instance().watch(platform.settings(), platform.preferences());
    }
    // The disk watch reads the free space of folder, sees it full, then with room.
    void fullThenRoom(const QString &folder) {
        DiskSpaceWatch::instance().useForTests(folder, [this](const QString &) { return freeBytes.load(); });
        freeBytes = 4096;
        run(DiskSpaceWatch::instance().lookNow());
        ASSERT_EQ(DiskSpaceWatch::instance().room(), DiskSpaceWatch::Room::Full);
        freeBytes = 500LL * 1024 * 1024;
        run(DiskSpaceWatch::instance().lookNow());
    }

    QStringList told;
    std::atomic<qint64> freeBytes{0};
};

// Stores deleted with their platform are let go: room coming back afterwards writes
// nothing of them, and a Retry has nothing left to write.
TEST_F(SettingsWriteNoticeTest, StoresThatWentWithTheirPlatformAreLetGo) {
    start(dir.filePath("settings"), dir.filePath("prefs"));
    Platform::instance().settings().put("theme", "dark");
    Platform::instance().reset();

    fullThenRoom(dir.path());
    EXPECT_EQ(DiskSpaceWatch::instance().room(), DiskSpaceWatch::Room::Enough);
    EXPECT_TRUE(SettingsWriteNotice::instance().writeAgain());
}

// A later start on other stores (the platform's were replaced) is followed: a refusal
// of the new settings file on a full disk is told with Retry, and the settings are
// written when the disk has room again.
TEST_F(SettingsWriteNoticeTest, TheStoresOfALaterStartAreToldAndWrittenAgainWhenRoomReturns) {
    // Larger than the watch's mark of a full disk, so that emptied it has room.
    test::SmallFilesystem disk(QStringLiteral("4m"));
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    start(dir.filePath("first-settings"), dir.filePath("first-prefs"));
    Platform::instance().reset();
    start(disk.path("settings"), disk.path("prefs"));
    FileSettingsBox &settings = static_cast<FileSettingsBox &>(Platform::instance().settings());

    // The disk watch reads the small disk's free space as it is.
    DiskSpaceWatch::instance().useForTests(disk.path(), nullptr);
    disk.fill();
    settings.put("theme", "dark");
    EXPECT_FALSE(settings.flush());
    ASSERT_TRUE(settings.writeFailedForFullDisk()) << settings.writeFailure().toStdString();
    // The notice follows the disk watch's own toast of the full disk.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(100);
            return told.contains("Retry: " + SettingsWriteNotice::noticeText(settings.writeFailure()));
        },
        15000))
        << told.join('\n').toStdString();

    disk.release();
    DiskSpaceWatch::instance().start();
    ASSERT_TRUE(test::waitUntil([&] { return settings.writeFailure().isEmpty(); }, 15000));
    EXPECT_TRUE(told.contains(QString::fromUtf8(DiskSpaceWatch::kFullText)));
    // What is on the disk now, read by a box of its own.
    FileSettingsBox reread(disk.path("settings"));
    run(reread.open());
    EXPECT_EQ(reread.get("theme").toString(), "dark");
    Platform::instance().reset();
}

} // namespace
} // namespace qm
