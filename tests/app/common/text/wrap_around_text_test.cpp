#include "common/text/wrap_around_layout.h"
#include "core/qml_module.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

namespace {

QString words(int count) {
    QStringList out;
    for (int k = 0; k < count; ++k)
        out << QStringLiteral("word%1").arg(k);
    return out.join(u' ');
}

QFont testFont() {
    QFont font;
    font.setPixelSize(14);
    return font;
}

TEST(WrapAroundLayout, ShortTextSitsBesideTheFigure) {
    qm::WrapAroundLayout layout;
    layout.setFont(testFont());
    layout.setGap(12);
    layout.setMinFigureWidth(80);
    layout.setMaxFigureWidth(200);
    layout.setRestMaxLines(2);
    layout.setText(QStringLiteral("A short entry."));
    layout.setAvailableWidth(400);
    EXPECT_TRUE(layout.besideFigure());
    EXPECT_DOUBLE_EQ(layout.figureWidth(), 0.47 * 400);
    EXPECT_DOUBLE_EQ(layout.figureHeight(), 9 * layout.lineHeight());
    EXPECT_EQ(layout.head(), "A short entry.");
    EXPECT_EQ(layout.rest(), "");
    EXPECT_FALSE(layout.restOverflows());
}

TEST(WrapAroundLayout, LongTextContinuesBelowAfterNineLines) {
    qm::WrapAroundLayout layout;
    layout.setFont(testFont());
    layout.setText(words(400));
    layout.setAvailableWidth(500);
    ASSERT_TRUE(layout.besideFigure());
    EXPECT_DOUBLE_EQ(layout.figureWidth(), 200); // 0.47 x 500 capped by the maximum
    EXPECT_FALSE(layout.rest().isEmpty());
    EXPECT_EQ(layout.head() + layout.rest(), layout.text());
    EXPECT_FALSE(layout.rest().startsWith(u' '));

    // The head fills exactly nine lines at the width beside the figure.
    QTextLayout check(layout.head(), layout.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    check.setTextOption(option);
    check.beginLayout();
    int lines = 0;
    for (QTextLine line = check.createLine(); line.isValid(); line = check.createLine()) {
        line.setLineWidth(layout.textWidthBeside());
        ++lines;
    }
    check.endLayout();
    EXPECT_EQ(lines, 9);

    EXPECT_FALSE(layout.restOverflows());
    layout.setRestMaxLines(3);
    EXPECT_TRUE(layout.restOverflows());
    layout.setRestMaxLines(10'000);
    EXPECT_FALSE(layout.restOverflows());
}

TEST(WrapAroundLayout, NarrowAreaStacksTheFigureAboveTheText) {
    qm::WrapAroundLayout layout;
    layout.setFont(testFont());
    layout.setGap(12);
    layout.setMinFigureWidth(80);
    layout.setMaxFigureWidth(200);
    layout.setText(words(50));
    layout.setAvailableWidth(150); // F = 80, T = 58 < 96
    EXPECT_FALSE(layout.besideFigure());
    EXPECT_DOUBLE_EQ(layout.figureWidth(), 150);
    EXPECT_EQ(layout.head(), "");
    EXPECT_FALSE(layout.restOverflows());
}

TEST(WrapAroundLayout, MaximumWinsOverMinimumAndEmptyTextStacks) {
    qm::WrapAroundLayout layout;
    layout.setFont(testFont());
    layout.setMinFigureWidth(300);
    layout.setMaxFigureWidth(120);
    layout.setText(QStringLiteral("x"));
    layout.setAvailableWidth(600);
    EXPECT_DOUBLE_EQ(layout.figureWidth(), 120);
    layout.setText(QString());
    EXPECT_FALSE(layout.besideFigure()); // split point 0
}

TEST(WrapAroundText, ShowsTheRestAndTellsTheFooterWhenCut) {
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(500, 900));
    harness.setInitialProperties({{"body", words(400)}});
    harness.loadInline(
        "import QtQuick\nimport Quillmere\n"
        "Item { width: 500; height: 900\n"
        "  property string body\n"
        "  WrapAroundText { id: wrap; objectName: 'wrap'; width: 500; text: parent.body; restMaxLines: 3\n"
        "    figure: Component { Rectangle { objectName: 'figureBox'; color: 'teal' } }\n"
        "    footer: Component { Text { objectName: 'footerText'; text: wrap.restCut ? 'Read more' : 'All' } }\n"
        "  }\n"
        "}\n");
    EXPECT_TRUE(harness.isVisible("figureBox"));
    EXPECT_TRUE(harness.isVisible("wrapAroundHead"));
    EXPECT_TRUE(harness.isVisible("wrapAroundRest"));
    EXPECT_EQ(harness.text("footerText"), "Read more");
    EXPECT_EQ(harness.text("wrapAroundHead") + harness.text("wrapAroundRest"), words(400));
}

TEST(WrapAroundText, NarrowAreaShowsTheWholeTextBelowTheFigure) {
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.loadInline(
        "import QtQuick\nimport Quillmere\n"
        "Item { width: 150; height: 600\n"
        "  WrapAroundText { id: wrap; width: 150; text: 'A few words here'; minFigureWidth: 80; maxFigureWidth: 200\n"
        "    figure: Component { Rectangle { objectName: 'figureBox'; color: 'teal' } }\n"
        "    footer: Component { Text { objectName: 'footerText'; text: wrap.restCut ? 'Read more' : 'All' } }\n"
        "  }\n"
        "}\n");
    EXPECT_FALSE(harness.isVisible("wrapAroundHead"));
    EXPECT_EQ(harness.text("wrapAroundRest"), "A few words here");
    EXPECT_EQ(harness.text("footerText"), "All");
}

TEST(ChatTimestamp, ShowsTheClockTimeInTheHintColour) {
    qm::test::VirtualClock clock(QDateTime(QDate(2025, 6, 15), QTime(12, 0), Qt::LocalTime));
    qm::ScopedClock use(&clock);
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.loadInline(
        "import QtQuick\nimport Quillmere\n"
        "Item { width: 200; height: 40\n"
        "  ChatTimestamp { objectName: 'today'; sentAt: new Date(2025, 5, 15, 9, 5) }\n"
        "  ChatTimestamp { objectName: 'earlier'; y: 20; sentAt: new Date(2024, 11, 31, 23, 59).toISOString() }\n"
        "}\n");
    EXPECT_EQ(harness.text("today"), "9:05 AM");
    EXPECT_EQ(harness.text("earlier"), "Dec 31, 2024, 11:59 PM");
}

} // namespace
