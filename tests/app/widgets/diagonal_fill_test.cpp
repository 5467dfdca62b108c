// The diagonal fill drawn beside Qt's Shape filling the same rounded outline with the
// same linear gradient, corner to corner, over the same page: on the software scene graph
// (the harness's) and on OpenGL (Mesa's software rasteriser, on an X server of the test's
// own) they come out the same, pixel by pixel but for a few pixels on a curved edge.
#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/opengl_rerun.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct DiagonalFillCase {
    const char *name;
    int width, height;
    double radius;
    const char *from, *to;
    const char *via; // none: the even blend of the two
    double viaAt;
    const char *page;
    bool smooth = false; // antialiasing
};

const DiagonalFillCase kDiagonalFillCases[] = {
    {"square", 100, 100, 0, "#FF0000", "#0000FF", nullptr, 0.5, "white"},
    {"circle", 100, 100, 50, "#FF0000", "#0000FF", nullptr, 0.5, "white"},
    {"card with a colour on the way", 320, 140, 20, "#4A6FD9", "#D46FA8", "#8A5BD6", 0.55, "#101014"},
    {"tall translucent", 90, 240, 16, "#294A6FD9", "#0D4A6FD9", nullptr, 0.5, "#F4F4F8"},
    {"pill", 64, 28, 14, "#7C4DFF", "#B37C4DFF", nullptr, 0.5, "#1E1E22"},
    {"translucent ends of two colours", 200, 120, 12, "#E6FF5722", "#403F51B5", "#99FFFFFF", 0.3, "#202020"},
    {"smooth swatch", 28, 28, 14, "#99E91E63", "#E91E63", nullptr, 0.5, "white", true},
};

// The case's fill at (10, 10) on its page: ours, or the reference drawn by a Shape.
QByteArray diagonalFillScene(const DiagonalFillCase &c, bool reference) {
    const QString via = c.via ? QStringLiteral("'%1'").arg(c.via)
                              : QStringLiteral("Qt.rgba((reference.from.r + reference.to.r) / 2, (reference.from.g + "
                                               "reference.to.g) / 2, (reference.from.b + reference.to.b) / 2, "
                                               "(reference.from.a + reference.to.a) / 2)");
    QString fill;
    if (!reference) {
        fill =
            QStringLiteral("QmDiagonalFill { anchors.fill: parent; radius: %1; from: '%2'; to: '%3'; viaAt: %4 %5 %6 }")
                .arg(c.radius)
                .arg(c.from, c.to)
                .arg(c.viaAt)
                .arg(c.via ? QStringLiteral("; via: '%1'").arg(c.via) : QString())
                .arg(c.smooth ? "; antialiasing: true" : "");
    } else {
        fill = QStringLiteral(
                   "Shape { id: reference; anchors.fill: parent; antialiasing: %8\n"
                   " readonly property color from: '%2'\n readonly property color to: '%3'\n"
                   " readonly property color via: %4\n readonly property real r: Math.min(%1, width / 2, height / 2)\n"
                   " ShapePath { strokeWidth: -1\n"
                   "  fillGradient: LinearGradient { x1: 0; y1: 0; x2: %6; y2: %7\n"
                   "   GradientStop { position: 0; color: '%2' }\n"
                   "   GradientStop { position: %5; color: reference.via }\n"
                   "   GradientStop { position: 1; color: '%3' } }\n"
                   "  startX: reference.r; startY: 0\n"
                   "  PathLine { x: %6 - reference.r; y: 0 }\n"
                   "  PathArc { x: %6; y: reference.r; radiusX: reference.r; radiusY: reference.r }\n"
                   "  PathLine { x: %6; y: %7 - reference.r }\n"
                   "  PathArc { x: %6 - reference.r; y: %7; radiusX: reference.r; radiusY: reference.r }\n"
                   "  PathLine { x: reference.r; y: %7 }\n"
                   "  PathArc { x: 0; y: %7 - reference.r; radiusX: reference.r; radiusY: reference.r }\n"
                   "  PathLine { x: 0; y: reference.r }\n"
                   "  PathArc { x: reference.r; y: 0; radiusX: reference.r; radiusY: reference.r } } }")
                   .arg(c.radius)
                   .arg(c.from, c.to, via)
                   .arg(c.viaAt)
                   .arg(c.width)
                   .arg(c.height)
                   .arg(c.smooth ? "true" : "false");
    }
    return QStringLiteral("import QtQuick\nimport QtQuick.Shapes\nimport Quillmere\n"
                          "Rectangle { width: %1; height: %2; color: '%3'\n"
                          " Item { x: 10; y: 10; width: %4; height: %5\n  %6\n } }")
        .arg(c.width + 20)
        .arg(c.height + 20)
        .arg(c.page)
        .arg(c.width)
        .arg(c.height)
        .arg(fill)
        .toUtf8();
}

