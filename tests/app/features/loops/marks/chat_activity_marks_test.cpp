// The activity marks as the person sees them, over a light whose waiting runs the test
// delivers: a chat's mark (waiting dot, red problem dot, spinner, nothing) with its
// words, the waiting-chats chip that counts chats (not everything waiting) and turns the
// filter over, the filter reset when nothing waits any more, and the count badge ("9+"
// above nine, nothing at 0); each view holds the light while it lives.
#include "features/loops/marks/chat_activity_marks.h"

#include "app/features/loops/marks/delivered_runs.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/requests/chat_activity.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kStart(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

QString ago(qint64 seconds) { return LoopTime::fromMilliseconds(kStart.addSecs(-seconds).toMSecsSinceEpoch()).text(); }

// A card of the chat whose run waits on the person, failed, or works now.
Loop cardOf(const QString &id, const QString &chat, const QString &status) {
    QVariantMap run{{"status", status}};
    if (status == QLatin1String("needs_input"))
        run.insert("asked_at", ago(60));
    else if (status == QLatin1String("failed"))
        run.insert("finished_at", ago(60));
    else
        run.insert("updated_at", ago(5));
    return Loop::fromFirestore(QStringLiteral("lp_") + id.leftJustified(32, QLatin1Char('0')),
                               {{"state", "committed"}, {"text", "Card"}, {"conversation_id", chat}, {"run", run}});
}

using test::DeliveredRuns;

class ChatActivityMarksTest : public test::StoreTest {
protected:
    ChatActivityMarksTest() : StoreTest(kStart) {}
    void SetUp() override {
        awaitOptions.idleRealMs = 50;
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        ChatsWaitingFilter::instance().setOn(false);
    }
    void TearDown() override {
        ChatsWaitingFilter::instance().setOn(false);
        light.stop();
        StoreTest::TearDown();
    }
    // The shown items of that name, left to right.
    QList<QQuickItem *> shown(const QString &name) const {
        QList<QQuickItem *> items = harness.findAll(name);
        items.removeIf([](QQuickItem *item) { return !test::QmlHarness::isEffectivelyVisible(item); });
        return items;
    }
    QQuickItem *markOf(const QString &chat) const {
        for (QQuickItem *item : harness.findAll("chatActivityMark"))
            if (item->property("chatId").toString() == chat)
                return item;
        return nullptr;
    }

    std::shared_ptr<DeliveredRuns> source = std::make_shared<DeliveredRuns>();
    ActivityLight light{source};
    ScopedService<ActivityLight> served{light};
    test::QmlHarness harness;
};

} // namespace

