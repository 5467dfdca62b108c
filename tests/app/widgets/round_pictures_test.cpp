// The round faces of avatars, assignees, activity rows, story portraits and the feed's
// composer, drawn on the software scene graph (the harness's, as on a computer without
// a graphics card): a one-colour picture fills the middle of its circle (or rounded
// square) and leaves the corner of its square to what is behind it.
#include "core/qml_module.h"
#include "core/sized_pictures.h"
#include "support/fake_http_server.h"
#include "support/png_bytes.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <ostream>
#include <string>
#include <tuple>

#include <malloc.h>

#include <gtest/gtest.h>

namespace {

// An engine as the program prepares it: the module, and the sized pictures' provider.
struct RoundHarness : qm::test::QmlHarness {
    RoundHarness() {
        addImportPath(qm::kQmlImportPath);
        qm::sized_pictures::install(&engine());
    }
};

const QColor kPicture("#7C3AED");
const QColor kBehind("#FFFFFF");

struct Face {
    const char *name;
    // The face, placed at (20, 20) on a white square; PICTURE stands for the picture's address.
    const char *qml;
    // The item the picture is drawn in.
    const char *picture;
};

const Face kFaces[] = {
    {"avatar switcher face", "AvatarFace { size: 48; name: \"Nova\"; imageUrl: \"PICTURE\" }", "avatarFacePicture"},
    {"card assignee face", "AssigneeFace { size: 40; assignee: ({ name: \"Nova\", imageUrl: \"PICTURE\" }) }",
     "assignee_face_picture"},
    {"activity face", "ActivityFacePicture { width: 38; height: 38; side: 38; image: \"PICTURE\" }",
     "activityFacePicture"},
    {"story character", "StoryAvatar { size: 60; picture: \"PICTURE\" }", "storyAvatarImage"},
    {"story scene", "StoryAvatar { size: 60; scene: true; picture: \"PICTURE\" }", "storyAvatarImage"},
    {"feed composer", "FeedComposerAvatar { size: 40; imageUrl: \"PICTURE\" }", "composerAvatarPicture"},
};

void PrintTo(const Face &face, std::ostream *out) { *out << face.name; }

class RoundPicturesTest : public ::testing::TestWithParam<Face> {};

TEST_P(RoundPicturesTest, ThePictureFillsTheMiddleOfItsShapeAndNotTheCornerOnTheSoftwareRenderer) {
    const Face &face = GetParam();
    QTemporaryDir dir;
    QImage picture(QSize(120, 90), QImage::Format_RGB32);
    picture.fill(kPicture);
    ASSERT_TRUE(picture.save(dir.filePath("face.png")));
    QByteArray body = face.qml;
    body.replace("PICTURE", QUrl::fromLocalFile(dir.filePath("face.png")).toString().toUtf8());

    RoundHarness h;
    h.loadInline(
        "import QtQuick\nimport Quillmere\nRectangle { width: 120; height: 120; color: \"" + kBehind.name().toUtf8() +
        "\"\n Item { x: 20; y: 20; width: childrenRect.width; height: " + "childrenRect.height\n" + body + " } }");
    ASSERT_EQ(h.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    QQuickItem *shown = h.find(face.picture);
    const auto at = [&](QPointF where) {
        h.waitForRendering(200);
        return h.grab().pixelColor(shown->mapToScene(where).toPoint());
    };
    const QPointF middle(shown->width() / 2, shown->height() / 2);
    ASSERT_TRUE(h.waitUntil([&] { return at(middle) == kPicture; }, 3000)) << at(middle).name().toStdString();
    // A point just inside the square's corner is outside the circle and outside a
    // rounded square's corner.
    for (const QPointF corner : {QPointF(1.5, 1.5), QPointF(shown->width() - 1.5, shown->height() - 1.5)})
        EXPECT_NE(at(corner), kPicture) << corner.x() << "," << corner.y();
    h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                     .filePath(QString("round-picture-%1.png").arg(QString(face.name).replace(' ', '-'))));
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faces, RoundPicturesTest, ::testing::ValuesIn(kFaces),
                         [](const ::testing::TestParamInfo<Face> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             QString out;
                             for (const QString &word : name.split(' '))
                                 out += word.left(1).toUpper() + word.mid(1);
                             return out.toStdString();
                         });

} // namespace

