// A picture of a turn without takes as the person sees it: from a scripted server on
// loopback it shows in its frame with the title over it, decoded at the card's width;
// a picture that does not load says so; a path of another computer gives the note
// that it is there; an address of another kind gives the plain attachment row and is
// never loaded. A tap on the picture opens it full screen.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "support/fake_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

using namespace qm;

namespace {

QByteArray bubbleOf(const QVariantMap &row) {
    return "MediaBubble { objectName: 'bubble'; x: 16; y: 16; width: 380; media: " +
           QJsonDocument::fromVariant(row).toJson(QJsonDocument::Compact) + " }";
}

class PlainImageBubbleViewTest : public test::MediaCardsViewTest {
protected:
    test::FakeHttpServer server;
};

} // namespace

TEST_F(PlainImageBubbleViewTest, APictureFromTheWebShowsInItsFrame) {
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor("#E07A5F"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.route("GET", "/a.png").respond(200, png, {{"Content-Type", "image/png"}});
    server.route("GET", "/gone.png").respond(404, "");

    auto &h =
        show(bubbleOf({{"kind", "image"}, {"url", server.baseUrl() + "/a.png"}, {"title", "Sunset over the pier"}}));
    ASSERT_TRUE(h.waitUntil([&] { return shows("plain_image_picture"); }, 10000));
    EXPECT_EQ(h.text("plain_image_title"), "Sunset over the pier");
    // Decoded at the shown width, never at the picture's own 1600 pixels.
    EXPECT_LT(h.find("plain_image_picture")->property("implicitWidth").toDouble(), 1600.0);
    EXPECT_NEAR(h.find("plain_image_frame")->height(), h.find("plain_image_frame")->width() * 1000.0 / 1600.0, 1.0);
    shoot("plain-image");

    // A tap anywhere on the frame opens the picture full screen.
    QQuickItem *frame = h.find("plain_image_frame");
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, frame->mapToScene(QPointF(12, 40)).toPoint());
    ASSERT_TRUE(h.waitUntil([&] { return shows("fullScreenImageViewer"); }));
    EXPECT_EQ(h.property("fullScreenImageViewer", "imageUrl").toString(), server.baseUrl() + "/a.png");
    EXPECT_EQ(h.property("fullScreenImageViewer", "title").toString(), "Sunset over the pier");
    EXPECT_EQ(h.property("fullScreenImageViewer", "prompt").toString(), "");
    ASSERT_TRUE(h.waitUntil([&] { return h.find("image_viewer_picture")->property("ready").toBool(); }, 10000));
    EXPECT_EQ(h.text("image_viewer_title"), "Sunset over the pier");
    shoot("plain-image-full-screen");
    h.click("image_viewer_close");
    ASSERT_TRUE(h.waitUntil([&] { return !h.exists("fullScreenImageViewer"); }));

    // The console stays quiet: the bubble's failed state is all that says so.
    show(bubbleOf({{"kind", "image"}, {"url", server.baseUrl() + "/gone.png"}}));
    ASSERT_TRUE(h.waitUntil([&] { return shows("plain_image_failed"); }, 10000));
}

TEST_F(PlainImageBubbleViewTest, AddressesThatCannotLoadNeverReachTheLoader) {
    auto &note = show(bubbleOf({{"kind", "image"}, {"url", "/Users/ann/Pictures/cat.png"}}));
    ASSERT_TRUE(shows("plain_image_note"));
    EXPECT_EQ(note.text("plain_image_note_title"), "Saved on your desktop");
    EXPECT_EQ(note.text("plain_image_note_where"), "Open Quillmere on that computer to view");
    EXPECT_EQ(note.property("plain_image_picture", "address").toString(), "");
    shoot("plain-image-note");

    for (const char *address : {"ftp://example.com/a.png", "https:///a.png"}) {
        SCOPED_TRACE(address);
        auto &row = show(bubbleOf({{"kind", "image"}, {"url", address}}));
        ASSERT_TRUE(shows("plain_image_row"));
        EXPECT_EQ(row.text("plain_image_row_title"), "Attachment");
        EXPECT_EQ(row.property("plain_image_picture", "address").toString(), "");
    }
}
