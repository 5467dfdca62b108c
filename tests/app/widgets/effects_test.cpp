// The widgets' blur, drop shadow and opacity mask (widgets/effects), each drawn beside
// the graphical effects module's effect it stands in for, over the same scene: on the
// software scene graph (the harness's, as on a computer without a graphics card) they
// draw what that effect draws; on OpenGL (Mesa's software rasteriser here) they come out
// within a few levels of it, pixel by pixel. No QML file of the program imports that
// module: its private part links Qt's run-time shader compiler, which it uses to build
// the blur's and the shadow's shaders while the program runs.
#include "core/qml_module.h"
#include "support/opengl_rerun.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>

namespace {

struct EffectCase {
    const char *name;
    // The effect over the scene ("scene": a hidden item holding a red box and a blue
    // disc, 200 x 120), ours and the graphical effects module's.
    const char *ours;
    const char *theirs;
    // On OpenGL: the largest difference of a colour channel, and of the mean.
    int largest = 8;
    double mean = 0.5;
};

const EffectCase kEffectCases[] = {
    {"blur", "QmGaussianBlur { anchors.fill: parent; source: scene; radius: 16; samples: 33; deviation: 8 }",
     "GaussianBlur { anchors.fill: parent; source: scene; radius: 16; samples: 33; deviation: 8 }"},
    {"blur of the bars",
     "QmGaussianBlur { anchors.fill: parent; source: scene; radius: 16; samples: 17; deviation: 8 }",
     "GaussianBlur { anchors.fill: parent; source: scene; radius: 16; samples: 17; deviation: 8 }"},
    // The frosted menu's blur stands in for the module's fast blur (a blur of a smaller
    // copy, stretched back): near it, not the same.
    {"blur in place of the fast blur",
     "QmGaussianBlur { anchors.fill: parent; source: scene; radius: 24; samples: 33; deviation: 3 }",
     "FastBlur { anchors.fill: parent; source: scene; radius: 24 }", 40, 3},
    {"blur with a transparent border",
     "QmGaussianBlur { anchors.fill: parent; source: scene; radius: 12; samples: 25; deviation: 6; "
     "transparentBorder: true }",
     "GaussianBlur { anchors.fill: parent; source: scene; radius: 12; samples: 25; deviation: 6; "
     "transparentBorder: true }"},
    {"drop shadow",
     "QmDropShadow { anchors.fill: parent; source: scene; verticalOffset: 4; radius: 10; samples: 21; "
     "color: Qt.rgba(0, 0, 0, 0.5) }",
     "DropShadow { anchors.fill: parent; source: scene; verticalOffset: 4; radius: 10; samples: 21; "
     "color: Qt.rgba(0, 0, 0, 0.5) }"},
    {"opacity mask", "QmOpacityMask { anchors.fill: parent; source: scene; maskSource: disc }",
     "OpacityMask { anchors.fill: parent; source: scene; maskSource: disc }"},
    {"opacity mask as a layer effect",
     "Rectangle { width: 200; height: 120; color: \"#22AA55\"; layer.enabled: true; "
     "layer.effect: QmOpacityMask { maskSource: disc } }",
     "Rectangle { width: 200; height: 120; color: \"#22AA55\"; layer.enabled: true; "
     "layer.effect: OpacityMask { maskSource: disc } }"},
};

void PrintTo(const EffectCase &c, std::ostream *out) { *out << c.name; }

QByteArray effectScene(const char *effect, bool theirs) {
    return QByteArray("import QtQuick\n") + (theirs ? "import Qt5Compat.GraphicalEffects\n" : "import Quillmere\n") +
           "Rectangle { width: 240; height: 160; color: \"#FFFFFF\"\n"
           " Item { id: scene; x: 20; y: 20; width: 200; height: 120; visible: false\n"
           "  Rectangle { x: 30; y: 30; width: 70; height: 50; color: \"#E02020\" }\n"
           "  Rectangle { x: 120; y: 20; width: 60; height: 60; radius: 30; color: \"#2040E0\" } }\n"
           " Rectangle { id: disc; x: 20; y: 20; width: 200; height: 120; radius: 60; visible: false }\n"
           " Item { x: 20; y: 20; width: 200; height: 120\n  " +
           effect + "\n } }";
}

struct Difference {
    int largest = 0;
    double mean = 0;
};

Difference differenceOf(const QImage &a, const QImage &b) {
    Difference d;
    if (a.size() != b.size())
        return {255, 255};
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            for (const int delta : {p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue()}) {
                d.largest = std::max(d.largest, std::abs(delta));
                sum += std::abs(delta);
            }
        }
    }
    d.mean = double(sum) / (3.0 * a.width() * a.height());
    return d;
}

struct EffectHarness : qm::test::QmlHarness {
    EffectHarness() { addImportPath(qm::kQmlImportPath); }
};

