// The board's filter bar over the activity controller on the embedded store: which
// chips it offers (everyone, the person, the agents, the avatars) with their open cards,
// which one is selected under each filter, what a tap sets, that it follows new cards;
// and the bar as the person sees it, with the chips that do not fit in its "More" menu.
#include "features/loops/view/bar/board_filter_bar.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include "board_bar_test_support.h"

#include <QFontInfo>
#include <QQmlProperty>
#include <QSignalSpy>

#include <algorithm>

using namespace qm;

namespace {

struct ShownChoice {
    QString id;
    QString label;
    int count = 0;
    bool selected = false;

    bool operator==(const ShownChoice &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const ShownChoice &c) {
        return out << c.id.toStdString() << "/" << c.label.toStdString() << "/" << c.count << (c.selected ? "*" : "");
    }
};

std::vector<ShownChoice> shownChoices(const QList<WhoChoice> &choices) {
    std::vector<ShownChoice> out;
    for (const WhoChoice &c : choices)
        out.push_back({c.id, c.label, c.count, c.selected});
    return out;
}

class BoardFilterBarTest : public test::BoardBarStoreTest {
protected:
    // Companion (the primary agent) and Helper; the avatars Max and Luna; open cards of
    // the person (one unassigned, one for Max), two of Helper, one of the music agent,
    // and a finished one of Helper that no chip counts.
    LoopsController &board() {
        putAgent("primary", "Companion", true);
        putAgent("helper", "Helper");
        putAvatar("a1", "Max");
        putAvatar("l1", "Luna");
        putCard("lp_mine", "Water the plants");
        putCard("lp_max", "Max's trip", "a1");
        putCard("lp_help1", "Draft the letter", "helper");
        putCard("lp_help2", "Sort the photos", "helper");
        putCard("lp_music", "A song for Sunday", "music");
        putCard("lp_done", "Old errand", "helper", "done");
        directory(2);
        return open(6);
    }
};

TEST_F(BoardFilterBarTest, OffersEveryoneMeTheAgentsAndTheAvatarsWithTheirOpenCards) {
    LoopsController &c = board();
    BoardFilterBar bar;
    bar.setController(&c);
    const std::vector<ShownChoice> expected{
        {"__all__", "Everyone", 5, true},
        {"__me__", "Me", 2},
        {"primary", "Companion", 0},
        {"board", "Board agent", 0},
        {"image", "Image agent", 0},
        {"video", "Video agent", 0},
        {"helper", "Helper", 2},
        {"music", "Music agent", 1},
        {"av:a1", "Max", 1},
        {"av:l1", "Luna", 0},
    };
    EXPECT_EQ(shownChoices(bar.choiceList()), expected);
    const QVariantList maps = bar.choices();
    ASSERT_EQ(maps.size(), qsizetype(expected.size()));
    EXPECT_EQ(maps.at(6).toMap(),
              (QVariantMap{{"id", "helper"}, {"label", "Helper"}, {"count", 2}, {"selected", false}}));

    // A bar without a controller offers nothing.
    BoardFilterBar idle;
    EXPECT_TRUE(idle.choiceList().isEmpty());
}

TEST_F(BoardFilterBarTest, TheMusicAgentShowsOnlyWithWorkAndPrimaryOnlyWhenAnAgentHasThatId) {
    putAgent("helper", "Helper");
    putCard("lp_mine", "Water the plants");
    directory(1);
    LoopsController &c = open(1);
    BoardFilterBar bar;
    bar.setController(&c);
    QStringList ids;
    for (const WhoChoice &choice : bar.choiceList())
        ids << choice.id;
    EXPECT_EQ(ids, QStringList({"__all__", "__me__", "board", "image", "video"}));

    // A card for the music agent and one for Helper: both join, in the snapshot's order.
    QSignalSpy changes(&bar, &BoardFilterBar::choicesChanged);
    putCard("lp_song", "A song", "music");
    putCard("lp_help", "Help me", "helper");
    ASSERT_TRUE(waitNow([&] { return bar.choiceList().size() == 7; }));
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(bar.choiceList().at(5), (WhoChoice{"helper", "Helper", 1, false}));
    EXPECT_EQ(bar.choiceList().at(6), (WhoChoice{"music", "Music agent", 1, false}));
    EXPECT_EQ(bar.choiceList().at(0).count, 3);
}

TEST_F(BoardFilterBarTest, ATapSetsTheFilterAndTheSelectedChipFollowsIt) {
    LoopsController &c = board();
    BoardFilterBar bar;
    bar.setController(&c);
    const auto selectedIds = [&] {
        QStringList out;
        for (const WhoChoice &choice : bar.choiceList())
            if (choice.selected)
                out << choice.id;
        return out;
    };
    struct Step {
        const char *tap;
        BoardFilter filter;
        QStringList selected;
    };
    const Step steps[] = {
        {"__me__", BoardFilter::mine(), {"__me__"}},
        {"helper", BoardFilter::forAgent("helper"), {"helper"}},
        {"music", BoardFilter::forAgent("music"), {"music"}},
        // An avatar: only that avatar's cards, and neither "Everyone" nor "Me" is selected.
        {"av:a1", BoardFilter::forAvatar("a1"), {"av:a1"}},
        {"av:l1", BoardFilter::forAvatar("l1"), {"av:l1"}},
        // The selected avatar again: back to everyone.
        {"av:l1", BoardFilter::everyone(), {"__all__"}},
        {"primary", BoardFilter::forAgent("primary"), {"primary"}},
        {"__all__", BoardFilter::everyone(), {"__all__"}},
        // Not a chip: nothing changes.
        {"nobody", BoardFilter::everyone(), {"__all__"}},
        {"", BoardFilter::everyone(), {"__all__"}},
    };
    for (const Step &step : steps) {
        bar.tap(QString::fromLatin1(step.tap));
        EXPECT_EQ(c.filter(), step.filter) << step.tap;
        EXPECT_EQ(selectedIds(), step.selected) << step.tap;
    }

    // The counts stay those of each chip's own filter whatever the filter in force.
    bar.tap("helper");
    EXPECT_EQ(bar.choiceList().at(0).count, 5);
    EXPECT_EQ(bar.choiceList().at(1).count, 2);

    // An avatar filter under another mode still selects only the avatar.
    c.setFilter({BoardFilterMode::mine, std::nullopt, QString("a1")});
    EXPECT_EQ(selectedIds(), QStringList({"av:a1"}));
    bar.tap("av:a1");
    EXPECT_EQ(c.filter(), BoardFilter::everyone());
}

TEST_F(BoardFilterBarTest, FollowsTheControllersCardsAndLetsGoOfAControllerThatIsGone) {
    LoopsController &c = board();
    BoardFilterBar bar;
    bar.setController(&c);
    putCard("lp_help3", "Book the hall", "helper");
    ASSERT_TRUE(waitNow([&] { return bar.choiceList().at(6).count == 3; }));
    EXPECT_EQ(bar.choiceList().at(0).count, 6);

    c.onClose();
    controller.reset();
    ASSERT_TRUE(waitNow([&] { return bar.choiceList().isEmpty(); }));
    EXPECT_EQ(bar.controller(), nullptr);
    bar.tap("__me__"); // nothing to set
}

// ---- the bar on screen -----------------------------------------------------------------

class BoardFilterBarViewTest : public BoardFilterBarTest {
protected:
    void SetUp() override {
        BoardFilterBarTest::SetUp();
        run(platform::Platform::instance().settings().open());
    }
    void TearDown() override {
        harness.reset();
        BoardFilterBarTest::TearDown();
    }

