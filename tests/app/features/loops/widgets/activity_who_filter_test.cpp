// The board's who-filter over a signed-in person's agents and avatars on the embedded
// store: the menu's entries and their order, the chip's words and accent per filter,
// what choosing each kind of entry does to the board's filter, and the chip as the
// person sees it (its words, its tint, the menu under it).
#include "features/loops/widgets/activity_who_filter.h"
#include "features/loops/widgets/board_filter_host.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "features/loops/model/board/assignees.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

using WhoEntry = ActivityWhoFilter::Entry;

// The board as its controller holds it: the cards it shows and the filter.
class WhoFilterBoard : public BoardFilterHost {
public:
    BoardFilter filter() const override { return m_filter; }
    void setFilter(const BoardFilter &filter) override {
        ++sets;
        if (filter == m_filter)
            return;
        m_filter = filter;
        Q_EMIT changed();
    }
    QStringList agentsWithWork() const override { return BoardFilter::agentsWithWork(m_cards); }

    void setCards(const QList<Loop> &cards) {
        m_cards = cards;
        Q_EMIT changed();
    }
    // Cards assigned to each id, in that order.
    void assign(const QStringList &assignees) {
        QList<Loop> cards;
        for (int i = 0; i < assignees.size(); ++i)
            cards << Loop::fromFirestore(QStringLiteral("lp_%1").arg(i, 32, 10, QLatin1Char('0')),
                                         {{"text", "Card"}, {"assignee", assignees.at(i)}});
        setCards(cards);
    }

    int sets = 0;

private:
    BoardFilter m_filter;
    QList<Loop> m_cards;
};

