#include "services/local/media/teleprompter_store.h"

#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/store_test.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class TeleprompterStoreTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        TeleprompterStore::instance().resetForTests();
        TakeThumbnails::resetForTests();
        LocalMediaStore::forgetForTests();
    }
    void TearDown() override {
        TeleprompterStore::instance().resetForTests();
        TakeThumbnails::resetForTests();
        LocalMediaStore::forgetForTests();
        StoreTest::TearDown();
    }
    void store(const QVariant &value) {
        platform::Platform::instance().settings().put(TeleprompterStore::kKey, QString::fromUtf8(json::encode(value)));
        TeleprompterStore::instance().resetForTests();
    }
    QVariantList stored() {
        return json::decode(platform::Platform::instance().settings().get(TeleprompterStore::kKey).toString().toUtf8())
            ->toList();
    }
    static QVariantMap take(const QString &id, const QString &path, const QString &created = "2026-01-01T10:00:00") {
        return {{"id", id}, {"filePath", path}, {"createdAt", created}, {"sizeBytes", 100}};
    }
    TeleprompterStore &prompter() { return TeleprompterStore::instance(); }
};

TEST(PrompterSettings, ValuesAreClampedIntoTheirRanges) {
    const PrompterBox box = PrompterBox::fromMap({{"w", 0.2}, {"h", 0.95}, {"l", 0.9}, {"t", 0.5}});
    EXPECT_DOUBLE_EQ(box.width, 0.35);
    EXPECT_DOUBLE_EQ(box.height, 0.92);
    EXPECT_DOUBLE_EQ(box.left, 0.65);
    EXPECT_NEAR(box.top, 0.08, 1e-12);
    const PrompterSettings s =
        PrompterSettings::fromMap({{"wpm", 400}, {"fontSize", "40"}, {"opacity", 1}, {"mirrored", "true"}});
    EXPECT_EQ(s.wpm, 260);
    EXPECT_EQ(s.fontSize, 30);
    EXPECT_DOUBLE_EQ(s.opacity, 0.95);
    EXPECT_FALSE(s.mirrored);
    EXPECT_TRUE(s.voiceFollow);
    EXPECT_EQ(s.box, PrompterBox());
    EXPECT_EQ(PrompterSettings::fromMap(s.toMap()), s);
}

TEST_F(TeleprompterStoreTest, ReadsLenientlyAndNewestChangeFirst) {
    store(QVariantList{
        QVariantMap{{"id", "old"}, {"updatedAt", "2025-01-01T00:00:00"}},
        QVariantMap{{"id", "new"},
                    {"updatedAt", "2026-01-01T00:00:00"},
                    {"createdAt", "not a date"},
                    {"takes", QVariantList{take("t1", "/x/a.mp4"), take("t2", ""), take("", "/x/b.mp4"), "junk"}}},
        QVariantMap{{"title", "no id"}}, "junk"});
    const auto &scripts = prompter().all();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts[0]->id, "new");
    EXPECT_EQ(scripts[0]->title, "Untitled script");
    EXPECT_EQ(scripts[0]->createdAt, clock.now());
    ASSERT_EQ(scripts[0]->takes.size(), 2);
    EXPECT_EQ(scripts[0]->takes[1].id, "");
    EXPECT_TRUE(scripts[0]->takes[0].hasAudio);
}

TEST_F(TeleprompterStoreTest, AnUnreadableValueLeavesTheStoreEmpty) {
    for (const QVariant &bad :
         {QVariant(QVariantMap{{"id", "x"}}), QVariant(QVariantList{QVariantMap{{"id", "x"}, {"settings", "loud"}}}),
          QVariant(QVariantList{QVariantMap{{"id", "x"}, {"takes", "many"}}}),
          QVariant(QVariantList{QVariantMap{
              {"id", "x"},
              {"takes", QVariantList{QVariantMap{{"id", "t"}, {"filePath", "/a"}, {"durationMs", "long"}}}}}})}) {
        store(bad);
        EXPECT_TRUE(prompter().all().isEmpty()) << json::encode(bad).toStdString();
    }
}

