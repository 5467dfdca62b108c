// Reading a finished render out of the video tool's output: only a delivery whose
// video lies in own storage counts; the output's "data" is read when it carries the
// delivery; fields are trimmed and cut, a cover outside own storage and a project id
// with other characters are dropped, a duration must be a finite number of at least 0.

#include "services/ai/video_delivery.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class VideoDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        platform::EmbeddedObjectStorageOptions options;
        options.folder = home.filePath("storage");
        auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        test::await(storage->putData("users/u1/renders/v.mp4", QByteArray("mp4"), "video/mp4")->result());
        test::await(storage->putData("users/u1/renders/c.png", QByteArray("png"), "image/png")->result());
        video = test::await(storage->downloadUrl("users/u1/renders/v.mp4")).toString();
        cover = test::await(storage->downloadUrl("users/u1/renders/c.png")).toString();
    }
    QTemporaryDir home;
    test::PlatformTeardown teardown;
    QString video;
    QString cover;

    static VideoDelivery withProject(const QString &video) {
        return *VideoDelivery::ofToolOutput(
            QVariantMap{{"delivery", QVariantMap{{"video_url", video}, {"project_id", "abc-1"}, {"title", "Clip"}}}});
    }
};

} // namespace

TEST_F(VideoDeliveryTest, ReadsOnlyDeliveriesIntoOwnStorage) {
    struct Case {
        const char *name;
        QVariantMap output;
        bool delivered;
    };
    const QVariantMap d{{"video_url", "  " + video + "  "}};
    const QList<Case> cases{
        {"plain", {{"delivery", d}}, true},
        {"inData", {{"ok", true}, {"data", QVariantMap{{"delivery", d}}}}, true},
        {"ownBeforeData", {{"delivery", d}, {"data", QVariantMap{{"delivery", QVariantMap{}}}}}, true},
        {"failed", {{"ok", false}, {"delivery", d}}, false},
        {"notAMap", {{"delivery", "x"}}, false},
        {"outside", {{"delivery", QVariantMap{{"videoUrl", "https://cdn.example.com/v.mp4"}}}}, false},
        {"missing", {{"ok", true}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = VideoDelivery::ofToolOutput(c.output);
        EXPECT_EQ(got.has_value(), c.delivered);
        if (got) {
            EXPECT_EQ(got->videoUrl, video);
        }
    }
    EXPECT_FALSE(VideoDelivery::ofToolOutput(std::nullopt).has_value());
}

TEST_F(VideoDeliveryTest, FieldsAreTrimmedCutAndChecked) {
    const auto full = VideoDelivery::ofToolOutput(QVariantMap{{"delivery", QVariantMap{{"videoUrl", video},
                                                                                       {"coverUrl", cover},
                                                                                       {"projectId", "Proj-7_x"},
                                                                                       {"title", QString(300, 't')},
                                                                                       {"durationSec", 12.5}}}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->coverUrl, cover);
    EXPECT_EQ(full->projectId, "Proj-7_x");
    EXPECT_EQ(full->title, QString(120, 't'));
    EXPECT_EQ(full->durationSec.value_or(-1), 12.5);

    const auto odd =
        VideoDelivery::ofToolOutput(QVariantMap{{"delivery", QVariantMap{{"video_url", video},
                                                                         {"cover_url", "https://cdn.example.com/c.png"},
                                                                         {"project_id", "has space"},
                                                                         {"duration_sec", "12"}}}});
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->coverUrl, "");
    EXPECT_EQ(odd->projectId, "");
    EXPECT_FALSE(odd->durationSec.has_value());
    EXPECT_EQ(odd->context(), (QVariantMap{{"delivery", QVariantMap{}}}));
    EXPECT_EQ(full->context(), (QVariantMap{{"delivery", QVariantMap{{"projectId", "Proj-7_x"}}}}));

    for (const QVariant &bad : {QVariant(-1.0), QVariant(std::numeric_limits<double>::infinity())}) {
        const auto d = VideoDelivery::ofToolOutput(
            QVariantMap{{"delivery", QVariantMap{{"video_url", video}, {"duration_sec", bad}}}});
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->durationSec.has_value());
    }
    const auto longId = VideoDelivery::ofToolOutput(
        QVariantMap{{"delivery", QVariantMap{{"video_url", video}, {"project_id", QString(129, 'a')}}}});
    ASSERT_TRUE(longId);
    EXPECT_EQ(longId->projectId, QString(128, 'a'));
}

TEST_F(VideoDeliveryTest, OnlyTextsCountAndAddressesAreCapped) {
    // An address longer than 2,000 characters is cut, and the cut address is no
    // longer the stored object's, so the delivery is dropped.
    const auto tooLong = VideoDelivery::ofToolOutput(
        QVariantMap{{"delivery", QVariantMap{{"video_url", video + "?" + QString(2000, 'p')}}}});
    EXPECT_FALSE(tooLong.has_value());

    const auto typed = VideoDelivery::ofToolOutput(QVariantMap{
        {"delivery", QVariantMap{{"video_url", video}, {"project_id", 12345}, {"title", 42}, {"cover_url", true}}}});
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->projectId, "");
    EXPECT_EQ(typed->title, "");
    EXPECT_EQ(typed->coverUrl, "");
    EXPECT_FALSE(VideoDelivery::ofToolOutput(QVariantMap{{"delivery", QVariantMap{{"video_url", 7}}}}).has_value());

    const auto stored = VideoDelivery::ofMedia(withProject(video).context(), "video", video);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "abc-1");
}
