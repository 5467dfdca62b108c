// The who-chip row's measures and fitting: how many chips stand in the row at a width
// (a table), how wide a chip and the overflow chip are in the chip fonts, and what the
// row gives its view: the shown chips, the overflowing ones and the overflow chip's label.
#include "features/loops/view/bar/board_filter_bar.h"

#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QSignalSpy>
#include <algorithm>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(WhoChipRowFitting, GivesHowManyLeadingChipsStandInTheRow) {
    struct Case {
        const char *name;
        QList<qreal> widths;
        qreal more;
        qreal available;
        int expected;
    };
    const Case cases[] = {
        {"no chips", {}, 40, 300, 0},
        {"no chips, no room", {}, 40, 0, 0},
        {"one chip fits without room for the overflow chip", {50}, 40, 50, 1},
        {"one chip a pixel too wide", {50}, 40, 49.5, 0},
        // 50 + 6 + 60 + 6 + 70 = 192: the last chip alone needs no room for "More".
        {"all fit exactly", {50, 60, 70}, 40, 192, 3},
        {"a pixel short of all", {50, 60, 70}, 40, 191, 2},
        // 50 + 6 + 60 + 6 + 30 = 152 would hold all three, but the second needs room
        // for the overflow chip (40) beside it: 50 + 6 + 60 + 6 + 40 = 162 > 152, so the
        // row ends after the first.
        {"the overflow chip wider than the last ends the row early", {50, 60, 30}, 40, 152, 1},
        {"the second stands once the overflow chip fits beside it", {50, 60, 30}, 40, 162, 3},
        {"a pixel short of the overflow chip beside the second", {50, 60, 30}, 40, 161, 1},
        // Two chips need 50 + 6 + 60 = 116 when the second is the last.
        {"two chips exactly", {50, 60}, 40, 116, 2},
        // 50 + 6 + 40 = 96 for the first beside "More".
        {"the first beside the overflow chip exactly", {50, 60}, 40, 96, 1},
        {"not even the first beside the overflow chip", {50, 60}, 40, 95, 0},
        // A chip that failed ends the row even when a later, narrower one would fit.
        {"a wide chip ends the row", {50, 200, 10}, 40, 150, 1},
        {"a wide first chip shows nothing", {400, 10, 10}, 40, 300, 0},
        {"a wide overflow chip takes the room", {30, 30, 300}, 200, 250, 1},
        {"zero width", {10}, 10, 0, 0},
        {"plenty of room", {80, 80, 80, 80}, 60, 1000, 4},
        // 4 chips of 40: 40+6+40+6+40 = 132 beside "More" 30 + 6 = 168 > 160.
        {"room for two beside the overflow chip", {40, 40, 40, 40}, 30, 160, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WhoChipRow::fitting(c.widths, c.more, c.available), c.expected) << c.name;
}

