#include "core/qml_module.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/theme/app_theme_service.h"
#include "support/object_census.h"
#include "support/opengl_rerun.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"
#include "widgets/marks/line_icons.h"
#include "widgets/marks/round_picture.h"
#include "widgets/marks/svg_markup.h"
#include "widgets/marks/verified_mark_support.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray wrapMarks(const QByteArray &body) {
    return "import QtQuick\nimport Quillmere\nItem { width: 300; height: 200\n" + body + "\n}";
}

struct MarksHarness : qm::test::QmlHarness {
    MarksHarness() { addImportPath(qm::kQmlImportPath); }
};

// Counts the questions the lookup sends and answers them from a table.
struct FakeVerifiedBackend {
    QHash<QString, bool> answers;
    QList<QStringList> asked;
    void install() {
        qm::VerifiedLookup::instance().clear();
        qm::VerifiedLookup::instance().setBatchQuery([this](QStringList ids) -> QCoro::Task<QHash<QString, bool>> {
            asked.append(ids);
            QHash<QString, bool> out;
            for (const QString &id : ids)
                out.insert(id, answers.value(id, false));
            co_return out;
        });
    }
    ~FakeVerifiedBackend() {
        qm::VerifiedLookup::instance().setBatchQuery({});
        qm::VerifiedLookup::instance().clear();
    }
};

int opaquePixels(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

} // namespace

TEST(LineIconsTest, StrokeWidthFollowsTheSize) {
    struct Case {
        double size;
        double stroke;
    };
    for (const Case c : {Case{12, 1.9}, Case{15, 1.9}, Case{16, 1.75}, Case{27, 1.75}, Case{28, 1.6}, Case{40, 1.6}}) {
        SCOPED_TRACE(c.size);
        EXPECT_DOUBLE_EQ(qm::qmIconStrokeWidth(c.size), c.stroke);
    }
}

TEST(LineIconsTest, EditorSurfacesAreExactlyTheFiveNames) {
    for (const char *name : {"board", "Board ", "VIDEO", "studio", "music", " image"})
        EXPECT_TRUE(qm::isEditorSurface(QString::fromUtf8(name))) << name;
    for (const char *name : {"", "chat", "musicbox", "boards", "images"})
        EXPECT_FALSE(qm::isEditorSurface(QString::fromUtf8(name))) << name;
    EXPECT_EQ(qm::editorGlyphMarkup("studio"), qm::editorGlyphMarkup("video"));
}

TEST(SvgMarkupTest, ReadsTheElementsAndCompactPathData) {
    // A 2 x 2 arc from (9.9, 17.9) lands where it should; rect and circle bounds.
    const QPainterPath arc = qm::pathFromSvgPathData("M9.9 16.4v1.5a1.2 1.2 0 0 0 1.2 1.2h1.8");
    EXPECT_NEAR(arc.currentPosition().x(), 12.9, 1e-6);
    EXPECT_NEAR(arc.currentPosition().y(), 19.1, 1e-6);
    const QRectF rect =
        qm::pathFromSvgMarkup("<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/>").boundingRect();
    EXPECT_NEAR(rect.left(), 3, 1e-6);
    EXPECT_NEAR(rect.bottom(), 21, 1e-6);
    const QRectF circle = qm::pathFromSvgMarkup("<circle cx=\"12\" cy=\"4.9\" r=\"2.5\"/>").boundingRect();
    EXPECT_NEAR(circle.center().y(), 4.9, 1e-6);
    EXPECT_NEAR(circle.width(), 5, 1e-6);
    // "m21 15-3.1-3.1": implicit relative line after a move.
    const QPainterPath slope = qm::pathFromSvgPathData("m21 15-3.1-3.1");
    EXPECT_NEAR(slope.currentPosition().x(), 17.9, 1e-6);
    EXPECT_NEAR(slope.currentPosition().y(), 11.9, 1e-6);
}