    void load(LoopsController &c, int width) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("board", &c);
        harness->loadInline(QStringLiteral(R"(
import QtQuick
import Quillmere

Rectangle {
    width: %1; height: 420
    color: AppTheme.scaffoldBackground
    BoardFilterBar { objectName: "bar"; width: parent.width; controller: board }
}
)")
                                .arg(width)
                                .toUtf8());
        ASSERT_TRUE(harness->waitForRendering());
    }
    test::QmlHarness &h() { return *harness; }
    QStringList shownChipIds() const {
        QList<QQuickItem *> chips;
        for (const WhoChoice &choice : bar()->choiceList())
            if (QQuickItem *chip = harness->tryFind("who_chip_" + choice.id);
                chip && test::QmlHarness::isEffectivelyVisible(chip))
                chips << chip;
        std::sort(chips.begin(), chips.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        QStringList out;
        for (QQuickItem *chip : chips)
            out << chip->objectName().mid(9);
        return out;
    }
    BoardFilterBar *bar() const {
        return qobject_cast<BoardFilterBar *>(harness->find("bar")->property("model").value<QObject *>());
    }
    QStringList menuTexts() const {
        QList<QQuickItem *> items;
        for (const WhoChoice &choice : bar()->choiceList())
            if (QQuickItem *item = harness->tryFind("who_more_item_" + choice.id);
                item && test::QmlHarness::isEffectivelyVisible(item))
                items << item;
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *item : items)
            out << item->property("text").toString();
        return out;
    }