TEST_F(TeleprompterStoreTest, SaveStampsStoresAndRoundTrips) {
    auto script = std::make_shared<TeleprompterScript>();
    script->id = "s1";
    script->title = "Pitch";
    script->createdAt = clock.now().toLocalTime();
    script->shotId = "shot-4";
    script->takes = {*TeleprompterTake::fromMap(take("t1", "/old/teleprompter_takes/t1.mp4"))};
    clock.advance(60'000);
    prompter().save(script);
    EXPECT_EQ(script->updatedAt, clock.now());
    const QVariantList written = stored();
    ASSERT_EQ(written.size(), 1);
    const QVariantMap map = written[0].toMap();
    EXPECT_EQ(map.value("shotId"), "shot-4");
    EXPECT_FALSE(map.contains("boardId"));
    EXPECT_FALSE(map.value("takes").toList()[0].toMap().contains("sentToShot"));

    prompter().resetForTests();
    const auto again = prompter().byId("s1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toMap(), script->toMap());
}

TEST_F(TeleprompterStoreTest, DeletingATakeRemovesItsFileAndThumbnail) {
    LocalMediaStore::warmUp();
    const QString folder = TeleprompterStore::takesDir();
    QFile(folder + "/t1.mp4").open(QIODevice::WriteOnly);
    QDir().mkpath(folder + "/thumbs");
    QFile(folder + "/thumbs/t1.jpg").open(QIODevice::WriteOnly);
    store(QVariantList{QVariantMap{{"id", "s1"},
                                   {"updatedAt", "2025-01-01T00:00:00"},
                                   {"takes", QVariantList{take("t1", "C:/Users/me/Documents/teleprompter_takes/t1.mp4"),
                                                          take("t2", "/x/t2.mp4", "2026-02-01T00:00:00")}}}});
    EXPECT_EQ(prompter().all()[0]->takes[0].filePath(), folder + "/t1.mp4");
    const QList<VideoTakeEntry> entries = VideoTakesLibrary::all();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].take.id, "t2");
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[1].number, 2);
    EXPECT_EQ(entries[1].count, 2);
    EXPECT_EQ(VideoTakesLibrary::allExisting().size(), 1);
    EXPECT_EQ(VideoTakesLibrary::totalBytes(entries), 200);
    EXPECT_EQ(run(TakeThumbnails::forTake(entries[1].take)), folder + "/thumbs/t1.jpg");

    VideoTakesLibrary::setFavourite(entries[1], true);
    EXPECT_TRUE(prompter().byId("s1")->takes[0].favourite);
    run(VideoTakesLibrary::remove(entries[1]));
    EXPECT_EQ(prompter().byId("s1")->takes.size(), 1);
    EXPECT_FALSE(QFile::exists(folder + "/t1.mp4"));
    EXPECT_FALSE(QFile::exists(folder + "/thumbs/t1.jpg"));

    // An unknown take still saves the script.
    const QDateTime before = prompter().byId("s1")->updatedAt;
    clock.advance(1'000);
    run(prompter().deleteTake("s1", "nope"));
    EXPECT_GT(prompter().byId("s1")->updatedAt, before);
}

TEST_F(TeleprompterStoreTest, ThumbnailsAreMadeOnceWhenAMakerExists) {
    LocalMediaStore::warmUp();
    const QString folder = TeleprompterStore::takesDir();
    QFile(folder + "/t9.mp4").open(QIODevice::WriteOnly);
    TeleprompterTake t = *TeleprompterTake::fromMap(take("t9", "/x/t9.mp4"));
    EXPECT_EQ(run(TakeThumbnails::forTake(t)), std::nullopt); // no facility on this computer

    TakeThumbnails::resetForTests();
    int made = 0;
    TakeThumbnails::setMaker([&made](QString video, QString target, qint64 atMs, int width,
                                     int quality) -> QCoro::Task<std::optional<QString>> {
        ++made;
        EXPECT_TRUE(video.endsWith("/t9.mp4"));
        EXPECT_EQ(atMs, 250);
        EXPECT_EQ(width, 480);
        EXPECT_EQ(quality, 70);
        QFile(target).open(QIODevice::WriteOnly);
        co_return target;
    });
    auto first = TakeThumbnails::forTake(t);
    auto second = TakeThumbnails::forTake(t);
    EXPECT_EQ(run(std::move(first)), folder + "/thumbs/t9.jpg");
    EXPECT_EQ(run(std::move(second)), folder + "/thumbs/t9.jpg");
    EXPECT_EQ(made, 1);
}

} // namespace