TEST(LineIconsTest, GlyphsDrawTheirStrokeAndUnknownNamesKeepAnEmptySquare) {
    MarksHarness h;
    h.loadInline(wrapMarks(
        "Rectangle { anchors.fill: parent; color: 'black' }\n"
        "EditorGlyph { objectName: 'music'; surface: 'Music'; size: 48; color: 'white' }\n"
        "EditorGlyph { objectName: 'chat'; x: 60; surface: 'chat'; size: 48; color: 'white' }\n"
        "QmNavGlyph { objectName: 'lotus'; x: 120; name: 'lotus'; size: 48; color: 'white'; strokeWidth: 2 }\n"
        "QmIcon { objectName: 'icon'; x: 180; size: 16; color: 'red'; markup: '<path d=\"M4 12h16\"/>' }"));
    EXPECT_TRUE(h.property("music", "hasGlyph").toBool());
    EXPECT_FALSE(h.property("chat", "hasGlyph").toBool());
    EXPECT_DOUBLE_EQ(h.property("chat", "width").toDouble(), 48.0);
    EXPECT_TRUE(h.property("lotus", "hasGlyph").toBool());
    EXPECT_DOUBLE_EQ(h.property("icon", "strokeWidth").toDouble(), 1.75);
    const QImage shot = h.grab();
    auto litIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(shot.pixel(x, y)) > 60 || qRed(shot.pixel(x, y)) > 60;
        return n;
    };
    EXPECT_GT(litIn(QRect(0, 0, 48, 48)), 50);
    EXPECT_EQ(litIn(QRect(60, 0, 48, 48)), 0);
    EXPECT_GT(litIn(QRect(120, 0, 48, 48)), 50);
    // The red line across the middle of the 16 px icon.
    EXPECT_GT(qRed(shot.pixel(188, 8)), 120);
}

TEST(VerifiedMarkTest, SizesLabelAndExplainer) {
    MarksHarness h;
    h.loadInline(wrapMarks(
        "VerifiedMark { objectName: 'tiny'; markSize: VerifiedMark.MarkSize.Tiny }\n"
        "VerifiedMark { objectName: 'medium'; x: 40; markSize: VerifiedMark.MarkSize.Medium; tappable: true }\n"
        "VerifiedMark { objectName: 'px'; x: 100; pixelSize: 14 }"));
    const double sp = h.find("tiny")->property("side").toDouble() / 26.0;
    EXPECT_NEAR(h.property("medium", "side").toDouble(), 36 * sp, 1e-6);
    EXPECT_DOUBLE_EQ(h.property("px", "width").toDouble(), 14.0);
    EXPECT_EQ(h.property("tiny", "label").toString(), "Verified: a real person");
    EXPECT_EQ(h.findAll("verifiedBadge")[0]->property("color").value<QColor>(),
              qm::AppThemeService::instance().accentColor());

    QList<QUrl> opened;
    qm::VerifiedExplainer::instance().setOpener([&](const QUrl &url, QString *error) {
        opened.append(url);
        *error = "blocked";
        return false;
    });
    h.click("medium");
    h.click("tiny"); // not tappable: nothing opens
    qm::VerifiedExplainer::instance().setOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/reach");
}

TEST(VerifiedMarkForTest, BlankIdsAndKnownFlagsNeverAskTheLookup) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    FakeVerifiedBackend backend;
    backend.answers.insert("u1", true);
    backend.install();
    MarksHarness h;
    h.loadInline(
        wrapMarks("VerifiedMarkFor { objectName: 'blank'; userId: '   ' }\n"
                  "VerifiedMarkFor { objectName: 'known'; userId: 'u9'; knownVerified: true; leadingGap: 6 }"));
    clock.advance(200);
    EXPECT_TRUE(backend.asked.isEmpty());
    EXPECT_FALSE(h.isVisible("blank"));
    EXPECT_DOUBLE_EQ(h.property("blank", "width").toDouble(), 0.0);
    EXPECT_TRUE(h.property("known", "shown").toBool()) << h.warnings().join("\n").toStdString();
    EXPECT_TRUE(h.isVisible("known"));
    EXPECT_DOUBLE_EQ(h.find("known")->width(), 6 + h.findAll("verifiedMarkForMark")[1]->width());
}

