// The approval sheets as the person sees them, opened through the router over a
// dialog layer and answered over the wire: the decision sheet as a 600-pixel dialog
// from 700 wide and as a bottom sheet below, its answers and refusals sent to a scripted
// action-required backend on loopback; the interaction sheet's counter and limit, its
// answer and the post addresses it will and will not open; the journal entry sheet's
// answer through the agent chat and the line it confirms; the reject reason sheet; the
// placeholders of the sheets this version lacks; screenshots in light and dark.

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/decisions/agent_decision_sheet.h"
#include "features/approvals/sheets/decisions/interaction_approval_sheet.h"
#include "features/approvals/sheets/decisions/journal_entry_sheet.h"
#include "features/approvals/sheets/kit/sheet_kit.h"
#include "features/approvals/sheets/pending_edit_save.h"
#include "features/approvals/sheets/reviews/idea_reject_reason.h"
#include "features/approvals/sheets/sheet_route.h"
#include "features/main/view/search_agent/cards/talk_about.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/editor/editor_launcher.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <cmath>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *const kSheetRespondPath = "/api/v1/notifications/action-required/respond";

struct ShownNotice {
    QString title;
    QString message;
};

ActionRequiredItem sheetEvent(QVariantMap map) {
    if (!map.contains("eventId"))
        map.insert("eventId", "ev-1");
    return ActionRequiredItem::fromJson(map).value_or(ActionRequiredItem{});
}

class ApprovalSheetsViewTest : public test::StoreTest {
protected:
    void SetUp() override {
        // No agent browser on this computer: an editor opens nowhere here.
        qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(ServerAddresses::envVar(ServerAddresses::Server::Second), server.baseUrl().toUtf8());
        signIn(QStringLiteral("ada@example.com"));
        DialogHost::resetInstanceForTests();
        ApprovalSheetSetup::install({});
        screens::NoticeHandlers recording;
        recording.snackbar = [this](const QString &message, const QString &title, const QColor &) {
            notices.append({title, message});
        };
        recording.topSnackbar = [this](const QString &message, const QString &title, const QColor &, int durationMs) {
            notices.append({title, message});
            tops.append(durationMs);
        };
        recording.timedSnackbar = [this](const QString &message, const QString &title, const QColor &, int durationMs) {
            notices.append({title, message});
            durations.append(durationMs);
        };
        screens::installNotices(std::move(recording));
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/approval_sheets");
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_AGENT_CHROME");
        DialogHost::resetInstanceForTests();
        view.reset();
        EditorLauncher::setBrowserOpener(nullptr);
        ApprovalSheetSetup::install({});
        // The notices go to the toasts again, as the program has them.
        QmToast::installAsNotices();
        qunsetenv(ServerAddresses::envVar(ServerAddresses::Server::Second));
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        signOutIfSignedIn();
        test::stopTheme();
        StoreTest::TearDown();
    }

    // The window: a dialog layer over the scaffold's background.
    void showWindow(int width, int height) {
        view.reset();
        view = std::make_unique<test::QmlHarness>();
        harness().addImportPath(kQmlImportPath);
        harness().loadInline(QByteArray("import QtQuick\nimport Quillmere\nItem { width: ") +
                             QByteArray::number(width) + "; height: " + QByteArray::number(height) +
                             "\n DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                             "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } }");
    }
    // Opens the event's sheet and lets it lay itself out.
    QPointer<DialogRoute> openSheet(const ActionRequiredItem &item) {
        QPointer<DialogRoute> route = ApprovalSheetRouter::open(item);
        EXPECT_TRUE(harness().waitForRendering());
        return route;
    }
    QList<QVariantMap> answers() const {
        QList<QVariantMap> bodies;
        for (const auto &recorded : server.requestsTo(kSheetRespondPath))
            bodies.append(recorded.jsonMap());
        return bodies;
    }
    bool waitFor(std::function<bool()> pred) { return test::waitUntil(std::move(pred), 10000); }
    // How long each timed snack bar was asked to show, at the bottom and along the top.
    QList<int> durations;
    QList<int> tops;
    QString noticeTitles() const {
        QStringList titles;
        for (const ShownNotice &n : notices)
            titles << n.title + ": " + n.message;
        return titles.join(" | ");
    }
    void expectNoWarnings() {
        for (const QString &warning : harness().warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    test::FakeHttpServer server;
    QList<ShownNotice> notices;
    std::unique_ptr<test::QmlHarness> view;
    test::QmlHarness &harness() { return *view; }
};

ActionRequiredItem gateApproval() {
    return sheetEvent({{"eventId", "ev-gate"},
                       {"reviewId", "gate-17"},
                       {"title", "Send the weekly report?"},
                       {"body", "The agent wrote the report and wants to send it to the team."}});
}

} // namespace

TEST_F(ApprovalSheetsViewTest, TheDecisionSheetIsADialogFrom700WideAndABottomSheetBelow) {
    struct Case {
        int width;
        bool dialog;
        const char *shot;
    };
    const QList<Case> cases{
        {800, true, "decision-dialog"}, {700, true, ""}, {699, false, ""}, {500, false, "decision-bottom"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        DialogHost::resetInstanceForTests();
        showWindow(c.width, 760);
        ASSERT_NE(openSheet(gateApproval()), nullptr);
        ASSERT_TRUE(harness().isVisible("agentDecisionSheet"));
        QQuickItem *panel = harness().find("decisionSheetPanel");
        EXPECT_DOUBLE_EQ(panel->width(), c.dialog ? 600.0 : double(c.width));
        if (c.dialog) {
            EXPECT_NEAR(panel->x(), (c.width - 600) / 2.0, 0.5);
            EXPECT_LT(panel->y() + panel->height(), 760.0);
        } else {
            EXPECT_DOUBLE_EQ(panel->x(), 0.0);
            EXPECT_NEAR(panel->y() + panel->height(), 760.0, 0.5);
        }
        EXPECT_LE(panel->height(), 760 * 0.88 + 0.5);
        EXPECT_TRUE(harness().isVisible("decision_ev-gate"));
        EXPECT_EQ(harness().text("decision_question"), "Send the weekly report?");
        EXPECT_TRUE(harness().isVisible("decision_once"));
        EXPECT_TRUE(harness().isVisible("decision_no"));
        EXPECT_TRUE(harness().isVisible("decisionSheetClose"));
        if (QString(c.shot).size() > 0)
            test::shootLightAndDark(harness(), c.shot, &clock);
        expectNoWarnings();
    }
}

TEST_F(ApprovalSheetsViewTest, ApprovingSendsTheDecisionClosesTheSheetAndSaysDone) {
    server.route("POST", kSheetRespondPath).json(200, QVariantMap{{"success", true}, {"message", "Approved"}});
    showWindow(800, 760);
    QPointer<DialogRoute> route = openSheet(gateApproval());
    ASSERT_TRUE(route);
    harness().click("decision_once");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    const QList<QVariantMap> sent = answers();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("event_id"), "ev-gate");
    EXPECT_EQ(sent[0].value("decision"), "approve");
    EXPECT_EQ(sent[0].value("review_id"), QVariant());
    EXPECT_EQ(sent[0].value("widget_response").toMap(), (QVariantMap{{"value", "once"}}));
    EXPECT_FALSE(sent[0].contains("edited_text"));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), ": Done");
    EXPECT_EQ(durations, QList<int>{2000}); // a short confirmation
    EXPECT_EQ(DialogHost::instance().routeCount(), 0);
}

