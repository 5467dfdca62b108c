// A device ask as its full request card, answered into the person's approval records
// in the embedded store: "always" stores an approval to remember and tells the thread
// "allowed", "deny" a denial, and a decision the store does not take leaves the card
// undelivered with its buttons usable; the card as the person sees it.

#include "features/approvals/sheets/decisions/browser_approval_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/device/approvals/approval_test_support.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "features/loops/model/time/activity_clock.h"
#include "platform/kv/settings_box.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class BrowserApprovalCardTest : public test::ApprovalStoreTest {
protected:
    // Raises an ask and gives its stored record with its id.
    QVariantMap raised(const QString &id, const QVariantMap &extra = {}, const QString &action = "Run a command",
                       const QString &detail = "rm -rf ~/Downloads/old", const QString &place = "shell://local") {
        BrowserApprovalService::RaiseOptions options;
        options.card = extra;
        options.conversationId = QStringLiteral("c_chat_1");
        run(BrowserApprovalService::instance().raise(action, id, true, detail, {}, "run-1", place, options));
        QVariantMap record = card(id);
        record.insert("id", id);
        return record;
    }
    RequestButton button(const char *value) {
        for (const RequestButton &b : model.card()->formButtons())
            if (b.value == QLatin1String(value))
                return b;
        ADD_FAILURE() << "no button " << value;
        return {};
    }

    BrowserApprovalCardModel model;
};

} // namespace

TEST_F(BrowserApprovalCardTest, AlwaysStoresAnApprovalToRememberAndTellsTheThreadAllowed) {
    model.setRecord(raised("ask-1", {{"rememberLabel", "Always for ~/Downloads"}}));
    EXPECT_EQ(model.key(), "browser_approval_ask-1");
    QStringList values;
    for (const RequestButton &b : model.card()->formButtons())
        values << b.value;
    EXPECT_EQ(values, (QStringList{"allow", "deny", "always"}));
    QSignalSpy answered(&model, &BrowserApprovalCardModel::answered);
    EXPECT_TRUE(run(model.send(button("always"))));
    const QVariantMap stored = card("ask-1");
    EXPECT_EQ(stored.value("status"), "approved");
    EXPECT_EQ(stored.value("always"), true);
    EXPECT_TRUE(stored.contains("decidedAt"));
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered[0][0].toString(), "allowed");
}

TEST_F(BrowserApprovalCardTest, DenyStoresADenialWithoutAlwaysAndNoRememberLabelOffersNoAlways) {
    model.setRecord(raised("ask-2"));
    QStringList values;
    for (const RequestButton &b : model.card()->formButtons())
        values << b.value;
    EXPECT_FALSE(values.contains("always"));
    QSignalSpy answered(&model, &BrowserApprovalCardModel::answered);
    EXPECT_TRUE(run(model.send(button("deny"))));
    EXPECT_EQ(card("ask-2").value("status"), "denied");
    EXPECT_NE(card("ask-2").value("always"), true);
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered[0][0].toString(), "denied");
}

TEST_F(BrowserApprovalCardTest, ADecisionTheStoreDoesNotTakeLeavesTheCardUndelivered) {
    model.setRecord(raised("ask-3"));
    signOut();
    QSignalSpy answered(&model, &BrowserApprovalCardModel::answered);
    model.card()->pressValue("allow");
    ASSERT_TRUE(test::waitUntil([&] { return !model.card()->busy(); }, 10000));
    EXPECT_TRUE(model.card()->failed());
    EXPECT_EQ(model.card()->stateName(), "undelivered");
    EXPECT_TRUE(answered.isEmpty());
}

TEST_F(BrowserApprovalCardTest, TheAskedAtTimeIsAStoredTimeOnlyAndOnlyItLapsesTheCard) {
    const QVariantMap record = raised("ask-5");
    const LoopTime now = ActivityClock::now();
    // As the store keeps them, to the millisecond.
    const LoopTime old = *LoopTime::fromDateTime(now.addSeconds(-300).toUtc());
    const LoopTime recent = *LoopTime::fromDateTime(now.addSeconds(-10).toUtc());
    const struct {
        const char *name;
        QVariant createdAt;
        std::optional<LoopTime> askedAt;
        const char *state;
    } cases[] = {
        {"a stored time 10 s ago", recent.toUtc(), recent, "waiting"},
        {"a stored time 300 s ago", old.toUtc(), old, "lapsed"},
        {"milliseconds 300 s ago", QVariant::fromValue<qint64>(old.milliseconds()), std::nullopt, "waiting"},
        {"milliseconds as a double", QVariant(double(old.milliseconds())), std::nullopt, "waiting"},
        {"an ISO text 300 s ago", old.text(), std::nullopt, "waiting"},
        {"a word", QStringLiteral("yesterday"), std::nullopt, "waiting"},
        {"a truth value", true, std::nullopt, "waiting"},
        {"missing", QVariant(), std::nullopt, "waiting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap changed = record;
        if (c.createdAt.isValid())
            changed.insert("createdAt", c.createdAt);
        else
            changed.remove("createdAt");
        model.setRecord(changed);
        ASSERT_TRUE(model.card()->request());
        EXPECT_EQ(model.card()->request()->askedAt, c.askedAt);
        EXPECT_EQ(model.card()->stateName(), QString::fromLatin1(c.state));
        QStringList values;
        for (const RequestButton &b : model.card()->formButtons())
            values << b.value;
        EXPECT_EQ(values.contains("allow"), QLatin1String(c.state) == QLatin1String("waiting"))
            << values.join(',').toStdString();
    }
}

TEST_F(BrowserApprovalCardTest, TheCardAsDrawnLightAndDark) {
    QTemporaryDir settings;
    test::FakeSystemTheme system;
    run(test::startTheme(system, settings.path()));
    const QVariantMap record = raised("ask-4", {{"rememberLabel", "Always for ~/Downloads"}, {"agentName", "Ava"}});
    {
        test::QmlHarness harness;
        harness.addImportPath(kQmlImportPath);
        harness.setInitialProperties({{"record", record}});
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 460; height: 420\n"
                           " property var record\n"
                           " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                           " BrowserApprovalCard { x: 20; y: 20; width: 420; record: parent.record } }");
        EXPECT_TRUE(harness.isVisible("browser_approval_ask-4"));
        EXPECT_TRUE(harness.isVisible("approval_allow"));
        EXPECT_TRUE(harness.isVisible("approval_deny"));
        EXPECT_TRUE(harness.isVisible("approval_always"));
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/approval_sheets");
        test::shootLightAndDark(harness, "device-approval-card", &clock);
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }
    test::stopTheme();
}