TEST(VerifiedMarkForTest, MarksForOneIdShareOneQuestionAndStaleAnswersAreIgnored) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    FakeVerifiedBackend backend;
    backend.answers.insert("u1", true);
    backend.answers.insert("u2", false);
    backend.install();
    MarksHarness h;
    h.loadInline(wrapMarks("VerifiedMarkFor { objectName: 'a'; userId: 'u1' }\n"
                           "VerifiedMarkFor { objectName: 'b'; x: 50; userId: ' u1 ' }\n"
                           "VerifiedMarkFor { objectName: 'c'; x: 100; userId: 'u1' }"));
    EXPECT_FALSE(h.isVisible("a"));
    // The third mark switches to u2 before the answer for u1 arrives.
    h.find("c")->setProperty("userId", "u2");
    clock.advance(qm::VerifiedLookup::kBatchDelayMs);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("a"); }));
    EXPECT_TRUE(h.isVisible("b"));
    EXPECT_FALSE(h.isVisible("c"));
    ASSERT_EQ(backend.asked.size(), 1);
    QStringList ids = backend.asked[0];
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"u1", "u2"}));
    EXPECT_EQ(qm::VerifiedLookup::instance().cached("u1"), std::optional<bool>(true));
    clock.advance(qm::VerifiedLookup::kFreshMs + 1);
    EXPECT_EQ(qm::VerifiedLookup::instance().cached("u1"), std::nullopt);
}

TEST(VerifiedMarkForTest, AFailedLookupLeavesTheMarkHiddenAndIsNotRemembered) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    qm::VerifiedLookup::instance().clear();
    qm::VerifiedLookup::instance().setBatchQuery([](QStringList) -> QCoro::Task<QHash<QString, bool>> {
        throw std::runtime_error("offline");
        co_return QHash<QString, bool>{};
    });
    MarksHarness h;
    h.loadInline(wrapMarks("VerifiedMarkFor { objectName: 'a'; userId: 'u1' }"));
    clock.advance(qm::VerifiedLookup::kBatchDelayMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.isVisible("a"));
    EXPECT_EQ(qm::VerifiedLookup::instance().cached("u1"), std::nullopt);
    qm::VerifiedLookup::instance().setBatchQuery({});
}

TEST(VerifiedMarkForTest, PrefetchAsksForTheUnknownIdsInOneBatchAndMarksUseTheAnswers) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    FakeVerifiedBackend backend;
    backend.answers.insert("u1", true);
    backend.answers.insert("u3", true);
    backend.install();
    auto &lookup = qm::VerifiedLookup::instance();
    lookup.remember("u2", false);
    lookup.prefetch({"u1", " u1 ", "", "  ", "u2", "u3"});
    clock.advance(qm::VerifiedLookup::kBatchDelayMs - 1);
    EXPECT_TRUE(backend.asked.isEmpty()) << "the batch waits 60 ms for more questions";
    clock.advance(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return !backend.asked.isEmpty(); }));
    ASSERT_EQ(backend.asked.size(), 1);
    EXPECT_EQ(backend.asked[0], (QStringList{"u1", "u3"})) << "blank and known ids are not asked";
    EXPECT_EQ(lookup.cached("u1"), std::optional<bool>(true));

    // The marks drawn after it find the answers and ask nothing more.
    MarksHarness h;
    h.loadInline(wrapMarks("VerifiedMarkFor { objectName: 'a'; userId: 'u1' }\n"
                           "VerifiedMarkFor { objectName: 'b'; x: 50; userId: 'u2' }"));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("a"); }));
    EXPECT_FALSE(h.isVisible("b"));
    clock.advance(qm::VerifiedLookup::kBatchDelayMs);
    EXPECT_EQ(backend.asked.size(), 1);

    // 200 waiting ids go out at once, without the wait.
    QStringList many;
    for (int i = 0; i < qm::VerifiedLookup::kBatchLimit; ++i)
        many.append(QString("p%1").arg(i));
    lookup.prefetch(many);
    ASSERT_TRUE(qm::test::waitUntil([&] { return backend.asked.size() == 2; }));
    EXPECT_EQ(backend.asked[1].size(), 200);
    EXPECT_EQ(lookup.cached("p199"), std::optional<bool>(false));
}

