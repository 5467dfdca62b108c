// The pure rules of the approval sheets, as tables: which sheet an event opens, the
// decision sheet's answers and confirmations, the interaction sheet's words, links and
// addresses, the journal sheet's confirmation, the reject reasons, the post draft stub's
// line, the sheet kit's colours, and the save-as-you-type that closing writes.

#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/decisions/agent_decision_sheet.h"
#include "features/approvals/sheets/decisions/interaction_sheet_rules.h"
#include "features/approvals/sheets/decisions/journal_entry_sheet.h"
#include "features/approvals/sheets/decisions/post_draft_stub.h"
#include "features/approvals/sheets/kit/sheet_kit.h"
#include "features/approvals/sheets/pending_edit_save.h"
#include "features/approvals/sheets/reviews/idea_reject_reason.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_sources.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActionRequiredItem eventOf(QVariantMap map) {
    if (!map.contains("eventId"))
        map.insert("eventId", "ev-1");
    const auto item = ActionRequiredItem::fromJson(map);
    EXPECT_TRUE(item.has_value());
    return item.value_or(ActionRequiredItem{});
}

ActionRequiredItem interaction(const QVariantMap &config, const QVariantMap &extra = {}) {
    QVariantMap map{{"widgetType", "interaction_approval"}, {"title", "Avatar wants to act"}, {"widgetConfig", config}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return eventOf(map);
}

} // namespace

