// The cover dialogs as the person sees them: the prompt with its info line, then the
// preview following a job through "Creating Cover..." to the picture with
// "Discard" and "Keep This", in light and dark.
#include "features/main/view/music/studio/music_cover_flow.h"

#include "app/features/music/music_library_fixture.h"
#include "core/qml_module.h"
#include "features/main/view/music/music_library_controller.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "widgets/toast/qm_toast.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QColor kReference("#2E8B57");

class MusicCoverViewTest : public test::MusicLibraryFixture {
protected:
    MusicCoverViewTest() : MusicLibraryFixture(QStringLiteral("coverview")) {}
    void SetUp() override {
        MusicLibraryFixture::SetUp();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(520, 560));
        QImage image(220, 220, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        backend.route("GET", "/covers/new.png").respond(200, bytes, {{"Content-Type", "image/png"}});
        QImage reference(120, 90, QImage::Format_RGB32);
        reference.fill(kReference);
        QByteArray referenceBytes;
        QBuffer referenceBuffer(&referenceBytes);
        referenceBuffer.open(QIODevice::WriteOnly);
        reference.save(&referenceBuffer, "PNG");
        for (const char *path : {"/refs/one.jpg", "/refs/two.jpg"})
            backend.route("GET", path).respond(200, referenceBytes, {{"Content-Type", "image/png"}});
        backend.route("POST", "/api/music/generate-cover").json(200, QVariantMap{{"execution_id", "ex1"}});
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        MusicLibraryFixture::TearDown();
    }
    void shoot(const QString &name) {
        auto &theme = AppThemeService::instance();
        for (bool light : {true, false}) {
            test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
            ASSERT_TRUE(harness.waitForRendering());
            harness.screenshot(QString("%1/%2-%3.png").arg(shots(), name, light ? "light" : "dark"));
        }
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    test::QmlHarness harness;
};

} // namespace