    test::PrintedMessages printed;
    std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(BoardFilterBarViewTest, ShowsTheChipsThatFitAndTheRestUnderMore) {
    LoopsController &c = board();
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    load(c, 520);
    QQuickItem *row = h().find("who_chip_row");
    EXPECT_EQ(row->height(), 32);
    EXPECT_EQ(row->mapToScene(QPointF()), QPointF(24, 14));
    EXPECT_EQ(row->width(), 520 - 48);
    EXPECT_EQ(h().find("bar")->height(), 14 + 32 + 10);

    // As many leading chips as the row holds beside "More", by the row's own fitting.
    QList<qreal> widths;
    for (const WhoChoice &choice : bar()->choiceList())
        widths << WhoChipRow::chipWidth(choice);
    const int fit = WhoChipRow::fitting(widths, WhoChipRow::moreWidthFor(bar()->choiceList()), 520 - 48);
    ASSERT_GT(fit, 1);
    ASSERT_LT(fit, 10);
    QStringList all;
    for (const WhoChoice &choice : bar()->choiceList())
        all << choice.id;
    EXPECT_EQ(shownChipIds(), all.mid(0, fit));
    QQuickItem *everyone = h().find("who_chip___all__");
    EXPECT_DOUBLE_EQ(everyone->width(), widths.at(0));
    EXPECT_EQ(everyone->height(), 32);
    // 6 between chips.
    QQuickItem *me = h().find("who_chip___me__");
    EXPECT_DOUBLE_EQ(me->mapToScene(QPointF()).x(), everyone->mapToScene(QPointF()).x() + everyone->width() + 6);
    // The chip's words: its label, then its count; a chip without cards has no number.
    const auto chipTexts = [&](const QString &id) {
        QQuickItem *chip = h().find("who_chip_" + id);
        const auto inChip = [chip](QQuickItem *item) {
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up == chip)
                    return true;
            return false;
        };
        QStringList out;
        for (const char *name : {"who_chip_label", "who_chip_count"})
            for (QQuickItem *text : h().findAll(QString::fromLatin1(name)))
                if (inChip(text) && test::QmlHarness::isEffectivelyVisible(text))
                    out << text->property("text").toString();
        return out;
    };
    EXPECT_EQ(chipTexts("__all__"), QStringList({"Everyone", "5"}));
    // Drawn in the fonts the row measures in.
    const QFont drawn = h().find("who_chip_label")->property("font").value<QFont>();
    EXPECT_EQ(QFontInfo(drawn).family(), AppThemeService::fontFamily());
    EXPECT_EQ(QFontInfo(drawn).weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(drawn).pixelSize(), 13);
    EXPECT_NEAR(h().find("who_chip_label")->implicitWidth(), WhoChipRow::measure("Everyone", WhoChipRow::chipFont()),
                1);
    EXPECT_EQ(chipTexts("primary"), QStringList({"Companion"}));