TEST_F(ApprovalSheetsViewTest, ARefusalStaysOnTheCardForAnotherTry) {
    server.route("POST", kSheetRespondPath)
        .json(400, QVariantMap{{"detail", "That one is no longer waiting"}})
        .json(200, QVariantMap{{"success", true}});
    showWindow(800, 760);
    QPointer<DialogRoute> route = openSheet(gateApproval());
    harness().click("decision_no");
    ASSERT_TRUE(waitFor([&] { return harness().isVisible("decision_error"); }));
    EXPECT_EQ(harness().text("decision_error"), "That one is no longer waiting");
    EXPECT_TRUE(route);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(answers().value(0).value("decision"), "reject");
    test::shootLightAndDark(harness(), "decision-refused", &clock);

    harness().click("decision_no");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    EXPECT_EQ(answers().size(), 2);
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), ": OK, declined");
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, AMultipleChoiceSendsTheTickedValuesAsSubmitted) {
    server.route("POST", kSheetRespondPath).json(200, QVariantMap{{"success", true}});
    showWindow(500, 760);
    const ActionRequiredItem choice = sheetEvent(
        {{"eventId", "ev-mcq"},
         {"title", "Which days suit you?"},
         {"widgetType", "mcq"},
         {"widgetConfig", QVariantMap{{"allowMultiple", true},
                                      {"options", QVariantList{QVariantMap{{"label", "Monday"}, {"value", "mon"}},
                                                               QVariantMap{{"label", " "}, {"value", "blank"}},
                                                               QVariantMap{{"label", "Friday"}, {"value", "fri"}}}}}}});
    QPointer<DialogRoute> route = openSheet(choice);
    ASSERT_TRUE(route);
    EXPECT_EQ(harness().text("decisionOptionLabel_0"), "Monday");
    EXPECT_EQ(harness().text("decisionOptionLabel_1"), "Friday");
    EXPECT_FALSE(harness().exists("decisionOption_2"));
    // Taps alternate between the rows (two quick taps on one row are a double tap).
    for (const char *row : {"decisionOptionArea_0", "decisionOptionArea_1", "decisionOptionArea_0",
                            "decisionOptionArea_1", "decisionOptionArea_0", "decisionOptionArea_1"})
        harness().click(row);
    EXPECT_EQ(harness().text("decisionOptionCheck_0"), QString(QChar(0xf14a)));
    EXPECT_EQ(harness().text("decisionOptionCheck_1"), QString(QChar(0xf14a)));
    test::shootLightAndDark(harness(), "decision-choice", &clock);
    harness().click("decision_selected");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].value("decision"), "submitted");
    EXPECT_EQ(answers()[0].value("widget_response").toMap().value("selected").toStringList(),
              (QStringList{"mon", "fri"}));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), ": Done");
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, TheInteractionTextKeepsAtMost2000CharactersWithACounter) {
    server.route("POST", kSheetRespondPath).json(200, QVariantMap{{"success", true}, {"message", ""}});
    showWindow(520, 900);
    const ActionRequiredItem comment =
        sheetEvent({{"eventId", "ev-int"},
                    {"reviewId", "int-4"},
                    {"avatarName", "Ava"},
                    {"title", "Ava wants to comment"},
                    {"description", "Love this! 🎉"},
                    {"widgetType", "interaction_approval"},
                    {"widgetConfig", QVariantMap{{"interaction_type", "comment"},
                                                 {"platform", "twitter"},
                                                 {"target_avatar_name", "Mia"},
                                                 {"target_avatar_id", "av-mia"},
                                                 {"target_post_url", "https://x.com/mia/status/123"},
                                                 {"post_content_preview", "Sunrise over the lake this morning."},
                                                 {"reason", "Mia is a close friend and Ava comments on her posts."}}}});
    QPointer<DialogRoute> route = openSheet(comment);
    ASSERT_TRUE(route);
    EXPECT_EQ(harness().text("interactionHeading"), "Review Comment");
    EXPECT_EQ(harness().text("interactionSubheading"),
              "Comment on Mia's post: \"Sunrise over the lake this morning.\"");
    EXPECT_EQ(harness().text("interactionChipLabel_avatar"), "@Mia");
    EXPECT_EQ(harness().text("interactionChipLabel_post"), "Open in X");
    EXPECT_EQ(harness().text("interactionTextLabel"), "Reply");
    EXPECT_EQ(harness().text("interactionText"), "Love this! 🎉");
    EXPECT_EQ(harness().text("interactionCounter"), "12/2000");
    EXPECT_EQ(harness().text("interactionApproveLabel"), "Approve");
    EXPECT_EQ(harness().text("interactionReject_label"), "Dismiss");
    EXPECT_EQ(harness().text("interactionCopy_label"), "Copy Comment");
    EXPECT_EQ(harness().text("interactionNotice"), "No need to post it yourself. If you do, it will be posted twice.");
    EXPECT_EQ(harness().text("interactionAccountLine"), "Your computer does it from Ava's account in your browser.");
    EXPECT_TRUE(harness().isVisible("interactionTalk"));
    test::shootLightAndDark(harness(), "interaction-comment", &clock);

    // Pasting past the limit keeps the first 2,000 characters (an emoji counts once).
    QQuickItem *field = harness().find("interactionText");
    field->setProperty("text", QString("🎉") + QString(2100, QChar('a')));
    EXPECT_EQ(harness().text("interactionCounter"), "2000/2000");
    const QString kept = harness().text("interactionText");
    EXPECT_EQ(kept, QString("🎉") + QString(1999, QChar('a')));
    harness().typeText("interactionText", "b");
    EXPECT_EQ(harness().text("interactionCounter"), "2000/2000");
    field->setProperty("text", QString("  Nice one  "));
    EXPECT_EQ(harness().text("interactionCounter"), "12/2000");

    harness().click("interactionCopy_area");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Nice one");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(noticeTitles(), "Copied: Comment copied.");
    EXPECT_EQ(durations.isEmpty() ? 0 : durations.last(), 2000); // for 2 s

    harness().click("interactionApproveArea");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(
        answers()[0],
        (QVariantMap{
            {"event_id", "ev-int"}, {"decision", "approve"}, {"review_id", "int-4"}, {"description", "Nice one"}}));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[1].title, "Approved");
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, ARefusedInteractionSaysItFailedAndTheEmptiedCommentSendsNoDescription) {
    server.route("POST", kSheetRespondPath)
        .json(200, QVariantMap{{"success", false}, {"message", "Interactions are not available on this computer yet"}});
    showWindow(520, 900);
    const ActionRequiredItem comment =
        sheetEvent({{"eventId", "ev-own"},
                    {"description", "Great"},
                    {"widgetType", "interaction_approval"},
                    {"widgetConfig", QVariantMap{{"interaction_type", "comment"}, {"post_id", "p1"}}}});
    QPointer<DialogRoute> route = openSheet(comment);
    EXPECT_EQ(harness().text("interactionApproveLabel"), "Approve & Send");
    EXPECT_FALSE(harness().isVisible("interactionCopy"));
    EXPECT_FALSE(harness().isVisible("interactionNotice"));
    harness().find("interactionText")->setProperty("text", QString("   "));
    harness().click("interactionApproveArea");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_FALSE(answers()[0].contains("description"));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), "Action Failed: Interactions are not available on this computer yet");
}

