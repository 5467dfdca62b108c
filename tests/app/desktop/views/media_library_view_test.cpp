// The media library page as the person sees it, against a fake local service on
// loopback: the service-down state, and a library with its totals, chips, tiles with
// thumbnails and a sound, the footer and a selected tile; screenshots light and dark.

#include "desktop/views/media_library/media_library_page.h"

#include "desktop/views/media_library/media_asset_preview.h"
#include "desktop/views/media_library/media_import_dialog.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/local/fake_local_service.h"
#include "app/services/theme/themed_view_test.h"
#include "desktop/tokens/desktop_tokens.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QByteArray libraryThumbnail(const QColor &from, const QColor &to) {
    QImage image(360, 300, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 360, 300);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(250, 90), 50, 50);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A player the overlay's test drives: prepared at once, as long as the test says.
class OverlayTestPlayer final : public PreviewPlayer {
public:
    OverlayTestPlayer(QObject *parent, qint64 length) : PreviewPlayer(parent), m_length(length) {}
    QCoro::Task<bool> prepare(QString) override { co_return true; }
    void play() override { setPlaying(true); }
    void pause() override { setPlaying(false); }
    void seek(qint64 ms) override {
        m_position = ms;
        Q_EMIT stateChanged();
    }
    bool playing() const override { return m_playing; }
    qint64 positionMs() const override { return m_position; }
    qint64 lengthMs() const override { return m_length; }

private:
    void setPlaying(bool on) {
        m_playing = on;
        Q_EMIT stateChanged();
    }
    qint64 m_length;
    qint64 m_position = 0;
    bool m_playing = false;
};

class MediaLibraryViewTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        // The desktop tokens follow the theme service this test made.
        QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged, &DesktopTokens::instance(),
                         &DesktopTokens::changed);
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/media_library");
        freshLocalServiceClient(dir.filePath("private"));
        library = dir.filePath("library");
        QDir().mkpath(library + "/_index");
        QFile catalog(library + "/_index/catalog.jsonl");
        ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
        catalog.write("{}\n");
        catalog.close();
        qputenv(LibraryLocationService::kEnvVar, library.toUtf8());
        harness.setWindowSize({1280, 800});
    }
    void TearDown() override {
        qunsetenv(LibraryLocationService::kEnvVar);
        LocalService::instance().reset();
        ThemedViewTest::TearDown();
    }
    void load() {
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 1280; height: 800\n"
                           " MediaLibraryScreen { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitForRendering());
    }
    MediaLibraryPage *page() {
        return harness.find("mediaLibraryScreen")->property("library").value<MediaLibraryPage *>();
    }
    void expectNoWarnings() {
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    FakeHttpServer service;
    QString library;
};

} // namespace

TEST_F(MediaLibraryViewTest, WithoutTheServiceThePageSaysItIsNotRunning) {
    // No service program on this computer: the page says what to set, not that it
    // ships with the app.
    qputenv("QUILLMERE_LOCAL_SERVICE", "off");
    load();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaLibraryServiceDown"); }));
    EXPECT_FALSE(harness.isVisible("mediaLibraryReady"));
    EXPECT_TRUE(harness.isVisible("mediaLibraryTryAgain"));
    const QString missing = harness.property("mediaLibraryServiceDown", "message").toString();
    EXPECT_TRUE(missing.startsWith(MediaLibraryPage::kServiceNeeded)) << missing.toStdString();
    EXPECT_FALSE(missing.contains("ships with the app")) << missing.toStdString();
    EXPECT_TRUE(missing.contains("QUILLMERE_LOCAL_SERVICE")) << missing.toStdString();
    shootLightAndDark(harness, "service-down-not-installed");
    expectNoWarnings();
}

// With no library yet the page's words are whole, both paragraphs, in the content area
// of the least window and of a 1440-wide one.
TEST_F(MediaLibraryViewTest, TheNoLibraryWordsAreWholeAtTheLeastWindowAndAt1440) {
    qunsetenv(LibraryLocationService::kEnvVar);
    publishLocalService(service);
    for (const QSize size : {QSize(736, 560), QSize(1220, 860)}) {
        SCOPED_TRACE(size.width());
        QmlHarness view;
        view.addImportPath(kQmlImportPath);
        view.setWindowSize(size);
        view.loadInline(QStringLiteral("import QtQuick\nimport Quillmere\nItem { width: %1; height: %2\n"
                                       " MediaLibraryScreen { anchors.fill: parent } }")
                            .arg(size.width())
                            .arg(size.height())
                            .toUtf8());
        ASSERT_TRUE(view.waitUntil([&] { return view.isVisible("mediaLibraryNoLibrary"); }));
        ASSERT_TRUE(view.waitForRendering());
        QQuickItem *state = view.find("mediaLibraryNoLibrary");
        QQuickItem *message = state->findChild<QQuickItem *>("emptyStateMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(
            message->property("text").toString().endsWith("Put it on your largest drive: a real library gets big."));
        EXPECT_FALSE(message->property("truncated").toBool())
            << message->property("lineCount").toInt() << " lines shown";
        EXPECT_LE(message->width(), 340);
        // The words and the button lie inside the page.
        QQuickItem *screen = view.find("mediaLibraryScreen");
        for (QQuickItem *item : {message, view.find("mediaLibraryAddFirst")}) {
            const QRectF box = item->mapRectToItem(screen, QRectF(0, 0, item->width(), item->height()));
            EXPECT_TRUE(QRectF(0, 0, screen->width(), screen->height()).contains(box))
                << item->objectName().toStdString();
        }
        shootLightAndDark(view, QStringLiteral("no-library-%1").arg(size.width()));
        for (const QString &warning : view.warnings())
            ADD_FAILURE() << warning.toStdString();
    }
}