TEST(GlassCardTest, DrawsTheGlassAroundPaddedContentInLightAndDark) {
    auto &theme = qm::AppThemeService::instance();
    for (int mode : {1, 0}) {
        theme.setBrightnessMode(mode);
        ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode() == (mode == 1); }));
        MarksHarness h;
        h.loadInline(wrapMarks(
            "Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
            "GlassCard { objectName: 'card'; x: 20; y: 20; width: 200; height: 100; radius: 16; padding: 12\n"
            "  Text { objectName: 'inside'; text: 'Inside'; color: AppTheme.textPrimary } }\n"
            "GlassCard { objectName: 'corners'; x: 20; y: 140; width: 200; height: 40; radii: [0, 20, 0, 20] }"));
        EXPECT_DOUBLE_EQ(h.find("inside")->mapToItem(h.find("card"), QPointF(0, 0)).x(), 12.0);
        EXPECT_TRUE(h.isVisible("inside"));
        const QString path = QStringLiteral("%1/glass-card-%2.png")
                                 .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                                 .arg(theme.isLightMode() ? "light" : "dark");
        const QImage shot = h.screenshot(path);
        // Inside the card the glass tints the background.
        EXPECT_NE(shot.pixelColor(120, 90), theme.scaffoldBackground());
        EXPECT_EQ(shot.pixelColor(280, 10), theme.scaffoldBackground());
    }
}