TEST_F(ApprovalSheetsViewTest, ARepostShowsTheRepeatArrowsThePlatformsMarkAndATapLetsGoOfTheQuote) {
    showWindow(520, 900);
    const ActionRequiredItem repost =
        sheetEvent({{"eventId", "ev-rp"},
                    {"description", "So true"},
                    {"widgetType", "interaction_approval"},
                    {"widgetConfig", QVariantMap{{"interaction_type", "repost"},
                                                 {"platform", "facebook"},
                                                 {"target_post_url", "https://facebook.com/mia/posts/7"},
                                                 {"reason", "Ava shares Mia's news."}}}});
    QPointer<DialogRoute> route = openSheet(repost);
    ASSERT_TRUE(route);
    EXPECT_EQ(harness().text("interactionHeading"), "Review Repost");
    EXPECT_EQ(harness().text("interactionHeaderIcon"), QString::fromUtf8("\uf363"));
    // The open button carries the Facebook mark from the brands face of the icon font.
    EXPECT_EQ(harness().text("interactionOpen_label"), "Open in Facebook");
    QQuickItem *mark = harness().find("interactionOpen_icon");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->property("text").toString(), QString::fromUtf8("\uf09a"));
    EXPECT_EQ(mark->property("font").value<QFont>().family(), AppThemeService::brandIconFontFamily());
    test::shootLightAndDark(harness(), "interaction-repost", &clock);

    // A tap on text that no control takes lets go of the quote's keyboard focus.
    QQuickItem *field = harness().find("interactionText");
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    harness().click("interactionReason");
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_TRUE(route && route->isOpen());
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, APostOpensOnlyAsItsHttpsAddressOrItsAppLink) {
    QList<QUrl> browsed;
    EditorLauncher::setBrowserOpener([&browsed](const QUrl &url) {
        browsed.append(url);
        return true;
    });
    QStringList appLinks;
    ApprovalSheetHooks hooks;
    hooks.openAppLink = [&appLinks](QString link) {
        appLinks.append(link);
        return false; // no program takes it here
    };
    ApprovalSheetSetup::install(hooks);
    struct Case {
        const char *platform;
        const char *address;
        QStringList appLinks;
        QStringList browsed;
        QString notice;
    };
    const QList<Case> cases{
        {"twitter", "https://x.com/mia/status/123", {"twitter://status?id=123"}, {"https://x.com/mia/status/123"}, ""},
        {"reddit", "https://reddit.com/r/a/comments/9", {}, {"https://reddit.com/r/a/comments/9"}, ""},
        {"twitter", "http://x.com/mia/status/123", {}, {}, "Post: Sunrise"},
        {"instagram", "javascript:alert(1)//p/1", {}, {}, "Post: Sunrise"},
        {"facebook", "file:///home/ada/.ssh/id_rsa", {}, {}, "Post: Sunrise"},
        {"linkedin", "https://user:secret@evil.example/p", {}, {}, "Post: Sunrise"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        browsed.clear();
        appLinks.clear();
        notices.clear();
        run(InteractionApprovalSheetModel::openPost("", "Sunrise", c.address, c.platform));
        EXPECT_EQ(appLinks, c.appLinks);
        QStringList opened;
        for (const QUrl &url : browsed)
            opened << url.toString();
        EXPECT_EQ(opened, c.browsed);
        EXPECT_EQ(notices.isEmpty() ? QString() : notices[0].title + ": " + notices[0].message, c.notice);
    }
    // The application's own feed opens the post in the application, even with an address.
    QStringList inApp;
    hooks.openPostInApp = [&inApp](QString postId) -> QCoro::Task<bool> {
        inApp.append(postId);
        co_return true;
    };
    ApprovalSheetSetup::install(hooks);
    browsed.clear();
    run(InteractionApprovalSheetModel::openPost("p1", "", "https://quillmere.app/p/p1", "quillmere"));
    EXPECT_EQ(inApp, QStringList{"p1"});
    EXPECT_TRUE(browsed.isEmpty());
    // Neither an id nor an address: nothing happens.
    notices.clear();
    run(InteractionApprovalSheetModel::openPost(" ", "x", " ", "twitter"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ApprovalSheetsViewTest, TheJournalSheetConfirmsTheSavedEntryOnlyWhenTheAnswerDoes) {
    struct Case {
        const char *what;
        SheetAnswerResult answer;
        QString notice;
    };
    const QList<Case> cases{
        {"confirmed",
         {true, "Post approved.", {{"journal_entry_id", "j-9"}, {"analysis", QVariantMap{{"summary", "calm"}}}}},
         "Journal Entry Approved: Entry saved to your journal with AI analysis!"},
        {"not confirmed", {true, "Post approved.", {}}, "Journal Entry Approved: Post approved."},
        {"refused", {false, "Failed to submit response", {}}, "Action Failed: Failed to submit response"},
    };
    showWindow(520, 860);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        QList<ActionRequiredAnswer> sent;
        ApprovalSheetHooks hooks;
        hooks.respondInChat = [&sent, answer = c.answer](ActionRequiredItem,
                                                         ActionRequiredAnswer a) -> QCoro::Task<SheetAnswerResult> {
            sent.append(a);
            co_return answer;
        };
        ApprovalSheetSetup::install(hooks);
        const ActionRequiredItem draft = sheetEvent({{"eventId", "ev-story"},
                                                     {"reviewId", "story-42"},
                                                     {"avatarName", "Ava"},
                                                     {"title", "A journal entry for you"},
                                                     {"body", "Today I walked by the lake and felt calm."}});
        QPointer<DialogRoute> route = openSheet(draft);
        ASSERT_TRUE(route);
        EXPECT_EQ(harness().text("journalSheetTitle"), "Journal Entry Review");
        EXPECT_EQ(harness().text("journalAvatarName"), "Ava");
        EXPECT_EQ(harness().text("journalEntryText"), "Today I walked by the lake and felt calm.");
        EXPECT_EQ(harness().text("journalEntryLabel"), "Entry Content");
        if (QString(c.what) == "confirmed") {
            test::shootLightAndDark(harness(), "journal-entry", &clock);
            harness().find("journalEntryText")->setProperty("text", QString("  Today I walked by the lake.  "));
        }
        harness().click("journalApproveArea");
        ASSERT_TRUE(waitFor([&] { return !route; }));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].approve, std::optional<bool>(true));
        EXPECT_EQ(sent[0].decision, std::optional<QString>("approve"));
        if (QString(c.what) == "confirmed") {
            EXPECT_EQ(sent[0].description, std::optional<QString>("Today I walked by the lake."));
        }
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(noticeTitles(), c.notice);
        EXPECT_EQ(tops, QList<int>{3000}); // along the top, for 3 s
        tops.clear();
    }
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, WithoutTheAgentChatTheJournalSheetStaysOpenAndSaysWhy) {
    showWindow(520, 860);
    const ActionRequiredItem draft = sheetEvent({{"reviewId", "Story-7"}, {"description", ""}, {"body", ""}});
    QPointer<DialogRoute> route = openSheet(draft);
    ASSERT_TRUE(route);
    EXPECT_TRUE(harness().isVisible("journalEntryHint"));
    EXPECT_EQ(harness().text("journalAvatarName"), "Avatar");
    harness().click("journalReject_area");
    ASSERT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), "Error: Failed to process: the agent chat is not ready");
    EXPECT_TRUE(route);
    EXPECT_TRUE(harness().property("journalReject_area", "enabled").toBool());
}