namespace {

// A picture another view already shows comes out of the picture cache at once: a round
// picture given it after its first (empty) frame draws it all the same.
TEST(RoundPictureCacheTest, APictureAlreadyInTheCacheIsDrawnWhenGivenAfterTheFirstFrame) {
    QTemporaryDir dir;
    QImage picture(QSize(90, 90), QImage::Format_RGB32);
    picture.fill(kPicture);
    ASSERT_TRUE(picture.save(dir.filePath("face.png")));
    const QByteArray url = QUrl::fromLocalFile(dir.filePath("face.png")).toString().toUtf8();
    const QByteArray round = "QmRoundImage { objectName: \"round\"; width: 60; height: 60; sourceWidth: 180; "
                             "source: \"SOURCE\" }";
    const auto middleOf = [](RoundHarness &h) {
        h.waitForRendering(200);
        return h.grab().pixelColor(30, 30);
    };
    // The first view loads the picture and keeps it while the second starts empty.
    RoundHarness first;
    first.loadInline("import QtQuick\nimport Quillmere\nItem { width: 60; height: 60\n" +
                     QByteArray(round).replace("SOURCE", url) + " }");
    ASSERT_TRUE(first.waitUntil([&] { return middleOf(first) == kPicture; }, 5000));
    RoundHarness second;
    second.loadInline("import QtQuick\nimport Quillmere\nItem { width: 60; height: 60\n" +
                      QByteArray(round).replace("SOURCE", "") + " }");
    ASSERT_TRUE(second.waitForRendering());
    second.waitForRendering(300);
    EXPECT_NE(middleOf(second), kPicture);
    second.findObject("round")->setProperty("source", QUrl(QString::fromUtf8(url)));
    EXPECT_TRUE(second.waitUntil([&] { return middleOf(second) == kPicture; }, 3000))
        << middleOf(second).name().toStdString();
    EXPECT_TRUE(second.warnings().isEmpty()) << second.warnings().join("\n").toStdString();
}

} // namespace

namespace {

// The bytes the process's allocator holds now (in use in every arena, and the blocks it
// mapped apart).
qint64 heapHeld() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// A photo of 3000 x 2000 (24 MB decoded) shown in a round picture of 60 pixels: the canvas
// that cuts it round holds its copy at about the size it is drawn at, so the round
// picture holds no more than its own picture (whole without a decode width, small with
// one), and it still fills the middle of its shape and not its corners.
TEST(RoundPictureSizeTest, TheCanvasHoldsALargePictureAtTheSizeItIsDrawn) {
    constexpr qint64 kWhole = 3000ll * 2000 * 4;
    struct Case {
        const char *name;
        const char *round;
        qint64 most;
    };
    const Case cases[] = {
        {"circle", "width: 60; height: 60", kWhole + kWhole / 4},
        {"rounded with a decode width", "width: 60; height: 60; radius: 10; sourceWidth: 120", kWhole / 4},
    };
    QTemporaryDir dir;
    QImage photo(QSize(3000, 2000), QImage::Format_RGB32);
    photo.fill(kPicture);
    {
        // Bands of colour at the sides of the middle square the circle shows, to see in
        // the screenshot that the picture is cut and scaled as before.
        QPainter paint(&photo);
        QLinearGradient band(500, 0, 1000, 0);
        band.setColorAt(0, QColor("#F59E0B"));
        band.setColorAt(1, kPicture);
        paint.fillRect(QRect(500, 0, 500, 2000), band);
        paint.fillRect(QRect(2000, 0, 500, 2000), QColor("#10B981"));
    }
    ASSERT_TRUE(photo.save(dir.filePath("photo.png")));
    const QUrl url = QUrl::fromLocalFile(dir.filePath("photo.png"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RoundHarness h;
        h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 100; height: 100; color: \"" +
                     kBehind.name().toUtf8() + "\"\n QmRoundImage { objectName: \"round\"; x: 20; y: 20; " +
                     QByteArray(c.round) + " } }");
        ASSERT_TRUE(h.waitForRendering());
        const qint64 before = heapHeld();
        h.findObject("round")->setProperty("source", url);
        const auto at = [&](QPoint where) {
            h.waitForRendering(100);
            return h.grab().pixelColor(where);
        };
        ASSERT_TRUE(h.waitUntil([&] { return at({50, 50}) == kPicture; }, 10000)) << at({50, 50}).name().toStdString();
        h.waitForRendering(300);
        const qint64 held = heapHeld() - before;
        EXPECT_LT(held, c.most) << held << " bytes held for a picture drawn at 60 x 60";
        EXPECT_NE(at({21, 21}), kPicture);
        EXPECT_NE(at({78, 78}), kPicture);
        h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                         .filePath(QString("round-picture-large-%1.png").arg(QString(c.name).replace(' ', '-'))));
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
    }
}

