#include "services/local/media/take_export.h"

#include "platform/platform.h"
#include "support/store_test.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A gallery that answers as the test says and records what it was asked.
class ScriptedGallery : public PhotoGallery {
public:
    bool access = true;
    bool grants = true;
    std::optional<GalleryError::Kind> refusal;
    bool throwsPlain = false;
    int accessAsked = 0;
    int requests = 0;
    QStringList saved;

    QCoro::Task<bool> hasAccess() override {
        ++accessAsked;
        co_return access;
    }
    QCoro::Task<bool> requestAccess() override {
        ++requests;
        co_return grants;
    }
    QCoro::Task<void> putVideo(QString path) override {
        if (refusal)
            throw GalleryError(*refusal, QStringLiteral("refused"));
        if (throwsPlain)
            throw std::runtime_error("disk on fire");
        saved << path;
        co_return;
    }
};

class TakeExportTest : public test::StoreTest {
protected:
    void SetUp() override {
        LocalMediaStore::forgetForTests();
        PhotoGallery::install(gallery);
        QDir().mkpath(TeleprompterStore::takesDir());
        takeFile = TeleprompterStore::takesDir() + "/take1.mp4";
        QFile file(takeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video bytes");
    }
    void TearDown() override {
        PhotoGallery::install(nullptr);
        LocalMediaStore::forgetForTests();
        StoreTest::TearDown();
    }
    TeleprompterTake take(const QString &stored) {
        TeleprompterTake t;
        t.id = "t1";
        t.scriptId = "s1";
        t.storedPath = stored;
        return t;
    }
    std::optional<QString> save(const TeleprompterTake &t) { return run(TakeExport::saveToGallery(t)); }

    std::shared_ptr<ScriptedGallery> gallery = std::make_shared<ScriptedGallery>();
    QString takeFile;
};

TEST_F(TakeExportTest, AMissingFileIsSaidWithoutAskingTheGallery) {
    EXPECT_EQ(save(take("/elsewhere/gone.mp4")), "That take's file is missing.");
    EXPECT_EQ(gallery->accessAsked, 0);
    EXPECT_EQ(gallery->requests, 0);
}

// A take stored with another computer's path is found in this computer's takes folder.
TEST_F(TakeExportTest, SavesTheResolvedFileAndAsksForAccessOnlyWhenItIsMissing) {
    EXPECT_EQ(save(take("/home/someone/Documents/teleprompter_takes/take1.mp4")), std::nullopt);
    EXPECT_EQ(gallery->saved, QStringList{takeFile});
    EXPECT_EQ(gallery->requests, 0);

    gallery->access = false;
    EXPECT_EQ(save(take(takeFile)), std::nullopt);
    EXPECT_EQ(gallery->requests, 1);

    gallery->grants = false;
    EXPECT_EQ(save(take(takeFile)), "Quillmere needs permission to save to your photos.");
    EXPECT_EQ(gallery->saved.size(), 2);
}

TEST_F(TakeExportTest, RefusalsOfTheGalleryBecomeWordsForThePerson) {
    struct Case {
        std::optional<GalleryError::Kind> kind;
        bool plain;
        const char *words;
    };
    const Case cases[] = {
        {GalleryError::Kind::accessDenied, false,
         "Could not save to your photos: Permission to access the gallery is denied."},
        {GalleryError::Kind::notEnoughSpace, false, "Could not save to your photos: Not enough space for storage."},
        {GalleryError::Kind::notSupportedFormat, false, "Could not save to your photos: Unsupported file formats."},
        {GalleryError::Kind::unexpected, false, "Could not save to your photos: An unexpected error has occurred."},
        {std::nullopt, true, "Could not save to your photos: disk on fire"},
    };
    for (const Case &c : cases) {
        gallery->refusal = c.kind;
        gallery->throwsPlain = c.plain;
        EXPECT_EQ(save(take(takeFile)), QString::fromUtf8(c.words));
    }
}

// The desktop's own gallery: a folder of videos, never overwriting an earlier copy,
// refusing what is not a video and a folder it cannot create.
TEST_F(TakeExportTest, TheVideosFolderKeepsEveryCopyAndTakesOnlyVideos) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto folder = std::make_shared<FolderGallery>(dir.filePath("Videos/Quillmere"));
    PhotoGallery::install(folder);
    EXPECT_EQ(save(take(takeFile)), std::nullopt);
    EXPECT_EQ(save(take(takeFile)), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Videos/Quillmere/take1.mp4")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Videos/Quillmere/take1 (2).mp4")));
    EXPECT_EQ(QFileInfo(dir.filePath("Videos/Quillmere")).permissions() & 0x0077, 0);

    const QString text = TeleprompterStore::takesDir() + "/notes.txt";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(save(take(text)), "Could not save to your photos: Unsupported file formats.");

    // A file where the folder should be.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PhotoGallery::install(std::make_shared<FolderGallery>(dir.filePath("blocked/Quillmere")));
    EXPECT_EQ(save(take(takeFile)), "Could not save to your photos: Permission to access the gallery is denied.");
}

} // namespace
