// The "While you slept" screen and the night report panel against a scripted main
// backend: the night they pick, their empty, failed and error states, feedback shown
// at once and put back when refused, links that open only as web addresses, the
// panel's earlier nights, its live line and its reload when a report is stored.
#include "features/companion/night_report_client.h"
#include "features/companion/night_shift_panel_model.h"
#include "features/companion/while_you_slept_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "desktop/tokens/desktop_tokens.h"
#include "services/companion/night_shift.h"

#include <QFont>
#include <QQuickItem>

using namespace qm;

namespace {

const char *kNightHistoryPath = "/api/agent/companion/night/history";
const char *kNightFeedbackPath = "/api/agent/companion/night/feedback";

QVariantMap nightItem(const QString &title, const QString &line = {}) { return {{"title", title}, {"line", line}}; }

QVariantMap nightRecord(const QString &date, const QVariantList &items, const QVariantMap &more = {}) {
    QVariantMap record{{"date", date}, {"items", items}, {"searches", 3}, {"reads", 1}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

QVariantMap richNightRecord() {
    QVariantMap gym =
        nightItem("The climbing gym opens at 6 now", "From Monday the early session starts an hour sooner.");
    gym["links"] = QVariantList{QVariantMap{{"url", "https://www.climb.example/news"}},
                                QVariantMap{{"url", "javascript:alert(1)"}, {"label", "Sneaky"}},
                                QVariantMap{{"url", "file:///home/me/.ssh/id_rsa"}, {"label", "Local file"}}};
    gym["draft"] = QVariantMap{{"text", "Early climb on Monday?"}, {"to", "Sam"}};
    QVariantMap book = nightItem("Your library hold is ready", "Pick it up by Friday.");
    book["feedback"] = "useful";
    book["draft"] = QVariantMap{{"text", "Remind me Friday"}};
    return nightRecord("2026-03-19", {gym, book}, {{"skipped", "weather, trains"}});
}

class NightViewsTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        NightShiftState::instance().resetForTests();
        NightReportClient::opener() = [this](const QUrl &url) {
            opened << QString::fromLatin1(url.toEncoded());
            return true;
        };
    }
    void TearDown() override {
        NightReportClient::opener() = nullptr;
        NightShiftState::instance().resetForTests();
        CompanionScreenTest::TearDown();
    }
    void history(const QVariantList &nights) {
        server.route("GET", kNightHistoryPath).json(200, QVariantMap{{"nights", nights}});
    }
    QStringList shownTexts(const QString &name) const {
        QStringList texts;
        for (QQuickItem *i : shown(name))
            texts << textOf(i);
        return texts;
    }
    QVariantMap lastFeedback() const { return server.requestsTo(kNightFeedbackPath).last().jsonMap(); }
    void showScreen(const QString &date = {}) {
        show(QByteArray(R"qml(
import QtQuick
import Quillmere
WhileYouSleptScreen { width: 480; height: 860; date: ")qml") +
             date.toUtf8() + "\" }");
    }
    WhileYouSleptController *screen() const {
        return harness->rootObject()->property("controller").value<WhileYouSleptController *>();
    }
    void showPanel(const QString &conversation = "c_legacy_chat_companion") {
        show(QByteArray(R"qml(
import QtQuick
import Quillmere
Rectangle {
    width: 760; height: 720
    color: AppTheme.scaffoldBackground
    Loader {
        objectName: "panelHolder"
        x: 16; y: 16; width: 728
        active: NightPanelState.showPanelFor(")qml") +
                 conversation.toUtf8() + R"qml(")
        sourceComponent: NightShiftPanel {}
    }
}
)qml",
             QSize(760, 720));
    }
    NightShiftPanelModel *panel() const {
        return harness->find("nightShiftPanel")->property("model").value<NightShiftPanelModel *>();
    }

    QStringList opened;
};

} // namespace

