// Review media of a request: which offered pictures and clips a request shows
// (own storage only, each address once, at most eight), their labels cut on
// code points, and the media of the question a card run waits on.

#include "features/requests/review/review_media.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "services/requests/review_media.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kBucket = QStringLiteral("qm-review");

QString own(const QString &name) { return "https://storage.googleapis.com/" + kBucket + "/review/" + name; }

QVariantMap picture(const QString &name, const QVariant &label = QVariant()) {
    return {{"type", "image"}, {"url", own(name)}, {"label", label}};
}

QStringList urlsOf(const QList<ReviewMediaItem> &items) {
    QStringList out;
    for (const ReviewMediaItem &item : items)
        out << item.url;
    return out;
}

class ReviewMediaTest : public ::testing::Test {
protected:
    void SetUp() override { setOwnStorageBucket(kBucket); }
    void TearDown() override { setOwnStorageBucket(QString()); }
};

} // namespace

TEST_F(ReviewMediaTest, PicksPicturesAndClipsOfOwnStorageOnly) {
    const QVariantList offered{
        QVariantMap{{"type", " image "}, {"url", own("skipped-kind.jpg")}},
        QVariantMap{{"type", "IMAGE"}, {"url", "  " + own("a.jpg") + " "}, {"label", "First"}},
        QVariantMap{{"kind", "video"}, {"url", own("b.mp4")}, {"poster", own("b.jpg")}, {"label", "Clip"}},
        QVariantMap{{"kind", "video"}, {"url", own("c.mp4")}, {"poster", "https://elsewhere.example/c.jpg"}},
        QVariantMap{{"type", "image"}, {"url", own("d.jpg")}, {"poster", own("d-poster.jpg")}},
        QVariantMap{{"type", "audio"}, {"url", own("e.mp3")}},
        QVariantMap{{"type", "image"}, {"url", "https://elsewhere.example/f.jpg"}},
        QVariantMap{{"type", "image"}, {"url", "http://storage.googleapis.com/" + kBucket + "/g.jpg"}},
        QVariantMap{{"type", "image"}, {"url", own("a.jpg")}, {"label", "Second"}},
        QVariantMap{{"type", "image"}, {"url", "   "}},
        QVariantMap{{"type", "image"}},
        QVariantMap{{"url", own("h.jpg")}},
        QVariant("https://storage.googleapis.com/" + kBucket + "/i.jpg"),
        QVariant(),
    };
    const QList<ReviewMediaItem> items = reviewMedia(offered);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], (ReviewMediaItem{"image", own("a.jpg"), "First", ""}));
    EXPECT_EQ(items[1], (ReviewMediaItem{"video", own("b.mp4"), "Clip", own("b.jpg")}));
    // A poster outside own storage is dropped while the clip stays; a picture's
    // poster is never read.
    EXPECT_EQ(items[2], (ReviewMediaItem{"video", own("c.mp4"), "", ""}));
    EXPECT_EQ(items[3], (ReviewMediaItem{"image", own("d.jpg"), "", ""}));

    EXPECT_TRUE(reviewMedia(QVariantMap{{"url", own("a.jpg")}}).isEmpty());
    EXPECT_TRUE(reviewMedia(QVariant()).isEmpty());
}

TEST_F(ReviewMediaTest, AtMostEightItemsAndTheNinthIsNeverLookedAt) {
    QVariantList offered;
    for (int i = 0; i < 9; ++i)
        offered << picture(QString("p%1.jpg").arg(i));
    const QList<ReviewMediaItem> items = reviewMedia(offered);
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items.last().url, own("p7.jpg"));
    // Skipped elements do not count towards the eight.
    QVariantList mixed{QVariantMap{{"type", "audio"}, {"url", own("x.mp3")}}, picture("p0.jpg"), picture("p0.jpg")};
    for (int i = 1; i < 9; ++i)
        mixed << picture(QString("p%1.jpg").arg(i));
    EXPECT_EQ(urlsOf(reviewMedia(mixed)).size(), 8);
    EXPECT_EQ(urlsOf(reviewMedia(mixed)).last(), own("p7.jpg"));
}

TEST_F(ReviewMediaTest, LabelsAreCleanedAndCutOnCodePoints) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC"); // one code point, two UTF-16 units
    struct Case {
        const char *name;
        QVariant label;
        QString shown;
    };
    const QList<Case> cases{
        {"missing", QVariant(), ""},
        {"a number", 42, "42"},
        {"blanks and controls", QString("  Take\t\t1\x01\x02 of\r\n\x7f 3  "), "Take 1 of 3"},
        {"exactly forty", QString(40, 'a'), QString(40, 'a')},
        {"forty-one", QString(41, 'a'), QString(39, 'a') + QString::fromUtf8("…")},
        {"a blank as the 39th", QString(38, 'a') + " bcd", QString(38, 'a') + QString::fromUtf8("…")},
        // Forty emoji are forty characters: whole; forty-one are cut without
        // splitting one.
        {"forty emoji", emoji.repeated(40), emoji.repeated(40)},
        {"forty-one emoji", emoji.repeated(41), emoji.repeated(39) + QString::fromUtf8("…")},
        {"emoji at the cut", QString(38, 'a') + emoji.repeated(3), QString(38, 'a') + emoji + QString::fromUtf8("…")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reviewMediaLabel(c.label), c.shown) << c.name;
        EXPECT_EQ(reviewMedia(QVariantList{picture("l.jpg", c.label)}).first().label, c.shown) << c.name;
    }
}