TEST(RoundPictureTest, TheDiscReadsTheMiddleSquareOfThePicture) {
    struct Case {
        const char *what;
        QSizeF texture;
        QRectF subRect;
        // The part of the texture the disc may read.
        QRectF read;
    };
    const Case cases[] = {
        {"square", {52, 52}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"wide", {200, 100}, {0, 0, 1, 1}, {0.25, 0, 0.5, 1}},
        {"tall", {100, 400}, {0, 0, 1, 1}, {0, 0.375, 1, 0.25}},
        {"in a sheet", {64, 32}, {0.5, 0.25, 0.25, 0.125}, {0.5625, 0.25, 0.125, 0.125}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QVector<qm::DiscPoint> points = qm::discPoints(24, c.texture, c.subRect, 32);
        ASSERT_EQ(points.size(), 34);
        // The centre reads the middle of the picture.
        EXPECT_FLOAT_EQ(points[0].x, 12);
        EXPECT_FLOAT_EQ(points[0].y, 12);
        EXPECT_NEAR(points[0].u, c.read.center().x(), 1e-6);
        EXPECT_NEAR(points[0].v, c.read.center().y(), 1e-6);
        double left = 1, right = 0, top = 1, bottom = 0;
        for (int i = 1; i < points.size(); ++i) {
            EXPECT_NEAR(std::hypot(points[i].x - 12, points[i].y - 12), 12, 1e-4);
            left = std::min(left, double(points[i].u));
            right = std::max(right, double(points[i].u));
            top = std::min(top, double(points[i].v));
            bottom = std::max(bottom, double(points[i].v));
        }
        // The rim touches the middle square's four sides and closes on itself.
        EXPECT_NEAR(left, c.read.left(), 1e-6);
        EXPECT_NEAR(right, c.read.right(), 1e-6);
        EXPECT_NEAR(top, c.read.top(), 1e-6);
        EXPECT_NEAR(bottom, c.read.bottom(), 1e-6);
        EXPECT_FLOAT_EQ(points.last().x, points[1].x);
        EXPECT_FLOAT_EQ(points.last().y, points[1].y);
    }
    EXPECT_TRUE(qm::discPoints(0, {52, 52}, {0, 0, 1, 1}, 32).isEmpty());
    EXPECT_TRUE(qm::discPoints(24, {0, 0}, {0, 0, 1, 1}, 32).isEmpty());
    EXPECT_EQ(qm::discSegments(4), 16);
    EXPECT_EQ(qm::discSegments(24), 38);
}

TEST(RoundPictureTest, DrawsThePictureOnceItHasLoadedAndNothingBefore) {
    QTemporaryDir dir;
    const QString path = dir.filePath("face.png");
    QImage face(52, 52, QImage::Format_ARGB32);
    face.fill(QColor("#22aa44"));
    ASSERT_TRUE(face.save(path));
    MarksHarness h;
    h.loadInline(
        wrapMarks(QByteArray("Rectangle { anchors.fill: parent; color: 'black' }\n"
                             "property string url: ''\n"
                             "Image { id: src; objectName: 'src'; x: 20; y: 20; width: 24; height: 24;\n"
                             "  sourceSize.width: 52; sourceSize.height: 52; opacity: 0; source: parent.url }\n"
                             "RoundPicture { objectName: 'round'; x: 20; y: 20; width: 24; height: 24;"
                             " picture: src }")));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(h.grab().pixelColor(32, 32), QColor("black"));
    h.rootObject()->setProperty("url", QUrl::fromLocalFile(path).toString());
    ASSERT_TRUE(h.waitUntil([&] { return h.find("src")->property("status").toInt() == 1; }));
    // The image itself stays unseen: what shows is the round picture's.
    EXPECT_TRUE(h.waitUntil([&] { return h.grab().pixelColor(32, 32) == QColor("#22aa44"); }));
    EXPECT_EQ(h.grab().pixelColor(60, 60), QColor("black"));
}

TEST(GlobalMusicPlayerOverlayTest, TakesNoSpace) {
    MarksHarness h;
    h.loadInline(wrapMarks("GlobalMusicPlayerOverlay { objectName: 'overlay' }"));
    EXPECT_FALSE(h.isVisible("overlay"));
    EXPECT_DOUBLE_EQ(h.find("overlay")->implicitWidth(), 0.0);
    Q_UNUSED(opaquePixels);
}

// The line icons' pictures: an icon looks as a painted item drawing its glyph looks (at
// 1x and 2x, on the software scene graph and on OpenGL), and the icons of a window that
// look the same share one picture, packed with the others into one texture.

namespace {

// A painted item of an icon's place and size that draws the icon's glyph through the
// icon's own drawing, with a picture and a texture of its own: the look the icons are
// held to.
class PaintedIcon : public QQuickPaintedItem {
public:
    PaintedIcon(qm::VectorIconItem *icon, QQuickItem *parent) : QQuickPaintedItem(parent), m_icon(icon) {
        setAntialiasing(true);
    }
    void paint(QPainter *painter) override { m_icon->paint(painter); }

private:
    qm::VectorIconItem *m_icon;
};

// Icons of every kind, at sizes and colours the screens use, one whose box is wider than
// its square, one at a half pixel, over a dark ground; each has a painted copy 70 px
// below it.
const QByteArray kIconRow =
    "import QtQuick\nimport Quillmere\nRectangle { width: 420; height: 150; color: '#15171c'\n"
    " QmIcon { objectName: 'icon'; x: 8; y: 8; size: 12; color: 'white';"
    "  markup: '<path d=\"M4 12h16\"/><path d=\"M12 4v16\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 30; y: 8; size: 16; color: '#8b5cf6';"
    "  markup: '<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"m9 12 2 2 4-4\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 56; y: 8; size: 20; color: '#f59e0b';"
    "  markup: '<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><path d=\"M7 3v18\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 86; y: 8; size: 24; color: '#e5e7eb';"
    "  markup: '<path d=\"M9 18V5l12-2v13\"/><circle cx=\"6\" cy=\"18\" r=\"3\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 120; y: 8; size: 28; color: '#22c55e';"
    "  markup: '<path d=\"m21 15-3.1-3.1a2 2 0 0 0-2.8 0L6 21\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 158.5; y: 8; size: 18; color: 'white';"
    "  markup: '<path d=\"M4 12h16\"/>' }\n"
    " QmIcon { objectName: 'icon'; x: 186; y: 8; size: 20; width: 34; height: 22; color: '#60a5fa';"
    "  markup: '<circle cx=\"12\" cy=\"12\" r=\"6\"/>' }\n"
    " EditorGlyph { objectName: 'icon'; x: 230; y: 8; surface: 'board'; size: 40; color: 'white' }\n"
    " QmNavGlyph { objectName: 'icon'; x: 280; y: 8; name: 'lotus'; size: 32; color: '#f472b6'; strokeWidth: 2 }\n"
    " VerifiedBadge { objectName: 'icon'; x: 330; y: 8; size: 22; color: '#1d9bf0' }\n"
    "}";

// Draws the row and its painted copies, and compares each icon's pixels with its copy's:
// the largest difference of a colour level over every icon.
int compareWithPaintedItems(const char *api, QSGRendererInterface::GraphicsApi expected) {
    MarksHarness h;
    h.setWindowSize(QSize(420, 150));
    h.loadInline(kIconRow);
    EXPECT_EQ(h.window()->rendererInterface()->graphicsApi(), expected);
    const QList<QQuickItem *> icons = h.findAll("icon");
    EXPECT_EQ(icons.size(), 10);
    for (QQuickItem *item : icons) {
        auto *icon = qobject_cast<qm::VectorIconItem *>(item);
        EXPECT_NE(icon, nullptr);
        if (!icon)
            continue;
        auto *copy = new PaintedIcon(icon, h.window()->contentItem());
        copy->setPosition(icon->position() + QPointF(0, 70));
        copy->setSize(QSizeF(icon->width(), icon->height()));
    }
    EXPECT_TRUE(h.waitForRendering());
    const qreal dpr = h.window()->effectiveDevicePixelRatio();
    const QImage shot = h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                                         .filePath(QStringLiteral("line-icons-%1-%2x.png").arg(api).arg(dpr)));
    EXPECT_EQ(shot.width(), qRound(420 * dpr));
    int largest = 0;
    for (QQuickItem *icon : icons) {
        SCOPED_TRACE(icon->metaObject()->className());
        const QRect box = QRectF(icon->position() * dpr, icon->size() * dpr).toAlignedRect().adjusted(-1, -1, 1, 1);
        int lit = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor a = shot.pixelColor(x, y);
                const QColor b = shot.pixelColor(x, y + qRound(70 * dpr));
                largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
                lit += a != QColor("#15171c");
            }
        }
        // Each draws its glyph.
        EXPECT_GT(lit, 10 * dpr);
    }
    std::printf("line icons beside painted items on %s at %gx: largest difference %d\n", api, dpr, largest);
    EXPECT_EQ(h.warnings(), QStringList());
    return largest;
}

} // namespace