TEST_F(ApprovalSheetsViewTest, TheRejectReasonSheetGivesTheChipNoneWhenDismissedAndEmptyTextWithoutAScreen) {
    // No screen to ask on: nothing is shown and the answer is empty text at once.
    EXPECT_EQ(run(IdeaRejectReason::ask()), std::optional<QString>(""));

    showWindow(520, 760);
    auto asking = IdeaRejectReason::ask();
    ASSERT_TRUE(harness().isVisible("ideaRejectReasonSheet"));
    EXPECT_EQ(harness().text("ideaRejectTitle"), "Why not this idea?");
    EXPECT_EQ(harness().text("ideaRejectSubtitle"), "Your agents learn from this for the next ideas.");
    test::shootLightAndDark(harness(), "idea-reject-reason", &clock);
    harness().click("ideaRejectChipArea_2");
    EXPECT_EQ(run(std::move(asking)), std::optional<QString>("Too generic"));

    auto justNo = IdeaRejectReason::ask();
    harness().click("ideaRejectChipArea_5");
    EXPECT_EQ(run(std::move(justNo)), std::optional<QString>(""));

    auto dismissed = IdeaRejectReason::ask();
    harness().click("ideaRejectBarrier");
    EXPECT_EQ(run(std::move(dismissed)), std::nullopt);
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, AnIdeaIsRejectedOnlyWithTheAnswerThePersonGave) {
    QStringList rejected;
    const IdeaRejectReason::Rejecter reject = [&rejected](QString eventId, QString reason) -> QCoro::Task<bool> {
        rejected << eventId + "|" + reason;
        co_return true;
    };
    // No screen: the idea is rejected without a reason.
    EXPECT_TRUE(run(IdeaRejectReason::askAndReject("ev-idea", reject)));
    EXPECT_EQ(rejected, (QStringList{"ev-idea|"}));
    rejected.clear();

    showWindow(520, 760);
    auto dismissed = IdeaRejectReason::askAndReject("ev-idea", reject);
    harness().click("ideaRejectBarrier");
    EXPECT_FALSE(run(std::move(dismissed)));
    EXPECT_TRUE(rejected.isEmpty());

    auto justNo = IdeaRejectReason::askAndReject("ev-idea", reject);
    harness().click("ideaRejectChipArea_5");
    EXPECT_TRUE(run(std::move(justNo)));
    auto voice = IdeaRejectReason::askAndReject("ev-idea", reject);
    harness().click("ideaRejectChipArea_0");
    EXPECT_TRUE(run(std::move(voice)));
    EXPECT_EQ(rejected, (QStringList{"ev-idea|", "ev-idea|Not their voice"}));
}

