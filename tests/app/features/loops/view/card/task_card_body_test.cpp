// The layout of a task card's drawn body: the title in at most two lines cut with an
// ellipsis, the room the controls at the end and the "More actions" button take, the
// status line fitted with the step text going first, its mark, and the height of the
// text column with the busy bar and an error.
#include "features/loops/view/card/task_card_body.h"

#include "services/theme/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class TaskCardLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data")); }

    static TaskCardLayout::Input plain(const QString &title) {
        TaskCardLayout::Input input;
        input.width = 428;
        input.title = title;
        input.trailing = QStringLiteral("anytime");
        input.anytime = QStringLiteral("Anytime");
        return input;
    }
    static qreal widthOf(const QString &text, const QFont &font) { return QFontMetricsF(font).horizontalAdvance(text); }
    const TaskCardFonts &fonts = TaskCardFonts::standard();
};

TEST_F(TaskCardLayoutTest, TheTitleTakesAtMostTwoLinesAndTheSecondIsCutWithAnEllipsis) {
    const TaskCardLayout shortOne = TaskCardLayout::of(plain("Buy milk"), fonts);
    ASSERT_EQ(shortOne.title.size(), 1);
    EXPECT_EQ(shortOne.title.first().text, "Buy milk");

    const QString longTitle = QStringLiteral("Call the plumber about the leaking kitchen tap and ask whether the "
                                             "boiler's yearly check can be done on the same visit next week");
    const TaskCardLayout cut = TaskCardLayout::of(plain(longTitle), fonts);
    ASSERT_EQ(cut.title.size(), 2);
    EXPECT_TRUE(longTitle.startsWith(cut.title.at(0).text));
    EXPECT_TRUE(cut.title.at(1).text.endsWith(QChar(0x2026))) << cut.title.at(1).text.toStdString();
    for (const TaskCardLayout::Line &line : cut.title)
        EXPECT_LE(widthOf(line.text, fonts.title), cut.textWidth + 0.5) << line.text.toStdString();
    // The second line sits one line height (1.3 of the font's, in whole pixels) under
    // the first, as Qt Quick's Text places it.
    const QFontMetricsF metrics(fonts.title);
    EXPECT_NEAR(cut.title.at(1).baseline - cut.title.at(0).baseline,
                std::ceil(metrics.ascent() + metrics.descent()) * 1.3, 0.01);
    EXPECT_GT(cut.height, shortOne.height);

    // Two lines that fit keep every word.
    const QString twoLines = QStringLiteral("Call the plumber about the leaking kitchen tap");
    TaskCardLayout::Input narrow = plain(twoLines);
    narrow.width = 300;
    const TaskCardLayout wrapped = TaskCardLayout::of(narrow, fonts);
    ASSERT_EQ(wrapped.title.size(), 2);
    EXPECT_EQ(wrapped.title.at(0).text + " " + wrapped.title.at(1).text, twoLines);
}

TEST_F(TaskCardLayoutTest, TheControlsAtTheEndAndTheMoreButtonTakeTheirRoomFromTheText) {
    struct Case {
        const char *name;
        QString trailing;
        qreal watchWidth;
        bool more;
        qreal taken; // besides the insets, the face and its gap, and the gap before the end
    };
    const qreal anytime = widthOf("Anytime", fonts.anytime);
    const qreal time = std::max(widthOf("3:00 PM", fonts.timeTop), widthOf("Today", fonts.timeBottom));
    const Case cases[] = {
        {"Nothing", "", 0, false, 0},
        {"AnIcon", "chevron", 0, false, 22},
        {"TheWatchButtonInsteadOfTheChevron", "chevron", 30, false, 30},
        {"Anytime", "anytime", 0, false, anytime},
        {"TheDueTime", "time", 0, false, time},
        {"TheMoreButton", "pause", 0, true, 22 + 32},
    };
    for (const Case &c : cases) {
        TaskCardLayout::Input input = plain("Send the invoice");
        input.trailing = c.trailing;
        input.watchWidth = c.watchWidth;
        input.watchHeight = c.watchWidth;
        input.more = c.more;
        input.timeTop = "3:00 PM";
        input.timeBottom = "Today";
        const TaskCardLayout layout = TaskCardLayout::of(input, fonts);
        EXPECT_NEAR(layout.textWidth, 428 - 28 - 50 - 10 - c.taken, 1e-6) << c.name;
        EXPECT_NEAR(layout.trailing.right(), 428 - 14, 1e-6) << c.name;
        EXPECT_NEAR(layout.trailing.width(), c.trailing.isEmpty() ? 0 : c.taken - (c.more ? 32 : 0), 1e-6) << c.name;
        if (c.more) {
            EXPECT_DOUBLE_EQ(layout.more.x(), layout.textX + layout.textWidth + 4) << c.name;
        }
        // The end's control and the button sit in the middle of the body's height.
        EXPECT_NEAR(layout.trailing.center().y(), layout.height / 2, 1.0) << c.name;
        EXPECT_NEAR(layout.more.center().y(), layout.height / 2, 1.0) << c.name;
    }
}