struct FillHarness : qm::test::QmlHarness {
    FillHarness() { addImportPath(qm::kQmlImportPath); }
};

QImage drawnFill(const DiagonalFillCase &c, bool reference, const char *api, QStringList *warnings) {
    FillHarness h;
    h.setWindowSize(QSize(c.width + 20, c.height + 20));
    h.loadInline(diagonalFillScene(c, reference));
    h.waitForRendering();
    const QString path = QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                             .filePath(QStringLiteral("diagonal-fill-%1-%2-%3.png")
                                           .arg(QString(c.name).replace(' ', '-'), api,
                                                reference ? QStringLiteral("shape") : QStringLiteral("ours")));
    const QImage picture = h.screenshot(path).convertToFormat(QImage::Format_RGB32);
    *warnings << h.warnings();
    return picture;
}

struct FillDifference {
    int largest = 0;   // of a colour channel, over the pictures
    int apart = 0;     // pixels whose channels differ by more than 3
    int largestAt = 0; // the largest, away from the outline's edge
};

FillDifference fillDifference(const QImage &a, const QImage &b, const DiagonalFillCase &c) {
    FillDifference d;
    if (a.size() != b.size())
        return {255, a.width() * a.height(), 255};
    const double r = std::min({c.radius, c.width / 2.0, c.height / 2.0});
    // Whether a pixel's centre lies more than two pixels inside or outside the outline.
    const auto clearOfEdge = [&](int px, int py) {
        const double x = px + 0.5 - 10, y = py + 0.5 - 10;
        const double cx = std::clamp(x, r, c.width - r), cy = std::clamp(y, r, c.height - r);
        const double inside = r - std::hypot(x - cx, y - cy); // from the rounded outline
        const double toSides = std::min({x, y, c.width - x, c.height - y});
        const double distance = (x > r && x < c.width - r) || (y > r && y < c.height - r) ? toSides : inside;
        return std::abs(distance) > 2;
    };
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            int most = 0;
            for (const int delta : {p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue()})
                most = std::max(most, std::abs(delta));
            d.largest = std::max(d.largest, most);
            d.apart += most > 3;
            if (clearOfEdge(x, y))
                d.largestAt = std::max(d.largestAt, most);
        }
    }
    return d;
}

void compareFillsWithShapes(const char *api, QSGRendererInterface::GraphicsApi expected, int largest) {
    for (const DiagonalFillCase &c : kDiagonalFillCases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        const QImage ours = drawnFill(c, false, api, &warnings);
        const QImage theirs = drawnFill(c, true, api, &warnings);
        FillHarness probe;
        probe.loadInline("import QtQuick\nItem {}");
        ASSERT_EQ(probe.window()->rendererInterface()->graphicsApi(), expected);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
        // The fill is drawn: its middle is no longer the page.
        EXPECT_NE(ours.pixelColor(10 + c.width / 2, 10 + c.height / 2), theirs.pixelColor(2, 2));
        const FillDifference d = fillDifference(ours, theirs, c);
        std::printf("%s on %s: largest difference %d (%d clear of the edge), %d pixels apart\n", c.name, api, d.largest,
                    d.largestAt, d.apart);
        EXPECT_LE(d.largestAt, largest);
        // Only pixels on a curved edge may differ, where two outlines of one arc cut a
        // pixel's centre differently: a few for each corner.
        EXPECT_LE(d.apart, c.radius > 0 ? int(c.radius) * 4 : 0);
    }
}

