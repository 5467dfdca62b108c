// The request card's review media on screen: the square strip (at most four squares,
// a count square for the rest, clips with their play mark) and the tile grid that
// opens one tile at a time in place; stored pictures of this computer drawn from
// their file:// addresses.

#include "features/requests/review/review_media.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <QtQml/qqml.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ReviewMediaStripTest : public test::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        run(platform::Platform::instance().settings().open());
        platform::EmbeddedObjectStorageOptions options;
        options.folder = home.filePath("storage");
        storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        harness.addImportPath(kQmlImportPath);
    }

    // A red picture stored in the object storage; its file:// address.
    QString storedPicture(const QString &path, QSize size = QSize(64, 64)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        test::await(storage->putData(path, png, "image/png")->result());
        return test::await(storage->downloadUrl(path)).toString();
    }

    static QVariantList mapsOf(const QList<ReviewMediaItem> &items) {
        QVariantList maps;
        for (const ReviewMediaItem &item : items)
            maps << item.toMap();
        return maps;
    }
    void show(const QList<ReviewMediaItem> &items) {
        harness.setContextProperty("media", mapsOf(items));
        harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 160
    color: AppTheme.scaffoldBackground
    ReviewMediaStrip { objectName: "strip"; x: 16; y: 16; width: 328; items: media }
}
)");
        ASSERT_TRUE(harness.waitForRendering());
    }

    QTemporaryDir home;
    std::shared_ptr<platform::EmbeddedObjectStorage> storage;
    test::QmlHarness harness;
};

} // namespace

