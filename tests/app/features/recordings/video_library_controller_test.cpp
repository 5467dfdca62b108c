// The video takes tab's controller over the teleprompter store and takes on disk:
// pages of twelve, the count and total size, star, rename and delete, sizes as text,
// and a reload that fails ending its loading with the retry line.

#include "features/recordings/controller/video_library_controller.h"

#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

class VideoLibraryControllerTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        // Every test starts from no scripts: the settings live for the whole program.
        platform::Platform::instance().settings().remove(TeleprompterStore::kKey);
        TeleprompterStore::instance().resetForTests();
    }
    void TearDown() override {
        TeleprompterStore::instance().resetForTests();
        StoreTest::TearDown();
    }
    // A script with takes, each with a file of size bytes in the takes folder.
    void putScript(const QString &id, int takes, qint64 size) {
        auto script = std::make_shared<TeleprompterScript>();
        script->id = id;
        script->title = "Script " + id;
        const QString folder = TeleprompterStore::takesDir();
        QDir().mkpath(folder);
        for (int i = 0; i < takes; ++i) {
            TeleprompterTake take;
            take.id = QString("%1-t%2").arg(id).arg(i);
            take.scriptId = id;
            take.storedPath = folder + "/" + take.id + ".mp4";
            take.createdAt = clock.now().addSecs(-60 * (i + 1));
            take.sizeBytes = size;
            QFile file(take.storedPath);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(16, 'v'));
            script->takes << take;
        }
        TeleprompterStore::instance().save(script);
    }
};

TEST(VideoSizeTest, SizesAreWrittenInTheirUnit) {
    struct Case {
        qint64 bytes;
        const char *text;
    };
    for (const Case &c :
         {Case{0, "—"}, Case{-5, "—"}, Case{512, "512 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KB"},
          Case{10 * 1024, "10 KB"}, Case{5 * 1024 * 1024 + 300 * 1024, "5.3 MB"}, Case{12LL * 1024 * 1024, "12 MB"},
          Case{2LL * 1024 * 1024 * 1024, "2.0 GB"}, Case{3000LL * 1024 * 1024 * 1024, "3000 GB"}})
        EXPECT_EQ(VideoLibraryController::formatSize(c.bytes), c.text) << c.bytes;
}

TEST_F(VideoLibraryControllerTest, TakesArePagedByTwelveWithTheirTotals) {
    putScript("a", 15, 1000);
    putScript("b", 10, 500);
    VideoLibraryController c;
    run(c.reload());
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(c.count(), 25);
    EXPECT_EQ(c.totalBytes(), 15 * 1000 + 10 * 500);
    EXPECT_EQ(c.visible().size(), 12);
    EXPECT_TRUE(c.hasMore());
    c.loadMore();
    EXPECT_EQ(c.visible().size(), 24);
    c.loadMore();
    EXPECT_EQ(c.visible().size(), 25);
    EXPECT_FALSE(c.hasMore());

    const VideoTakeEntry first = c.visible().first();
    run(c.toggleFavourite(first));
    EXPECT_TRUE(c.visible().first().take.favourite);
    EXPECT_EQ(c.visible().size(), 12) << "a reload starts again at the first page";
    run(c.rename(first, "   "));
    run(c.rename(first, "  Launch video "));
    for (const VideoTakeEntry &e : c.visible()) {
        if (e.scriptId == first.scriptId) {
            EXPECT_EQ(e.scriptTitle, "Launch video");
        }
    }
    run(c.deleteTake(first));
    EXPECT_EQ(c.count(), 24);
    EXPECT_FALSE(QFile::exists(first.take.filePath()));
}

TEST_F(VideoLibraryControllerTest, AFailedReloadEndsItsLoadingWithTheRetryLine) {
    bool fail = true;
    VideoLibraryController c([&]() -> QList<VideoTakeEntry> {
        if (fail)
            throw std::runtime_error("the takes folder cannot be read");
        return VideoTakesLibrary::allExisting();
    });
    EXPECT_TRUE(c.loading());
    run(c.reload());
    EXPECT_FALSE(c.loading());
    EXPECT_TRUE(c.loadFailed());
    putScript("a", 2, 100);
    fail = false;
    run(c.reload());
    EXPECT_FALSE(c.loadFailed());
    EXPECT_EQ(c.visible().size(), 2);
}

} // namespace
