// The chat's post draft card: its readings of a draft (the outcome line, the status
// word and tone, which slot holds the card, the post links it opens) as tables, and
// the card as the person sees it on the embedded store while the draft document moves
// through approval and posting, with the save and the approval request answered by a
// scripted website on loopback; screenshots in light and dark.

#include "features/main/view/search_agent/cards/post_draft_card_model.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/publishing/reviews/draft_edit_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_accounts.h"
#include "support/test_theme.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Card = PostDraftCardModel;

} // namespace

TEST(PostDraftCardReadings, TheOutcomeLineSaysWhatWentWrongOrWhatIsHappening) {
    const struct {
        const char *name;
        QVariantMap draft;
        QString line;
    } cases[] = {
        {"partial, one missing",
         {{"status", "partial"},
          {"platforms", QVariantList{"linkedin", "x", "quillmere"}},
          {"postUrlsByPlatform", QVariantMap{{"LinkedIn", "https://linkedin.com/p/1"}}}},
         "Not posted to X. Try again to post only that one."},
        {"partial, two missing",
         {{"status", "partially_posted"},
          {"platforms", QVariantList{"x", "instagram", "reddit"}},
          {"postUrlsByPlatform", QVariantMap{{"reddit", "https://reddit.com/r/a/1"}}}},
         "Not posted to X, Instagram. Try again to post only those."},
        {"partial, no platforms",
         {{"status", "partial"}},
         "Not posted to every platform. Try again to post only that one."},
        {"failed on one",
         {{"status", "failed"}, {"platforms", QVariantList{"linkedin"}}},
         "It didn't go out on LinkedIn. Check you're signed in there in BrowserOS, then send it for approval again."},
        {"failed, only the feed",
         {{"status", "error"}, {"platforms", QVariantList{"quillmere"}}},
         "It didn't go out. Check you're signed in there in BrowserOS, then send it for approval again."},
        {"a link that is not http still counts as posted",
         {{"status", "failed"},
          {"platforms", QVariantList{"x", "linkedin"}},
          {"postUrlsByPlatform", QVariantMap{{"x", "x.com/status/1"}}}},
         "It didn't go out on LinkedIn. Check you're signed in there in BrowserOS, then send it for approval again."},
        {"posting",
         {{"status", "posting_on_device"}},
         "Going out from your computer's browser. Keep the Quillmere desktop app open."},
        {"posting, needs you",
         {{"status", "publishing"}, {"needs_you", "  Sign in to Instagram in BrowserOS. "}},
         "Sign in to Instagram in BrowserOS."},
        {"posted", {{"status", "posted"}}, ""},
        {"waiting", {{"status", "pending_approval"}}, ""},
        {"nothing", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Card::outcomeLine(c.draft), c.line) << c.name;
}

TEST(PostDraftCardReadings, StatusWordsAndTonesFollowTheFirstRowThatHolds) {
    const struct {
        QString state;
        bool saving;
        bool dirty;
        bool savedOnce;
        QString word;
        QString tone;
    } cases[] = {
        {"posted", true, true, true, "Posted", "edited"},
        {"posted", false, false, false, "Posted", "done"},
        {"posting", false, false, false, "Posting…", "waiting"},
        {"partial", false, true, false, "Partly posted", "error"},
        {"approval", true, true, false, "Saving…", "edited"},
        {"approval", false, true, false, "Edited", "edited"},
        {"approval", false, false, true, "Saved", "done"},
        {"scheduled", false, false, false, "Scheduled", "done"},
        {"approval", false, false, false, "Waiting for approval", "waiting"},
        {"failed", false, false, false, "Not posted", "error"},
        {"failed", false, true, false, "Edited", "error"},
        {"", false, false, false, "Draft", "muted"},
    };
    for (const auto &c : cases) {
        const QString word = Card::statusWord(c.state, c.saving, c.dirty, c.savedOnce);
        EXPECT_EQ(word, c.word) << c.state.toStdString();
        EXPECT_EQ(Card::toneOf(c.state, c.dirty, word), c.tone) << c.state.toStdString() << " " << word.toStdString();
    }
}

TEST(PostDraftCardReadings, TheSlotThatHoldsTheCard) {
    const QVariantList withDraft{QVariantMap{{"type", "text"}},
                                 QVariantMap{{"type", "post_draft"}, {"draft_id", "d1"}}};
    const QVariantList withCamel{QVariantMap{{"type", "post_draft"}, {"draftId", "d1"}}};
    const QVariantList other{QVariantMap{{"type", "post_draft"}, {"draft_id", "d2"}}};
    const QList<QVariantList> lists{withDraft, other, withCamel, {}};
    EXPECT_TRUE(Card::holdsCard("d1", false, lists, "turn_2"));
    EXPECT_TRUE(Card::holdsCard("d1", false, lists, "turn_2_fallback"));
    EXPECT_FALSE(Card::holdsCard("d1", false, lists, "turn_0"));
    EXPECT_FALSE(Card::holdsCard("d1", false, lists, "live"));
    EXPECT_TRUE(Card::holdsCard("d2", false, lists, "turn_1"));
    // No message holds it and no live turn: every slot does.
    EXPECT_TRUE(Card::holdsCard("d9", false, lists, "turn_0"));
    EXPECT_TRUE(Card::holdsCard("d9", false, {}, "anything"));
    // The live turn holds it: the live slots and the last message's.
    EXPECT_TRUE(Card::holdsCard("d1", true, lists, "streaming"));
    EXPECT_TRUE(Card::holdsCard("d1", true, lists, "turn_3"));
    EXPECT_FALSE(Card::holdsCard("d1", true, lists, "turn_2"));
}

TEST(PostDraftCardReadings, NormaliseAndTheLinksThatOpen) {
    EXPECT_EQ(Card::normalise("  **Big** _news_ > `today` (#launch) \u201Cnow\u201D\n\tok "),
              "big news today launch now ok");
    const struct {
        const char *address;
        bool opens;
    } links[] = {
        {"https://x.com/nell/status/1", true}, {"http://example.com/p", true}, {"HTTPS://LinkedIn.com/p/2", true},
        {"httpx://example.com", false},        {"http:/no-host", false},       {"https://", false},
        {"javascript:alert(1)", false},        {"file:///etc/passwd", false},  {"", false},
        {"http//example.com", false},
    };
    for (const auto &l : links)
        EXPECT_EQ(Card::isOpenablePostLink(l.address), l.opens) << l.address;
}

namespace {

class PostDraftCardViewTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        qputenv(ServerAddresses::kWebsiteEnvVar, website.baseUrl().toUtf8());
        uid =
            signIn(QStringLiteral("draft_card_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/post_draft_card");
    }
    void TearDown() override {
        view.reset();
        card.reset();
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        signOutIfSignedIn();
        test::stopTheme();
        StoreTest::TearDown();
    }
    QString draftPath() const { return QStringLiteral("users/%1/social_post_drafts/draft-x1").arg(uid); }
    void putDraft(const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(draftPath()), data));
    }
    QVariantMap readDraft() {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(draftPath()))).data;
    }
    void show(QStringList platforms, QString caption) {
        PostDraftCardHooks hooks;
        hooks.pendingItemFor = [this](const QString &id) -> std::optional<ActionRequiredItem> {
            asked.append(id);
            return pending;
        };
        hooks.openSheet = [this](ActionRequiredItem item) -> QCoro::Task<void> {
            sheets.append(item.reviewId);
            co_return;
        };
        hooks.openActivity = [this] { ++activityOpened; };
        hooks.openExternal = [this](QUrl url) -> QCoro::Task<bool> {
            opened.append(url.toString());
            co_return true;
        };
        hooks.toast = [this](const QString &message) { toasts.append(message); };
        card = std::make_unique<PostDraftCardModel>("draft-x1", std::move(platforms), std::move(caption),
                                                    std::move(hooks));
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setContextProperty("cardModel", card.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 520; height: 420\n"
                         " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                         " PostDraftCardView { x: 20; y: 20; width: 480; controller: cardModel } }");
        ASSERT_TRUE(view->waitForRendering());
    }
    // The draft's listener runs on virtual time: it moves in small steps while waiting.
    bool settleTo(const std::function<bool()> &pred) {
        for (int step = 0; step < 200 && !pred(); ++step) {
            clock.advance(50);
            test::settle(200);
        }
        return pred() && view->waitForRendering();
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    test::FakeHttpServer website;
    QString uid;
    std::optional<ActionRequiredItem> pending;
    QStringList asked;
    QStringList sheets;
    QStringList opened;
    QStringList toasts;
    int activityOpened = 0;
    std::unique_ptr<PostDraftCardModel> card;
    std::unique_ptr<test::QmlHarness> view;
};

} // namespace