    QQuickItem *more = h().find("who_more");
    EXPECT_TRUE(h().isVisible("who_more"));
    EXPECT_EQ(h().text("who_more_label"), "More");
    EXPECT_DOUBLE_EQ(more->width(), WhoChipRow::moreWidthFor(bar()->choiceList()));
    EXPECT_LE(more->mapToScene(QPointF(more->width(), 0)).x(), 520 - 24);
    QQuickItem *label = h().find("who_more_label");
    EXPECT_EQ(QQmlProperty::read(more, "ToolTip.text", qmlContext(label)).toString(), "More");

    // The menu lists the others under the chip, with counts after two spaces.
    h().click(more);
    ASSERT_TRUE(h().waitUntil([&] { return h().isVisible("who_more_item_av:l1"); }));
    ASSERT_TRUE(h().waitForRendering());
    QStringList expectedMenu;
    const QStringList menuWords{"__all__/Everyone  5", "__me__/Me  2",      "primary/Companion", "board/Board agent",
                                "image/Image agent",   "video/Video agent", "helper/Helper  2",  "music/Music agent  1",
                                "av:a1/Max  1",        "av:l1/Luna"};
    for (int i = fit; i < menuWords.size(); ++i)
        expectedMenu << menuWords.at(i).section('/', 1);
    EXPECT_EQ(menuTexts(), expectedMenu);
    QQuickItem *luna = h().find("who_more_item_av:l1");
    EXPECT_EQ(luna->height(), 48);
    EXPECT_GE(luna->mapToScene(QPointF()).y(), more->mapToScene(QPointF(0, more->height())).y());
    test::shootLightAndDark(h(), "board-filter-bar-menu", &clock);

    // Choosing Max (who overflowed): the board shows his cards and "More" wears his name.
    h().click(h().find("who_more_item_av:a1"));
    ASSERT_TRUE(h().waitUntil([&] { return c.filter() == BoardFilter::forAvatar("a1"); }));
    ASSERT_TRUE(h().waitUntil([&] { return h().text("who_more_label") == "Max"; }));
    ASSERT_TRUE(h().waitUntil([&] { return !h().isVisible("who_more_menu"); })) << "the menu closes";
    ASSERT_TRUE(h().waitForRendering());
    // The chips are drawn again for the new filter.
    more = h().find("who_more");
    EXPECT_TRUE(more->property("selected").toBool());
    EXPECT_FALSE(h().find("who_chip___all__")->property("selected").toBool());
    EXPECT_EQ(h().find("who_more_label")->property("color").value<QColor>(), AppThemeService::instance().textPrimary());
    test::shootLightAndDark(h(), "board-filter-bar-avatar", &clock);

    // A tap on a shown chip sets its filter.
    h().click(h().find("who_chip___me__"));
    EXPECT_EQ(c.filter(), BoardFilter::mine());
    ASSERT_TRUE(h().waitUntil([&] { return h().find("who_chip___me__")->property("selected").toBool(); }));
    EXPECT_EQ(h().text("who_more_label"), "More");

    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
    EXPECT_TRUE(test::PrintedMessages::lines().filter(".qml").isEmpty())
        << test::PrintedMessages::lines().join("\n").toStdString();
}

TEST_F(BoardFilterBarViewTest, AWideBarShowsEveryChipAndNoMore) {
    LoopsController &c = board();
    load(c, 1400);
    QStringList all;
    for (const WhoChoice &choice : bar()->choiceList())
        all << choice.id;
    EXPECT_EQ(shownChipIds(), all);
    EXPECT_FALSE(h().isVisible("who_more"));
    test::shootLightAndDark(h(), "board-filter-bar-wide", &clock);
    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
}

} // namespace