// The card takes the keys when it comes and a screen reader answers it by the button's
// own press action, so the keys are still on the card when the thread marks it answered:
// it keeps them without a complaint, and once they leave Tab passes it by.
TEST_F(BrowserApprovalCardTest, AnAnsweredCardThatHasTheKeysKeepsThemAndTabThenPassesItBy) {
    const QVariantMap record = raised("ask-6");
    test::PrintedMessages printed;
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setInitialProperties({{"record", record}});
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { id: root; width: 460; height: 520\n"
                       " property var record\n"
                       " Column { BrowserApprovalCard { width: 420; record: root.record }\n"
                       "  Rectangle { objectName: \"after\"; width: 40; height: 40; activeFocusOnTab: true } } }");
    QQuickItem *card = harness.find("browser_approval_ask-6");
    ASSERT_TRUE(harness.waitUntil([&] { return card->hasActiveFocus(); }));
    card->setProperty("live", false);
    EXPECT_TRUE(card->hasActiveFocus());
    harness.pressKey(Qt::Key_Tab);
    ASSERT_FALSE(card->hasActiveFocus());
    for (int i = 0; i < 12; ++i) {
        harness.pressKey(Qt::Key_Tab);
        EXPECT_NE(harness.window()->activeFocusItem(), card) << "Tab " << i;
    }
    for (const QString &line : test::PrintedMessages::lines())
        EXPECT_FALSE(line.contains("activeFocusOnTab")) << line.toStdString();
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

// "The browser is paused until you answer." closes only the cards the agent's browser
// raised (its network cards and the browser worker's asks): the network card of a
// command, fetch_page or a tool server holds no browser.
TEST_F(BrowserApprovalCardTest, OnlyTheAgentBrowsersCardsSayTheBrowserIsPaused) {
    QTemporaryDir settings;
    test::FakeSystemTheme system;
    run(test::startTheme(system, settings.path()));
    const QString paused = "The browser is paused until you answer.";
    struct Case {
        const char *shot;
        QString who;
        QString place;
        bool pausesTheBrowser;
    };
    const Case cases[] = {
        {"network-card-agent-browser", "The agent's browser", "browser://shop.example.com", true},
        {"network-card-command", "A command", "network://shop.example.com", false},
        {"network-card-tool-server", "The tool server \u201cnotes\u201d", "network://shop.example.com", false},
        {"browser-worker-ask", {}, "https://shop.example.com/cart", true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        const QString id = QStringLiteral("net-%1").arg(++index);
        const QVariantMap record =
            c.who.isEmpty()
                ? raised(id, {}, "Place the order", "Pay 42 EUR at shop.example.com", c.place)
                : raised(id,
                         {{"what", "Connect to shop.example.com"},
                          {"target", "shop.example.com:443"},
                          {"reason", c.who + " wants to reach shop.example.com, a host you have not allowed in this "
                                             "chat. Allowing it lets this chat reach it until the chat ends."}},
                         "Connect to shop.example.com", "Connect to shop.example.com", c.place);
        test::QmlHarness harness;
        harness.addImportPath(kQmlImportPath);
        harness.setInitialProperties({{"record", record}});
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 460; height: 420\n"
                           " property var record\n"
                           " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                           " BrowserApprovalCard { x: 20; y: 20; width: 420; record: parent.record } }");
        EXPECT_TRUE(harness.isVisible("approval_allow"));
        if (c.pausesTheBrowser) {
            EXPECT_TRUE(harness.isVisible("approval_footer"));
            EXPECT_EQ(harness.text("approval_footer"), paused);
        } else {
            EXPECT_NE(harness.text("approval_footer"), paused);
        }
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/approval_sheets");
        test::shootLightAndDark(harness, c.shot, &clock);
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }
    test::stopTheme();
}