TEST_F(ReviewMediaStripTest, SixItemsShowFourSquaresAndTheCountOfTheRest) {
    const QString picture = storedPicture("users/u1/review/red.png");
    QVariantList offered{QVariantMap{{"type", "image"}, {"url", picture}, {"label", "Cover"}},
                         QVariantMap{{"type", "video"}, {"url", picture}, {"label", "Same address"}}};
    for (int i = 0; i < 5; ++i) {
        const QString clip = storedPicture(QString("users/u1/review/clip%1.mp4").arg(i));
        offered << QVariantMap{{"type", "video"}, {"url", clip}, {"label", QString("Clip %1").arg(i)}};
    }
    const QList<ReviewMediaItem> items = reviewMedia(offered);
    ASSERT_EQ(items.size(), 6);
    show(items);

    for (int i = 0; i < 4; ++i) {
        QQuickItem *square = harness.find(QString("media_strip_%1").arg(i));
        EXPECT_TRUE(harness.isVisible(QString("media_strip_%1").arg(i)));
        EXPECT_EQ(square->width(), 48);
        EXPECT_EQ(square->height(), 48);
    }
    EXPECT_FALSE(harness.exists("media_strip_4"));
    EXPECT_TRUE(harness.isVisible("media_strip_more"));
    EXPECT_EQ(harness.text("media_strip_more_text"), "+2");
    // The picture is drawn from its stored file; the clips carry the play mark.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("media_strip_shown_0"); }));
    EXPECT_FALSE(harness.isVisible("media_strip_play_0"));
    EXPECT_TRUE(harness.isVisible("media_strip_play_1"));
    QQuickItem *first = harness.find("media_strip_0");
    EXPECT_EQ(harness.find("media_strip_shown_0")->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(harness.find("media_strip_shown_0")->property("source").toUrl().toString(), picture);
    // A clip without a poster shows no picture.
    EXPECT_FALSE(harness.isVisible("media_strip_shown_1"));
    // Squares wrap with 6 between them.
    EXPECT_EQ(harness.find("media_strip_1")->x() - first->x(), 54);
    test::shootLightAndDark(harness, "review-media-strip", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ReviewMediaStripTest, FourOrFewerItemsShowNoCountSquare) {
    const QString picture = storedPicture("users/u1/review/red.png");
    show(reviewMedia(QVariantList{QVariantMap{{"type", "image"}, {"url", picture}}}));
    EXPECT_TRUE(harness.isVisible("media_strip_0"));
    EXPECT_FALSE(harness.exists("media_strip_1"));
    EXPECT_FALSE(harness.isVisible("media_strip_more"));
    QQuickItem *strip = harness.find("strip");
    EXPECT_EQ(QQmlProperty::read(strip, "Accessible.name", qmlContext(harness.find("media_strip_0"))).toString(),
              "Pictures and clips");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ReviewMediaStripTest, TheGridOpensOneTileAtATimeInPlace) {
    const QString wide = storedPicture("users/u1/review/wide.png", QSize(100, 50));
    const QString poster = storedPicture("users/u1/review/poster.png");
    const QString clip = storedPicture("users/u1/review/clip.mp4");
    const QList<ReviewMediaItem> items =
        reviewMedia(QVariantList{QVariantMap{{"type", "image"}, {"url", wide}, {"label", "Banner"}},
                                 QVariantMap{{"type", "video"}, {"url", clip}, {"poster", poster}},
                                 QVariantMap{{"type", "image"}, {"url", poster}, {"label", "Poster"}}});
    ASSERT_EQ(items.size(), 3);
    harness.setContextProperty("media", mapsOf(items));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 440; height: 480
    color: AppTheme.scaffoldBackground
    ReviewMediaGrid { objectName: "grid"; x: 20; y: 20; width: 400; openHeight: 240; keyPrefix: "req"; items: media }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    // 400 wide: four columns of tiles 94 across, 8 between them.
    for (int i = 0; i < 3; ++i) {
        QQuickItem *tile = harness.find(QString("req_tile_%1").arg(i));
        EXPECT_EQ(tile->width(), 94);
        EXPECT_EQ(tile->height(), 94);
    }
    EXPECT_EQ(harness.find("req_tile_1")->mapToScene(QPointF()).x() -
                  harness.find("req_tile_0")->mapToScene(QPointF()).x(),
              102);
    // Each closed tile stands in the request card's field look: rounded 10, a faint
    // fill and a faint 1-pixel border.
    EXPECT_EQ(harness.property("req_tile_0", "radius").toDouble(), 10);
    EXPECT_LT(harness.property("req_tile_0", "color").value<QColor>().alphaF(), 0.1);
    EXPECT_EQ(QQmlProperty::read(harness.find("req_tile_border_0"), "border.width").toInt(), 1);
    EXPECT_EQ(harness.property("req_tile_border_2", "radius").toDouble(), 10);
    // The picture is cut to the rounded corners, not to the square.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("req_tile_picture_2"); }));
    EXPECT_EQ(harness.property("req_tile_picture_2", "radius").toDouble(), 10);
    test::shootLightAndDark(harness, "review-media-grid", &clock);
    EXPECT_EQ(harness.text("req_label_0"), "Banner");
    EXPECT_FALSE(harness.isVisible("req_label_1"));
    EXPECT_EQ(QQmlProperty::read(harness.find("req_tile_1"), "Accessible.name", qmlContext(harness.find("req_tile_1")))
                  .toString(),
              "Play clip");
    EXPECT_EQ(QQmlProperty::read(harness.find("req_tile_2"), "Accessible.name", qmlContext(harness.find("req_tile_2")))
                  .toString(),
              "Show larger: Poster");

    // A picture opens across the whole width, fitted: 400 by 200; a tap closes it.
    harness.click("req_tile_0");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("req_open_0"); }));
    QQuickItem *open = harness.find("req_open_0");
    ASSERT_TRUE(harness.waitUntil([&] { return open->height() == 200; })) << open->height();
    EXPECT_EQ(open->width(), 400);
    EXPECT_FALSE(harness.isVisible("req_tile_0"));
    test::shootLightAndDark(harness, "review-media-grid-open", &clock);
    harness.click("req_open_0");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("req_open_0"); }));
    EXPECT_TRUE(harness.isVisible("req_tile_0"));

    // Opening the clip closes any other tile; it plays its own address, exactly the
    // open height, and its close button closes it.
    harness.click("req_tile_2");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("req_open_2"); }));
    harness.click("req_tile_1");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("req_open_1"); }));
    EXPECT_FALSE(harness.exists("req_open_2"));
    EXPECT_EQ(harness.find("req_open_1")->height(), 240);
    EXPECT_EQ(harness.find("videoPlayer")->property("source").toString(), clip);
    EXPECT_EQ(harness.find("videoPlayer")->property("looping").toBool(), false);
    harness.click("req_close_1");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("req_open_1"); }));

    // The same list again keeps the open tile; a list grown by one closes it.
    harness.click("req_tile_2");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("req_open_2"); }));
    harness.setContextProperty("media", mapsOf(items));
    test::settle();
    EXPECT_TRUE(harness.exists("req_open_2"));
    QList<ReviewMediaItem> grown = items;
    grown << ReviewMediaItem{"image", wide + "x", "", ""};
    harness.setContextProperty("media", mapsOf(grown));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("req_open_2"); }));
    EXPECT_EQ(harness.find("grid")->property("openIndex").toInt(), -1);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ReviewMediaStripTest, TheGridAndStripUseTheProcessBuildersForEveryAddress) {
    const QString picture = storedPicture("users/u1/review/a.png");
    const QString poster = storedPicture("users/u1/review/poster.png");
    const QString clip = storedPicture("users/u1/review/clip.mp4");
    const QList<ReviewMediaItem> items =
        reviewMedia(QVariantList{QVariantMap{{"type", "image"}, {"url", picture}, {"label", "A"}},
                                 QVariantMap{{"type", "video"}, {"url", clip}, {"poster", poster}}});
    ASSERT_EQ(items.size(), 2);
    // A picture builder that names what it was asked for, and a player of our own.
    QStringList asked;
    ReviewMediaView::setImage([&asked](const QString &address) {
        asked << address;
        return QUrl(address);
    });
    QFile player(home.filePath("FakePlayer.qml"));
    ASSERT_TRUE(player.open(QIODevice::WriteOnly));
    player.write("import QtQuick\nRectangle { objectName: \"fakePlayer\"; color: \"navy\"\n"
                 "  property string source: \"\"; property bool autoplay: false; property bool looping: true }\n");
    player.close();
    ReviewMediaView::setPlayer(QUrl::fromLocalFile(player.fileName()));
    struct Restore {
        ~Restore() {
            ReviewMediaView::setImage(nullptr);
            ReviewMediaView::setPlayer(QUrl());
        }
    } restore;

    harness.setContextProperty("media", mapsOf(items));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Column {
    width: 440; spacing: 10
    ReviewMediaGrid { objectName: "grid"; width: 400; openHeight: 200; keyPrefix: "req"; items: media }
    ReviewMediaStrip { items: media }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    // The grid's tiles and the strip's squares both ask the builder.
    EXPECT_GE(asked.count(picture), 2) << asked.join(", ").toStdString();
    EXPECT_GE(asked.count(poster), 2);
    EXPECT_EQ(asked.count(clip), 0) << "a clip's own address is never loaded as a picture";

    harness.click("req_tile_1");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("fakePlayer"); }));
    QQuickItem *shown = harness.find("fakePlayer");
    EXPECT_EQ(shown->property("source").toString(), clip);
    EXPECT_TRUE(shown->property("autoplay").toBool());
    EXPECT_FALSE(shown->property("looping").toBool());
    EXPECT_EQ(shown->width(), 400);
    EXPECT_EQ(shown->height(), 200);
    EXPECT_FALSE(harness.exists("videoPlayer"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ReviewMediaStripTest, AnOpenedTileIsScrolledSoThatItsEndShows) {
    const QString wide = storedPicture("users/u1/review/wide.png", QSize(100, 50));
    const QString clip = storedPicture("users/u1/review/clip.mp4");
    harness.setContextProperty(
        "media", mapsOf(reviewMedia(QVariantList{QVariantMap{{"type", "image"}, {"url", wide}, {"label", "Banner"}},
                                                 QVariantMap{{"type", "video"}, {"url", clip}}})));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 440; height: 200
    color: AppTheme.scaffoldBackground
    Flickable {
        objectName: "area"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        Column {
            id: column
            x: 20
            Item { width: 1; height: 100 }
            ReviewMediaGrid { objectName: "grid"; width: 400; openHeight: 240; keyPrefix: "req"; items: media }
        }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *area = harness.find("area");
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
    // The picture opens 200 high from y 100 of a view 200 high: the view moves down by
    // 100 so that the tile's end is at its bottom edge.
    harness.click("req_tile_0");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("req_open_0"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return area->property("contentY").toDouble() == 100; }))
        << area->property("contentY").toDouble();
    EXPECT_EQ(harness.findObject("req_reveal")->property("duration").toInt(), 180);
    // The clip's play mark is the white round mark, 24 across.
    EXPECT_EQ(harness.find("req_play_1")->width(), 24);
}