// A fill bound to the theme's colours (a card's ground) draws the colours of the theme of
// now, in light and in dark, switched while it is on screen: its top left corner is the
// card's colour, its bottom right the sheet's, its middle their even blend.
void checkAFillFollowingTheTheme(const char *api) {
    auto &theme = qm::AppThemeService::instance();
    FillHarness h;
    h.setWindowSize(QSize(220, 140));
    h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 220; height: 140; color: '#808080'\n"
                 " QmDiagonalFill { x: 10; y: 10; width: 200; height: 120; radius: 16\n"
                 "  from: AppTheme.cardColor; to: AppTheme.sheetBackground } }");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "light" : "dark");
        theme.setBrightnessMode(mode);
        ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode() == (mode == 1); }));
        ASSERT_TRUE(h.waitForRendering());
        const QString path =
            QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                .filePath(QStringLiteral("diagonal-fill-theme-%1-%2.png").arg(mode ? "light" : "dark", api));
        const QImage shot = h.screenshot(path);
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](qreal x, qreal y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
        // Over the grey page, as the colours would be blended over it.
        const auto over = [](const QColor &c) {
            const qreal a = c.alphaF();
            return QColor::fromRgbF(c.redF() * a + 0.502 * (1 - a), c.greenF() * a + 0.502 * (1 - a),
                                    c.blueF() * a + 0.502 * (1 - a));
        };
        const QColor card = over(theme.cardColor()), sheet = over(theme.sheetBackground());
        const QColor middle = QColor::fromRgbF((card.redF() + sheet.redF()) / 2, (card.greenF() + sheet.greenF()) / 2,
                                               (card.blueF() + sheet.blueF()) / 2);
        for (const auto &[got, want] :
             {std::pair{at(16, 16), card}, std::pair{at(203, 123), sheet}, std::pair{at(110, 70), middle}}) {
            EXPECT_NEAR(got.red(), want.red(), 6);
            EXPECT_NEAR(got.green(), want.green(), 6);
            EXPECT_NEAR(got.blue(), want.blue(), 6);
        }
        // The corner's arc shows the page.
        EXPECT_EQ(at(11, 11), QColor("#808080"));
    }
    theme.setBrightnessMode(1);
    EXPECT_EQ(h.warnings(), QStringList());
}

TEST(DiagonalFillTest, DrawsWhatAShapeWithTheGradientDrawsOnTheSoftwareSceneGraph) {
    compareFillsWithShapes("software", QSGRendererInterface::Software, 1);
}

TEST(DiagonalFillTest, DrawsWhatAShapeWithTheGradientDrawsOnOpenGl) {
    if (qEnvironmentVariableIsSet("QM_DIAGONAL_FILL_OPENGL_RUN")) {
        compareFillsWithShapes("opengl", QSGRendererInterface::OpenGL, 3);
        checkAFillFollowingTheTheme("opengl");
        return;
    }
    // The offscreen platform has no OpenGL here: the case runs the program again on an
    // X server of its own.
    qm::test::expectCasePassesOnOpenGl("QM_DIAGONAL_FILL_OPENGL_RUN",
                                       "DiagonalFillTest.DrawsWhatAShapeWithTheGradientDrawsOnOpenGl",
                                       "largest difference");
}
TEST(DiagonalFillTest, AFillOfTheThemesColoursFollowsTheThemeOnScreen) { checkAFillFollowingTheTheme("software"); }

// A page of many fills is as many items and nothing more: no loader, shape, path or
// gradient objects of their own for the page to make on its first visit.
TEST(DiagonalFillTest, ManyFillsAreOneObjectEach) {
    FillHarness h;
    h.setWindowSize(QSize(400, 300));
    h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 400; height: 300; color: 'white'\n"
                 " Flow { objectName: 'holder'; anchors.fill: parent\n"
                 "  Repeater { model: 40\n"
                 "   QmDiagonalFill { width: 40; height: 30; radius: 8; from: '#FF0000'; to: '#0000FF' } } } }");
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *holder = h.find("holder");
    ASSERT_NE(holder, nullptr);
    int fills = 0, made = 0;
    for (QQuickItem *fill : holder->childItems()) {
        if (!fill->inherits("QQuickRepeater")) {
            ++fills;
            made += int(fill->childItems().size() + fill->findChildren<QObject *>().size());
        }
    }
    EXPECT_EQ(fills, 40);
    EXPECT_EQ(made, 0) << "objects the fills made of their own";
    EXPECT_EQ(h.warnings(), QStringList());
}

} // namespace
