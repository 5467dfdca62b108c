// A chip given less room than its words need: in a row that squeezes it, its label
// gives up its width first and ends in "…", so the chip stays inside the row with its
// padding whole; with room to spare it keeps its natural width, at most 260 of words.
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

struct ChipRowHarness : qm::test::QmlHarness {
    ChipRowHarness() { addImportPath(qm::kQmlImportPath); }

    // The right edge of an item, in the window's coordinates.
    double rightOf(const QQuickItem *item) const { return item->mapToScene(QPointF(item->width(), 0)).x(); }
    double leftOf(const QQuickItem *item) const { return item->mapToScene(QPointF(0, 0)).x(); }

    // The label the chip draws (its selectable form when it is selectable).
    QQuickItem *labelOf(const QString &chip) const {
        QQuickItem *item = find(chip);
        const bool selectable = item->property("selectable").toBool();
        return item->findChild<QQuickItem *>(selectable ? QStringLiteral("chipSelectableLabel")
                                                        : QStringLiteral("chipLabel"));
    }
};

const char *const kLong = "A label much too long for the little room this row leaves it";

} // namespace

TEST(ChipNarrowRowTest, InASqueezingRowTheLabelShrinksAndTheChipStaysInside) {
    ChipRowHarness h;
    h.loadInline(QByteArray("import QtQuick\nimport QtQuick.Layouts\nimport Quillmere\n"
                            "Column { width: 420; height: 200; spacing: 8\n"
                            "  RowLayout { objectName: 'narrow'; width: 240; spacing: 6\n"
                            "    Rectangle { Layout.preferredWidth: 120; Layout.preferredHeight: 20; color: 'grey' }\n"
                            "    QmChip { objectName: 'plain'; icon: '\\uf0ac'; label: '") +
                 kLong +
                 "' }\n"
                 "  }\n"
                 "  RowLayout { objectName: 'narrowSelectable'; width: 240; spacing: 6\n"
                 "    Rectangle { Layout.preferredWidth: 120; Layout.preferredHeight: 20; color: 'grey' }\n"
                 "    QmChip { objectName: 'selectable'; selectable: true; filled: false; label: '" +
                 kLong +
                 "' }\n"
                 "  }\n"
                 "  Row { spacing: 6\n"
                 "    QmChip { objectName: 'roomy'; label: 'Published' }\n"
                 "    QmChip { objectName: 'capped'; label: '" +
                 kLong +
                 " and then some more words' }\n"
                 "  }\n"
                 "  QmChip { objectName: 'given'; width: 90; label: 'Weekly digest of news' }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());

    const struct {
        const char *chip;
        const char *row;
    } squeezed[] = {{"plain", "narrow"}, {"selectable", "narrowSelectable"}, {"given", nullptr}};
    for (const auto &c : squeezed) {
        SCOPED_TRACE(c.chip);
        QQuickItem *chip = h.find(c.chip);
        QQuickItem *label = h.labelOf(c.chip);
        ASSERT_NE(label, nullptr);
        if (c.row) {
            EXPECT_LE(h.rightOf(chip), h.rightOf(h.find(c.row)) + 0.5) << "the chip spills out of its row";
        }
        EXPECT_LT(chip->width(), chip->implicitWidth());
        // The label ends 8 inside the chip's edge: the padding is kept, the words give way.
        EXPECT_LE(h.rightOf(label), h.rightOf(chip) - 8 + 0.5);
        EXPECT_GE(h.leftOf(label), h.leftOf(chip) + 8 - 0.5);
        EXPECT_TRUE(label->property("text").toString().endsWith(QChar(0x2026)) ||
                    label->property("truncated").toBool());
    }

    // With room, the chip is as wide as its words and padding, and never more than 260
    // of words.
    QQuickItem *roomy = h.labelOf("roomy");
    EXPECT_FALSE(roomy->property("truncated").toBool());
    EXPECT_NEAR(h.find("roomy")->width(), roomy->property("implicitWidth").toReal() + 16, 0.5);
    QQuickItem *capped = h.labelOf("capped");
    EXPECT_NEAR(capped->width(), 260, 0.5);
    EXPECT_TRUE(capped->property("truncated").toBool());
    EXPECT_NEAR(h.find("capped")->width(), 276, 0.5);

    h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("chip-narrow-row.png"));
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}