class ActivityWhoFilterTest : public test::StoreTest {
protected:
    ActivityWhoFilterTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        uid = signIn(QStringLiteral("whofilter.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void putAgent(const QString &id, const QString &name, bool primary = false) {
        put("users/" + uid + "/agents/" + id, {{"name", name}, {"isPrimary", primary}, {"kind", "personal"}});
    }
    void putAvatar(const QString &id, const QString &name) { put("users/" + uid + "/avatars/" + id, {{"name", name}}); }

    bool pumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    // The app's directory, once it has the person's avatars and `agents` agents.
    AssigneeDirectory &directory(qsizetype agents) {
        AssigneeDirectory &registered = AssigneeDirectory::to();
        EXPECT_TRUE(pumpUntil([&] { return registered.loaded() && registered.agents().size() == agents; }));
        return registered;
    }

    QString uid;
};

TEST_F(ActivityWhoFilterTest, MenuListsEveryoneMeTheAgentsThenTheAvatars) {
    putAgent("primary", "Companion", true);
    putAgent("helper", "Helper");
    putAgent("scout", "Scout"); // no cards: not offered
    putAvatar("a1", "Max");
    putAvatar("l1", "Luna");
    AssigneeDirectory &assignees = directory(3);
    ASSERT_EQ(assignees.avatars().size(), 2);

    WhoFilterBoard board;
    // "studio" is the video agent, "board" is offered anyway, "gone" is nobody and "a1"
    // is an avatar: none of them adds an agent entry.
    board.assign({"helper", "studio", "gone", "a1", "board", "helper"});
    ActivityWhoFilter who(assignees);
    who.setHost(&board);

    const QList<WhoEntry> expected{
        {"__all__", "Everyone"},  {"__me__", "Me"},         {"primary", "Companion"}, {"board", "Board agent"},
        {"image", "Image agent"}, {"video", "Video agent"}, {"helper", "Helper"},     {"", "", true},
        {"av:a1", "Max"},         {"av:l1", "Luna"},
    };
    EXPECT_EQ(who.menu(), expected);
    const QVariantList entries = who.entries();
    ASSERT_EQ(entries.size(), expected.size());
    EXPECT_EQ(entries.at(6).toMap(), (QVariantMap{{"value", "helper"}, {"label", "Helper"}, {"divider", false}}));
    EXPECT_EQ(entries.at(7).toMap(), (QVariantMap{{"value", ""}, {"label", ""}, {"divider", true}}));

    // The menu follows the board's cards: without the helper's cards it goes.
    QSignalSpy changes(&who, &ActivityWhoFilter::changed);
    board.assign({"a1"});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(
        std::any_of(who.menu().cbegin(), who.menu().cend(), [](const WhoEntry &e) { return e.value == "helper"; }));
    // Nothing the chip shows changed: no redraw.
    board.assign({"a1", "gone"});
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ActivityWhoFilterTest, WithoutAgentsWithWorkOrAvatarsTheMenuHasNoDivider) {
    AssigneeDirectory &assignees = directory(0);
    WhoFilterBoard board;
    ActivityWhoFilter who(assignees);
    who.setHost(&board);
    const QList<WhoEntry> fixed{{"__all__", "Everyone"},
                                {"__me__", "Me"},
                                {"board", "Board agent"},
                                {"image", "Image agent"},
                                {"video", "Video agent"}};
    EXPECT_EQ(who.menu(), fixed);

    // An agent with the id "primary" joins the registry: the menu offers it at once.
    QSignalSpy changes(&who, &ActivityWhoFilter::changed);
    putAgent("primary", "Companion", true);
    ASSERT_TRUE(pumpUntil([&] { return who.menu().size() == 6; }));
    EXPECT_GE(changes.count(), 1);
    QList<WhoEntry> withPrimary = fixed;
    withPrimary.insert(2, WhoEntry{"primary", "Companion"});
    EXPECT_EQ(who.menu(), withPrimary);
}

TEST_F(ActivityWhoFilterTest, TheChipNamesWhoseCardsShow) {
    putAgent("helper", "Helper");
    putAvatar("a1", "Max");
    putAvatar("l1", "Luna");
    putAvatar("e1", "Everyone");
    AssigneeDirectory &assignees = directory(1);

    WhoFilterBoard board;
    ActivityWhoFilter who(assignees);
    EXPECT_EQ(who.label(), "Everyone"); // no board yet
    EXPECT_FALSE(who.accented());
    who.setHost(&board);

    struct Case {
        const char *name;
        BoardFilter filter;
        const char *label;
        bool accented;
    };
    const Case cases[] = {
        {"everyone", BoardFilter::everyone(), "Everyone", false},
        {"me", BoardFilter::mine(), "Me", true},
        {"an agent", BoardFilter::forAgent("helper"), "Helper", true},
        {"an object agent by another name", BoardFilter::forAgent("Studio"), "Video agent", true},
        {"an agent that is gone", BoardFilter::forAgent("gone"), "Agent unavailable", true},
        {"an avatar", BoardFilter::forAvatar("a1"), "Max", true},
        {"an avatar by its name", BoardFilter::forAvatar("luna"), "Luna", true},
        {"an avatar that is gone", BoardFilter::forAvatar("gone"), "Agent unavailable", true},
        {"an avatar under me", {BoardFilterMode::mine, std::nullopt, "a1"}, "Max", true},
        {"an avatar under an agent", {BoardFilterMode::agent, "helper", "l1"}, "Luna", true},
        // Named like the default, it still narrows the board.
        {"an avatar called Everyone", BoardFilter::forAvatar("e1"), "Everyone", true},
    };
    for (const Case &c : cases) {
        board.setFilter(c.filter);
        EXPECT_EQ(who.label(), QString::fromLatin1(c.label)) << c.name;
        EXPECT_EQ(who.accented(), c.accented) << c.name;
    }

    // Once the board goes, the chip shows everyone's cards.
    board.setFilter(BoardFilter::mine());
    {
        WhoFilterBoard gone;
        gone.setFilter(BoardFilter::forAgent("helper"));
        who.setHost(&gone);
        EXPECT_EQ(who.label(), "Helper");
    }
    ASSERT_TRUE(pumpUntil([&] { return who.label() == "Everyone"; }));
    EXPECT_EQ(who.host(), nullptr);
}

TEST_F(ActivityWhoFilterTest, ChoosingAnEntrySetsTheBoardsFilter) {
    putAgent("helper", "Helper");
    putAvatar("a1", "Max");
    AssigneeDirectory &assignees = directory(1);
    WhoFilterBoard board;
    ActivityWhoFilter who(assignees);
    who.choose("helper"); // no board: nothing to set
    who.setHost(&board);

    const BoardFilter before = BoardFilter::forAgent("someone");
    struct Case {
        const char *value;
        std::optional<BoardFilter> filter; // none: the board's filter stays
        const char *label;
    };
    const Case cases[] = {
        {"__all__", BoardFilter::everyone(), "Everyone"},
        {"__me__", BoardFilter::mine(), "Me"},
        {"helper", BoardFilter::forAgent("helper"), "Helper"},
        {"video", BoardFilter::forAgent("video"), "Video agent"},
        {"av:a1", BoardFilter::forAvatar("a1"), "Max"},
        {"av:__all__", BoardFilter::forAvatar("__all__"), "Agent unavailable"},
        {"", std::nullopt, "Agent unavailable"},    // a divider names nobody
        {"av:", std::nullopt, "Agent unavailable"}, // nor does an avatar without an id
        {"  ", std::nullopt, "Agent unavailable"},
    };
    for (const Case &c : cases) {
        board.setFilter(before);
        const int sets = board.sets;
        who.choose(QString::fromLatin1(c.value));
        EXPECT_EQ(board.filter(), c.filter.value_or(before)) << c.value;
        EXPECT_EQ(board.sets, sets + (c.filter ? 1 : 0)) << c.value;
        EXPECT_EQ(who.label(), QString::fromLatin1(c.label)) << c.value;
        EXPECT_EQ(ActivityWhoFilter::filterFor(QString::fromLatin1(c.value)), c.filter) << c.value;
    }

    // Every entry of the menu sets a filter whose chip reads as the entry.
    const QList<WhoEntry> menu = who.menu();
    ASSERT_EQ(menu.size(), 7); // everyone, me, three object agents, a divider, Max
    for (const WhoEntry &entry : menu) {
        if (entry.divider)
            continue;
        who.choose(entry.value);
        EXPECT_EQ(who.label(), entry.label) << entry.value.toStdString();
    }
}

// ---- the chip on screen ----------------------------------------------------------------

class ActivityWhoFilterViewTest : public ActivityWhoFilterTest {
protected:
    void SetUp() override {
        ActivityWhoFilterTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setContextProperty("board", &board);
    }

