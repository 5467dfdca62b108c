// A run's review media in the run sheet: which elements show (https addresses only,
// wherever they are kept), their labels and hints; a picture that does not load says
// so, a take that cannot be loaded says so under the elements, and a take stays busy
// (its ring showing, every other press refused) until its load has ended.
#include "features/loops/view/runsheet/review_takes.h"

#include "app/services/theme/themed_view_test.h"

#include <QDir>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap element(const QString &kind, const QString &url, const QString &label) {
    return {{"kind", kind}, {"url", url}, {"label", label}, {"hint", "Play " + (label.isEmpty() ? "take" : label)}};
}

class ReviewTakesViewTest : public test::ThemedViewTest {};

} // namespace

TEST(ReviewTakes, OnlyHttpsElementsShowWithTheirLabelsAndHints) {
    const QVariantList media{
        QVariantMap{{"kind", "image"}, {"url", "https://cdn.example.com/a.png"}},
        QVariantMap{{"kind", "image"}, {"url", "http://cdn.example.com/b.png"}, {"label", "Plain web"}},
        QVariant("https://cdn.example.com/not-a-map.png"),
        QVariantMap{{"kind", "audio"}, {"url", "https://cdn.example.com/t1.mp3"}},
        QVariantMap{{"kind", "audio"}, {"url", "https://cdn.example.com/t2.mp3"}, {"label", "Chorus"}},
        QVariantMap{{"kind", "audio"}, {"url", 7}},
        QVariantMap{{"kind", "video"}, {"url", "https://cdn.example.com/v.mp4"}, {"label", "Clip"}},
    };
    const QVariantList shown = ReviewTakes::elementsOf(media);
    const QVariantList expected{
        QVariantMap{
            {"kind", "image"}, {"url", "https://cdn.example.com/a.png"}, {"label", "Artwork"}, {"hint", "Play take"}},
        element("audio", "https://cdn.example.com/t1.mp3", ""),
        element("audio", "https://cdn.example.com/t2.mp3", "Chorus"),
        element("video", "https://cdn.example.com/v.mp4", "Clip"),
    };
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        QVariantMap want = expected.at(i).toMap();
        if (want.value("label").toString().isEmpty())
            want["label"] = "Audio take";
        EXPECT_EQ(shown.at(i).toMap(), want) << i;
    }
    EXPECT_EQ(shown.at(2).toMap().value("hint"), "Play Chorus");
    EXPECT_EQ(shown.at(1).toMap().value("hint"), "Play take");
}

TEST_F(ReviewTakesViewTest, APictureOrATakeThatCannotLoadSaysSo) {
    // A port that refuses: nothing listens there once the probe has closed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QByteArray media =
        QJsonDocument::fromVariant(QVariantList{
                                       QVariantMap{{"kind", "image"}, {"url", base + "/art.png"}, {"label", "Cover"}},
                                       QVariantMap{{"kind", "audio"}, {"url", base + "/take.mp3"}},
                                   })
            .toJson(QJsonDocument::Compact);
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 420; height: 480; color: "
                       "AppTheme.cardColor\n ActivityReviewMedia { objectName: 'media'; x: 16; y: 16; width: 388; "
                       "media: " +
                       media + " } }");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(harness.isVisible("review_artwork_0"));
    // The artwork shows through a frame with corners rounded 10.
    EXPECT_EQ(harness.find("review_artwork_picture_0")->property("radius").toDouble(), 10);
    EXPECT_TRUE(harness.isVisible("review_take_1"));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("review_artwork_failed_0"); }, 20000));
    EXPECT_EQ(harness.text("review_artwork_failed_0"), QString::fromUtf8(ReviewTakes::kArtworkFailed));
    EXPECT_FALSE(harness.isVisible("review_media_error"));

    harness.click("review_take_button_1");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("review_media_error"); }, 20000));
    EXPECT_EQ(harness.text("review_media_error"), QString::fromUtf8(ReviewTakes::kLoadFailed));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.find("media")->property("takes").value<QObject *>()->property("playing").toBool());
    const QImage shot = harness.grab();
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir::temp().filePath("quillmere_shots_review_media.png"));
}

TEST_F(ReviewTakesViewTest, ATakeStaysBusyWhileItLoadsAndAPressOnAnotherDoesNothing) {
    // A server that takes the player's connection and answers nothing until the test
    // lets the load end by hanging up.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&holder, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = holder.nextPendingConnection())
            held << socket;
    });
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(holder.serverPort());
    const QString first = base + "/first.mp3";
    const QString second = base + "/second.mp3";
    const QByteArray media = QJsonDocument::fromVariant(QVariantList{
                                                            QVariantMap{{"kind", "audio"}, {"url", first}},
                                                            QVariantMap{{"kind", "audio"}, {"url", second}},
                                                        })
                                 .toJson(QJsonDocument::Compact);
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 420; height: 200; color: "
                       "AppTheme.cardColor\n ActivityReviewMedia { objectName: 'media'; x: 16; y: 16; width: 388; "
                       "media: " +
                       media + " } }");
    ASSERT_TRUE(harness.waitForRendering());
    auto *takes = qobject_cast<ReviewTakes *>(harness.find("media")->property("takes").value<QObject *>());
    ASSERT_NE(takes, nullptr);
    EXPECT_FALSE(harness.isVisible("review_take_ring_0"));

    harness.click("review_take_button_0");
    EXPECT_TRUE(takes->busy());
    EXPECT_EQ(takes->current(), first);
    ASSERT_TRUE(harness.waitUntil([&] { return !held.isEmpty(); }, 20000)); // the load is under way
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(takes->busy());
    EXPECT_TRUE(harness.isVisible("review_take_ring_0"));
    EXPECT_EQ(harness.find("review_take_ring_0")->property("width").toDouble(), 18);
    EXPECT_FALSE(harness.isVisible("review_take_ring_1"));
    EXPECT_FALSE(harness.find("review_take_button_1")->property("enabled").toBool());
    // A press on the other take while this one loads does nothing.
    takes->toggle(second);
    EXPECT_EQ(takes->current(), first);
    EXPECT_TRUE(takes->busy());
    EXPECT_TRUE(takes->error().isEmpty());
    const QImage shot = harness.grab();
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir::temp().filePath("quillmere_shots_review_take_loading.png"));

    for (QTcpSocket *socket : held)
        socket->abort();
    holder.close();
    ASSERT_TRUE(harness.waitUntil([&] { return !takes->busy(); }, 20000));
    EXPECT_EQ(takes->error(), QString::fromUtf8(ReviewTakes::kLoadFailed));
    EXPECT_FALSE(takes->playing());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.isVisible("review_take_ring_0"));
    EXPECT_TRUE(harness.find("review_take_button_1")->property("enabled").toBool());
    // Once the load has ended the other take is taken up.
    harness.click("review_take_button_1");
    EXPECT_EQ(takes->current(), second);
    EXPECT_TRUE(takes->error().isEmpty());
}