TEST_F(ChatActivityMarksTest, TheMarksChipAndBadgeShowWhatWaitsAndHoldTheLight) {
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 200
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; spacing: 10
        ChatsWaitingChip { margin: 4 }
        Repeater {
            model: ["c_wait", "c_fail", "c_work", "c_idle"]
            Row {
                id: line
                required property string modelData
                height: 20
                ChatActivityMark { chatId: line.modelData; size: 8; gap: 6; anchors.verticalCenter: parent.verticalCenter }
                Text { text: line.modelData; font.family: AppTheme.fontFamily; color: AppTheme.textPrimary }
            }
        }
    }
    ActivityCountBadge { objectName: "badge"; x: 300; y: 16; size: 18 }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    // Six holders: four marks, the chip and the badge.
    EXPECT_EQ(light.holders(), 6);
    EXPECT_TRUE(light.isStarted());
    EXPECT_TRUE(shown("chatActivityMark").isEmpty());
    EXPECT_FALSE(harness.isVisible("chatsWaitingChip"));
    EXPECT_FALSE(harness.exists("chatsWaitingPill")) << "the pill is made only while a chat waits";
    EXPECT_FALSE(harness.isVisible("badge"));

    // Twelve waiting cards in one chat, a failed run, a working one.
    QList<Loop> cards;
    for (int i = 0; i < 12; ++i)
        cards << cardOf(QString("w%1").arg(i), "c_wait", "needs_input");
    cards << cardOf("f", "c_fail", "failed") << cardOf("r", "c_work", "running");
    source->deliver(cards);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("chatsWaitingChip"); }));
    ASSERT_TRUE(harness.waitForRendering());

    struct Case {
        const char *chat;
        const char *activity;
        const char *label;
        qreal width;
    };
    const QList<Case> cases{{"c_wait", "waiting", "Waiting on you", 8 + 6},
                            {"c_fail", "problem", "Could not finish", 8 + 6},
                            {"c_work", "working", "Working", 12 + 6},
                            {"c_idle", "", "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chat);
        QQuickItem *mark = markOf(c.chat);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->property("activity").toString(), c.activity);
        EXPECT_EQ(mark->width(), c.width);
        EXPECT_EQ(mark->isVisible(), !QString(c.activity).isEmpty());
        QObject *markState = mark->findChild<ChatActivityMarkState *>();
        ASSERT_NE(markState, nullptr);
        EXPECT_EQ(markState->property("label").toString(), c.label);
    }
    // The problem dot is red in each brightness.
    QQuickItem *problemDot = markOf("c_fail")->findChildren<QQuickItem *>("chatActivityDot").value(0);
    ASSERT_NE(problemDot, nullptr);
    for (bool lightMode : {true, false}) {
        run(AppThemeService::instance().setBrightnessMode(lightMode ? AppBrightnessMode::light
                                                                    : AppBrightnessMode::dark));
        EXPECT_EQ(problemDot->property("color").value<QColor>(), QColor(lightMode ? "#C0392B" : "#F87171"));
    }

    // The chip counts chats, the badge everything that waits.
    EXPECT_EQ(harness.text("chatsWaitingChipText"), "Waiting on you (1)");
    EXPECT_GE(harness.find("chatsWaitingPill")->height(), 36);
    EXPECT_EQ(harness.text("activityCountPillText"), "9+");
    EXPECT_EQ(harness.find("badge")->height(), 18);
    test::shootLightAndDark(harness, "chat-activity-marks", &clock);

    // A tap turns the filter on; the pill takes the accent.
    harness.click("chatsWaitingPill");
    EXPECT_TRUE(ChatsWaitingFilter::instance().on());
    EXPECT_TRUE(harness.find("chatsWaitingChip")->property("on").toBool());
    test::shootLightAndDark(harness, "chat-activity-marks-on", &clock);

    // The last waiting card is answered: the chip goes and, after the frame, the filter.
    source->deliver({cardOf("f", "c_fail", "failed")});
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("chatsWaitingChip"); }));
    EXPECT_TRUE(harness.waitUntil([] { return !ChatsWaitingFilter::instance().on(); }));
    EXPECT_EQ(markOf("c_wait")->width(), 0);
    EXPECT_EQ(harness.text("activityCountPillText"), "1");

    // Nothing waits at all: no badge.
    source->deliver({});
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("badge"); }));
    EXPECT_EQ(harness.find("badge")->width(), 0);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ChatActivityMarksTest, WithTheFilterOnButNothingWaitingTheListIsUnchanged) {
    auto chip = std::make_unique<ChatsWaitingChipState>();
    ChatsWaitingFilter::instance().setOn(true);
    const QStringList chats{"c_1", "c_2"};
    const std::function<QString(const QString &)> same = [](const QString &id) { return id; };
    EXPECT_EQ(ChatsWaitingFilter::apply<QString>(chats, same), chats);
    source->deliver({cardOf("w", "c_2", "needs_input")});
    EXPECT_EQ(chip->count(), 1);
    EXPECT_EQ(ChatsWaitingFilter::apply<QString>(chats, same), QStringList{"c_2"});
    // A tap turns it over.
    chip->toggle();
    EXPECT_FALSE(ChatsWaitingFilter::instance().on());
    EXPECT_EQ(ChatsWaitingFilter::apply<QString>(chats, same), chats);
}

TEST_F(ChatActivityMarksTest, AWorkingChatsSpinnerTurnsOnlyWhereItsWorkIsNotShownAndOnlyOnScreen) {
    // Three rows of one working chat: a plain row, the open chat's row (its answer streams
    // beside the list) and a row scrolled below the list's view.
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 120
    color: AppTheme.scaffoldBackground
    Flickable {
        width: 360; height: 120; contentHeight: 1000
        ChatActivityMark { objectName: "plain"; chatId: "c_work"; y: 10 }
        ChatActivityMark { objectName: "open"; chatId: "c_work"; y: 40; workShown: true }
        ChatActivityMark { objectName: "below"; chatId: "c_work"; y: 600 }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    source->deliver({cardOf("r", "c_work", "running")});
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("plain")->property("working").toBool(); }));
    const auto loopOf = [&](const char *name) {
        return harness.find(name)->findChild<QObject *>("spinnerLoop", Qt::FindChildrenRecursively);
    };
    struct Case {
        const char *mark;
        bool turns;
    };
    for (const Case &c : {Case{"plain", true}, Case{"open", false}, Case{"below", false}}) {
        SCOPED_TRACE(c.mark);
        EXPECT_TRUE(harness.find(c.mark)->property("working").toBool());
        QObject *loop = loopOf(c.mark);
        ASSERT_NE(loop, nullptr);
        // The loop looks on its first tick whether it is seen.
        EXPECT_TRUE(harness.waitUntil([&] { return loop->property("running").toBool() == c.turns; }));
        clock.advance(100);
        EXPECT_EQ(loop->property("running").toBool(), c.turns);
    }
    // The open chat's mark is still the working arc, standing still at its start.
    EXPECT_TRUE(harness.isVisible("chatActivitySpinner"));
    EXPECT_DOUBLE_EQ(loopOf("open")->property("value").toDouble(), 0.0);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