// A file's or a resource's picture is given an address that decodes it to cover the
// drawn size; a web address, or no size, is the address itself.
TEST(SizedPicturesTest, OnlyAFileOrAResourceWithASizeIsDecodedAtThatSize) {
    const QUrl file = QUrl::fromLocalFile("/tmp/faces/a face #1 (b).png");
    EXPECT_EQ(qm::sized_pictures::addressFor(file, 64, 48),
              "image://qmsized/64x48/file%3A%2F%2F%2Ftmp%2Ffaces%2Fa%20face%20%25231%20(b).png");
    EXPECT_TRUE(qm::sized_pictures::addressFor(QUrl("qrc:/qt/qml/Quillmere/assets/images/logo-52.png"), 32, 32)
                    .startsWith("image://qmsized/32x32/qrc%3A"));
    for (const auto &[url, width, height] :
         {std::tuple{QUrl("https://example.com/face.png"), 64, 48}, std::tuple{file, 0, 48}, std::tuple{file, 64, 0}})
        EXPECT_EQ(qm::sized_pictures::addressFor(url, width, height), url.toString());
    // Scaled by the larger ratio, to cover the box, and never beyond the picture's own size.
    EXPECT_EQ(qm::sized_pictures::coveringSize({3000, 2000}, {64, 64}), QSize(96, 64));
    EXPECT_EQ(qm::sized_pictures::coveringSize({2000, 3000}, {64, 32}), QSize(64, 96));
    EXPECT_EQ(qm::sized_pictures::coveringSize({40, 30}, {64, 64}), QSize(40, 30));
}

// The provider's address reads the file back at the size that covers the box.
TEST(SizedPicturesTest, AFileIsDecodedToCoverTheBox) {
    QTemporaryDir dir;
    QImage photo(QSize(1200, 800), QImage::Format_RGB32);
    photo.fill(kPicture);
    ASSERT_TRUE(photo.save(dir.filePath("photo.jpg")));
    QSize original;
    const QImage decoded = qm::sized_pictures::decodeCovering(dir.filePath("photo.jpg"), {60, 60}, &original);
    EXPECT_EQ(original, QSize(1200, 800));
    EXPECT_EQ(decoded.size(), QSize(90, 60));
    EXPECT_TRUE(qm::sized_pictures::decodeCovering(dir.filePath("missing.jpg"), {60, 60}, &original).isNull());
}

// The round picture's canvas loads a file's picture by the provider's address, built in
// its QML the same way as addressFor, and decoded at the drawn size: its copy is the
// provider's picture, not the file's.
TEST(SizedPicturesTest, TheCanvasCopyOfAFileIsTheProvidersPictureAtTheDrawnSize) {
    QTemporaryDir dir;
    QImage photo(QSize(1200, 800), QImage::Format_RGB32);
    photo.fill(kPicture);
    ASSERT_TRUE(photo.save(dir.filePath("a face #1.png")));
    const QUrl url = QUrl::fromLocalFile(dir.filePath("a face #1.png"));
    RoundHarness h;
    h.setInitialProperties({{"face", url}});
    h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 100; height: 100\n property url face\n"
                 " QmRoundImage { objectName: \"round\"; width: 60; height: 60; source: parent.face } }");
    QObject *disc = h.findObject("qmRoundImageDisc");
    const auto loaded = [&](const QString &address) {
        bool is = false;
        QMetaObject::invokeMethod(disc, "isImageLoaded", Q_RETURN_ARG(bool, is), Q_ARG(QUrl, QUrl(address)));
        return is;
    };
    const QString sized = qm::sized_pictures::addressFor(url, 64, 64);
    ASSERT_TRUE(h.waitUntil([&] { return loaded(sized); }, 10000)) << disc->property("shown").toString().toStdString();
    EXPECT_EQ(disc->property("shown").toString(), sized);
    EXPECT_FALSE(loaded(url.toString()));
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// A picture at a web address is not read by the provider: the canvas loads it by its
// address, and it is drawn round as before.
TEST(SizedPicturesTest, APictureAtAWebAddressIsStillDrawnRound) {
    qm::test::FakeHttpServer server;
    qm::test::RouteBuilder face = server.route("GET", "/face.png");
    face.respond(200, qm::test::solidPng(kPicture, QSize(200, 150)), {{"Content-Type", "image/png"}});
    const QUrl url = server.url("/face.png");
    EXPECT_EQ(qm::sized_pictures::addressFor(url, 64, 64), url.toString());
    RoundHarness h;
    h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 100; height: 100; color: \"" +
                 kBehind.name().toUtf8() +
                 "\"\n QmRoundImage { objectName: \"round\"; x: 20; y: 20; width: 60; height: 60; source: \"" +
                 url.toString().toUtf8() + "\" } }");
    const auto at = [&](QPoint where) {
        h.waitForRendering(100);
        return h.grab().pixelColor(where);
    };
    ASSERT_TRUE(h.waitUntil([&] { return at({50, 50}) == kPicture; }, 10000)) << at({50, 50}).name().toStdString();
    EXPECT_NE(at({21, 21}), kPicture);
    EXPECT_GE(face.hits(), 1);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

} // namespace