// The scene drawn with one effect; the picture, and the warnings in `warnings`.
QImage drawn(const char *effect, bool theirs, const QString &screenshot, QStringList *warnings) {
    EffectHarness h;
    h.setWindowSize(QSize(240, 160));
    h.loadInline(effectScene(effect, theirs));
    h.waitForRendering();
    h.waitForRendering();
    const QImage picture = h.screenshot(screenshot).convertToFormat(QImage::Format_RGB32);
    *warnings << h.warnings();
    return picture;
}

QString shotPath(const EffectCase &c, const char *api, bool theirs) {
    return QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
        .filePath(QString("effect-%1-%2-%3.png")
                      .arg(QString(c.name).replace(' ', '-'), api, theirs ? "graphical-effects" : "ours"));
}

class EffectsSoftwareTest : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectsSoftwareTest, DrawsWhatTheGraphicalEffectsModuleDrewOnTheSoftwareSceneGraph) {
    const EffectCase &c = GetParam();
    QStringList warnings, theirWarnings;
    const QImage ours = drawn(c.ours, false, shotPath(c, "software", false), &warnings);
    const QImage theirs = drawn(c.theirs, true, shotPath(c, "software", true), &theirWarnings);
    EffectHarness probe;
    probe.loadInline("import QtQuick\nItem {}");
    ASSERT_EQ(probe.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    const Difference d = differenceOf(ours, theirs);
    EXPECT_LE(d.largest, 2) << "mean " << d.mean;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectsSoftwareTest, ::testing::ValuesIn(kEffectCases),
                         [](const auto &info) { return QString(info.param.name).replace(' ', '_').toStdString(); });

// On OpenGL: the offscreen platform has no OpenGL here, so the case runs the program
// again on an X server of its own (Xvfb, drawn by Mesa), where it draws every effect
// beside the module's and compares them.
// Whether Qt's run-time shader compiler is mapped into this process.
bool shaderCompilerLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6ShaderTools");
}

void compareOnOpenGl() {
    QList<QImage> ours;
    for (const EffectCase &c : kEffectCases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        ours << drawn(c.ours, false, shotPath(c, "opengl", false), &warnings);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
        EffectHarness probe;
        probe.loadInline("import QtQuick\nItem {}");
        ASSERT_EQ(probe.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }
    // Every effect drawn, and no shader compiled while the program ran.
    EXPECT_FALSE(shaderCompilerLoaded());
    for (size_t i = 0; i < std::size(kEffectCases); ++i) {
        const EffectCase &c = kEffectCases[i];
        SCOPED_TRACE(c.name);
        QStringList theirWarnings;
        const QImage theirs = drawn(c.theirs, true, shotPath(c, "opengl", true), &theirWarnings);
        // Something was drawn over the white page, where the module drew it.
        const QPoint middle(85, 75); // the red box's middle
        EXPECT_NE(ours[qsizetype(i)].pixelColor(middle), QColor(Qt::white));
        const Difference d = differenceOf(ours[qsizetype(i)], theirs);
        std::printf("%s: mean difference %.2f, largest %d\n", c.name, d.mean, d.largest);
        EXPECT_LE(d.mean, c.mean);
        EXPECT_LE(d.largest, c.largest) << "mean " << d.mean;
    }
    // The module's effects bring the compiler with them.
    EXPECT_TRUE(shaderCompilerLoaded());
}

TEST(EffectsOpenGlTest, EachComesOutWithinAFewLevelsOfTheGraphicalEffectsModulesEffect) {
    if (qEnvironmentVariableIsSet("QM_EFFECTS_OPENGL_RUN")) {
        compareOnOpenGl();
        return;
    }
    // The offscreen platform has no OpenGL here: the case runs the program again on an
    // X server of its own.
    qm::test::expectCasePassesOnOpenGl(
        "QM_EFFECTS_OPENGL_RUN", "EffectsOpenGlTest.EachComesOutWithinAFewLevelsOfTheGraphicalEffectsModulesEffect",
        "mean difference");
}

TEST(EffectsModuleTest, NoQmlFileOfTheProgramImportsTheRunTimeCompiledEffects) {
    QStringList importers;
    int files = 0;
    for (QDirIterator it(QStringLiteral(":/qt/qml/Quillmere"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++files;
        if (file.readAll().contains("Qt5Compat.GraphicalEffects"))
            importers << file.fileName();
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(importers.isEmpty()) << importers.join("\n").toStdString();
    // The effects' shaders are compiled into the program.
    for (const char *shader : {":/qt/qml/Quillmere/widgets/effects/shaders/blur.frag.qsb",
                               ":/qt/qml/Quillmere/widgets/effects/shaders/mask.frag.qsb"})
        EXPECT_TRUE(QFile::exists(shader)) << shader;
}

} // namespace