TEST_F(ReviewMediaTest, TheMediaOfTheQuestionARunWaitsOn) {
    const QVariantList first{picture("q1.jpg")};
    const QVariantList second{picture("q2.jpg")};
    const QVariantList own_{picture("run.jpg")};
    const QVariantList pending{QVariantMap{{"question_id", "q_1"}, {"needs_media", first}}, QVariant("junk"),
                               QVariantMap{{"question_id", "q_2"}, {"needs_media", second}}};
    struct Case {
        const char *name;
        QVariant run;
        QStringList urls;
    };
    const QList<Case> cases{
        {"no run", QVariant(), {}},
        {"another status", QVariantMap{{"status", "running"}, {"needs_media", own_}}, {}},
        {"the run's own media", QVariantMap{{"status", "needs_input"}, {"needs_media", own_}}, {own("run.jpg")}},
        {"the named pending question",
         QVariantMap{
             {"status", "needs_input"}, {"question_id", "q_2"}, {"pending_questions", pending}, {"needs_media", own_}},
         {own("q2.jpg")}},
        {"a pending question of another id",
         QVariantMap{
             {"status", "needs_input"}, {"question_id", "q_9"}, {"pending_questions", pending}, {"needs_media", own_}},
         {}},
        {"a run without a question id takes the question without one",
         QVariantMap{{"status", "needs_input"},
                     {"pending_questions", QVariantList{QVariantMap{{"needs_media", first}}}},
                     {"needs_media", own_}},
         {own("q1.jpg")}},
        {"an empty pending list",
         QVariantMap{{"status", "needs_input"}, {"pending_questions", QVariantList()}, {"needs_media", own_}},
         {own("run.jpg")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(urlsOf(runQuestionMedia(c.run)), c.urls) << c.name;
}

TEST(ReviewMediaOnThisComputer, StoredFilesShowAndLinksOutDoNot) {
    // On this computer the storage hands out file:// addresses: a stored picture
    // shows, a link planted among the objects that leads out of them does not.
    QTemporaryDir home;
    QTemporaryDir outside;
    ASSERT_TRUE(home.isValid() && outside.isValid());
    test::PlatformTeardown teardown;
    platform::EmbeddedObjectStorageOptions options;
    options.folder = home.filePath("storage");
    auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
    platform::Platform::instance().setStorage(storage);
    test::await(storage->putData("users/u1/review/a.jpg", QByteArray("jpg"), "image/jpeg")->result());
    const QString url = test::await(storage->downloadUrl("users/u1/review/a.jpg")).toString();
    QFile secret(outside.filePath("id_rsa"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("key");
    secret.close();
    const QString link = storage->folder() + "/objects/users/u1/review/b.jpg";
    ASSERT_TRUE(QFile::link(secret.fileName(), link));

    const QList<ReviewMediaItem> items = reviewMedia(
        QVariantList{QVariantMap{{"type", "image"}, {"url", url}, {"label", "Cover"}},
                     QVariantMap{{"type", "image"}, {"url", QUrl::fromLocalFile(link).toString()}},
                     QVariantMap{{"type", "image"}, {"url", QUrl::fromLocalFile(secret.fileName()).toString()}}});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first(), (ReviewMediaItem{"image", url, "Cover", ""}));
}

TEST(ReviewMediaGrid, ColumnsAndTileSideByWidth) {
    struct Case {
        double width;
        int columns;
        int side;
    };
    const QList<Case> cases{
        {400, 4, 94},
        {50, 1, 50},
        {0, 1, 0},
        {91, 1, 91},
        {92, 1, 92},
        {192, 2, 92},
        {320, 3, 101},
        {1000, 8, 118},
        {std::numeric_limits<double>::infinity(), 3, 101},
        {std::numeric_limits<double>::quiet_NaN(), 3, 101},
    };
    for (const Case &c : cases) {
        const ReviewMediaGridLayout layout = ReviewMediaGridLayout::forWidth(c.width);
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        EXPECT_EQ(layout.side, c.side) << c.width;
    }
}

TEST(ReviewMediaGrid, TheOpenTileStaysOnlyForTheSameItemInAListOfTheSameLength) {
    const ReviewMediaItem a{"image", "https://x/a.jpg", "A", ""};
    const ReviewMediaItem b{"video", "https://x/b.mp4", "B", ""};
    const ReviewMediaItem c{"image", "https://x/c.jpg", "C", ""};
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {a, b}, 1), 1);
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {c, b}, 1), 1);
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {a, c}, 1), std::nullopt);
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {a, b, c}, 0), std::nullopt); // the list grew by one
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {b, a}, 0), std::nullopt);
    EXPECT_EQ(reviewMediaOpenAfter({a, b}, {a, b}, std::nullopt), std::nullopt);
}
