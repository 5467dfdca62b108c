// The round faces of avatars, assignees, activity rows, story portraits and the feed's
// composer, drawn on the software scene graph (the harness's, as on a computer without
// a graphics card): a one-colour picture fills the middle of its circle (or rounded
// square) and leaves the corner of its square to what is behind it.
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <ostream>

#include <gtest/gtest.h>

namespace {

struct RoundHarness : qm::test::QmlHarness {
    RoundHarness() { addImportPath(qm::kQmlImportPath); }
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