    // The entries of the open menu as the person reads them, top to bottom.
    QStringList shownEntries() const {
        QList<QQuickItem *> items = harness.findAll("activityWhoFilterEntry");
        for (QQuickItem *divider : harness.findAll("activityWhoFilterDivider"))
            items << divider;
        items.removeIf([](QQuickItem *item) { return !test::QmlHarness::isEffectivelyVisible(item); });
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *item : items)
            out << (item->objectName() == "activityWhoFilterDivider" ? QStringLiteral("---")
                                                                     : item->property("text").toString());
        return out;
    }
    QQuickItem *entryNamed(const QString &label) const {
        for (QQuickItem *item : harness.findAll("activityWhoFilterEntry"))
            if (item->property("text").toString() == label)
                return item;
        return nullptr;
    }
    // The colour at the chip's left end, inside its rounding, below the label.
    QColor chipFill() {
        QQuickItem *chip = harness.find("activityWhoFilterChip");
        return harness.grab().pixelColor(chip->mapToScene(QPointF(8, chip->height() / 2)).toPoint());
    }
    static QRgb inkOf(QQuickItem *text) { return text->property("color").value<QColor>().rgba(); }
    // A translucent colour laid over an opaque one.
    static QColor over(const QColor &top, const QColor &under) {
        const float a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                                top.blueF() * a + under.blueF() * (1 - a));
    }
    static int distance(const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    WhoFilterBoard board;
    test::QmlHarness harness;
};

