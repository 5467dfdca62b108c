#include "core/qml_module.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/theme/app_theme_service.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"
#include "widgets/marks/line_icons.h"
#include "widgets/marks/round_picture.h"
#include "widgets/marks/svg_markup.h"
#include "widgets/marks/verified_mark_support.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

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