TEST_F(NightViewsTest, ScreenShowsTheAskedNightWithItsCards) {
    history({nightRecord("2026-03-20", {nightItem("Latest")}), richNightRecord()});
    showScreen("2026-03-19");
    ASSERT_TRUE(until([&] { return visible("nightReport"); }));
    EXPECT_EQ(text("nightTitle"), "While you slept");
    EXPECT_EQ(text("nightDayLabel"), "Thursday, 19 Mar");
    EXPECT_EQ(shownTexts("findingTitle"),
              QStringList({"The climbing gym opens at 6 now", "Your library hold is ready"}));
    EXPECT_EQ(shownTexts("findingLinkLabel"), QStringList({"climb.example", "Sneaky", "Local file"}));
    EXPECT_EQ(shownTexts("findingDraftTo"), QStringList({"To Sam"})); // no recipient: no "To " line
    EXPECT_EQ(shownTexts("findingDraftText"), QStringList({"Early climb on Monday?", "Remind me Friday"}));
    EXPECT_EQ(shown("findingCopy").size(), 2);
    EXPECT_EQ(text("nightSkipped"), "Also looked at: weather, trains");
    EXPECT_EQ(text("nightFooter"), "3 searches · 1 page read");
    EXPECT_EQ(server.requestsTo(kNightHistoryPath).at(0).queryValue("limit"), "7");
    test::shootLightAndDark(*harness, "while-you-slept", &clock);

    // Only the web address opens; the model's other "links" do nothing.
    for (QQuickItem *link : shown("findingLink"))
        tap(link);
    tap(shown("findingWhatsApp").first());
    EXPECT_EQ(opened,
              QStringList({"https://www.climb.example/news", "https://wa.me/?text=Early%20climb%20on%20Monday%3F"}));
    expectNoWarnings();
}

TEST_F(NightViewsTest, ScreenPicksTheLatestAndShowsItsStates) {
    struct Case {
        QVariantList nights;
        const char *date;
        const char *shownItem; // "" when the night has none
        const char *emptyLine;
    };
    const QList<Case> cases = {
        {{nightRecord("2026-03-20", {nightItem("Latest")}), nightRecord("2026-03-19", {nightItem("Older")})},
         "2026-01-01",
         "Latest",
         ""},
        {{nightRecord("2026-03-20", {nightItem("Latest")}), nightRecord("2026-03-19", {nightItem("Older")})},
         "",
         "Latest",
         ""},
        {{nightRecord("2026-03-20", {}, {{"error", "the model stopped"}})},
         "",
         "",
         "The night shift could not finish this time."},
        {{nightRecord("2026-03-20", {})}, "", "", "Nothing worth waking you for."},
    };
    for (const Case &c : cases) {
        history(c.nights);
        showScreen(c.date);
        ASSERT_TRUE(until([&] { return visible("nightReport"); }));
        EXPECT_EQ(shownTexts("findingTitle").join(""), QString::fromUtf8(c.shownItem));
        EXPECT_EQ(visible("nightEmptyLine") ? text("nightEmptyLine") : QString(), QString::fromUtf8(c.emptyLine));
    }
    history({});
    showScreen();
    ASSERT_TRUE(until([&] { return visible("nightNothing"); }));
    EXPECT_EQ(text("nightNothing"), "Nothing from the night yet.");

    server.route("GET", kNightHistoryPath).json(500, QVariantMap{});
    showScreen();
    ASSERT_TRUE(until([&] { return visible("nightErrorState"); }));
    EXPECT_EQ(text("nightErrorText"), "Could not load the night.");
    // No answer within 20 s ends the same way; "Try again" loads again.
    server.route("GET", kNightHistoryPath).silent();
    tap("nightTryAgain");
    ASSERT_TRUE(until([&] { return visible("nightSpinner"); }));
    clock.advance(20'001);
    ASSERT_TRUE(until([&] { return visible("nightErrorState"); }));
    history({richNightRecord()});
    tap("nightTryAgain");
    ASSERT_TRUE(until([&] { return visible("nightReport"); }));
    expectNoWarnings();
}

TEST_F(NightViewsTest, ScreenFeedbackShowsAtOnceAndIsPutBackWhenRefused) {
    history({richNightRecord()});
    server.route("POST", kNightFeedbackPath).json(200, QVariantMap{{"ok", true}});
    showScreen();
    ASSERT_TRUE(until([&] { return visible("nightReport"); }));
    auto weight = [&](int card, const char *value) {
        return shown(QString("feedback_") + value).at(card)->property("chosen").toBool();
    };
    EXPECT_FALSE(weight(0, "useful"));
    tap(shown("feedback_useful").at(0));
    EXPECT_TRUE(weight(0, "useful")); // before the backend answers
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightFeedbackPath).size() == 1; }));
    EXPECT_EQ(lastFeedback(), (QVariantMap{{"date", "2026-03-19"}, {"index", 0}, {"value", "useful"}}));
    // The same word again clears the choice; the other word sets its own.
    tap(shown("feedback_useful").at(0));
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightFeedbackPath).size() == 2; }));
    EXPECT_EQ(lastFeedback().value("value").toString(), "");
    EXPECT_FALSE(weight(0, "useful"));
    tap(shown("feedback_not_useful").at(1));
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightFeedbackPath).size() == 3; }));
    EXPECT_EQ(lastFeedback(), (QVariantMap{{"date", "2026-03-19"}, {"index", 1}, {"value", "not_useful"}}));

    // Refused: the emphasis returns to what it was.
    server.route("POST", kNightFeedbackPath).json(503, QVariantMap{});
    tap(shown("feedback_useful").at(1));
    EXPECT_TRUE(weight(1, "useful"));
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightFeedbackPath).size() == 4; }));
    ASSERT_TRUE(until([&] { return weight(1, "not_useful"); }));
    EXPECT_FALSE(weight(1, "useful"));
    expectNoWarnings();
}