TEST_F(ActivityWhoFilterViewTest, TheChipShowsTheFilterAndItsMenuChoosesAnother) {
    putAgent("helper", "Helper");
    putAvatar("a1", "Max");
    putAvatar("l1", "Luna of the very long and winding avatar name");
    directory(1);
    board.assign({"helper"});

    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 480
    color: AppTheme.scaffoldBackground
    ActivityWhoFilter { objectName: "who"; x: 16; y: 16; host: board }
}
)");
    AppThemeService &theme = AppThemeService::instance();
    run(theme.setBrightnessMode(AppBrightnessMode::light));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *chip = harness.find("who");
    EXPECT_EQ(harness.text("activityWhoFilterLabel"), "Everyone");
    EXPECT_EQ(chip->height(), 40);
    EXPECT_TRUE(harness.isVisible("activityWhoFilterChevron"));
    // Read in the chip's own file, which imports the controls.
    QQuickItem *label = harness.find("activityWhoFilterLabel");
    EXPECT_EQ(QQmlProperty::read(chip, "ToolTip.text", qmlContext(label)).toString(), "Whose cards");
    EXPECT_EQ(inkOf(label), theme.textPrimary().rgba());
    EXPECT_EQ(QFontInfo(label->property("font").value<QFont>()).family(), AppThemeService::fontFamily());
    const QColor neutral = chipFill();
    EXPECT_LE(distance(neutral, over(theme.inputBackground(), theme.scaffoldBackground())), 9)
        << neutral.name().toStdString();
    EXPECT_FALSE(harness.isVisible("activityWhoFilterMenu"));

    // A click opens the menu under the chip.
    harness.click(chip);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activityWhoFilterEntry"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(shownEntries(), QStringList({"Everyone", "Me", "Board agent", "Image agent", "Video agent", "Helper",
                                           "---", "Max", "Luna of the very long and winding avatar name"}));
    QQuickItem *first = entryNamed("Everyone");
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->mapToScene(QPointF()).y(), chip->mapToScene(QPointF(0, chip->height())).y());
    test::shootLightAndDark(harness, "activity-who-filter-menu", &clock);

    // Choosing an avatar sets the board's filter, closes the menu and accents the chip.
    harness.click(entryNamed("Max"));
    EXPECT_EQ(board.filter(), BoardFilter::forAvatar("a1"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("activityWhoFilterEntry"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("activityWhoFilterLabel"), "Max");
    EXPECT_EQ(inkOf(label), theme.accentInk().rgba());
    QColor tint = theme.accentColor();
    tint.setAlphaF(0.16f);
    const QColor tinted = chipFill();
    const QColor expected = over(tint, theme.scaffoldBackground());
    EXPECT_LE(distance(tinted, expected), 9) << tinted.name().toStdString() << " " << expected.name().toStdString();

    // A long name stays on one line, cut at 140 px.
    harness.click(chip);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activityWhoFilterEntry"); }));
    harness.click(entryNamed("Luna of the very long and winding avatar name"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("activityWhoFilterEntry"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(board.filter(), BoardFilter::forAvatar("l1"));
    EXPECT_EQ(label->property("text").toString(), "Luna of the very long and winding avatar name");
    EXPECT_EQ(label->width(), 140);
    EXPECT_TRUE(label->property("truncated").toBool());
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->height(), label->implicitHeight());
    EXPECT_LT(chip->width(), 140 + 60);
    test::shootLightAndDark(harness, "activity-who-filter-long", &clock);

    // The helper's cards leave the board: the menu no longer offers it.
    board.assign({});
    harness.click(chip);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activityWhoFilterEntry"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(shownEntries(), QStringList({"Everyone", "Me", "Board agent", "Image agent", "Video agent", "---", "Max",
                                           "Luna of the very long and winding avatar name"}));

    // Back to everyone: neutral again.
    harness.click(entryNamed("Everyone"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("activityWhoFilterEntry"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(board.filter(), BoardFilter::everyone());
    EXPECT_EQ(harness.text("activityWhoFilterLabel"), "Everyone");
    EXPECT_LE(distance(chipFill(), neutral), 3);
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/activity-who-filter-back.png");

    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