TEST_F(ApprovalSheetsViewTest, ClosingTheJournalSheetWhileItAnswersLetsTheAnswerFinishSilently) {
    auto gate = std::make_shared<Completer<SheetAnswerResult>>();
    int calls = 0;
    ApprovalSheetHooks hooks;
    hooks.respondInChat = [gate, &calls](ActionRequiredItem, ActionRequiredAnswer) -> QCoro::Task<SheetAnswerResult> {
        ++calls;
        QCoro::Task<SheetAnswerResult> waiting = gate->future();
        co_return co_await std::move(waiting);
    };
    ApprovalSheetSetup::install(hooks);
    showWindow(520, 860);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"reviewId", "story-9"}, {"body", "A calm day."}}));
    harness().click("journalApproveArea");
    EXPECT_TRUE(harness().isVisible("journalApproveRing"));
    EXPECT_FALSE(harness().property("journalApproveArea", "enabled").toBool());
    // A second tap while the answer runs does nothing.
    harness().click("journalApproveArea");
    EXPECT_EQ(calls, 1);
    // The close button stays usable and closes the sheet at once.
    harness().click("journalSheetClose_area");
    EXPECT_FALSE(route && route->isOpen());
    gate->complete(SheetAnswerResult{true, "Post approved.", {}});
    test::settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ApprovalSheetsViewTest, APlaceholderSheetAnswersNothingAndAWaitingEditIsWrittenAsItCloses) {
    showWindow(520, 760);
    QPointer<DialogRoute> route =
        SheetRoute::open(nullptr, QString::fromLatin1(ApprovalSheetRouter::kPlaceholderView), nullptr,
                         {{"kind", "idea_review"},
                          {"title", ApprovalSheetRouter::sheetTitle(ApprovalSheetKind::ideaReview)},
                          {"message", ApprovalSheetRouter::unavailableWords(ApprovalSheetKind::ideaReview)}});
    ASSERT_TRUE(route);
    ASSERT_TRUE(harness().waitForRendering());
    EXPECT_EQ(harness().text("placeholderSheetTitle"), "Idea review");
    EXPECT_TRUE(harness().text("placeholderSheetMessage").contains("Nothing was answered"));
    // An edit waiting when the sheet closes is written then.
    QList<QVariantMap> writes;
    PendingEditSave save(PendingEditSave::kIdeaSheetMs, [&writes](QVariantMap changes) { writes.append(changes); });
    save.flushWhenClosed(route);
    save.edit("caption", "new words");
    harness().click("placeholderSheetClose_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0], (QVariantMap{{"caption", "new words"}}));
    EXPECT_TRUE(answers().isEmpty());
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, TypedAnswersRatingsAndDismissalsGoOutAsTheirKind) {
    server.route("POST", kSheetRespondPath).json(200, QVariantMap{{"success", true}});
    showWindow(800, 760);

    // A typed answer goes out as "submitted" with the text, and says "Done".
    QPointer<DialogRoute> typed = openSheet(
        sheetEvent({{"eventId", "ev-text"}, {"title", "What should the post say?"}, {"widgetType", "text_input"}}));
    ASSERT_TRUE(typed);
    harness().typeText("decision_typed", "Keep it short");
    ASSERT_TRUE(harness().isVisible("decision_send_typed"));
    harness().click("decision_send_typed");
    ASSERT_TRUE(waitFor([&] { return !typed; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].value("decision"), "submitted");
    EXPECT_EQ(answers()[0].value("widget_response").toMap(), (QVariantMap{{"text", "Keep it short"}}));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), ": Done");

    // A rating sends its number.
    notices.clear();
    QPointer<DialogRoute> rating = openSheet(sheetEvent({{"eventId", "ev-rate"},
                                                         {"title", "How was it?"},
                                                         {"widgetType", "rating"},
                                                         {"widgetConfig", QVariantMap{{"maxRating", 5}}}}));
    harness().click("decision_rating:4");
    ASSERT_TRUE(waitFor([&] { return !rating; }));
    EXPECT_EQ(answers().value(1).value("widget_response").toMap(), (QVariantMap{{"rating", 4}}));

    // Dismissing an information closes the sheet without a confirmation.
    notices.clear();
    QPointer<DialogRoute> info =
        openSheet(sheetEvent({{"eventId", "ev-info"}, {"title", "The render finished."}, {"widgetType", "info"}}));
    harness().click("decision_dismissed");
    ASSERT_TRUE(waitFor([&] { return !info; }));
    EXPECT_EQ(answers().value(2).value("decision"), "submitted");
    EXPECT_EQ(answers().value(2).value("widget_response").toMap(), (QVariantMap{{"value", "dismissed"}}));
    EXPECT_TRUE(notices.isEmpty());
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, AMessageToSendCarriesTheEditedWordsOnlyWhenTheyChanged) {
    server.route("POST", kSheetRespondPath).json(200, QVariantMap{{"success", true}});
    showWindow(800, 760);
    const QVariantMap send{
        {"eventId", "ev-wa"},
        {"title", "Send this to Mia?"},
        {"description", "Send Mia this:\n\"Running late, see you at 7\""},
        {"widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}, {"conversationId", "c_chat_9"}}}};
    QPointer<DialogRoute> route = openSheet(sheetEvent(send));
    ASSERT_TRUE(route);
    EXPECT_TRUE(harness().isVisible("decision_talk"));
    EXPECT_TRUE(harness().isVisible("decision_chat"));
    test::shootLightAndDark(harness(), "decision-whatsapp", &clock);
    harness().click("decision_once");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].value("decision"), "approve");
    EXPECT_FALSE(answers()[0].contains("edited_text"));
    EXPECT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), ": Sending");

    // With its own text, non-blank words always go along.
    QVariantMap own = send;
    own.insert("eventId", "ev-wa2");
    own.insert("widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}, {"text", "Running late"}});
    route = openSheet(sheetEvent(own));
    harness().click("decision_once");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    EXPECT_EQ(answers().value(1).value("edited_text"), "Running late");
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, TheChatButtonStaysAwayFromObjectAgentChatsWithAnEditor) {
    showWindow(800, 760);
    struct Case {
        const char *conversation;
        bool chat;
    };
    for (const Case &c : {Case{"c_video_123", false}, Case{"c_chat_123", true}}) {
        SCOPED_TRACE(c.conversation);
        QPointer<DialogRoute> route = openSheet(sheetEvent(
            {{"eventId", QString("ev-") + c.conversation},
             {"reviewId", "gate-3"},
             {"title", "Render the next scene?"},
             {"widgetConfig", QVariantMap{{"conversationId", c.conversation}, {"editorUrl", "/ai/board?id=b1"}}}}));
        ASSERT_TRUE(route);
        EXPECT_EQ(harness().exists("decision_chat"), c.chat);
        EXPECT_TRUE(harness().isVisible("decision_open-work"));
        route->close();
        harness().waitForRendering();
    }
    // An editor that does not open says so on the card.
    EditorLauncher::setBrowserOpener([](const QUrl &) { return false; });
    QPointer<DialogRoute> route =
        openSheet(sheetEvent({{"eventId", "ev-ed"},
                              {"reviewId", "gate-4"},
                              {"widgetConfig", QVariantMap{{"editorUrl", "/ai/board?id=b1"}}}}));
    harness().click("decision_open-work");
    ASSERT_TRUE(waitFor([&] { return harness().isVisible("decision_error"); }));
    EXPECT_EQ(harness().text("decision_error"), "Could not open the document. Please try again.");
    EXPECT_TRUE(route);
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, TalkingAboutAnInteractionClosesTheSheetOnlyOnceTheThreadIsKnown) {
    showWindow(520, 1200);
    std::function<void()> closeLater;
    QStringList asked;
    ApprovalSheetHooks hooks;
    hooks.talkAbout = [&](QString id, QString kind, std::function<void()> closeSheet) -> QCoro::Task<void> {
        asked << kind + ":" + id;
        closeLater = std::move(closeSheet);
        co_return;
    };
    ApprovalSheetSetup::install(hooks);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"eventId", " ev-dm "},
                                                        {"widgetType", "interaction_approval"},
                                                        {"body", "Hey!"},
                                                        {"widgetConfig", QVariantMap{{"interaction_type", "dm"},
                                                                                     {"target_avatar_name", "Mia"},
                                                                                     {"target_avatar_id", "av-mia"},
                                                                                     {"conversation_id", "dm-1"}}}}));
    ASSERT_TRUE(route);
    EXPECT_EQ(harness().text("interactionSubheading"), "DM to Mia");
    EXPECT_EQ(harness().text("interactionChipLabel_conversation"), "Conversation");
    // A chat bubble, not the forum's two bubbles; the target avatar a person.
    EXPECT_EQ(harness().text("interactionChipIcon_conversation"), QString(QChar(0xf27a)));
    EXPECT_EQ(harness().text("interactionChipIcon_avatar"), QString(QChar(0xf007)));
    harness().click("interactionTalkArea");
    ASSERT_TRUE(waitFor([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked, QStringList{"approval:ev-dm"});
    EXPECT_TRUE(route);
    ASSERT_TRUE(closeLater);
    closeLater();
    EXPECT_EQ(DialogHost::instance().routeCount(), 0);
    EXPECT_FALSE(route && route->isOpen());
}

TEST_F(ApprovalSheetsViewTest, TheSheetKitControlsAsDrawn) {
    view = std::make_unique<test::QmlHarness>();
    harness().addImportPath(kQmlImportPath);
    harness().loadInline(R"(import QtQuick
import Quillmere
Item {
    width: 420; height: 760
    property int pressed: 0
    SheetScaffold {
        objectName: "scaffold"
        actionBar: bar
        SheetField { objectName: "style"; width: 380; minLines: 1; maxLines: 3 }
        SheetField { objectName: "title"; width: 380; minLines: 1; maxLines: 1 }
    }
    SheetActionBar {
        id: bar
        bottomInset: 34
        SheetGradientButton { objectName: "busy"; width: 380; label: "Make it"; busy: true; onClicked: parent.parent.parent.pressed++ }
        SheetOutlineButton { objectName: "reject"; width: 380; label: "Reject"; tint: "#FF6B6B" }
        SheetSolidButton { objectName: "remake"; width: 380; enabledState: false }
        SheetGradientButton { objectName: "idle"; width: 380; label: "Send"; enabledState: false; onClicked: parent.parent.parent.pressed++ }
    }
})");
    EXPECT_NEAR(harness().find("sheetScaffoldFrame")->height(), 760 * 0.9, 0.5);
    EXPECT_TRUE(harness().isVisible("busy_ring"));
    EXPECT_FALSE(harness().property("busy_area", "enabled").toBool());
    EXPECT_FALSE(harness().property("remake_area", "enabled").toBool());
    EXPECT_EQ(harness().text("remake_label"), "Remake");
    // A primary button without an action is drawn as one with it, and does nothing.
    EXPECT_FALSE(harness().property("idle_area", "enabled").toBool());
    EXPECT_DOUBLE_EQ(harness().find("idle_face")->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(harness().find("idle_face")->opacity(), harness().find("busy_face")->opacity());
    // The bar keeps its buttons 16 above a 34-pixel inset.
    QQuickItem *barItem = harness().find("sheetActionBar");
    QQuickItem *stack = harness().find("sheetActionBarStack");
    EXPECT_NEAR(barItem->height() - (stack->y() + stack->height()), 16 + 34, 0.5);
    // Enter starts a new line in a field of several lines, not in a one-line field.
    harness().typeText("style_input", "a");
    harness().pressKey(Qt::Key_Return);
    harness().typeText("style_input", "b");
    EXPECT_EQ(harness().text("style_input"), "a\nb");
    harness().typeText("title_input", "a");
    harness().pressKey(Qt::Key_Return);
    EXPECT_EQ(harness().text("title_input"), "a");
    // Each line of a field is 1.5 times the 14-pixel font high, new lines included.
    test::settle();
    EXPECT_EQ(harness().property("style_spacing", "unspaced").toInt(), 0);
    EXPECT_NEAR(harness().property("style_input", "contentHeight").toReal(), 2 * 21, 0.5);
    EXPECT_NEAR(harness().find("style")->height(), 2 * 21 + 20, 0.5);
    // The cursor is drawn in the accent colour.
    QQuickItem *cursor = harness().find("title_cursor");
    EXPECT_EQ(cursor->property("color").value<QColor>(), SheetKit::instance().accent());
    // The action bar blurs the sheet's body passing behind it.
    EXPECT_EQ(barItem->property("backdrop").value<QQuickItem *>(), harness().find("sheetScaffoldBody"));
    EXPECT_TRUE(harness().isVisible("sheetActionBarBlur") || harness().isVisible("sheetActionBarBackdrop"));
    test::shootLightAndDark(harness(), "sheet-kit", &clock);
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, FocusingALongEntryScrollsItsEndIntoViewAfter350Ms) {
    showWindow(520, 600);
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QString("Line %1 of a long entry about the walk.").arg(i);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"reviewId", "story-long"}, {"body", lines.join("\n")}}));
    ASSERT_TRUE(route);
    QQuickItem *body = harness().find("journalSheetBody");
    const qreal end = body->property("contentHeight").toReal() - body->height();
    ASSERT_GT(end, 100);
    // It glides there in a quarter of a second, slowing down.
    QObject *glide = harness().find("journalSheetFrame")->parentItem()->findChild<QObject *>("journalScrollToEnd");
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(glide->property("duration").toInt(), 250);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        body->setProperty("contentY", 0);
        harness().find("journalEntryText")->forceActiveFocus();
        EXPECT_EQ(harness().text("journalEntryLabel"), "Editing");
        clock.advance(349);
        EXPECT_EQ(body->property("contentY").toReal(), 0);
        clock.advance(1);
        ASSERT_TRUE(waitFor([&] { return std::abs(body->property("contentY").toReal() - end) < 1; }));
        // Losing the focus does nothing but end the editing look.
        harness().find("journalEntryBox")->forceActiveFocus();
        EXPECT_EQ(harness().text("journalEntryLabel"), "Entry Content");
    }
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, TheEntrysCaretScrollsIntoViewWith20PixelsAroundIt) {
    showWindow(520, 600);
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines << QString("Line %1 of a long entry about the walk.").arg(i);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"reviewId", "story-caret"}, {"body", lines.join("\n")}}));
    ASSERT_TRUE(route);
    QQuickItem *body = harness().find("journalSheetBody");
    QQuickItem *content = body->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    QQuickItem *field = harness().find("journalEntryText");
    const auto scrolled = [&] { return body->property("contentY").toReal(); };
    const qreal end = body->property("contentHeight").toReal() - body->height();
    ASSERT_GT(end, 200);
    const auto caret = [&] { return field->mapRectToItem(content, field->property("cursorRectangle").toRectF()); };
    // The caret at the entry's start, the body scrolled to its end: it comes back to 20 above the caret.
    field->setProperty("cursorPosition", 0);
    body->setProperty("contentY", end);
    field->forceActiveFocus();
    EXPECT_NEAR(scrolled(), caret().top() - 20, 0.5);
    EXPECT_GT(scrolled(), 0);
    // The caret moved to the entry's end: the body follows until 20 below it show.
    field->setProperty("cursorPosition", field->property("length").toInt());
    EXPECT_NEAR(scrolled(), std::min(end, caret().bottom() + 20 - body->height()), 0.5);
    EXPECT_GT(scrolled(), end - 60);
    // A caret already in view with its 20 pixels leaves the body where it is.
    const qreal before = scrolled();
    field->setProperty("cursorPosition", field->property("length").toInt() - 3);
    EXPECT_EQ(scrolled(), before);
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, ATapInTheBodyOrAnAnswerTakesTheFocusFromTheEntry) {
    ApprovalSheetHooks hooks;
    hooks.respondInChat = [](ActionRequiredItem, ActionRequiredAnswer) -> QCoro::Task<SheetAnswerResult> {
        throw std::runtime_error("offline");
        co_return SheetAnswerResult{};
    };
    ApprovalSheetSetup::install(hooks);
    showWindow(520, 860);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"reviewId", "story-3"}, {"body", "A short entry."}}));
    ASSERT_TRUE(route);
    QQuickItem *field = harness().find("journalEntryText");
    // A tap on the avatar badge, then one on the label row.
    for (const char *tapped : {"journalAvatarName", "journalEntryLabel"}) {
        SCOPED_TRACE(tapped);
        field->forceActiveFocus();
        ASSERT_TRUE(field->hasActiveFocus());
        EXPECT_EQ(harness().text("journalEntryLabel"), "Editing");
        harness().click(tapped);
        EXPECT_FALSE(field->hasActiveFocus());
        EXPECT_EQ(harness().text("journalEntryLabel"), "Entry Content");
    }
    // An answer takes the focus before it goes out; a failed one leaves the sheet open.
    field->forceActiveFocus();
    harness().click("journalApproveArea");
    EXPECT_FALSE(field->hasActiveFocus());
    ASSERT_TRUE(waitFor([&] { return notices.size() == 1; }));
    EXPECT_EQ(noticeTitles(), "Error: Failed to process: offline");
    EXPECT_TRUE(route);
    EXPECT_EQ(harness().text("journalEntryLabel"), "Entry Content");
    // The action bar blurs the body passing behind it, 20 wide.
    QQuickItem *bar = harness().find("journalSheetFrame")->findChild<QQuickItem *>("sheetActionBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->property("backdrop").value<QQuickItem *>(), harness().find("journalSheetBody"));
    EXPECT_EQ(bar->property("blurRadius").toReal(), 20);
    // A short pull down lets the sheet go back; a long one closes it.
    QQuickItem *grip = harness().find("journalSheetDrag");
    const auto pullBy = [&](qreal dy) {
        const QPointF start = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2));
        QTest::mousePress(harness().window(), Qt::LeftButton, {}, start.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness().window(), (start + QPointF(0, dy * step / 10)).toPoint());
        QTest::mouseRelease(harness().window(), Qt::LeftButton, {}, (start + QPointF(0, dy)).toPoint());
    };
    pullBy(40);
    EXPECT_TRUE(route && route->isOpen());
    pullBy(400);
    EXPECT_FALSE(route && route->isOpen());
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, AProfileOrConversationThatCannotOpenIsNamedInANotice) {
    showWindow(520, 1100);
    QPointer<DialogRoute> route = openSheet(sheetEvent({{"widgetType", "interaction_approval"},
                                                        {"widgetConfig", QVariantMap{{"interaction_type", "dm"},
                                                                                     {"target_avatar_name", "Mia"},
                                                                                     {"target_avatar_id", "av-mia"},
                                                                                     {"conversation_id", "dm-1"}}}}));
    harness().click("interactionChipArea_avatar");
    harness().click("interactionChipArea_conversation");
    EXPECT_EQ(noticeTitles(), "Avatar: Mia (av-mia) | Conversation: Conversation with Mia");
    QStringList opened;
    ApprovalSheetHooks hooks;
    hooks.openAvatarProfile = [&opened](QString id, QString name) {
        opened << "profile " + id + " " + name;
        return true;
    };
    hooks.openConversation = [&opened](QString id, QString name) {
        opened << "conversation " + id + " " + name;
        return true;
    };
    ApprovalSheetSetup::install(hooks);
    notices.clear();
    harness().click("interactionChipArea_avatar");
    harness().click("interactionChipArea_conversation");
    EXPECT_EQ(opened, (QStringList{"profile av-mia Mia", "conversation dm-1 Mia"}));
    EXPECT_TRUE(notices.isEmpty());
    // The sheet stays open beneath what opened.
    EXPECT_TRUE(route && route->isOpen());
}