TEST(LineIconLookTest, LooksAsAPaintedItemOfItsSizeOnTheSoftwareSceneGraph) {
    EXPECT_EQ(compareWithPaintedItems("software", QSGRendererInterface::Software), 0);
}

TEST(LineIconLookTest, LooksAsAPaintedItemOfItsSizeOnOpenGlAtOneAndTwoTimesScale) {
    if (qEnvironmentVariableIsSet("QM_LINE_ICONS_OPENGL_RUN")) {
        EXPECT_EQ(compareWithPaintedItems("opengl", QSGRendererInterface::OpenGL), 0);
        return;
    }
    // The offscreen platform has no OpenGL here: the case runs the program again on an
    // X server of its own, at 1x and at 2x.
    for (const char *scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", scale);
        qm::test::expectCasePassesOnOpenGl("QM_LINE_ICONS_OPENGL_RUN",
                                           "LineIconLookTest.LooksAsAPaintedItemOfItsSizeOnOpenGlAtOneAndTwoTimesScale",
                                           "largest difference", extra);
    }
}

namespace {

// The textures alive in the program and how many distinct ones the scene graph draws
// from (the pictures packed into one atlas are one).
struct Textures {
    int objects = 0;
    int distinct = 0;
};
Textures texturesAlive() {
    Textures t;
    QSet<qint64> keys;
    for (QObject *object : qm::test::ObjectCensus::aliveOf("QSGTexture")) {
        ++t.objects;
        keys.insert(static_cast<QSGTexture *>(object)->comparisonKey());
    }
    t.distinct = int(keys.size());
    return t;
}

void checkSharedTextures() {
    // The scene graph on this thread, so that its textures stand still when counted.
    ASSERT_TRUE(qm::test::ObjectCensus::install());
    MarksHarness h;
    h.setWindowSize(QSize(640, 480));
    // 60 icons of 48 looks (16 paths, 3 sizes, 2 colours), then 40 of one look.
    h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 640; height: 480; color: 'black'\n"
                 " property int icons: 60\n property bool dark: false\n"
                 " Repeater { model: icons\n"
                 "  QmIcon { x: (index % 10) * 30; y: Math.floor(index / 10) * 30; size: 16 + index % 3 * 4\n"
                 "   color: dark ? (index % 2 ? '#202020' : '#402000') : (index % 2 ? 'white' : '#ff8800')\n"
                 "   markup: '<path d=\"M4 ' + (4 + index % 16) + 'h16\"/><circle cx=\"12\" cy=\"12\" r=\"4\"/>' } }\n"
                 " Repeater { model: icons ? 40 : 0\n"
                 "  QmIcon { x: (index % 10) * 30 + 320; y: Math.floor(index / 10) * 30; size: 20; color: 'white'\n"
                 "   markup: '<path d=\"M12 4v16\"/>' } }\n"
                 "}");
    ASSERT_EQ(h.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_TRUE(h.waitForRendering());
    const Textures shown = texturesAlive();
    std::printf("100 icons of 49 looks: %d textures, %d distinct\n", shown.objects, shown.distinct);
    // One picture a look, and one texture under them all.
    EXPECT_LE(shown.objects, 49);
    EXPECT_EQ(shown.distinct, 1);

    // A new colour for the first 60 (a theme's switch): the old looks' pictures go.
    h.rootObject()->setProperty("dark", true);
    ASSERT_TRUE(h.waitForRendering());
    const QImage shot = h.grab();
    // The first icon in its new dark orange (no pixel as red as the old colour's), the
    // icons of one look still white.
    int oldRed = 0, newRed = 0, white = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            oldRed += shot.pixelColor(x, y).red() > 70;
            newRed += shot.pixelColor(x, y).red() > 20;
            white += qGray(shot.pixel(320 + x, y)) > 150;
        }
    }
    EXPECT_EQ(oldRed, 0);
    EXPECT_GT(newRed, 5);
    EXPECT_GT(white, 5);
    const Textures switched = texturesAlive();
    std::printf("after the colours' switch: %d textures, %d distinct\n", switched.objects, switched.distinct);
    EXPECT_LE(switched.objects, 49);
    EXPECT_EQ(switched.distinct, 1);

    // A second window showing a look the first shows draws it from a picture of its own
    // (a texture belongs to the graphics of the window that made it; on this render loop
    // the windows' graphics share one atlas), and the first window's icons stay drawn
    // once the second has gone.
    {
        MarksHarness other;
        other.setWindowSize(QSize(60, 40));
        other.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 60; height: 40; color: 'black'\n"
                         " QmIcon { size: 20; color: 'white'; markup: '<path d=\"M12 4v16\"/>' } }");
        ASSERT_TRUE(other.waitForRendering());
        int lit = 0;
        const QImage otherShot = other.grab();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                lit += qGray(otherShot.pixel(x, y)) > 150;
        EXPECT_GT(lit, 5);
        const Textures both = texturesAlive();
        std::printf("with a second window: %d textures, %d distinct\n", both.objects, both.distinct);
        EXPECT_EQ(both.objects, switched.objects + 1);
        EXPECT_EQ(other.warnings(), QStringList());
    }
    h.window()->update();
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(texturesAlive().objects, switched.objects);
    int stillWhite = 0;
    const QImage after = h.grab();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stillWhite += qGray(after.pixel(320 + x, y)) > 150;
    EXPECT_GT(stillWhite, 5);

    // The icons gone, their pictures go with them.
    h.rootObject()->setProperty("icons", 0);
    EXPECT_TRUE(h.waitUntil([&] {
        h.window()->update();
        return texturesAlive().objects == 0;
    }));
    EXPECT_EQ(h.warnings(), QStringList());
}

} // namespace

TEST(LineIconTexturesTest, IconsOfAWindowShareOnePictureALookInOneTexture) {
    if (qEnvironmentVariableIsSet("QM_LINE_ICON_TEXTURES_OPENGL_RUN")) {
        checkSharedTextures();
        return;
    }
    QProcessEnvironment extra;
    extra.insert("QSG_RENDER_LOOP", "basic");
    qm::test::expectCasePassesOnOpenGl("QM_LINE_ICON_TEXTURES_OPENGL_RUN",
                                       "LineIconTexturesTest.IconsOfAWindowShareOnePictureALookInOneTexture",
                                       "textures", extra);
}