TEST_F(PostDraftCardViewTest, AWaitingDraftTurnsEditedOnTypingAndSavedAfterSave) {
    putDraft({{"status", "pending_approval"},
              {"title", "Launch"},
              {"content", "Stored caption"},
              {"platforms", QVariantList{"linkedin", "x"}}});
    show({"x"}, "The event's caption");
    ASSERT_TRUE(settleTo([&] { return card->recordState() == "approval"; }));
    EXPECT_EQ(view->text("draft_card_title"), "LinkedIn + X post");
    EXPECT_EQ(view->text("draft_card_status"), "Waiting for approval");
    EXPECT_EQ(view->property("draft_card_text", "text").toString(), "Stored caption");
    EXPECT_TRUE(view->isVisible("draft_card_activity"));
    // Its mark points north-east, out to the Activity board.
    EXPECT_EQ(view->property("draft_card_activity", "icon").toString(), QString(QChar(0xf08e)));
    EXPECT_EQ(view->property("draft_card_activity_icon", "rotation").toReal(), 0); // drawn as the glyph is
    EXPECT_FALSE(view->isVisible("draft_card_post"));
    EXPECT_FALSE(view->isVisible("draft_card_save"));
    EXPECT_FALSE(view->isVisible("draft_card_counter")); // not only X
    view->click("draft_card_activity_area");
    EXPECT_EQ(activityOpened, 1);
    test::shootLightAndDark(*view, "waiting", &clock);

    // One typed character: edited, with Post or schedule and Save.
    view->find("draft_card_text")->setProperty("text", "Stored caption!");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("draft_card_status"), "Edited");
    EXPECT_TRUE(view->isVisible("draft_card_post"));
    EXPECT_TRUE(view->isVisible("draft_card_save"));
    EXPECT_FALSE(view->isVisible("draft_card_activity"));
    // A change of the document meanwhile keeps the typing.
    putDraft({{"status", "pending_approval"},
              {"title", "Launch"},
              {"content", "Changed elsewhere"},
              {"platforms", QVariantList{"linkedin", "x"}}});
    for (int step = 0; step < 20; ++step) {
        clock.advance(50);
        test::settle(200);
    }
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(card->dirty());
    EXPECT_EQ(card->text(), "Stored caption!");
    EXPECT_EQ(view->property("draft_card_text", "text").toString(), "Stored caption!");

    // While it saves, Save shows a spinner before its label.
    struct WhileSaving {
        bool spinner = false;
        QString label;
        QString status;
    };
    std::optional<WhileSaving> whileSaving;
    const QMetaObject::Connection watching = QObject::connect(card.get(), &PostDraftCardModel::changed, [&] {
        if (card->saving() && !whileSaving)
            whileSaving = WhileSaving{view->isVisible("draft_card_save_spinner"), view->text("draft_card_save_label"),
                                      view->text("draft_card_status")};
    });
    view->click("draft_card_save_area");
    ASSERT_TRUE(settleTo([&] { return card->statusWord() == "Saved"; }));
    QObject::disconnect(watching);
    ASSERT_TRUE(whileSaving.has_value());
    EXPECT_TRUE(whileSaving->spinner);
    EXPECT_EQ(whileSaving->label, "Save");
    EXPECT_EQ(whileSaving->status, "Saving…");
    EXPECT_EQ(view->text("draft_card_status"), "Saved");
    const QVariantMap stored = readDraft();
    EXPECT_EQ(stored.value("content").toString(), "Stored caption!");
    EXPECT_EQ(stored.value("title").toString(), "Launch");
    EXPECT_EQ(stored.value("platforms").toStringList(), (QStringList{"linkedin", "x"}));
    EXPECT_FALSE(view->isVisible("draft_card_save"));
    expectNoWarnings();
}