class WhoChipRowTest : public ::testing::Test {
protected:
    void SetUp() override { loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data")); }

    static qreal label(const QString &text) { return WhoChipRow::measure(text, WhoChipRow::chipFont()); }
    static qreal count(int n) { return WhoChipRow::measure(QString::number(n), WhoChipRow::countFont()); }
    static WhoChoice choice(const QString &id, const QString &labelText, int n, bool selected = false) {
        return WhoChoice{id, labelText, n, selected};
    }
    static QStringList ids(const QVariantList &chips) {
        QStringList out;
        for (const QVariant &chip : chips)
            out << chip.toMap().value("id").toString();
        return out;
    }
};

TEST_F(WhoChipRowTest, ChipsAreMeasuredInTheChipFonts) {
    const QFont chip = WhoChipRow::chipFont();
    EXPECT_EQ(QFontInfo(chip).family(), AppThemeService::fontFamily());
    EXPECT_EQ(chip.pixelSize(), 13);
    EXPECT_EQ(chip.weight(), QFont::DemiBold);
    EXPECT_EQ(WhoChipRow::countFont().weight(), QFont::Medium);
    EXPECT_EQ(WhoChipRow::countFont().pixelSize(), 13);
    // Wider text measures wider; the bold label is wider than the same digits in the count font.
    EXPECT_GT(label("Everyone"), label("Me"));
    EXPECT_GT(label("88888"), count(88888));
}

TEST_F(WhoChipRowTest, AChipIsItsLabelItsCountAndItsInsets) {
    struct Case {
        const char *name;
        WhoChoice choice;
        qreal expected;
    };
    const QString longName = "Luna of the very long and winding avatar name that goes on";
    ASSERT_GT(label(longName), 160);
    const Case cases[] = {
        {"no cards: no number", choice("__me__", "Me", 0), label("Me") + 22 + 1},
        {"a count", choice("__all__", "Everyone", 7), label("Everyone") + 22 + count(7) + 6 + 1},
        {"a big count", choice("helper", "Helper", 1234), label("Helper") + 22 + count(1234) + 6 + 1},
        {"a long label is cut at 160", choice("av:l1", longName, 0), 160.0 + 22 + 1},
        {"a long label with a count", choice("av:l1", longName, 3), 160.0 + 22 + count(3) + 6 + 1},
        {"a negative count shows no number", choice("x", "X", -2), label("X") + 22 + 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WhoChipRow::chipWidth(c.choice), c.expected) << c.name;
    // A count widens the chip.
    EXPECT_GT(WhoChipRow::chipWidth(choice("a", "Helper", 2)), WhoChipRow::chipWidth(choice("a", "Helper", 0)));
}

TEST_F(WhoChipRowTest, TheOverflowChipIsSizedForMoreOrTheSelectedLabel) {
    const qreal icon = 22 + 4 + 18 + 1;
    const QString longName = "Luna of the very long and winding avatar name";
    ASSERT_GT(label(longName), 140);
    ASSERT_GT(label("Everyone"), label("More"));
    ASSERT_LT(label("Me"), label("More"));
    struct Case {
        const char *name;
        QList<WhoChoice> choices;
        qreal expected;
    };
    const Case cases[] = {
        {"nothing", {}, label("More") + icon},
        {"none selected", {choice("__all__", "Everyone", 3), choice("__me__", "Me", 1)}, label("More") + icon},
        {"a narrow selected label",
         {choice("__all__", "Everyone", 3), choice("__me__", "Me", 1, true)},
         label("More") + icon},
        {"a wider selected label", {choice("__all__", "Everyone", 3, true)}, label("Everyone") + icon},
        {"a long selected label is cut at 140",
         {choice("__all__", "Everyone", 3), choice("av:l1", longName, 0, true)},
         140.0 + icon},
        {"the first selected counts",
         {choice("__me__", "Me", 0, true), choice("av:l1", longName, 0, true)},
         label("More") + icon},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WhoChipRow::moreWidthFor(c.choices), c.expected) << c.name;
}

TEST_F(WhoChipRowTest, TheRowShowsWhatFitsAndOffersTheRestInItsMenu) {
    const QList<WhoChoice> choices{choice("__all__", "Everyone", 12, true), choice("__me__", "Me", 3),
                                   choice("helper", "Helper", 0), choice("av:a1", "Max", 2),
                                   choice("av:l1", "Luna", 0)};
    QList<qreal> widths;
    for (const WhoChoice &c : choices)
        widths << WhoChipRow::chipWidth(c);
    const qreal more = WhoChipRow::moreWidthFor(choices);

    WhoChipRow row;
    QSignalSpy layouts(&row, &WhoChipRow::layoutChanged);
    row.setChoiceList(choices);
    EXPECT_EQ(row.shownCount(), 0); // no width yet
    EXPECT_TRUE(row.overflows());

    // Room for everything: every chip but the last fits beside the overflow chip, and
    // the last alone; then there is no overflow chip.
    qreal all = 0;
    qreal room = 0;
    for (int i = 0; i < widths.size(); ++i) {
        all += (i > 0 ? 6 : 0) + widths.at(i);
        room = std::max(room, i + 1 < widths.size() ? all + 6 + more : all);
    }
    ASSERT_GT(room, all); // the overflow chip ("Everyone") is wider than the last chip
    all = room;
    row.setAvailableWidth(all);
    EXPECT_EQ(row.shownCount(), 5);
    EXPECT_FALSE(row.overflows());
    EXPECT_TRUE(row.overflow().isEmpty());
    const QVariantMap first = row.shown().first().toMap();
    EXPECT_EQ(first.value("label").toString(), "Everyone");
    EXPECT_EQ(first.value("countText").toString(), "12");
    EXPECT_DOUBLE_EQ(first.value("width").toDouble(), widths.at(0));
    EXPECT_EQ(row.shown().at(2).toMap().value("countText").toString(), "") << "no cards, no number";
    EXPECT_DOUBLE_EQ(row.moreWidth(), more);

    // A pixel less: the last chips go to the menu, as many shown as fit beside "More".
    row.setAvailableWidth(all - 1);
    const int fit = WhoChipRow::fitting(widths, more, all - 1);
    ASSERT_LT(fit, 5);
    EXPECT_EQ(row.shownCount(), fit);
    EXPECT_EQ(ids(row.shown()), QStringList({"__all__", "__me__", "helper", "av:a1", "av:l1"}).mid(0, fit));
    EXPECT_EQ(ids(row.overflow()), QStringList({"__all__", "__me__", "helper", "av:a1", "av:l1"}).mid(fit));
    EXPECT_EQ(row.moreLabel(), "More") << "the selected choice stands in the row";
    EXPECT_FALSE(row.moreSelected());

    // Narrow: only "Everyone" and "Me"; the menu reads the counts after two spaces.
    row.setAvailableWidth(widths.at(0) + 6 + widths.at(1) + 6 + more);
    EXPECT_EQ(row.shownCount(), 2);
    QStringList texts;
    for (const QVariant &entry : row.overflow())
        texts << entry.toMap().value("text").toString();
    EXPECT_EQ(texts, QStringList({"Helper", "Max  2", "Luna"}));

    // The selected choice among the overflowing names the overflow chip.
    QList<WhoChoice> maxSelected = choices;
    maxSelected[0].selected = false;
    maxSelected[3].selected = true;
    row.setChoiceList(maxSelected);
    EXPECT_EQ(row.moreLabel(), "Max");
    EXPECT_TRUE(row.moreSelected());
    EXPECT_DOUBLE_EQ(row.moreWidth(), WhoChipRow::moreWidthFor(maxSelected));

    // The same width again changes nothing.
    const int before = int(layouts.count());
    row.setAvailableWidth(row.availableWidth());
    row.setChoiceList(maxSelected);
    EXPECT_EQ(layouts.count(), before);

    // Choices given as the view gives them.
    WhoChipRow fromView;
    fromView.setChoices({choice("__all__", "Everyone", 1, true).toMap()});
    fromView.setAvailableWidth(500);
    EXPECT_EQ(fromView.choiceList(), QList<WhoChoice>({choice("__all__", "Everyone", 1, true)}));
    EXPECT_EQ(fromView.shownCount(), 1);
}

} // namespace
