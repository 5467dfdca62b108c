// Pictures decoded at the size they are drawn: an agent's face, the meditation card's
// cover, a character's card, the story's backdrop, a draft's video thumbnail and the
// picture viewer, given a photo far larger than their frame, hold the picture at their
// frame's size on one side (times the screen's pixel ratio; the other side follows the
// photo's proportions; the viewer at the window's), not at the photo's own size; a cut
// picture still covers its frame and a fitted one still fills it on one side.
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSizeF>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

namespace {

struct DrawnPicture {
    const char *name;
    // The view, PICTURE standing for the photo's address.
    const char *qml;
    // The picture item.
    const char *picture;
    // Cut to cover its frame (true) or fitted inside it.
    bool covers;
    // Held at the window's size at the closest zoom rather than its frame's (a viewer,
    // which zooms in up to three times).
    bool windowSized = false;
};

const DrawnPicture kDrawnPictures[] = {
    {"agent face", "AgentFace { size: 58; followsActive: false; pictureUrl: \"PICTURE\" }", "agentFacePicture", false},
    {"meditation card cover", "StartMeditationWidget { width: 520; cover: \"PICTURE\" }", "startMeditationCover", true},
    {"character card",
     "LibraryCard { width: 160; height: 220; item: ({ kind: \"character\", title: \"Nova\", picture: \"PICTURE\" }) }",
     "libraryCardPicture", true},
    {"story backdrop", "StoryBackdrop { width: 560; height: 240; picture: \"PICTURE\" }", "storyBackdropImage", true},
    {"draft video thumbnail", "PostVideoTile { video: ({ id: \"v1\", url: \"\", thumbnailUrl: \"PICTURE\" }) }",
     "videoThumbnail", true},
    // A viewer shows the picture as large as the window and zooms in up to three times:
    // held at most at three times the window's size.
    {"picture viewer", "PictureViewer { anchors.fill: parent; sources: [\"PICTURE\"]; Component.onCompleted: open(0) }",
     "pictureViewerImage", false, true},
};

void PrintTo(const DrawnPicture &picture, std::ostream *out) { *out << picture.name; }

class DrawnSizePicturesTest : public qm::test::StoreTest, public ::testing::WithParamInterface<DrawnPicture> {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        run(qm::platform::Platform::instance().settings().open());
        run(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::dark));
        harness.addImportPath(qm::kQmlImportPath);
    }
    qm::test::QmlHarness harness;
};

TEST_P(DrawnSizePicturesTest, APhotoIsHeldAtTheSizeItIsDrawnNotItsOwn) {
    const DrawnPicture &shown = GetParam();
    QTemporaryDir dir;
    // A photo's size: 3000 x 2000, 24 MB decoded.
    QImage photo(QSize(3000, 2000), QImage::Format_RGB32);
    photo.fill(QColor("#2E7D32"));
    ASSERT_TRUE(photo.save(dir.filePath("photo.png")));
    QByteArray body = shown.qml;
    body.replace("PICTURE", QUrl::fromLocalFile(dir.filePath("photo.png")).toString().toUtf8());
    harness.setWindowSize(QSize(560, 240));
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 560; height: 240\n" + body + "\n}\n");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.property(shown.picture, "status").toInt() == 1; }, 10000));
    QQuickItem *picture = harness.find(shown.picture);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(harness.waitForRendering());

    const qreal ratio = picture->window() ? picture->window()->devicePixelRatio() : 1.0;
    const double frameWidth = std::ceil(picture->width() * ratio);
    const double frameHeight = std::ceil(picture->height() * ratio);
    ASSERT_GT(frameWidth, 0);
    ASSERT_GT(frameHeight, 0);
    const double decodedWidth = picture->implicitWidth();
    const double decodedHeight = picture->implicitHeight();
    SCOPED_TRACE(testing::Message() << "frame " << frameWidth << "x" << frameHeight << ", decoded " << decodedWidth
                                    << "x" << decodedHeight);
    // Its proportions stay the photo's.
    EXPECT_NEAR(decodedWidth / decodedHeight, 1.5, 0.02);
    // At most its frame's (or the window's) size on one side (the other follows the
    // photo's proportions).
    const QSizeF bound =
        shown.windowSized ? QSizeF(harness.window()->size()) * 3 * ratio : QSizeF(frameWidth, frameHeight);
    EXPECT_LE(std::min(decodedWidth / std::ceil(bound.width()), decodedHeight / std::ceil(bound.height())), 1.02);
    // A cut picture covers its frame: nothing of it is drawn larger than decoded.
    if (shown.covers) {
        EXPECT_GE(decodedWidth, frameWidth - 1);
        EXPECT_GE(decodedHeight, frameHeight - 1);
    } else {
        // A fitted one fills its frame on one side: it is decoded at least that large.
        EXPECT_GE(std::max(decodedWidth / frameWidth, decodedHeight / frameHeight), 0.98);
    }
    harness.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                           .filePath(QStringLiteral("drawn-size-%1.png").arg(shown.picture)));
    // What it holds, beside the photo's 24 MB.
    EXPECT_LT(decodedWidth * decodedHeight * 4, 3000.0 * 2000.0 * 4 / (shown.windowSized ? 3 : 8));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pictures, DrawnSizePicturesTest, ::testing::ValuesIn(kDrawnPictures));

} // namespace