TEST_F(MusicCoverViewTest, ThePromptThenThePreviewOfTheNewCover) {
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                       "ApplicationWindow { width: 520; height: 560; visible: true; color: QmDt.windowBg\n"
                       "  MusicCoverRegen { id: regen; objectName: \"regen\"; anchors.fill: parent } }");
    auto *flow = qobject_cast<MusicCoverFlow *>(harness.find("regen")->property("flow").value<QObject *>());
    ASSERT_NE(flow, nullptr);
    MusicTrack t;
    t.name = "Harbour";
    t.title = "Harbour";
    t.musicId = "m1";
    t.status = "completed";
    t.url = "music/u/m1.mp3";
    flow->openTrack(t);
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverPromptTitle"); }));
    EXPECT_EQ(harness.text("musicCoverPromptTitle"), "Regenerate Cover");
    EXPECT_EQ(harness.text("musicCoverInfo"), "Added images steer the look of the cover.");
    EXPECT_EQ(harness.find("musicCoverPromptPanel")->width(), 320);
    harness.typeText("musicCoverPromptInput", "amber light");
    EXPECT_EQ(flow->property("promptText").toString(), "amber light");
    // The field is three lines high; a longer prompt scrolls inside it to the caret.
    {
        QQuickItem *input = harness.find("musicCoverPromptInput");
        QQuickItem *scroll = harness.find("musicCoverPromptScroll");
        const qreal line = QFontMetricsF(input->property("font").value<QFont>()).lineSpacing();
        EXPECT_NEAR(harness.find("musicCoverPromptBox")->height(), std::ceil(3 * line) + 16, 0.5);
        EXPECT_NEAR(scroll->height(), std::ceil(3 * line), 0.5);
        flow->setProperty("promptText", "one\ntwo\nthree\nfour\nfive\nsix");
        input->setProperty("cursorPosition", input->property("length"));
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_GT(input->height(), scroll->height());
        const qreal contentY = scroll->property("contentY").toReal();
        EXPECT_GT(contentY, 0);
        const QRectF caret = input->property("cursorRectangle").toRectF();
        EXPECT_LE(caret.bottom(), contentY + scroll->height() + 0.5);
        flow->setProperty("promptText", "amber light");
        ASSERT_TRUE(harness.waitForRendering());
    }
    shoot("music-cover-prompt");

    harness.click("musicCoverGenerate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverHeader"); }));
    EXPECT_FALSE(harness.isVisible("musicCoverPromptTitle"));
    EXPECT_EQ(harness.text("musicCoverHeader"), "Creating Cover...");
    EXPECT_TRUE(harness.isVisible("musicCoverWait"));
    EXPECT_EQ(harness.text("musicCoverStatus"), "This may take up to 2 minutes...");
    EXPECT_TRUE(harness.isVisible("musicCoverCancel"));
    EXPECT_TRUE(harness.isVisible("musicCoverProgress"));
    EXPECT_EQ(harness.find("musicCoverHeaderIcon")->property("size").toReal(), 28);
    EXPECT_FALSE(harness.isVisible("musicCoverGlow")) << "no glow before the preview is ready";
    shoot("music-cover-generating");

    put("generation_processes/ex1", {{"status", "completed"}, {"image_url", backend.baseUrl() + "/covers/new.png"}});
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverKeep") && harness.isVisible("musicCoverPicture"); }));
    EXPECT_EQ(harness.text("musicCoverHeader"), "Preview Ready");
    EXPECT_EQ(harness.text("musicCoverStatus"), "Do you want to use this cover art for your track?");
    EXPECT_TRUE(harness.isVisible("musicCoverDiscard"));
    EXPECT_FALSE(harness.isVisible("musicCoverCancel"));
    EXPECT_TRUE(harness.isVisible("musicCoverGlow")) << "a ready preview glows green";
    {
        QImage window;
        auto at = [&](const char *name, qreal x, qreal y) {
            const QPointF p = harness.find(name)->mapToScene(QPointF(x, y));
            return window.pixelColor(int(p.x()), int(p.y()));
        };
        const QColor blue(40, 120, 200);
        auto isBlue = [&](const QColor &c) {
            return std::abs(c.red() - blue.red()) < 8 && std::abs(c.green() - blue.green()) < 8 &&
                   std::abs(c.blue() - blue.blue()) < 8;
        };
        // The picture is painted once it has been decoded.
        ASSERT_TRUE(until([&] {
            window = harness.grab();
            return isBlue(at("musicCoverPicture", 108, 108));
        }));
        EXPECT_TRUE(isBlue(at("musicCoverPicture", 108, 108))) << "the picture covers the square";
        EXPECT_FALSE(isBlue(at("musicCoverPicture", 1, 1))) << "its corners are cut round";
        EXPECT_FALSE(isBlue(at("musicCoverPicture", 215, 215)));
        EXPECT_TRUE(isBlue(at("musicCoverPicture", 12, 1))) << "only the corners";

        // The header's glow fades with the distance from the tile's middle, the same way
        // in every direction.
        const QColor ground = at("musicCoverHeaderTile", -6, 24);
        auto tint = [&](qreal x, qreal y) {
            const QColor c = at("musicCoverHeaderTile", x, y);
            return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                   std::abs(c.blue() - ground.blue());
        };
        EXPECT_NEAR(tint(24, 5), tint(5, 24), 4) << "round, not top to bottom";
        EXPECT_GT(tint(24, 8), tint(24, 3)) << "stronger nearer the middle";
        EXPECT_GT(tint(24, 5), tint(7, 7)) << "weakest in the corners";
    }
    shoot("music-cover-ready");

    put("generation_processes/ex1", {{"status", "failed"}});
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverClose"); }));
    EXPECT_EQ(harness.text("musicCoverHeader"), "Generation Failed");
    EXPECT_EQ(harness.text("musicCoverSquareError"), "An error occurred");
    harness.click("musicCoverClose");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicCoverHeader"); }));
    EXPECT_EQ(flow->stage(), "closed");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicCoverViewTest, ThePromptTakesReferencePicturesThroughTheSharedStrip) {
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                       "ApplicationWindow { width: 520; height: 620; visible: true; color: QmDt.windowBg\n"
                       "  MusicCoverRegen { id: regen; objectName: \"regen\"; anchors.fill: parent } }");
    auto *flow = qobject_cast<MusicCoverFlow *>(harness.find("regen")->property("flow").value<QObject *>());
    ASSERT_NE(flow, nullptr);
    MusicTrack t;
    t.name = "Harbour";
    t.title = "Harbour";
    t.musicId = "m1";
    t.status = "completed";
    t.url = "music/u/m1.mp3";
    flow->openTrack(t, "ev-song");
    const QString first = backend.baseUrl() + "/refs/one.jpg";
    const QString second = backend.baseUrl() + "/refs/two.jpg";
    flow->setReferences({first, second});
    ASSERT_TRUE(until([&] { return harness.isVisible("context_thumb_1"); }));
    EXPECT_TRUE(harness.isVisible("context_from_device"));
    EXPECT_TRUE(harness.isVisible("context_from_profile"));
    EXPECT_EQ(harness.text("context_strip_title"), "Reference images");
    EXPECT_EQ(harness.property("musicCoverReferences", "folder").toString(), "cover_references");
    EXPECT_EQ(harness.property("musicCoverReferences", "scope").toString(), "ev-song");
    // Each thumbnail is cut to corners of radius 10, on the software scene graph too
    // (the harness's): the picture fills the middle and leaves the square's corner.
    {
        ASSERT_EQ(harness.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        QQuickItem *shown = harness.find("context_thumb_picture_1");
        ASSERT_NE(shown, nullptr);
        const auto at = [&](QPointF where) {
            harness.waitForRendering(200);
            return harness.grab().pixelColor(shown->mapToScene(where).toPoint());
        };
        const QPointF middle(shown->width() / 2, shown->height() / 2);
        EXPECT_TRUE(harness.waitUntil([&] { return at(middle) == kReference; }, 5000))
            << at(middle).name().toStdString();
        for (const QPointF corner : {QPointF(1.5, 1.5), QPointF(shown->width() - 1.5, shown->height() - 1.5)})
            EXPECT_NE(at(corner), kReference) << corner.x() << "," << corner.y();
    }
    shoot("music-cover-references");
    harness.click("context_thumb_remove_0");
    ASSERT_TRUE(until([&] { return flow->references() == QStringList{second}; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicCoverViewTest, KeepThisStoresThePictureAndCloses) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{QVariantMap{{"music_url", "music/u/m1.mp3"},
                                            {"title", "Harbour"},
                                            {"music_id", "m1"},
                                            {"status", "completed"},
                                            {"avatarId", "av1"},
                                            {"created_at", "2026-04-30T10:00:00"}}}}});
    put("generation_processes/ex1", {{"status", "completed"}, {"image_url", backend.baseUrl() + "/covers/new.png"}});
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                       "ApplicationWindow { width: 520; height: 560; visible: true; color: QmDt.windowBg\n"
                       "  MusicCoverRegen { id: regen; objectName: \"regen\"; anchors.fill: parent } }");
    auto controller = MusicLibraryController::getOrCreate();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));
    auto *regen = harness.find("regen");
    QVariant opened;
    QMetaObject::invokeMethod(regen, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QString("m1")),
                              Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(opened.toBool());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverGenerate"); }));
    harness.click("musicCoverGenerate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverKeep"); }));
    // A snack bar still up when the picture is kept goes with the dialog.
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QmToast::instance().showBottomSnackbar("Cover on its way", "Cover", QColor(Qt::darkGray), 60000);
    ASSERT_TRUE(until([&] { return overlay.property("entry").toMap().value("family") == "snackbar"; }));
    harness.click("musicCoverKeep");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicCoverHeader"); }, 10000));
    EXPECT_FALSE(overlay.property("entry").isValid()) << "the open snack bar was closed";
    QmToast::instance().detachOverlay(&overlay);
    const auto bucket = run(platform::Platform::instance().documents().get(
        platform::DocumentStore::doc("users/" + uid + "/music/2026-04-30")));
    const QString stored = bucket.data.value("songs").toList().first().toMap().value("image_url").toString();
    EXPECT_TRUE(stored.contains("music_cover_image_ex1.jpg")) << stored.toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