TEST_F(ApprovalSheetsViewTest, QmlOpensTheSheetOfAnEventMap) {
    showWindow(800, 760);
    QObject *sheets =
        harness().engine().singletonInstance<ApprovalSheetsQml *>(qmlTypeId("Quillmere", 1, 0, "ApprovalSheets"));
    ASSERT_NE(sheets, nullptr);
    const QVariantMap journalMap{{"eventId", "e"}, {"reviewId", "story-1"}};
    const QVariantMap gateMap = gateApproval().toJson();
    const QVariantMap noEvent{{"title", "x"}};
    const QVariantMap malformed{{"eventId", "e"}, {"widgetConfig", 5}};
    QString kind;
    QMetaObject::invokeMethod(sheets, "kindOf", Q_RETURN_ARG(QString, kind), Q_ARG(QVariantMap, journalMap));
    EXPECT_EQ(kind, "journal_entry");
    bool opened = false;
    QMetaObject::invokeMethod(sheets, "open", Q_RETURN_ARG(bool, opened), Q_ARG(QVariantMap, gateMap));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(harness().isVisible("agentDecisionSheet"));
    QMetaObject::invokeMethod(sheets, "open", Q_RETURN_ARG(bool, opened), Q_ARG(QVariantMap, noEvent));
    EXPECT_FALSE(opened);
    QMetaObject::invokeMethod(sheets, "open", Q_RETURN_ARG(bool, opened), Q_ARG(QVariantMap, malformed));
    EXPECT_FALSE(opened);
}