TEST_F(NightViewsTest, PanelShowsTheNewestNightAndFoldsTheEarlierOnes) {
    QVariantList nights{richNightRecord()};
    nights << nightRecord("2026-03-18", {}, {{"error", "stopped"}}) << nightRecord("2026-03-17", {})
           << nightRecord("2026-03-16", {nightItem("One")})
           << nightRecord("2026-03-15", {nightItem("A"), nightItem("B")}) << nightRecord("2026-03-14", {nightItem("C")})
           << nightRecord("2026-03-13", {nightItem("D")}) << nightRecord("2026-03-12", {nightItem("E")});
    history(nights);
    showPanel();
    ASSERT_TRUE(until([&] { return visible("nightPanelFrame"); }));
    EXPECT_EQ(text("nightPanelTitle"), "While you slept · Thursday, 19 Mar");
    EXPECT_EQ(shownTexts("nightItemTitle"),
              QStringList({"The climbing gym opens at 6 now", "Your library hold is ready"}));
    EXPECT_EQ(shownTexts("nightLinkLabel"), QStringList({"climb.example", "Sneaky", "Local file"}));
    EXPECT_EQ(shownTexts("nightDraftFor"), QStringList({"A draft for Sam", "A draft for you"}));
    EXPECT_TRUE(shownTexts("nightPanelFooter").contains("3 searches · 1 page read"));
    EXPECT_TRUE(shownTexts("nightPanelSkipped").contains("Also looked at: weather, trains"));
    EXPECT_TRUE(visible("nightEarlierHeader"));
    EXPECT_TRUE(shown("nightEarlierRow").isEmpty());
    // The desktop panel: its background and border, a hoverable header, "Copy" as an
    // icon button, the footer as a caption and "Earlier nights" as a label.
    EXPECT_EQ(harness->property("nightPanelFrame", "color").value<QColor>(), DesktopTokens::instance().panelBg());
    EXPECT_EQ(
        harness->find("nightPanelFrame")->property("border").value<QObject *>()->property("color").value<QColor>(),
        DesktopTokens::instance().border());
    EXPECT_EQ(harness->property("nightPanelFrame", "radius").toReal(), 12);
    EXPECT_NE(harness->find("nightPanelHeader")->findChild<QQuickItem *>("hoverWash"), nullptr);
    const QList<QQuickItem *> copies = shown("nightDraftCopy");
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies.first()->property("tooltip").toString(), "Copy");
    EXPECT_EQ(copies.first()->property("icon").toString(), QString(QChar(0xf0c5)));
    EXPECT_NE(copies.first()->findChild<QQuickItem *>("hoverWash"), nullptr);
    const QVariantMap caption = DesktopTokens::instance().textStyle("caption");
    QQuickItem *footer = shown("nightPanelFooter").first();
    EXPECT_EQ(footer->property("font").value<QFont>().pixelSize(), caption.value("size").toInt());
    EXPECT_EQ(footer->property("color").value<QColor>(), caption.value("color").value<QColor>());
    EXPECT_EQ(harness->property("nightEarlierTitle", "textStyle").toString(), "label");
    EXPECT_EQ(shown("nightLinkIcon").first()->property("size").toReal(), 11);

    // Below the newest night, out of the body's view: the person scrolls there.
    panel()->toggleEarlier();
    ASSERT_TRUE(until([&] { return shown("nightEarlierRow").size() == 6; }));
    EXPECT_EQ(shownTexts("nightEarlierCount"),
              QStringList({"Did not finish", "Nothing found", "1 thing", "2 things", "1 thing", "1 thing"}));
    EXPECT_EQ(shownTexts("nightEarlierDay").first(), "Wednesday, 18 Mar");
    test::shootLightAndDark(*harness, "night-panel", &clock);

    // Links open only as web addresses.
    for (QQuickItem *chip : shown("nightLinkChip"))
        tap(chip);
    EXPECT_EQ(opened, QStringList({"https://www.climb.example/news"}));

    // The header folds the panel for every panel of the program.
    tap("nightPanelHeader");
    EXPECT_TRUE(NightShiftState::instance().collapsed());
    EXPECT_FALSE(visible("nightPanelBody"));
    NightShiftState::instance().setCollapsed(false); // opened from a notification
    EXPECT_TRUE(visible("nightPanelBody"));
    expectNoWarnings();
}