TEST_F(PostDraftCardViewTest, EachStatusWordAndOnlyWebLinksBecomeButtons) {
    putDraft({{"status", "partial"},
              {"content", "Out on some"},
              {"platforms", QVariantList{"linkedin", "x", "reddit", "instagram"}},
              {"postUrlsByPlatform", QVariantMap{{"linkedin", "https://www.linkedin.com/feed/update/1"},
                                                 {"x", "javascript:alert(1)"},
                                                 {"reddit", "http:/no-host"}}}});
    show({"linkedin"}, "Out on some");
    ASSERT_TRUE(settleTo([&] { return card->recordState() == "partial"; }));
    EXPECT_EQ(view->text("draft_card_status"), "Partly posted");
    // A link that is no web address opens nothing, but its platform counts as posted.
    EXPECT_EQ(view->text("draft_card_outcome"), "Not posted to Instagram. Try again to post only that one.");
    EXPECT_EQ(view->property("draft_card_outcome", "color").value<QColor>(), AppThemeService::instance().dangerColor());
    EXPECT_TRUE(view->isVisible("draft_card_link_linkedin"));
    EXPECT_FALSE(view->exists("draft_card_link_x"));
    EXPECT_FALSE(view->exists("draft_card_link_reddit"));
    EXPECT_TRUE(view->isVisible("draft_card_try_again"));
    EXPECT_FALSE(view->isVisible("draft_card_footer"));
    EXPECT_TRUE(view->property("draft_card_text", "readOnly").toBool());
    test::shootLightAndDark(*view, "partial", &clock);
    view->click("draft_card_link_linkedin_area");
    test::settle();
    EXPECT_EQ(opened, QStringList{"https://www.linkedin.com/feed/update/1"});
    // An address the card does not show is never opened.
    card->openLink("javascript:alert(1)");
    test::settle();
    EXPECT_EQ(opened.size(), 1);

    const struct {
        const char *status;
        const char *word;
        bool footer;
    } words[] = {{"published", "Posted", false},  {"posting", "Posting…", false},
                 {"approved", "Scheduled", true}, {"failed", "Not posted", true},
                 {"draft", "Draft", true},        {"awaiting_approval", "Waiting for approval", true}};
    for (const auto &w : words) {
        putDraft({{"status", w.status}, {"content", "Out on some"}, {"platforms", QVariantList{"linkedin"}}});
        ASSERT_TRUE(settleTo([&] { return card->statusWord() == w.word; })) << w.status;
        EXPECT_EQ(view->text("draft_card_status"), w.word);
        EXPECT_EQ(view->isVisible("draft_card_footer"), w.footer) << w.status;
    }
    expectNoWarnings();
}