TEST_F(ApprovalSheetsViewTest, TalkingAboutAMessageToSendAsksForTheEventsThreadAndClosesWhenItIsKnown) {
    showWindow(800, 760);
    std::function<void()> closeLater;
    QStringList asked;
    ApprovalSheetHooks hooks;
    hooks.talkAbout = [&](QString id, QString kind, std::function<void()> closeSheet) -> QCoro::Task<void> {
        asked << kind + ":" + id;
        closeLater = std::move(closeSheet);
        co_return;
    };
    ApprovalSheetSetup::install(hooks);
    QPointer<DialogRoute> route =
        openSheet(sheetEvent({{"eventId", "ev-wa3"},
                              {"title", "Send this to Mia?"},
                              {"description", "Send Mia this:\n\"On my way\""},
                              {"widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}}}}));
    harness().click("decision_talk");
    ASSERT_TRUE(waitFor([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked, QStringList{"approval:ev-wa3"});
    EXPECT_TRUE(route && route->isOpen());
    ASSERT_TRUE(closeLater);
    closeLater();
    EXPECT_FALSE(route && route->isOpen());
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(ApprovalSheetsViewTest, ATalkThatFindsNoChatLeavesTheSheetOpenAndSaysSoUnderItsButton) {
    int asked = 0;
    TalkAbout::Hooks talkHooks;
    talkHooks.openThread = [&asked](QString, QString) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return std::nullopt; // the backend gave no conversation
    };
    TalkAbout::instance().setHooks(talkHooks);
    struct ResetTalk {
        ~ResetTalk() { TalkAbout::instance().resetHooks(); }
    } resetTalk;
    // As the program installs it: the sheet closes only once the conversation is known.
    ApprovalSheetHooks hooks;
    hooks.talkAbout = [](QString id, QString kind, std::function<void()> closeSheet) -> QCoro::Task<void> {
        TalkAbout &talk = TalkAbout::instance();
        const QMetaObject::Connection closing =
            QObject::connect(&talk, &TalkAbout::closeSheetRequested, &talk, [closeSheet] { closeSheet(); });
        auto talking = talk.talkAboutCard(id, kind, true);
        co_await std::move(talking);
        QObject::disconnect(closing);
    };
    ApprovalSheetSetup::install(hooks);
    struct Case {
        const char *sheet;
        ActionRequiredItem item;
        const char *talk;
        const char *notice;
    };
    const QList<Case> cases{
        {"decision",
         sheetEvent({{"eventId", "ev-wa9"},
                     {"title", "Send this to Mia?"},
                     {"description", "Send Mia this:\n\"On my way\""},
                     {"widgetConfig", QVariantMap{{"approval_kind", "whatsapp_send"}}}}),
         "decision_talk", "decisionTalkNotice"},
        {"interaction",
         sheetEvent({{"eventId", "ev-c9"},
                     {"description", "Nice"},
                     {"widgetType", "interaction_approval"},
                     {"widgetConfig", QVariantMap{{"interaction_type", "comment"}, {"post_id", "p9"}}}}),
         "interactionTalkArea", "interactionTalkNotice"},
        {"music",
         sheetEvent(
             {{"eventId", "ev-m9"},
              {"widgetType", "content_suggestion"},
              {"widgetConfig",
               QVariantMap{{"stage", "review"}, {"format", "MUSIC"}, {"mediaUrl", "https://cdn.example/take.mp3"}}}}),
         "musicReviewDiscuss_area", "musicReviewTalkNotice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        showWindow(520, 1000);
        QPointer<DialogRoute> route = openSheet(c.item);
        ASSERT_TRUE(route);
        EXPECT_FALSE(harness().isVisible(c.notice));
        const int before = asked;
        harness().click(c.talk);
        ASSERT_TRUE(waitFor([&] { return asked == before + 1; }));
        ASSERT_TRUE(waitFor([&] { return harness().isVisible(c.notice); }));
        EXPECT_EQ(harness().find(c.notice)->property("message").toString(), "Couldn't open the chat. Try again.");
        EXPECT_TRUE(route && route->isOpen());
        if (QString(c.sheet) == "interaction")
            test::shootLightAndDark(harness(), "interaction-talk-failed", &clock);
        // The words stay for 4 s.
        clock.advance(TalkAbout::kFailureShownMs - 1);
        EXPECT_TRUE(harness().isVisible(c.notice));
        clock.advance(1);
        EXPECT_TRUE(waitFor([&] { return !harness().isVisible(c.notice); }));
        EXPECT_TRUE(route && route->isOpen());
        expectNoWarnings();
        DialogHost::resetInstanceForTests();
    }
}

TEST_F(ApprovalSheetsViewTest, TheSheetFrameIsDraggedBetweenHalfAndAlmostAllOfTheHeight) {
    showWindow(520, 1000);
    QPointer<DialogRoute> route =
        openSheet(sheetEvent({{"widgetType", "interaction_approval"},
                              {"widgetConfig", QVariantMap{{"interaction_type", "like"}, {"post_id", "p1"}}}}));
    EXPECT_EQ(harness().text("interactionSummary"), "Like this post.");
    QQuickItem *frame = harness().find("sheetScaffoldFrame");
    QQuickItem *drag = harness().find("sheetScaffoldDrag");
    EXPECT_NEAR(frame->height(), 800, 0.5);
    const auto dragBy = [&](qreal dy) {
        const QPointF start = drag->mapToScene(QPointF(drag->width() / 2, drag->height() / 2));
        QTest::mousePress(harness().window(), Qt::LeftButton, {}, start.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness().window(), (start + QPointF(0, dy * step / 10)).toPoint());
        QTest::mouseRelease(harness().window(), Qt::LeftButton, {}, (start + QPointF(0, dy)).toPoint());
    };
    dragBy(-400);
    EXPECT_NEAR(frame->height(), 950, 0.5); // at most 95 %
    dragBy(300);
    EXPECT_NEAR(frame->height(), 650, 2);
    EXPECT_TRUE(route && route->isOpen());
    dragBy(400); // well below half: dismissed
    EXPECT_FALSE(route && route->isOpen());
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(ApprovalSheetsViewTest, DraggingTheBodyMovesTheSheetFirstAndScrollsTheRest) {
    view = std::make_unique<test::QmlHarness>();
    harness().addImportPath(kQmlImportPath);
    harness().setWindowSize(QSize(420, 760));
    harness().loadInline(R"(import QtQuick
import Quillmere
Item {
    id: root
    width: 420; height: 760
    property int dismissed: 0
    property int pressed: 0
    SheetScaffold {
        objectName: "scaffold"
        onDismissRequested: parent.dismissed++
        Rectangle { objectName: "tall"; width: 380; height: 2000; color: "#335577"
            SheetOutlineButton { objectName: "inBody"; y: 300; width: 380; label: "Press"; tint: "#60A5FA"
                                 onClicked: root.pressed++ }
        }
    }
})");
    QQuickItem *frame = harness().find("sheetScaffoldFrame");
    QQuickItem *body = harness().find("sheetScaffoldBody");
    ASSERT_NEAR(frame->height(), 760 * 0.9, 0.5);
    const auto dragBy = [&](qreal dy) {
        const QPointF start = body->mapToScene(QPointF(body->width() / 2, 150));
        QTest::mousePress(harness().window(), Qt::LeftButton, {}, start.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness().window(), (start + QPointF(0, dy * step / 10)).toPoint());
        QTest::mouseRelease(harness().window(), Qt::LeftButton, {}, (start + QPointF(0, dy)).toPoint());
    };
    // Up by 200: the sheet rises to 96 % (45.6 pixels), the rest scrolls the body.
    dragBy(-200);
    EXPECT_NEAR(frame->height(), 760 * 0.96, 0.5);
    EXPECT_NEAR(body->property("contentY").toReal(), 200 - 760 * 0.06, 1);
    // Down by 300: the body goes back to its top, then the sheet comes down the rest.
    dragBy(300);
    EXPECT_NEAR(body->property("contentY").toReal(), 0, 0.5);
    EXPECT_NEAR(frame->height(), 760 * 0.96 - (300 - (200 - 760 * 0.06)), 1);
    EXPECT_EQ(harness().rootObject()->property("dismissed").toInt(), 0);
    // A press that does not move still reaches the control under it.
    harness().click("inBody");
    EXPECT_EQ(harness().rootObject()->property("pressed").toInt(), 1);
    // Pulled well below half the height, the sheet asks to be dismissed.
    dragBy(400);
    EXPECT_NEAR(frame->height(), 760 * 0.5, 0.5);
    EXPECT_EQ(harness().rootObject()->property("dismissed").toInt(), 1);
    expectNoWarnings();
}

TEST_F(ApprovalSheetsViewTest, ADragThatStartsInAFieldSelectsItsTextAndLeavesTheSheetInPlace) {
    view = std::make_unique<test::QmlHarness>();
    harness().addImportPath(kQmlImportPath);
    harness().setWindowSize(QSize(420, 760));
    harness().loadInline(R"(import QtQuick
import Quillmere
Item {
    width: 420; height: 760
    SheetScaffold {
        Column {
            width: 380
            Rectangle { objectName: "above"; width: 380; height: 200; color: "#335577" }
            SheetField { objectName: "style"; width: 380; minLines: 3; maxLines: 3
                         text: "Warm synth pads over a slow beat\nsecond line of the style\nthird line" }
            Rectangle { width: 380; height: 1600; color: "#553377" }
        }
    }
})");
    QQuickItem *frame = harness().find("sheetScaffoldFrame");
    QQuickItem *body = harness().find("sheetScaffoldBody");
    QQuickItem *input = harness().find("style_input");
    ASSERT_NE(input, nullptr);
    const qreal height = frame->height();
    const auto drag = [&](QPointF start, QPointF by) {
        QTest::mousePress(harness().window(), Qt::LeftButton, {}, start.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness().window(), (start + by * step / 10).toPoint());
        QTest::mouseRelease(harness().window(), Qt::LeftButton, {}, (start + by).toPoint());
    };
    // Straight down from the first line to the third: the text is selected, the sheet stays.
    drag(input->mapToScene(QPointF(2, 8)), QPointF(0, 50));
    EXPECT_TRUE(input->property("selectedText").toString().startsWith("Warm synth pads"));
    EXPECT_GT(input->property("selectedText").toString().size(), 30);
    EXPECT_NEAR(frame->height(), height, 0.5);
    EXPECT_NEAR(body->property("contentY").toReal(), 0, 0.5);
    // Up from the third line to the first, past the field's top: still a selection.
    drag(input->mapToScene(QPointF(60, input->height() - 6)), QPointF(0, -120));
    EXPECT_FALSE(input->property("selectedText").toString().isEmpty());
    EXPECT_NEAR(frame->height(), height, 0.5);
    // The same drag beside the field, on the body, moves the sheet and scrolls.
    drag(harness().find("above")->mapToScene(QPointF(190, 100)), QPointF(0, -200));
    EXPECT_NEAR(frame->height(), 760 * 0.96, 0.5);
    EXPECT_GT(body->property("contentY").toReal(), 100);
    expectNoWarnings();
}

TEST(SheetKitTest, ADragStepMovesTheSheetBeforeTheContent) {
    struct Case {
        qreal extent, contentY, dy, wantExtent, wantY;
    };
    // A 1000-high screen, the sheet at most 96 %, the content scrolls 0..500.
    const QList<Case> cases{
        {0.9, 0, -40, 0.94, 0},       // up: the sheet rises first
        {0.9, 0, -100, 0.96, 40},     // up past the most: the rest scrolls
        {0.96, 100, -600, 0.96, 500}, // the content stops at its end
        {0.96, 100, 60, 0.96, 40},    // down: the content goes back first
        {0.96, 100, 300, 0.76, 0},    // then the sheet comes down
        {0.5, 0, 200, 0.3, 0},        // below the least: told as it is, for a dismissal
        {0.7, 0, 0, 0.7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dy);
        const QPointF step = SheetKit::dragStep(c.extent, 0.96, c.contentY, 500, c.dy, 1000);
        EXPECT_NEAR(step.x(), c.wantExtent, 1e-9);
        EXPECT_NEAR(step.y(), c.wantY, 1e-9);
    }
}