TEST_F(TaskCardLayoutTest, TheStatusLineDropsTheStepFirstAndStandsAfterItsMark) {
    struct Case {
        const char *name;
        QString mark;
        qreal markWidth;
        QSizeF markSize;
    };
    const Case cases[] = {
        {"NoMark", "", 0, QSizeF(0, 0)},
        {"TheDot", "dot", 14, QSizeF(7, 7)},
        {"TheRetryingDot", "dot_retrying", 14, QSizeF(7, 7)},
        {"TheCheck", "check", 22, QSizeF(16, 16)},
        {"TheRepeat", "repeat", 22, QSizeF(16, 16)},
    };
    for (const Case &c : cases) {
        TaskCardLayout::Input input = plain("Render the teaser");
        input.trailing = "chevron";
        input.leadingMark = c.mark;
        input.statusParts = {"Working", "Reading the sources", "5m"};
        input.droppable = "Reading the sources";
        const TaskCardLayout wide = TaskCardLayout::of(input, fonts);
        EXPECT_TRUE(wide.status);
        EXPECT_EQ(wide.statusText, "Working \u00b7 Reading the sources \u00b7 5m") << c.name;
        EXPECT_DOUBLE_EQ(wide.statusRect.x(), wide.textX + c.markWidth) << c.name;
        EXPECT_DOUBLE_EQ(wide.statusRect.width(), wide.textWidth - c.markWidth) << c.name;
        EXPECT_EQ(wide.mark.size(), c.markSize) << c.name;
        // The line is 1.35 of the status font's line (13 px, weight 500), in whole pixels.
        const QFontMetricsF status(fonts.status);
        EXPECT_NEAR(wide.statusRect.height(), std::ceil(status.ascent() + status.descent()) * 1.35, 0.01) << c.name;

        input.width = 250;
        const TaskCardLayout narrow = TaskCardLayout::of(input, fonts);
        EXPECT_EQ(narrow.statusText, "Working \u00b7 5m") << c.name;
    }

    // Without parts there is no line and the card is shorter.
    TaskCardLayout::Input none = plain("Render the teaser");
    const TaskCardLayout without = TaskCardLayout::of(none, fonts);
    none.statusParts = {"One time"};
    const TaskCardLayout with = TaskCardLayout::of(none, fonts);
    EXPECT_FALSE(without.status);
    EXPECT_GT(with.height, without.height);
}

TEST_F(TaskCardLayoutTest, TheBusyBarAndAnErrorGrowTheTextColumn) {
    TaskCardLayout::Input input = plain("Call the plumber");
    input.statusParts = {"One time"};
    // Tall enough that the text column sets the height.
    input.title = "Call the plumber about the leaking kitchen tap and ask about the boiler";
    const TaskCardLayout idle = TaskCardLayout::of(input, fonts);
    input.busy = true;
    const TaskCardLayout busy = TaskCardLayout::of(input, fonts);
    EXPECT_DOUBLE_EQ(busy.busyY, idle.statusRect.bottom() + 6);
    EXPECT_NEAR(busy.height - idle.height, 8, 1);

    input.busy = false;
    input.error = "Could not save this change. Please try again.";
    const TaskCardLayout failed = TaskCardLayout::of(input, fonts);
    ASSERT_FALSE(failed.error.isEmpty());
    QStringList words;
    for (const TaskCardLayout::Line &line : failed.error)
        words << line.text;
    EXPECT_EQ(words.join(" "), input.error);
    EXPECT_GT(failed.height, idle.height);
}

} // namespace