TEST(ApprovalSheetRouterTest, TheFirstRuleThatHoldsPicksTheSheet) {
    struct Case {
        const char *what;
        QVariantMap event;
        ApprovalSheetKind kind;
    };
    const QVariantMap musicInReview{{"stage", "review"}, {"format", "MUSIC"}};
    const QList<Case> cases{
        {"gate review id",
         {{"reviewId", "GATE-7"}, {"widgetType", "interaction_approval"}},
         ApprovalSheetKind::decision},
        {"approval kind, even empty",
         {{"widgetConfig", QVariantMap{{"approval_kind", ""}}}},
         ApprovalSheetKind::decision},
        {"buttons", {{"widgetType", "buttons"}}, ApprovalSheetKind::decision},
        {"mcq", {{"widgetType", "mcq"}}, ApprovalSheetKind::decision},
        {"text input", {{"widgetType", "text_input"}}, ApprovalSheetKind::decision},
        {"rating", {{"widgetType", "rating"}}, ApprovalSheetKind::decision},
        {"info", {{"widgetType", "info"}}, ApprovalSheetKind::decision},
        {"decision before music",
         {{"widgetType", "content_suggestion"},
          {"widgetConfig", QVariantMap{{"stage", "review"}, {"format", "music"}, {"approval_kind", "x"}}}},
         ApprovalSheetKind::decision},
        {"music in review",
         {{"widgetType", "content_suggestion"}, {"widgetConfig", musicInReview}},
         ApprovalSheetKind::musicReview},
        {"video in review",
         {{"widgetType", "content_suggestion"},
          {"widgetConfig", QVariantMap{{"stage", "review"}, {"format", "video"}}}},
         ApprovalSheetKind::ideaReview},
        {"music without a stage",
         {{"widgetType", "content_suggestion"}, {"widgetConfig", QVariantMap{{"format", "music"}}}},
         ApprovalSheetKind::ideaReview},
        {"interaction",
         {{"widgetType", "interaction_approval"}, {"reviewId", "story-1"}},
         ApprovalSheetKind::interaction},
        {"journal draft", {{"widgetType", "approval"}, {"reviewId", "story-42"}}, ApprovalSheetKind::journalEntry},
        {"journal draft upper case", {{"reviewId", "Story-42"}}, ApprovalSheetKind::journalEntry},
        {"story reminder", {{"reviewId", "story-reminder-42"}}, ApprovalSheetKind::socialPost},
        {"storyline", {{"reviewId", "storyline-1"}}, ApprovalSheetKind::socialPost},
        {"post draft", {{"widgetType", "approval"}, {"reviewId", "draft-9"}}, ApprovalSheetKind::socialPost},
        {"media preview", {{"widgetType", "media_preview"}}, ApprovalSheetKind::socialPost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(approvalSheetKindName(ApprovalSheetRouter::choose(eventOf(c.event))), approvalSheetKindName(c.kind));
    }
}

TEST(ApprovalSheetRouterTest, SheetsNotInThisVersionSayNothingWasAnswered) {
    EXPECT_EQ(ApprovalSheetRouter::unavailableWords(ApprovalSheetKind::musicReview),
              "The music review sheet is not available in this version yet. Nothing was answered: it still waits "
              "for you.");
    EXPECT_EQ(ApprovalSheetRouter::sheetTitle(ApprovalSheetKind::ideaReview), "Idea review");
    EXPECT_EQ(ApprovalSheetRouter::sheetTitle(ApprovalSheetKind::socialPost), "Post review");
}

TEST(AgentDecisionRulesTest, AnswerWordsGiveTheDecisionOfAnApproval) {
    struct Case {
        const char *answer;
        const char *decision;
    };
    const ActionRequiredItem approval = eventOf({{"reviewId", "gate-1"}, {"title", "Run it?"}});
    const RequestModel request = RequestFrom::event(approval);
    ASSERT_EQ(request.kind, RequestKind::approval);
    const QList<Case> cases{{"no", "reject"},           {"reject", "reject"},   {"once", "approve"},
                            {"run", "approve"},         {"approve", "approve"}, {"always", "submitted"},
                            {"dismissed", "submitted"}, {"No", "submitted"},    {"selected", "submitted"}};
    for (const Case &c : cases)
        EXPECT_EQ(RequestAnswers::eventDecision(request, c.answer), c.decision) << c.answer;
    const RequestModel question = RequestFrom::event(eventOf({{"widgetType", "text_input"}}));
    EXPECT_EQ(RequestAnswers::eventDecision(question, "approve"), "submitted");
}

TEST(AgentDecisionRulesTest, PressedButtonsGiveTheirAnswerAndResponse) {
    using Pressed = AgentDecisionSheetModel::Pressed;
    struct Case {
        const char *value;
        Pressed pressed;
    };
    const QStringList ticked{"a", "c"};
    const QList<Case> cases{
        {"selected", {"submitted", QVariantMap{{"selected", QStringList{"a", "c"}}}}},
        {"rating:4", {"submitted", QVariantMap{{"rating", qint64(4)}}}},
        {"rating:x", {"rating:x", std::nullopt}},
        {"rating:", {"rating:", std::nullopt}},
        {"rating:2.5", {"rating:2.5", std::nullopt}},
        {"once", {"once", std::nullopt}},
    };
    for (const Case &c : cases) {
        const Pressed got = AgentDecisionSheetModel::pressedAnswer(c.value, ticked);
        EXPECT_EQ(got.answer, c.pressed.answer) << c.value;
        EXPECT_EQ(got.response, c.pressed.response) << c.value;
    }
}

TEST(AgentDecisionRulesTest, ConfirmationsAndTheChatButton) {
    EXPECT_EQ(AgentDecisionSheetModel::saidFor("approve", true), "Sending");
    EXPECT_EQ(AgentDecisionSheetModel::saidFor("approve", false), "Done");
    EXPECT_EQ(AgentDecisionSheetModel::saidFor("reject", true), "OK, not sent");
    EXPECT_EQ(AgentDecisionSheetModel::saidFor("reject", false), "OK, declined");
    EXPECT_EQ(AgentDecisionSheetModel::saidFor("submitted", true), "Done");

    struct Case {
        const char *conversation;
        bool hasEditor;
        bool offered;
    };
    const QList<Case> cases{{"c_video_123", true, false}, {"c_chat_123", true, true},  {"c_video_123", false, true},
                            {"c_board_1", true, false},   {"c_studio_1", true, false}, {"c_music_1", true, false},
                            {"c_image_1", true, false},   {"", false, false},          {"xc_video_1", true, true}};
    for (const Case &c : cases)
        EXPECT_EQ(AgentDecisionSheetModel::offersChat(c.conversation, c.hasEditor), c.offered) << c.conversation;

    EXPECT_FALSE(AgentDecisionSheetModel::usesDialog(699));
    EXPECT_TRUE(AgentDecisionSheetModel::usesDialog(700));
    EXPECT_EQ(AgentDecisionSheetModel::panelWidth(700), 600);
    EXPECT_EQ(AgentDecisionSheetModel::panelWidth(500), 500);
}

TEST(InteractionRulesTest, TypesGiveHeadingEditableTextAndNotice) {
    struct Case {
        const char *type;
        const char *heading;
        bool editable;
        const char *label;
        const char *copy;
        const char *notice;
        const char *icon; // paper plane, speech bubble, repeat, heart, person with a plus, bell
    };
    const QList<Case> cases{
        {"dm", "Review Direct Message", true, "Message", "Copy Comment",
         "No need to send it yourself. If you do, it will be sent twice.", "\uf1d8"},
        {"comment", "Review Comment", true, "Reply", "Copy Comment",
         "No need to post it yourself. If you do, it will be posted twice.", "\uf075"},
        {"comment_reply", "Review Reply", true, "Reply", "Copy Comment",
         "No need to post it yourself. If you do, it will be posted twice.", "\uf075"},
        {"repost", "Review Repost", true, "Repost quote (optional)", "Copy Quote",
         "No need to repost it yourself. If you do, it will be reposted twice.", "\uf363"},
        {"like", "Approve Like", false, "", "Copy ", "No need to like it yourself.", "\uf004"},
        {"follow", "Approve Follow", false, "", "Copy ", "No need to follow them yourself.", "\uf234"},
        {"", "Review Interaction", false, "", "Copy ",
         "No need to post it yourself. If you do, it will be posted twice.", "\uf0f3"},
        {" like", "Review Interaction", false, "", "Copy ",
         "No need to post it yourself. If you do, it will be posted twice.", "\uf0f3"},
    };
    for (const Case &c : cases) {
        const InteractionType row = InteractionSheetRules::type(c.type);
        EXPECT_EQ(row.heading, c.heading) << c.type;
        EXPECT_EQ(row.editable, c.editable) << c.type;
        EXPECT_EQ(row.textLabel, c.label) << c.type;
        EXPECT_EQ(InteractionSheetRules::copyLabel(row.copyNoun), c.copy) << c.type;
        EXPECT_EQ(InteractionSheetRules::externalNotice(c.type), c.notice) << c.type;
        EXPECT_EQ(row.icon, QString::fromUtf8(c.icon)) << c.type;
    }
    EXPECT_EQ(InteractionSheetRules::typeOf(interaction({{"interaction_type", "Like"}})), "like");
}

TEST(InteractionRulesTest, SubheadingsByTypeNameAndQuote) {
    const QString quote61 = QString(61, QChar('q'));
    struct Case {
        QVariantMap config;
        const char *subheading;
    };
    const QList<Case> cases{
        {{{"interaction_type", "dm"}, {"target_avatar_name", "Mia"}}, "DM to Mia"},
        {{{"interaction_type", "dm"}}, "Avatar wants to act"},
        {{{"interaction_type", "follow"}, {"target_avatar_id", "av9"}}, "Follow av9"},
        {{{"interaction_type", "like"}, {"target_avatar_name", "Mia"}, {"post_content_preview", " Hi "}},
         "Like Mia's post: \"Hi\""},
        {{{"interaction_type", "like"}, {"target_avatar_name", "Mia"}}, "Like a post by Mia"},
        {{{"interaction_type", "like"}, {"post_content_preview", "Hi"}}, "Like: \"Hi\""},
        {{{"interaction_type", "like"}}, "Like a Quillmere post"},
        {{{"interaction_type", "comment"}, {"target_avatar_name", "Mia"}, {"post_content_preview", "Hi"}},
         "Comment on Mia's post: \"Hi\""},
        {{{"interaction_type", "comment"}}, "Comment on a Quillmere post"},
        {{{"interaction_type", "repost"}, {"targetAvatarName", "Mia"}, {"post_content_preview", "Hi"}},
         "Repost Mia: \"Hi\""},
        {{{"interaction_type", "comment_reply"}, {"target_avatar_name", "Mia"}}, "Reply to Mia's comment"},
        {{{"interaction_type", "comment_reply"}}, "Reply to a comment on your post"},
        {{{"interaction_type", "like"}, {"post_content_preview", quote61}},
         "Like: \"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq…\""},
        {{{"interaction_type", "poke"}}, "Avatar wants to act"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InteractionSheetRules::subheading(interaction(c.config)), c.subheading) << c.subheading;
}

TEST(InteractionRulesTest, SummaryOfTypesWithoutText) {
    EXPECT_EQ(InteractionSheetRules::summary(interaction({{"interaction_type", "follow"}, {"target_avatar_name", ""}})),
              "Follow this avatar.");
    EXPECT_EQ(InteractionSheetRules::summary(interaction(
                  {{"interaction_type", "follow"}, {"target_avatar_name", ""}, {"target_avatar_id", "a1"}})),
              "Follow a1.");
    EXPECT_EQ(InteractionSheetRules::summary(interaction({{"interaction_type", "like"}, {"post_id", "p1"}})),
              "Like this post.");
    EXPECT_EQ(InteractionSheetRules::summary(interaction({{"interaction_type", " like"}, {"post_id", "p1"}})),
              "Like this post.");
    EXPECT_EQ(InteractionSheetRules::summary(interaction({{"interaction_type", "like"}})), "");
    EXPECT_EQ(InteractionSheetRules::summary(interaction({{"interaction_type", "comment"}, {"post_id", "p1"}})), "");
}

TEST(InteractionRulesTest, PlatformsOpenLabelsAndAppLinks) {
    struct Label {
        const char *platform;
        const char *label;
        bool external;
    };
    const QList<Label> labels{{"twitter", "Open in X", true},           {"Twitter ", "Open post", true},
                              {"instagram", "Open in Instagram", true}, {"reddit", "Open in Reddit", true},
                              {"facebook", "Open in Facebook", true},   {"linkedin", "Open in LinkedIn", true},
                              {"quillmere", "Open post", false},        {"", "Open post", false},
                              {" QUILLMERE ", "Open post", false},      {"mastodon", "Open post", true}};
    for (const Label &c : labels) {
        EXPECT_EQ(InteractionSheetRules::openLabel(c.platform), c.label) << c.platform;
        EXPECT_EQ(InteractionSheetRules::isExternalPlatform(c.platform), c.external) << c.platform;
    }

    struct Link {
        const char *platform;
        const char *address;
        std::optional<QString> link;
    };
    const QList<Link> links{
        {"twitter", "https://x.com/mia/status/123", QString("twitter://status?id=123")},
        {"twitter", "https://x.com/mia", std::nullopt},
        {"twitter", "https://x.com/mia/status", std::nullopt},
        {"twitter", "https://x.com/mia/status/1%262?x", QString("twitter://status?id=1%262")},
        {"instagram", "https://instagram.com/p/AbC/", QString("instagram://media?id=AbC")},
        {"instagram", "https://instagram.com/reel/AbC", std::nullopt},
        {"facebook", "https://facebook.com/mia/posts/77", QString("fb://post/77")},
        {"facebook", "https://facebook.com/mia/posts/", QString("fb://post/")},
        {"facebook", "https://facebook.com", std::nullopt},
        {"reddit", "https://reddit.com/r/x/comments/1", std::nullopt},
        {"linkedin", "https://linkedin.com/feed/update/1", std::nullopt},
    };
    for (const Link &c : links)
        EXPECT_EQ(InteractionSheetRules::deepLink(c.platform, c.address), c.link) << c.address;
}

TEST(InteractionRulesTest, OnlyHttpsPostAddressesMayBeOpened) {
    struct Case {
        const char *address;
        bool safe;
    };
    const QList<Case> cases{{"https://x.com/mia/status/1", true},
                            {"  https://instagram.com/p/1 ", true},
                            {"HTTPS://reddit.com/r/a", true},
                            {"http://x.com/mia/status/1", false},
                            {"javascript:alert(1)", false},
                            {"file:///etc/passwd", false},
                            {"twitter://status?id=1", false},
                            {"https://user:pw@x.com/a", false},
                            {"https:///nohost", false},
                            {"/ai/board", false},
                            {"x.com/mia", false},
                            {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(InteractionSheetRules::safePostAddress(c.address).has_value(), c.safe) << c.address;
}

TEST(InteractionRulesTest, OutcomesAndFallbacks) {
    EXPECT_EQ(InteractionSheetRules::outcome(true, false, true, "").title, "Sent");
    EXPECT_EQ(InteractionSheetRules::outcome(true, false, true, "").message, "Interaction approved.");
    EXPECT_EQ(InteractionSheetRules::outcome(true, true, true, "Queued").title, "Approved");
    EXPECT_EQ(InteractionSheetRules::outcome(true, true, true, "Queued").message, "Queued");
    EXPECT_EQ(InteractionSheetRules::outcome(false, true, true, "").title, "Dismissed");
    EXPECT_EQ(InteractionSheetRules::outcome(false, true, true, "").message, "Interaction rejected.");
    EXPECT_EQ(InteractionSheetRules::outcome(true, true, false, "not available").title, "Action Failed");
    EXPECT_EQ(InteractionSheetRules::outcome(true, true, false, "not available").message, "not available");

    EXPECT_EQ(InteractionSheetRules::postFallback(QString(81, 'p'), "https://a", "1"), QString(80, 'p') + "…");
    EXPECT_EQ(InteractionSheetRules::postFallback("", "javascript:x", "1"), "javascript:x");
    EXPECT_EQ(InteractionSheetRules::postFallback("", "", "p7"), "Post: p7");
    EXPECT_EQ(InteractionSheetRules::accountLine("  "),
              "Your computer does it from your avatar's account in your browser.");
    EXPECT_EQ(InteractionSheetRules::accountLine(" Ava "), "Your computer does it from Ava's account in your browser.");
}

TEST(JournalSheetRulesTest, TheSavedWithAnalysisLineNeedsTheAnswerToConfirmBoth) {
    struct Case {
        const char *what;
        const char *decision;
        SheetAnswerResult answer;
        JournalSheetOutcome outcome;
    };
    const QVariantMap confirmed{{"journal_entry_id", "j1"}, {"analysis", QVariantMap{{"mood", "calm"}}}};
    const QList<Case> cases{
        {"confirmed",
         "approve",
         {true, "Post approved.", confirmed},
         {"Journal Entry Approved", "Entry saved to your journal with AI analysis!", "success"}},
        {"analysed flag",
         "approve",
         {true, "ok", {{"entryId", "j1"}, {"analyzed", true}}},
         {"Journal Entry Approved", "Entry saved to your journal with AI analysis!", "success"}},
        {"no action result",
         "approve",
         {true, "Post approved.", {}},
         {"Journal Entry Approved", "Post approved.", "success"}},
        {"saved, no analysis",
         "approve",
         {true, "Saved; analysis later.", {{"journal_entry_id", "j1"}}},
         {"Journal Entry Approved", "Saved; analysis later.", "success"}},
        {"analysis, blank entry",
         "approve",
         {true, "Hm.", {{"journal_entry_id", " "}, {"analyzed", true}}},
         {"Journal Entry Approved", "Hm.", "success"}},
        {"rejected",
         "reject",
         {true, "Post rejected.", {}},
         {"Journal Entry Rejected", "Journal entry draft rejected.", "neutral"}},
        {"refused",
         "approve",
         {false, "Failed to submit response", confirmed},
         {"Action Failed", "Failed to submit response", "failure"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JournalEntrySheetModel::outcome(c.decision, c.answer), c.outcome) << c.what;

    EXPECT_EQ(JournalEntrySheetModel::entryContent(eventOf({{"body", "B"}, {"description", ""}})), "B");
    EXPECT_EQ(JournalEntrySheetModel::entryContent(eventOf({{"body", "B"}, {"description", "D"}})), "D");
}

TEST(IdeaRejectReasonTest, ChipsGiveTheirReasonAndJustNoGivesEmptyText) {
    EXPECT_EQ(IdeaRejectReason::choices(), (QStringList{"Not their voice", "Seen it before", "Too generic",
                                                        "Wrong topic", "Wrong format", "Just no"}));
    EXPECT_EQ(IdeaRejectReason::reasonFor(QString("Too generic")), std::optional<QString>("Too generic"));
    EXPECT_EQ(IdeaRejectReason::reasonFor(QString("Just no")), std::optional<QString>(""));
    EXPECT_EQ(IdeaRejectReason::reasonFor(QVariant()), std::nullopt);
    EXPECT_EQ(IdeaRejectReason::reasonFor(QString("Something else")), std::nullopt);
    EXPECT_EQ(IdeaRejectReason::reasonFor(true), std::nullopt);
}

TEST(PostDraftStubTest, ThePlatformLabelThenPostAndUpdatedBelow) {
    EXPECT_EQ(PostDraftStubModel::lineFor({"linkedin", "x", "twitter"}), "LinkedIn + X post · updated below");
    EXPECT_EQ(PostDraftStubModel::lineFor({}), "Post · updated below");
    EXPECT_EQ(PostDraftStubModel::lineFor({" ", ""}), "Post · updated below");
    EXPECT_EQ(PostDraftStubModel::lineFor({"instagram", " mastodon "}), "Instagram + mastodon post · updated below");
}

TEST(SheetKitTest, AccentDeepVariantFieldFillAndSuccessColours) {
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::rosePink), QColor("#D4789C"));
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::warmAmber), QColor("#D4944A"));
    EXPECT_EQ(SheetKit::accentFor(AppColorTheme::oceanBlue), QColor("#4A9BD9"));
    EXPECT_EQ(SheetKit::deepOf(QColor("#4A9BD9")), QColor(54, 113, 158));
    EXPECT_EQ(SheetKit::successFor(true), QColor("#157347"));
    EXPECT_EQ(SheetKit::successFor(false), QColor("#4ADE80"));
    const QColor lightFill = SheetKit::fieldFillFor(true, Qt::white);
    EXPECT_EQ(lightFill.rgb(), QColor("#6B6B6B").rgb());
    EXPECT_NEAR(lightFill.alphaF(), 0.05, 0.005);
    const QColor darkFill = SheetKit::fieldFillFor(false, QColor(20, 30, 40));
    EXPECT_EQ(darkFill.rgb(), QColor(20, 30, 40).rgb());
    EXPECT_NEAR(darkFill.alphaF(), 0.55, 0.005);
    EXPECT_TRUE(SheetKit::singleLine(1));
    EXPECT_FALSE(SheetKit::singleLine(3));
    EXPECT_EQ(SheetKit::actionBarBottom(34), 50);
    EXPECT_EQ(SheetKit::clampExtent(0.2), 0.5);
    EXPECT_EQ(SheetKit::clampExtent(1.0), 0.96);
}

TEST(PendingEditSaveTest, AnEditJustBeforeClosingIsWrittenWhenTheSheetCloses) {
    test::VirtualClock clock;
    ScopedClock useClock(&clock);
    for (qint64 delay : {PendingEditSave::kIdeaSheetMs, PendingEditSave::kMusicSheetMs}) {
        SCOPED_TRACE(delay);
        QList<QVariantMap> writes;
        PendingEditSave save(delay, [&writes](QVariantMap changes) { writes.append(changes); });
        save.setSaved({{"caption", "old"}});
        save.edit("caption", "new");
        clock.advance(delay - 1);
        EXPECT_TRUE(writes.isEmpty());
        save.edit("hook", "hi"); // restarts the wait
        clock.advance(delay - 1);
        EXPECT_TRUE(writes.isEmpty());
        // Closing within the wait writes what waits, once.
        save.flush();
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0], (QVariantMap{{"caption", "new"}, {"hook", "hi"}}));
        clock.advance(delay * 2);
        EXPECT_EQ(writes.size(), 1);
        // Back to the stored value: nothing to write.
        save.edit("caption", "x");
        save.edit("caption", "new");
        clock.advance(delay);
        EXPECT_EQ(writes.size(), 1);
        // Left alone, the wait writes it.
        save.edit("notes", "n");
        clock.advance(delay);
        ASSERT_EQ(writes.size(), 2);
        EXPECT_EQ(writes[1], (QVariantMap{{"notes", "n"}}));
    }
}