TEST_F(PostDraftCardViewTest, TheXCounterWarnsPastTheLimitAndSendingGoesToTheSheetOrTheWebsite) {
    putDraft({{"status", "draft"}, {"content", QString(280, 'a')}, {"platforms", QVariantList{"x"}}});
    show({"x"}, "");
    ASSERT_TRUE(settleTo([&] { return card->text().size() == 280; }));
    EXPECT_EQ(view->text("draft_card_counter"), "280/280");
    EXPECT_NE(view->property("draft_card_counter", "color").value<QColor>(),
              AppThemeService::instance().warningColor());
    // An emoji counts as one character.
    card->setText(QString(280, 'a') + QString::fromUtf8("\xF0\x9F\x91\x8D"));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("draft_card_counter"), "281/280");
    EXPECT_EQ(view->property("draft_card_counter", "color").value<QColor>(),
              AppThemeService::instance().warningColor());
    test::shootLightAndDark(*view, "x-over", &clock);

    // Not in the chat's pending items: saved first, then the website is asked.
    website.route("POST", DraftEditService::kRequestApprovalPath).json(202, QVariantMap{});
    view->click("draft_card_post_area");
    ASSERT_TRUE(settleTo([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Sent for approval. Approve it in Activity."});
    EXPECT_EQ(asked, QStringList{"draft-x1"});
    EXPECT_EQ(readDraft().value("content").toString().size(), 282); // 280 + a surrogate pair
    ASSERT_EQ(website.requestsTo(DraftEditService::kRequestApprovalPath).size(), 1);
    EXPECT_TRUE(sheets.isEmpty());

    // A refusal is told in the website's words.
    website.route("POST", DraftEditService::kRequestApprovalPath)
        .json(409, QVariantMap{{"message", "Already waiting."}});
    card->sendForApproval();
    ASSERT_TRUE(settleTo([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts.last(), "Already waiting.");

    // In the chat's pending items: its sheet opens instead.
    pending = ActionRequiredItem::fromJson({{"eventId", "ev-1"}, {"reviewId", "draft-x1"}});
    ASSERT_TRUE(pending.has_value());
    card->sendForApproval();
    ASSERT_TRUE(settleTo([&] { return sheets.size() == 1; }));
    EXPECT_EQ(sheets, QStringList{"draft-x1"});
    EXPECT_EQ(website.requestsTo(DraftEditService::kRequestApprovalPath).size(), 2);

    // The copy button names itself on hover.
    QObject *tip = view->findObject("draft_card_copy_tip");
    QQuickItem *copy = view->find("draft_card_copy_area");
    QTest::mouseMove(view->window(), QPoint(5, 5));
    ASSERT_TRUE(view->waitUntil([&] { return !tip->property("visible").toBool(); }));
    QTest::mouseMove(view->window(), copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    ASSERT_TRUE(view->waitUntil([&] { return tip->property("visible").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), "Copy");
    test::shootLightAndDark(*view, "copy-tip", &clock);
    view->click("draft_card_copy_area");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), card->text());
    EXPECT_EQ(toasts.last(), "Copied");
    expectNoWarnings();
}

TEST_F(PostDraftCardViewTest, WithoutADraftDocumentTheCardShowsTheEventsCaptionAsADraft) {
    show({"instagram", "facebook"}, "From the event");
    test::settle();
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("draft_card_status"), "Draft");
    EXPECT_EQ(view->text("draft_card_title"), "Instagram + Facebook post");
    EXPECT_EQ(view->property("draft_card_text", "text").toString(), "From the event");
    EXPECT_FALSE(view->isVisible("draft_card_not_connected"));
    // Missing platforms name the header and say so.
    putDraft({{"status", "draft"}, {"content", "From the event"}, {"missing_platforms", QVariantList{"facebook", ""}}});
    ASSERT_TRUE(settleTo([&] { return card->notConnected(); }));
    EXPECT_EQ(view->text("draft_card_title"), "Facebook post");
    EXPECT_TRUE(view->isVisible("draft_card_not_connected"));
    // A save the store refuses (signed out) says so and stays dirty.
    signOutIfSignedIn();
    card->setText("Changed");
    card->save();
    ASSERT_TRUE(settleTo([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.last(), "Couldn't save. Check your connection and try again.");
    EXPECT_TRUE(card->dirty());
    expectNoWarnings();
}

TEST_F(PostDraftCardViewTest, TheCardsOwnToastClosesAfterThreeSeconds) {
    struct Shown {
        QString message;
        int durationMs = 0;
    };
    QList<Shown> shown;
    screens::NoticeHandlers recording;
    recording.snackbar = [&shown](const QString &message, const QString &, const QColor &) {
        shown.append({message, 0});
    };
    recording.timedSnackbar = [&shown](const QString &message, const QString &, const QColor &, int durationMs) {
        shown.append({message, durationMs});
    };
    screens::installNotices(std::move(recording));
    struct RestoreNotices {
        ~RestoreNotices() { QmToast::installAsNotices(); }
    } restore;
    // Without a toast of its own the card uses the program's snack bar.
    PostDraftCardModel bare("draft-x2", {"x"}, "Hello there", PostDraftCardHooks{});
    bare.copyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello there");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].message, "Copied");
    EXPECT_EQ(shown[0].durationMs, 3000);
}
