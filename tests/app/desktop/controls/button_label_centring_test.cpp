// Where a button's words are drawn: the rows of the label's glyphs, read from the
// rendered window, sit centred (within a pixel) on the button's middle, for the filled,
// the outlined and the media library's text button, with and without an icon, at each
// height the program gives them, in both themes.
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/ink_rows.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

struct CentringHarness : qm::test::QmlHarness {
    CentringHarness() { addImportPath(qm::kQmlImportPath); }
};

using qm::test::InkRows;
using qm::test::inkRowsOf;

class ButtonLabelCentringTest : public qm::test::StoreTest {
protected:
    void SetUp() override { run(qm::test::startTheme(system)); }
    void TearDown() override {
        harness.reset();
        qm::test::stopTheme();
        StoreTest::TearDown();
    }
    qm::test::FakeSystemTheme system{true};
    std::unique_ptr<CentringHarness> harness;
};

} // namespace

// Each label is one without descenders, so its glyphs span the capital height the
// label is centred by.
TEST_F(ButtonLabelCentringTest, TheLabelsGlyphsSitOnTheButtonsMiddleAtEveryHeight) {
    harness = std::make_unique<CentringHarness>();
    harness->loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 720; height: 220; color: QmDt.contentBg\n"
                        "  Column { x: 16; y: 16; spacing: 16\n"
                        "    Row { spacing: 16\n"
                        "      QmButton { objectName: 'filled28'; height: 28; label: 'Add media' }\n"
                        "      QmButton { objectName: 'filled32'; label: 'Add media' }\n"
                        "      QmButton { objectName: 'filled40'; height: 40; label: 'Create Music' }\n"
                        "      QmButton { objectName: 'filledIcon'; label: 'Add folder'; icon: '\\uf07c' }\n"
                        "    }\n"
                        "    Row { spacing: 16\n"
                        "      QmGhostButton { objectName: 'ghost28'; height: 28; label: 'All items' }\n"
                        "      QmGhostButton { objectName: 'ghost32'; label: 'Select all' }\n"
                        "      QmGhostButton { objectName: 'ghost40'; height: 40; label: 'Shuffle' }\n"
                        "      QmGhostButton { objectName: 'ghostIcon'; height: 28; label: 'Music'; icon: '\\uf001' }\n"
                        "      QmGhostButton { objectName: 'ghostActive'; label: 'Select all'; active: true }\n"
                        "    }\n"
                        "    Row { spacing: 16\n"
                        "      MediaTextButton { objectName: 'text32'; label: 'Cancel' }\n"
                        "      MediaTextButton { objectName: 'textAdd'; label: 'Back' }\n"
                        "    }\n"
                        "  }\n"
                        "}");
    const QStringList buttons{"filled28",  "filled32", "filled40",    "filledIcon", "ghost28", "ghost32",
                              "ghostIcon", "ghost40",  "ghostActive", "text32",     "textAdd"};
    const QString shots = QStringLiteral("/tmp/quillmere-shots/button-labels");
    QDir().mkpath(shots);
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        system.setLight(light);
        ASSERT_TRUE(harness->waitForRendering());
        const QImage image =
            harness->screenshot(QDir(shots).filePath(QStringLiteral("%1.png").arg(light ? "light" : "dark")));
        for (const QString &name : buttons) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *button = harness->find(name);
            QQuickItem *label = button->findChild<QQuickItem *>("buttonLabel");
            if (!label)
                label = button->findChild<QQuickItem *>("textButtonLabel");
            ASSERT_NE(label, nullptr);
            const QRectF box = qm::test::sceneRectOf(button);
            // Inside the outline and the fill's rounded corners.
            const QRectF inside = box.adjusted(0, 2, 0, -2);
            const std::optional<InkRows> rows = inkRowsOf(image, qm::test::sceneRectOf(label), inside);
            ASSERT_TRUE(rows.has_value()) << "no glyph of the label was drawn";
            // A label's glyphs are at least two thirds of its size tall: the rows read
            // are the words, not a stray pixel.
            EXPECT_GE(rows->bottom - rows->top + 1, 7);
            EXPECT_NEAR(rows->centre(), box.center().y(), 1.0)
                << "glyph rows " << rows->top << ".." << rows->bottom << " in a button spanning " << box.top() << ".."
                << box.bottom();
        }
    }
    EXPECT_EQ(harness->warnings(), QStringList());
}