TEST_F(NightViewsTest, PanelFeedbackLiveLineAndReloads) {
    history({nightRecord("bad-date", {}, {{"error", "stopped"}}), richNightRecord()});
    server.route("POST", kNightFeedbackPath).json(500, QVariantMap{});
    showPanel();
    ASSERT_TRUE(until([&] { return visible("nightPanelFrame"); }));
    EXPECT_EQ(text("nightPanelTitle"), "While you slept · bad-date");
    EXPECT_EQ(shownTexts("nightLine"), QStringList({"Last night's run did not finish."}));
    EXPECT_TRUE(shown("nightPanelFooter").isEmpty());

    // An earlier night's feedback: shown at once, restored when refused.
    tap("nightEarlierHeader");
    ASSERT_TRUE(until([&] { return !shown("nightEarlierRow").isEmpty(); }));
    panel()->toggleNight("2026-03-19");
    ASSERT_TRUE(until([&] { return shown("nightFeedback_useful").size() == 2; }));
    panel()->feedback("2026-03-19", 1, "useful"); // already useful: clears
    EXPECT_FALSE(shown("nightFeedback_useful").at(1)->property("chosen").toBool());
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightFeedbackPath).size() == 1; }));
    EXPECT_EQ(lastFeedback(), (QVariantMap{{"date", "2026-03-19"}, {"index", 1}, {"value", ""}}));
    ASSERT_TRUE(until([&] { return shown("nightFeedback_useful").at(1)->property("chosen").toBool(); }));

    // A stored report and a return to the front both load again.
    const int loads = server.requestsTo(kNightHistoryPath).size();
    history({nightRecord("2026-03-20", {nightItem("Fresh")})});
    Q_EMIT NightShift::instance().revisionChanged(); // the companion stored a night
    ASSERT_TRUE(until([&] { return text("nightPanelTitle") == "While you slept · Friday, 20 Mar"; }));
    screens::reportLifecycle("hidden");
    screens::reportLifecycle("resumed");
    ASSERT_TRUE(until([&] { return server.requestsTo(kNightHistoryPath).size() == loads + 2; }));
    expectNoWarnings();
}

TEST_F(NightViewsTest, PanelWithoutNightsShowsOnlyTheLiveLine) {
    history({});
    showPanel();
    ASSERT_TRUE(until([&] { return panel()->loaded(); }));
    EXPECT_FALSE(visible("nightPanelFrame"));
    EXPECT_EQ(harness->find("nightShiftPanel")->implicitHeight(), 0);

    NightShiftState::instance().setLive("Searching: climbing gyms near me");
    ASSERT_TRUE(until([&] { return visible("nightPanelFrame"); }));
    EXPECT_EQ(text("nightPanelTitle"), "While you slept");
    EXPECT_EQ(text("nightLiveText"), "Working on it now · Searching: climbing gyms near me");
    EXPECT_FALSE(visible("nightNewest"));
    EXPECT_FALSE(visible("nightEarlier"));
    test::shootLightAndDark(*harness, "night-panel-live", &clock);
    NightShiftState::instance().setLive("");
    EXPECT_FALSE(visible("nightPanelFrame"));
    expectNoWarnings();
}

TEST_F(NightViewsTest, PanelIsOnlyAboveTheCompanionThread) {
    history({richNightRecord()});
    showPanel("c_42");
    EXPECT_FALSE(harness->exists("nightShiftPanel"));
    EXPECT_TRUE(server.requestsTo(kNightHistoryPath).isEmpty());
}