TEST_F(MediaLibraryViewTest, ALibraryShowsItsTotalsChipsAndTiles) {
    publishLocalService(service);
    const QList<std::pair<QString, std::pair<QColor, QColor>>> colours = {
        {"p1", {QColor("#264653"), QColor("#2a9d8f")}},
        {"p2", {QColor("#e76f51"), QColor("#f4a261")}},
        {"p3", {QColor("#3d348b"), QColor("#7678ed")}},
        {"p4", {QColor("#606c38"), QColor("#dda15e")}}};
    for (const auto &[id, pair] : colours)
        service.route("GET", "/media/thumb")
            .withQuery("id", id)
            .respond(200, libraryThumbnail(pair.first, pair.second), {{"content-type", "image/png"}});
    QVariantList items{
        QVariantMap{{"id", "p1"}, {"kind", "visual-image"}, {"name", "Harbour at dusk.jpg"}, {"bytes", 3'400'000}},
        QVariantMap{{"id", "s1"},
                    {"kind", "audio-sfx"},
                    {"name", "Rain on a window.wav"},
                    {"bytes", 812'000},
                    {"tech", QVariantMap{{"durationSec", 7.5}}},
                    {"vectorScore", 0.82}},
        QVariantMap{{"id", "p2"},
                    {"kind", "visual-video"},
                    {"name", "Beach walk.mp4"},
                    {"bytes", 184'000'000},
                    {"tech", QVariantMap{{"durationSec", 75}}}},
        QVariantMap{{"id", "p3"}, {"kind", "visual-image"}, {"name", "Violet sky.png"}, {"bytes", 1'200'000}},
        QVariantMap{{"id", "p4"}, {"kind", "template"}, {"name", "Title card.aep"}, {"bytes", 45'000}},
        QVariantMap{{"id", "s2"},
                    {"kind", "audio-music"},
                    {"name", "Deep whoosh.flac"},
                    {"bytes", 2'300'000},
                    {"tech", QVariantMap{{"durationSec", 0.8}}}}};
    service.route("GET", "/media/file")
        .withQuery("id", "p1")
        .respond(200, libraryThumbnail(QColor("#264653"), QColor("#2a9d8f")), {{"content-type", "image/png"}});
    service.route("POST", "/rpc").handle([items](const RecordedRequest &request) {
        const QString method = request.jsonMap().value("method").toString();
        QVariantMap result;
        if (method == "media.resolve")
            result = {{"kind", "visual-image"},
                      {"name", "Harbour at dusk.jpg"},
                      {"preview", "image"},
                      {"fileUrl", "/media/file?id=p1"}};
        if (method == "library.sources")
            result = {{"sources",
                       QVariantList{QVariantMap{{"path", "/home/me/Pictures"}, {"label", "Pictures"}, {"kind", "home"}},
                                    QVariantMap{{"path", "/home/me/Music"}, {"label", "Music"}, {"kind", "home"}},
                                    QVariantMap{{"path", "/media/usb"}, {"label", "USB stick"}, {"kind", "drive"}}}}};
        if (method == "library.types")
            result = {{"types", QVariantList{}}};
        if (method == "library.stats")
            result = {{"total", 1284},
                      {"bytes", 9'800'000'000LL},
                      {"searchable", QVariantMap{{"percent", 62}, {"pending", 488}}}};
        else if (method == "media.search")
            result = {{"items", items}, {"total", 6}, {"vector", QVariantMap{{"active", true}}}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    load();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaTile_p1") && page()->answered(); }, 8000));
    EXPECT_EQ(harness.text("mediaLibraryTotals"), "1,284 assets  ·  9.1 GB  ·  ");
    EXPECT_EQ(harness.text("mediaLibrarySearchable"), "62% searchable by description");
    EXPECT_TRUE(harness.isVisible("mediaLibraryIndexButton"));
    EXPECT_EQ(harness.text("mediaLibraryPath"), library);
    EXPECT_EQ(harness.text("mediaLibraryFooter"), "All 6 shown");
    EXPECT_EQ(harness.text("mediaLibraryFound"), "6 found");
    EXPECT_FALSE(harness.isVisible("mediaLibraryModePill")) << "no query, no mode";
    // Thumbnails arrive from the service.
    const auto pictureShown = [&](const QString &id) {
        const auto images = harness.find("mediaTile_" + id)->findChildren<QQuickItem *>("mediaPreviewImage");
        return !images.isEmpty() && images.first()->isVisible();
    };
    ASSERT_TRUE(harness.waitUntil(
        [&] { return pictureShown("p1") && pictureShown("p2") && pictureShown("p3") && pictureShown("p4"); }));
    // Every tile's body is opaque and drawn without antialiasing, so that the grid is
    // drawn with the opaque items; only the rims blend. The panel behind a picture is
    // left out once the picture covers it; a sound shows its panel.
    const QList<std::pair<QString, bool>> tiles = {{"p1", true}, {"s1", false}, {"p2", true},
                                                   {"p3", true}, {"p4", true},  {"s2", false}};
    for (const auto &[id, picture] : tiles) {
        SCOPED_TRACE(id.toStdString());
        QQuickItem *tile = harness.find("mediaTile_" + id);
        const auto bodies = tile->findChildren<QQuickItem *>("mediaPanelBody");
        ASSERT_EQ(bodies.size(), 2) << "the tile's body and its preview panel's";
        for (QQuickItem *body : bodies) {
            EXPECT_FALSE(body->antialiasing());
            EXPECT_EQ(body->property("color").value<QColor>().alpha(), 255);
        }
        const auto panels = tile->findChildren<QQuickItem *>("mediaPreviewPanel");
        ASSERT_EQ(panels.size(), 1);
        EXPECT_EQ(panels.first()->isVisible(), !picture);
        for (QQuickItem *rim : tile->findChildren<QQuickItem *>("mediaPanelRim")) {
            EXPECT_TRUE(rim->antialiasing());
            EXPECT_EQ(rim->property("color").value<QColor>().alpha(), 0) << "a rim draws its border only";
        }
    }
    harness.click("mediaTile_p3");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(page()->selectedId(), "p3");
    EXPECT_TRUE(harness.isVisible("mediaDetailPane"));
    EXPECT_EQ(harness.text("mediaDetailName"), "Violet sky.png");
    EXPECT_EQ(harness.find("mediaDetailName")->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(harness.text("mediaFact_Size"), "1.1 MB");
    // "Remove…" stands apart in the danger red.
    EXPECT_EQ(harness.find("mediaDetailRemove")->property("contentColor").value<QColor>(), QColor("#E5484D"));
    EXPECT_NE(harness.find("mediaDetailCopy")->property("contentColor").value<QColor>(), QColor("#E5484D"));
    shootLightAndDark(harness, "library");

    // Removing asks how: deleting the file is the danger, and its warning in amber.
    page()->remove(); // the pane's last button lies below its fold
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaRemoveDisk"); }));
    EXPECT_EQ(harness.text("mediaConfirmTitle"), "Remove \"Violet sky.png\"?");
    EXPECT_EQ(harness.find("mediaRemoveDisk")->property("contentColor").value<QColor>(), QColor("#E5484D"));
    EXPECT_NE(harness.find("mediaRemoveLibrary")->property("contentColor").value<QColor>(), QColor("#E5484D"));
    EXPECT_EQ(harness.find("mediaRemoveWarning")->property("color").value<QColor>(), QColor("#E2A03F"));
    ASSERT_TRUE(harness.waitForRendering());
    shootLightAndDark(harness, "library-remove");
    harness.click("mediaConfirmCancel");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("mediaRemoveDisk"); }));

    // The full preview over the page.
    page()->openPreview("p1");
    ASSERT_TRUE(harness.waitUntil(
        [&] {
            QQuickItem *picture = harness.find("mediaPreviewPicture");
            return picture->property("status").toInt() == 1 && picture->isVisible();
        },
        8000));
    EXPECT_EQ(harness.text("mediaPreviewName"), "Harbour at dusk.jpg");
    EXPECT_EQ(harness.text("mediaPreviewFacts"), "visual-image  ·  3.2 MB");
    EXPECT_TRUE(harness.isVisible("mediaPreviewBarrier")) << "the see-through page's 82 % backdrop";
    shootLightAndDark(harness, "preview");
    harness.click("mediaPreviewClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("mediaPreviewOverlay"); }));

    // "Add media": the import dialog's first step.
    harness.click("mediaLibraryAdd");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("mediaImportTitle") == "Add media to your library"; }));
    ASSERT_TRUE(harness.waitForRendering());
    shootLightAndDark(harness, "import-dialog");
    expectNoWarnings();
}

// From the keyboard: Tab reaches each tile, a button named by its asset (Space selects
// it, Enter opens its preview), and a sound's play button after it, named as it shows.
TEST_F(MediaLibraryViewTest, TheKeyboardReachesTilesAndASoundsPlayButton) {
    QStringList played;
    MediaLibraryPage::Player player;
    player.play = [&played](const QString &url) { played << url; };
    player.stop = [] {};
    MediaLibraryPage::setPlayerForTests(player);
    struct PlayerBack {
        ~PlayerBack() { MediaLibraryPage::setPlayerForTests(std::nullopt); }
    } playerBack;
    publishLocalService(service);
    const QVariantList items{
        QVariantMap{{"id", "p1"}, {"kind", "visual-image"}, {"name", "Harbour at dusk.jpg"}, {"bytes", 3'400'000}},
        QVariantMap{{"id", "s1"}, {"kind", "audio-sfx"}, {"name", "Rain on a window.wav"}, {"bytes", 812'000}}};
    const QByteArray picture = libraryThumbnail(QColor("#264653"), QColor("#2a9d8f"));
    service.route("GET", "/media/thumb").respond(200, picture, {{"content-type", "image/png"}});
    service.route("GET", "/media/file").respond(200, picture, {{"content-type", "image/png"}});
    service.route("POST", "/rpc").handle([items](const RecordedRequest &request) {
        const QString method = request.jsonMap().value("method").toString();
        QVariantMap result;
        if (method == "library.stats")
            result = {{"total", 2}, {"bytes", 4'212'000}};
        else if (method == "media.search")
            result = {{"items", items}, {"total", 2}};
        else if (method == "media.resolve")
            result = {{"kind", "visual-image"},
                      {"name", "Harbour at dusk.jpg"},
                      {"preview", "image"},
                      {"fileUrl", "/media/file?id=p1"}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    load();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaTile_s1") && page()->answered(); }, 8000));
    const auto focusedName = [&] {
        QQuickItem *item = harness.window()->activeFocusItem();
        return item ? item->objectName() : QString();
    };
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 40 && focusedName() != name; ++i)
            harness.pressKey(Qt::Key_Tab);
        return focusedName() == name;
    };
    ASSERT_TRUE(tabTo("mediaTile_p1")) << "focus ends on " << focusedName().toStdString();
    QQuickItem *tile = harness.window()->activeFocusItem();
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Harbour at dusk.jpg");
    harness.pressKey(Qt::Key_Space);
    EXPECT_EQ(page()->selectedId(), "p1");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaDetailPane"); }));

    // The sound's tile, then its play button.
    ASSERT_TRUE(tabTo("mediaTile_s1"));
    harness.pressKey(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "mediaPreviewPlay");
    QQuickItem *play = harness.window()->activeFocusItem();
    ASSERT_TRUE(harness.find("mediaTile_s1")->isAncestorOf(play));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(play)->text(QAccessible::Name), "Play");
    harness.pressKey(Qt::Key_Space);
    ASSERT_TRUE(harness.waitUntil([&] { return page()->playingId() == "s1"; }));
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played[0].contains("id=s1"));
    // The tiles are handed their assets anew as the mark changes: the button is found again.
    QQuickItem *stop = harness.find("mediaTile_s1")->findChild<QQuickItem *>("mediaPreviewPlay");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(harness.waitUntil(
        [&] { return QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name) == "Stop"; }));

    // Enter on a tile opens the full preview.
    harness.find("mediaTile_p1")->forceActiveFocus(Qt::TabFocusReason);
    harness.pressKey(Qt::Key_Return);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaPreviewOverlay"); }, 8000));
    harness.click("mediaPreviewClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("mediaPreviewOverlay"); }));
    expectNoWarnings();
}

// Scrolling far: the tiles that leave are handed the assets that come into view (a
// few rows of tiles serve all 240 assets), and each shows its own asset
// (name, picture address); the pages come as the end nears, every row holds as many
// tiles as the columns say, and nothing is warned about.
TEST_F(MediaLibraryViewTest, ScrollingFarShowsEachAssetOnItsOwnTileInFullRows) {
    publishLocalService(service);
    static constexpr int kTotal = 240;
    service.route("GET", "/media/thumb")
        .respond(200, libraryThumbnail(QColor("#264653"), QColor("#2a9d8f")), {{"content-type", "image/png"}});
    service.route("POST", "/rpc").handle([](const RecordedRequest &request) {
        const QVariantMap call = request.jsonMap();
        const QString method = call.value("method").toString();
        QVariantMap result;
        if (method == "library.stats") {
            result = {{"total", kTotal}, {"bytes", 9'800'000'000LL}, {"searchable", QVariantMap{{"percent", 100}}}};
        } else if (method == "media.search") {
            const QVariantMap params = call.value("params").toMap();
            const int offset = params.value("offset").toInt();
            QVariantList items;
            for (int i = offset; i < std::min(kTotal, offset + params.value("limit").toInt()); ++i)
                items << QVariantMap{{"id", QString("a%1").arg(i)},
                                     {"kind", i % 3 == 0 ? "audio-sfx" : "visual-image"},
                                     {"name", QString("Asset %1.jpg").arg(i)},
                                     {"bytes", 1000 * (i + 1)}};
            result = {{"items", items}, {"total", kTotal}, {"vector", QVariantMap{{"active", false}}}};
        } else if (method == "library.types") {
            result = {{"types", QVariantList{}}};
        } else if (method == "library.sources") {
            result = {{"sources", QVariantList{}}};
        }
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    load();
    ASSERT_TRUE(harness.waitUntil([&] { return page()->answered() && page()->count() == 80; }, 8000));
    QQuickItem *grid = harness.find("mediaLibraryGrid");
    ASSERT_NE(grid, nullptr);
    auto *content = grid->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    // Every tile object seen while scrolling, held by guards: one destroyed and made
    // again (even at the same address) counts twice.
    QList<QPointer<QQuickItem>> tiles;
    const auto noteTiles = [&] {
        for (QQuickItem *tile : content->childItems()) {
            if (tile->objectName().startsWith("mediaTile_") &&
                std::none_of(tiles.begin(), tiles.end(), [&](const auto &t) { return t == tile; }))
                tiles << tile;
        }
    };
    ASSERT_TRUE(harness.waitUntil([&] {
        noteTiles();
        return !tiles.isEmpty();
    }));
    ASSERT_TRUE(harness.waitForRendering());
    noteTiles();
    const qsizetype firstTiles = tiles.size();
    ASSERT_GT(firstTiles, 0);
    for (int step = 0; step < 400 && !(page()->count() == kTotal && grid->property("atYEnd").toBool()); ++step) {
        if (!grid->property("atYEnd").toBool())
            grid->setProperty("contentY", grid->property("contentY").toDouble() + 150);
        ASSERT_TRUE(harness.waitForRendering());
        noteTiles();
    }
    EXPECT_LE(tiles.size(), firstTiles + 2 * 7) << "tiles are made for each row instead of handed on";
    ASSERT_EQ(page()->count(), kTotal);
    ASSERT_TRUE(grid->property("atYEnd").toBool());
    EXPECT_EQ(harness.text("mediaLibraryFooter"), "All 240 shown");
    // The last asset's tile is in view and holds the last asset.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaTile_a239"); }));
    const QRectF view = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    int shown = 0;
    for (QQuickItem *tile : content->childItems()) {
        const QString name = tile->objectName();
        if (!name.startsWith("mediaTile_") || !tile->isVisible() ||
            !view.intersects(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()))))
            continue;
        ++shown;
        const int i = name.mid(QString("mediaTile_a").size()).toInt();
        EXPECT_GE(i, 160) << "a tile near the end shows asset " << i;
        const auto texts = tile->findChildren<QQuickItem *>("mediaTileName");
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.first()->property("text").toString(), QString("Asset %1.jpg").arg(i));
        // The thumbnail the tile asks for (shown once it is ready).
        const auto images = tile->findChildren<QQuickItem *>("mediaPreviewIncoming");
        ASSERT_EQ(images.size(), 1);
        QQuickItem *picture = images.first();
        if (i % 3 == 0) {
            EXPECT_TRUE(picture->property("source").toUrl().isEmpty()) << "a sound has no picture";
            continue;
        }
        EXPECT_TRUE(picture->property("source").toString().contains(QString("id=a%1&").arg(i)));
    }
    EXPECT_GE(shown, 14) << "two rows at least are in view";
    // 1,222 pixels wide: seven columns, the seventh as wide as the others and in the row.
    QQuickItem *results = harness.find("mediaLibraryResults");
    ASSERT_EQ(results->property("columns").toInt(), 7);
    QQuickItem *seventh = harness.find("mediaTile_a237");
    ASSERT_NE(seventh, nullptr);
    EXPECT_EQ(seventh->x(), 6 * (results->property("tileWidth").toDouble() + 12));
    EXPECT_EQ(harness.find("mediaTile_a238")->x(), 0);
    ASSERT_TRUE(harness.waitUntil([&] {
        const auto images = harness.find("mediaTile_a238")->findChildren<QQuickItem *>("mediaPreviewImage");
        return !images.isEmpty() && images.first()->isVisible();
    }));
    shootLightAndDark(harness, "library-scrolled");
    expectNoWarnings();
}

// A preview keeps the picture of its asset on screen until the asset's next thumbnail is
// ready. Another asset shows none of the one before: its own picture at once when it is
// at hand, else the empty panel until it is there; one that cannot be loaded gives the
// kind icon on the empty panel.
TEST_F(MediaLibraryViewTest, APreviewKeepsItsPictureUntilTheNextOneIsReady) {
    const QColor firstColour("#264653");
    service.route("GET", "/media/file")
        .withQuery("id", "a")
        .respond(200, libraryThumbnail(firstColour, QColor("#2a9d8f")), {{"content-type", "image/png"}});
    for (const char *slow : {"a2", "c1", "c2"})
        service.route("GET", "/media/file")
            .withQuery("id", slow)
            .respond(200, libraryThumbnail(QColor("#e76f51"), QColor("#f4a261")), {{"content-type", "image/png"}})
            .delayed(1500);
    service.route("GET", "/media/file").withQuery("id", "gone").respond(404, QByteArray());
    harness.setWindowSize({400, 300});
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 400; height: 300\n"
                       " MediaAssetPreview { objectName: \"preview\"; anchors.fill: parent; icon: \"\\uf03e\";"
                       " assetId: \"a\" } }");
    QQuickItem *preview = harness.find("preview");
    QQuickItem *picture = harness.find("mediaPreviewImage");
    QQuickItem *panel = harness.find("mediaPreviewPanel");
    const auto address = [&](const char *id) { return service.url(QString("/media/file?id=") + id).toString(); };
    const auto showing = [&](const QString &url) {
        return picture->isVisible() && picture->property("source").toUrl().toString() == url && !panel->isVisible();
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    };
    EXPECT_TRUE(panel->isVisible()) << "an empty panel until the first picture";
    preview->setProperty("thumb", address("a"));
    ASSERT_TRUE(harness.waitUntil([&] { return showing(address("a")); }));

    // The same asset from a new address: the picture stays until the new one is ready.
    preview->setProperty("thumb", address("a2"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_TRUE(showing(address("a"))) << "turn " << i;
    }
    EXPECT_TRUE(near(harness.grab().pixelColor(4, 4), firstColour)) << "the picture before is still drawn";
    shootLightAndDark(harness, "preview-next-loading");
    ASSERT_TRUE(harness.waitUntil([&] { return showing(address("a2")); }, 8000));

    // The next asset handed to the preview, its id or its picture's address first.
    const auto handOver = [&](const char *next, bool assetFirst) {
        if (assetFirst) {
            preview->setProperty("assetId", next);
            preview->setProperty("thumb", address(next));
        } else {
            preview->setProperty("thumb", address(next));
            preview->setProperty("assetId", next);
        }
    };
    // Another asset whose picture is not there yet: the empty panel, whichever of the two
    // is handed over first.
    for (const bool assetFirst : {true, false}) {
        SCOPED_TRACE(assetFirst ? "asset first" : "address first");
        preview->setProperty("thumb", address("a"));
        preview->setProperty("assetId", "a");
        ASSERT_TRUE(harness.waitUntil([&] { return showing(address("a")); }));
        const char *next = assetFirst ? "c1" : "c2";
        handOver(next, assetFirst);
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_FALSE(picture->isVisible());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(near(harness.grab().pixelColor(4, 4), firstColour)) << "nothing of the picture before";
        ASSERT_TRUE(harness.waitUntil([&] { return showing(address(next)); }, 8000));
    }
    // Another asset whose picture is at hand shows it at once, either way round.
    for (const bool assetFirst : {true, false}) {
        SCOPED_TRACE(assetFirst ? "asset first" : "address first");
        const char *next = assetFirst ? "a" : "c1";
        handOver(next, assetFirst);
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_TRUE(showing(address(next)));
    }

    expectNoWarnings();
    const qsizetype warned = harness.warnings().size();
    preview->setProperty("thumb", address("gone"));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaPreviewIcon"); }));
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(panel->isVisible());
    // A sound shows its play button on the panel, no picture.
    preview->setProperty("audio", true);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(picture->isVisible());
    EXPECT_FALSE(harness.isVisible("mediaPreviewIcon"));
    EXPECT_TRUE(harness.isVisible("mediaPreviewPlay"));
    // Qt's image says why the load failed, and nothing else is said.
    for (const QString &warning : harness.warnings().mid(warned))
        EXPECT_TRUE(warning.contains("Error transferring") && warning.contains("id=gone")) << warning.toStdString();
}

// The overlay by itself: the arrows and the top bar's buttons in white, the keyboard
// taken back from a control after moving on, a picture's spinner while it loads, and a
// video's progress along its bottom that seeks where it is pressed, and by the keys.
TEST_F(MediaLibraryViewTest, ThePreviewOverlayTakesTheKeysBackAndShowsAVideosProgress) {
    publishLocalService(service);
    QList<PreviewPlayer *> players;
    MediaAssetPreviewModel::setPlayerMakerForTests([&](QObject *parent, bool video) {
        PreviewPlayer *player = new OverlayTestPlayer(parent, video ? 80'000 : 62'000);
        players << player;
        return player;
    });
    service.route("GET", "/media/file")
        .withQuery("id", "p")
        .respond(200, libraryThumbnail(QColor("#264653"), QColor("#2a9d8f")), {{"content-type", "image/png"}})
        .delayed(1500);
    service.route("POST", "/rpc").handle([](const RecordedRequest &request) {
        const QString id = request.jsonMap().value("params").toMap().value("id").toString();
        const QVariantMap infos{{"s", QVariantMap{{"kind", "audio-sfx"},
                                                  {"name", "Rain"},
                                                  {"preview", "audio"},
                                                  {"fileUrl", "/media/file?id=s"}}},
                                {"v", QVariantMap{{"kind", "visual-video"},
                                                  {"name", "Beach walk.mp4"},
                                                  {"preview", "video"},
                                                  {"fileUrl", "/media/file?id=v"},
                                                  {"directPlayable", true}}},
                                {"p", QVariantMap{{"kind", "visual-image"},
                                                  {"name", "Harbour"},
                                                  {"preview", "image"},
                                                  {"fileUrl", "/media/file?id=p"}}}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", infos.value(id)}});
    });
    const QList<LocalAsset> list{
        LocalAsset::fromMap({{"id", "s"}, {"kind", "audio-sfx"}, {"name", "Rain"}, {"bytes", 2048}}),
        LocalAsset::fromMap({{"id", "v"}, {"kind", "visual-video"}, {"name", "Beach walk.mp4"}, {"bytes", 4096}}),
        LocalAsset::fromMap({{"id", "p"}, {"kind", "visual-image"}, {"name", "Harbour"}, {"bytes", 1024}})};
    auto *model = new MediaAssetPreviewModel(list.first(), [list](const QString &id, int step) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).id == id && i + step >= 0 && i + step < list.size())
                return std::optional<LocalAsset>(list.at(i + step));
        return std::optional<LocalAsset>();
    });
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 1280; height: 800; color: \"#202020\"\n"
                       " MediaAssetPreviewOverlay { anchors.fill: parent } }");
    auto *overlay = harness.find("mediaPreviewOverlay");
    overlay->setProperty("preview", QVariant::fromValue(model));
    ASSERT_TRUE(harness.waitUntil([&] { return model->stage() == "audio" && model->hasAudioPlayer(); }));
    ASSERT_TRUE(harness.waitForRendering());

    const auto glyph = [&](const QString &button) {
        return harness.find(button)->findChild<QQuickItem *>("iconButtonGlyph")->property("color").value<QColor>();
    };
    const auto argb = [](const QColor &c) { return c.name(QColor::HexArgb).toStdString(); };
    EXPECT_EQ(argb(glyph("mediaPreviewPrevious")), "#b3ffffff") << "white at 70 %";
    EXPECT_EQ(argb(glyph("mediaPreviewNext")), "#b3ffffff");
    EXPECT_EQ(argb(glyph("mediaPreviewReveal")), "#b3ffffff");
    EXPECT_EQ(argb(glyph("mediaPreviewClose")), "#ffffffff");

    // The sound's slider took the keys; moving on gives them back to the overlay.
    QQuickItem *keys = harness.find("mediaPreviewKeys");
    QQuickItem *slider = harness.find("mediaPreviewAudioSlider");
    ASSERT_TRUE(harness.waitUntil([&] { return keys->hasActiveFocus(); }));
    slider->forceActiveFocus();
    ASSERT_FALSE(keys->hasActiveFocus());
    model->go(1);
    ASSERT_TRUE(harness.waitUntil([&] { return model->videoReady(); }));
    ASSERT_TRUE(harness.waitUntil([&] { return keys->hasActiveFocus(); }));

    // The video: its played part along its bottom, in the accent; a press seeks.
    QQuickItem *progress = harness.find("mediaPreviewVideoProgress");
    QQuickItem *played = harness.find("mediaPreviewVideoPlayed");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(harness.isVisible("mediaPreviewVideoProgress"));
    EXPECT_EQ(played->property("color").value<QColor>(), DesktopTokens::instance().property("accent").value<QColor>());
    QQuickItem *videoOutput = harness.find("mediaPreviewVideo");
    const QRectF frame = progress->mapRectToItem(videoOutput, QRectF(0, 0, progress->width(), progress->height()));
    EXPECT_DOUBLE_EQ(frame.bottom(), videoOutput->height()) << "along the video's bottom";
    players.last()->seek(20'000);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_DOUBLE_EQ(played->width(), progress->width() / 4);
    harness.click(progress);
    EXPECT_EQ(players.last()->positionMs(), 40'000) << "a press at the middle seeks to the middle";
    // By the keys: Tab reaches the progress, a slider with a ring; there Left and Right
    // seek a twentieth back or on (not to another asset), Home and End to the ends.
    for (int i = 0; i < 20 && !progress->hasActiveFocus(); ++i)
        QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(progress->hasActiveFocus()) << "Tab reaches the video's progress";
    QAccessibleInterface *seekReader = QAccessible::queryAccessibleInterface(progress);
    ASSERT_NE(seekReader, nullptr);
    EXPECT_EQ(seekReader->role(), QAccessible::Slider);
    EXPECT_EQ(seekReader->text(QAccessible::Name), "Seek");
    EXPECT_TRUE(progress->findChild<QQuickItem *>("focusRing")->isVisible());
    struct SeekKey {
        Qt::Key key;
        qint64 positionMs;
    };
    for (const SeekKey &step :
         {SeekKey{Qt::Key_Right, 44'000}, SeekKey{Qt::Key_Left, 40'000}, SeekKey{Qt::Key_Left, 36'000},
          SeekKey{Qt::Key_End, 80'000}, SeekKey{Qt::Key_Home, 0}}) {
        QTest::keyClick(harness.window(), step.key);
        EXPECT_EQ(players.last()->positionMs(), step.positionMs) << int(step.key);
    }
    EXPECT_EQ(model->stage(), "video") << "the arrows seek there rather than move to another asset";
    players.last()->seek(40'000);
    model->togglePlay();
    ASSERT_TRUE(harness.waitForRendering());
    shootLightAndDark(harness, "preview-video-paused");

    // A picture that is still on its way shows a spinner.
    model->go(1);
    ASSERT_TRUE(harness.waitUntil([&] { return model->stage() == "image"; }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaPreviewPictureLoading"); }));
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.find("mediaPreviewPicture")->property("status").toInt() == 1; }));
    EXPECT_FALSE(harness.isVisible("mediaPreviewPictureLoading"));
    expectNoWarnings();
    model->close();
    ASSERT_TRUE(harness.waitForRendering());
    delete model;
    MediaAssetPreviewModel::setPlayerMakerForTests({});
}

// The import dialog's choice as the person sees it: the fields named above their hints,
// the types not ready yet with their notes on a line of their own, and the text buttons.
TEST_F(MediaLibraryViewTest, TheImportChoiceNamesItsFieldsAndListsWhatIsNotReady) {
    publishLocalService(service);
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(ScriptedStream().data(json::encode(QVariantMap{
            {"state", "done"},
            {"progress",
             QVariantMap{{"result", QVariantMap{{"source", "/home/me/Pictures"},
                                                {"files", 1240},
                                                {"bytes", 5 * 1048576},
                                                {"kinds", QVariantList{QVariantMap{{"kind", "visual-image"},
                                                                                   {"count", 1240},
                                                                                   {"bytes", 5 * 1048576}}}},
                                                {"skipped", QVariantMap{{"sequenceFrames", 480}}}}}}}})));
    service.route("POST", "/rpc").handle([](const RecordedRequest &request) {
        const QString method = request.jsonMap().value("method").toString();
        QVariantMap result;
        if (method == "library.sources")
            result = {{"sources", QVariantList{}}};
        else if (method == "library.types")
            result = {
                {"types",
                 QVariantList{QVariantMap{{"group", "photos"},
                                          {"label", "Photos"},
                                          {"searchable", "meaning"},
                                          {"kinds", QVariantList{"visual-image"}}},
                              QVariantMap{{"group", "fonts"}, {"label", "Fonts"}, {"kinds", QVariantList{"font"}}},
                              QVariantMap{{"group", "3d"},
                                          {"label", "3D models"},
                                          {"status", "soon"},
                                          {"note", "Textures are not bundled yet."}}}}};
        else if (method == "library.scan")
            result = {{"id", "scan-1"}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    harness.loadInline(
        "import QtQuick\nimport Quillmere\nItem { width: 1280; height: 800\n"
        " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n"
        " Loader { objectName: \"importLoader\"; active: false; sourceComponent: MediaImportDialog {} } }");
    ASSERT_TRUE(harness.waitForRendering());
    harness.find("importLoader")->setProperty("active", true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaImportCancel"); }))
        << harness.warnings().join("\n").toStdString();
    auto *imp = harness.find("mediaImportDialog")->property("importing").value<MediaImportDialogModel *>();
    ASSERT_NE(imp, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return imp->selected() == QStringList({"photos", "fonts"}); }));
    imp->startScan("/home/me/Pictures");
    ASSERT_TRUE(harness.waitUntil([&] { return imp->step() == "choose"; }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("mediaImportCollectionLabel"), "Collection name (optional)");
    EXPECT_EQ(harness.property("mediaImportCollection", "hint").toString(), "e.g. Wedding — Aug 2025");
    EXPECT_EQ(harness.text("mediaImportTagsLabel"), "Extra tags (optional)");
    EXPECT_EQ(harness.property("mediaImportTags", "hint").toString(), "wedding, family");
    EXPECT_EQ(harness.text("mediaImportNotReadyLabel"), "3D models") << "the note stands on its own line";
    // "Back" and "Change" are text buttons: no outline, the label in the accent.
    for (const QString &name : {QString("mediaImportBack"), QString("mediaImportChange")}) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *button = harness.find(name);
        EXPECT_TRUE(harness.isVisible(name));
        EXPECT_EQ(button->findChild<QQuickItem *>("textButtonLabel")->property("color").value<QColor>(),
                  DesktopTokens::instance().property("accent").value<QColor>());
    }
    EXPECT_FALSE(harness.isVisible("mediaImportCancel"));
    // The tick boxes take the desktop colours: the ticked type filled with the accent,
    // the unticked options framed in the strong border colour, each named by its words.
    std::map<QString, QQuickItem *> ticks;
    QList<QQuickItem *> walk{harness.find("mediaImportDialog")->window()->contentItem()};
    while (!walk.isEmpty()) {
        QQuickItem *item = walk.takeLast();
        if (item->inherits("QQuickCheckBox") && item->isVisible())
            ticks[item->property("accessibleName").toString()] = item;
        walk << item->childItems();
    }
    ASSERT_TRUE(ticks.count("Photos") && ticks.count("Import 3D files anyway")) << ticks.size();
    auto fill = [](QQuickItem *box) {
        return box->findChild<QQuickItem *>("importTickBox")->property("color").value<QColor>();
    };
    EXPECT_EQ(fill(ticks["Photos"]), DesktopTokens::instance().property("accent").value<QColor>());
    QQuickItem *untickedBox = ticks["Import 3D files anyway"]->findChild<QQuickItem *>("importTickBox");
    EXPECT_EQ(untickedBox->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(untickedBox->property("border").value<QObject *>()->property("color").value<QColor>(),
              DesktopTokens::instance().property("borderStrong").value<QColor>());
    // With files ticked the start button is usable and, once its fill has faded in, drawn so.
    EXPECT_TRUE(harness.property("mediaImportStart", "usable").toBool());
    ASSERT_TRUE(harness.waitUntil([&] {
        return harness.find("mediaImportStart")
                   ->findChild<QQuickItem *>("buttonFill")
                   ->property("color")
                   .value<QColor>() == DesktopTokens::instance().property("accent").value<QColor>();
    }));
    shootLightAndDark(harness, "import-choose");
    expectNoWarnings();
}

// The media library's modal sheets (the import dialog, the confirming question and the
// indexing sheet) dim the page behind them as the program's other modal sheets do, in
// both themes, and draw their own panels undimmed.
TEST_F(MediaLibraryViewTest, TheImportDialogDimsThePageBehindIt) {
    publishLocalService(service);
    service.route("POST", "/rpc").handle([](const RecordedRequest &request) {
        const QString method = request.jsonMap().value("method").toString();
        QVariantMap result;
        if (method == "library.sources")
            result = {{"sources", QVariantList{}}};
        else if (method == "library.types")
            result = {
                {"types", QVariantList{QVariantMap{
                              {"group", "photos"}, {"label", "Photos"}, {"kinds", QVariantList{"visual-image"}}}}}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 1280; height: 800\n"
                       " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n"
                       " MediaLibraryPage { id: library }\n"
                       " Loader { objectName: \"importLoader\"; active: false; anchors.fill: parent;"
                       " sourceComponent: MediaImportDialog {} }\n"
                       " MediaLibraryConfirm { anchors.centerIn: parent }\n"
                       " MediaLibraryIndexSheet { library: library; anchors.centerIn: parent } }");
    ASSERT_TRUE(harness.waitForRendering());
    struct Sheet {
        const char *name;
        std::function<void()> open;
        const char *shown;
        const char *panelColour;
        std::function<void()> close;
    };
    const QList<Sheet> sheets{
        {"import", [&] { harness.find("importLoader")->setProperty("active", true); }, "mediaImportCancel", "panelBg",
         [&] { harness.click("mediaImportCancel"); }},
        {"confirm",
         [&] {
             QMetaObject::invokeMethod(harness.findObject("mediaLibraryConfirm"), "ask",
                                       Q_ARG(QVariant, QVariant(QStringLiteral("Remove 3 items?"))),
                                       Q_ARG(QVariant, QVariant(QStringLiteral("They leave the library."))),
                                       Q_ARG(QVariant, QVariant(QStringLiteral("Remove"))));
         },
         "mediaConfirmYes", "elevatedBg", [&] { harness.click("mediaConfirmCancel"); }},
        {"index", [&] { QMetaObject::invokeMethod(harness.findObject("mediaLibraryIndexSheet"), "open"); },
         "mediaIndexClose", "elevatedBg", [&] { harness.click("mediaIndexClose"); }},
    };
    // A corner of the page, well away from the centred sheets, and a point of each panel.
    const QPoint page(20, 20);
    const QPoint panel(640, 400);
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.open();
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible(sheet.shown); }));
        for (const bool light : {true, false}) {
            SCOPED_TRACE(light ? "light" : "dark");
            await(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light
                                                                      : AppBrightnessMode::dark));
            ASSERT_TRUE(harness.waitForRendering());
            const QImage shot = harness.screenshot(QStringLiteral("/tmp/quillmere_shots/media_library/%1-dimmed-%2.png")
                                                       .arg(sheet.name, light ? "light" : "dark"));
            const QColor ground = DesktopTokens::instance().property("contentBg").value<QColor>();
            const QColor drawn = shot.pixelColor(page);
            // The page's ground, under a black veil of a little under a half.
            for (const auto &[under, over] :
                 {std::pair{ground.red(), drawn.red()}, std::pair{ground.green(), drawn.green()},
                  std::pair{ground.blue(), drawn.blue()}}) {
                EXPECT_NEAR(over, under * 0.55, 3.0)
                    << "ground " << ground.name().toStdString() << ", drawn " << drawn.name().toStdString();
            }
            EXPECT_EQ(shot.pixelColor(panel), DesktopTokens::instance().property(sheet.panelColour).value<QColor>());
        }
        await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        sheet.close();
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible(sheet.shown); }));
        // Closed, the page is drawn as it is.
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_EQ(harness.grab().pixelColor(page), DesktopTokens::instance().property("contentBg").value<QColor>());
    }
    expectNoWarnings();
}

// The import under way and stopped, as the dialog shows them: the bar at the share
// done, the counts grouped by threes, and after "Stop import" the end screen in red
// with the service's log.
TEST_F(MediaLibraryViewTest, AnImportUnderWayShowsItsShareAndAStoppedOneSaysSo) {
    publishLocalService(service);
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(ScriptedStream()
                 .data(json::encode(QVariantMap{
                     {"state", "running"},
                     {"progress", QVariantMap{{"done", 12345}, {"phase", "looking through /home/me/Pictures/2024"}}}}))
                 .pause(1500)
                 .data(json::encode(QVariantMap{
                     {"state", "done"},
                     {"progress", QVariantMap{{"result", QVariantMap{{"source", "/home/me/Pictures"},
                                                                     {"files", 20000},
                                                                     {"bytes", 5 * 1048576},
                                                                     {"kinds", QVariantList{QVariantMap{
                                                                                   {"kind", "visual-image"},
                                                                                   {"count", 20000},
                                                                                   {"bytes", 5 * 1048576}}}}}}}}})));
    service.route("GET", "/events")
        .withQuery("job", "imp-1")
        .sse(ScriptedStream()
                 .data(json::encode(QVariantMap{
                     {"state", "running"},
                     {"progress", QVariantMap{{"done", 12345}, {"total", 20000}, {"phase", "copying photos"}}}}))
                 .pause(2000)
                 .data(json::encode(QVariantMap{
                     {"state", "cancelled"},
                     {"progress",
                      QVariantMap{{"done", 12400},
                                  {"logTail", QVariantList{"copied 12400 files", "stopped at your request"}}}}})));
    QStringList methods;
    service.route("POST", "/rpc").handle([&methods](const RecordedRequest &request) {
        const QString method = request.jsonMap().value("method").toString();
        methods << method;
        QVariantMap result;
        if (method == "library.sources")
            result = {{"sources", QVariantList{}}};
        else if (method == "library.types")
            result = {
                {"types", QVariantList{QVariantMap{
                              {"group", "photos"}, {"label", "Photos"}, {"kinds", QVariantList{"visual-image"}}}}}};
        else if (method == "library.scan")
            result = {{"id", "scan-1"}};
        else if (method == "library.import")
            result = {{"id", "imp-1"}};
        return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
    harness.loadInline(
        "import QtQuick\nimport Quillmere\nItem { width: 1280; height: 800\n"
        " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n"
        " Loader { objectName: \"importLoader\"; active: false; sourceComponent: MediaImportDialog {} } }");
    ASSERT_TRUE(harness.waitForRendering());
    harness.find("importLoader")->setProperty("active", true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaImportCancel"); }));
    auto *imp = harness.find("mediaImportDialog")->property("importing").value<MediaImportDialogModel *>();
    ASSERT_NE(imp, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return imp->selected() == QStringList({"photos"}); }));
    imp->startScan("/home/me/Pictures");
    // The scan counts in plain digits under a sweeping bar.
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.text("mediaImportFound") == "12345 media files found so far"; }));
    EXPECT_EQ(harness.text("mediaImportTitle"), "Looking through your folder");
    EXPECT_TRUE(harness.property("mediaImportScanBar", "indeterminate").toBool());
    EXPECT_EQ(harness.find("mediaImportScanBar")->height(), 4);
    shootLightAndDark(harness, "import-scanning");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaImportStart"); }));
    harness.click("mediaImportStart");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("mediaImportProgressLine") == "12,345 of 20,000"; }));
    QQuickItem *bar = harness.find("mediaImportProgress");
    EXPECT_FALSE(bar->property("indeterminate").toBool());
    EXPECT_NEAR(bar->property("value").toDouble(), 12345.0 / 20000.0, 1e-9);
    EXPECT_EQ(bar->height(), 4) << "a thin bar";
    EXPECT_NEAR(bar->findChild<QQuickItem *>("thinBarDone")->width(), bar->width() * 12345.0 / 20000.0, 0.5);
    EXPECT_FALSE(harness.isVisible("mediaImportError"));
    harness.click("mediaImportStopImport");
    ASSERT_TRUE(harness.waitUntil([&] { return methods.contains("jobs.cancel"); }));
    EXPECT_EQ(imp->step(), "importing") << "the job is followed until the service ends it";
    shootLightAndDark(harness, "import-importing");

    ASSERT_TRUE(harness.waitUntil([&] { return imp->step() == "done"; }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("mediaImportTitle"), "Import finished");
    EXPECT_EQ(harness.text("mediaImportDoneTitle"), "Import stopped");
    EXPECT_EQ(harness.property("mediaImportDoneIcon", "color").value<QColor>(), QColor("#e5484d"));
    EXPECT_TRUE(harness.isVisible("mediaImportError"));
    shootLightAndDark(harness, "import-stopped");
    expectNoWarnings();
}

// A video whose smooth-playback copy is still being made: its thumbnail dimmed, a thin
// sweeping bar 220 wide and the words that say so, while the service answers "not yet".
TEST_F(MediaLibraryViewTest, AVideoWhoseCopyIsBeingPreparedSaysSoUnderAThinBar) {
    publishLocalService(service);
    service.route("GET", "/media/thumb")
        .withQuery("id", "w")
        .respond(200, libraryThumbnail(QColor("#e76f51"), QColor("#f4a261")), {{"content-type", "image/png"}});
    service.route("GET", "/media/proxy").withQuery("id", "w").respond(202, "");
    service.route("POST", "/rpc").handle([](const RecordedRequest &) {
        return Response::json(200, QVariantMap{{"ok", true},
                                               {"result", QVariantMap{{"kind", "visual-video"},
                                                                      {"name", "Wedding.mov"},
                                                                      {"preview", "video"},
                                                                      {"fileUrl", "/media/file?id=w"},
                                                                      {"thumbUrl", "/media/thumb?id=w"},
                                                                      {"proxyUrl", "/media/proxy?id=w"},
                                                                      {"proxyReady", false},
                                                                      {"directPlayable", false}}}});
    });
    auto *model = new MediaAssetPreviewModel(
        LocalAsset::fromMap({{"id", "w"}, {"kind", "visual-video"}, {"name", "Wedding.mov"}, {"bytes", 1 << 30}}),
        [](const QString &, int) { return std::optional<LocalAsset>(); });
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 1280; height: 800; color: \"#202020\"\n"
                       " MediaAssetPreviewOverlay { anchors.fill: parent } }");
    harness.find("mediaPreviewOverlay")->setProperty("preview", QVariant::fromValue(model));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mediaPreviewPreparing"); }));
    EXPECT_TRUE(model->preparing());
    QQuickItem *bar = harness.find("mediaPreviewPreparingBar");
    EXPECT_EQ(bar->height(), 4) << "a thin bar";
    EXPECT_EQ(bar->width(), 220);
    EXPECT_TRUE(bar->property("indeterminate").toBool());
    EXPECT_EQ(bar->findChild<QQuickItem *>("thinBarTrack")->property("color").value<QColor>(),
              QColor::fromRgbF(1, 1, 1, 0.18))
        << "a track that shows on the dark overlay in either theme";
    ASSERT_TRUE(harness.waitForRendering());
    shootLightAndDark(harness, "preview-preparing");
    expectNoWarnings();
    model->close();
    ASSERT_TRUE(harness.waitForRendering());
    delete model;
}
