// The social post sheet as the person sees it, opened through the router over a dialog
// layer, on the embedded document store, its answers sent through the agent chat's hook
// to a scripted action-required backend on loopback: a post draft's edits, platforms and
// meter (the caption's excess marked), the autosave into the draft (800 ms after the
// last change, once more at close, never after a decision), the two-tap "Post now",
// a picked time and "Approve for", the refusals before anything is sent, the browser's
// destinations, the closed line; screenshots in light and dark.

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/social_post/social_post_sheet.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/account_scope.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/captured_log.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/recording_link_navigator.h"
#include "support/store_test.h"
#include "support/test_accounts.h"
#include "support/test_theme.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *const kPostRespondPath = "/api/v1/notifications/action-required/respond";
const char *const kPicturePath = "/media/harbour.png";

struct PostNotice {
    QString title;
    QString message;
};

class SocialPostSheetViewTest : public test::StoreTest {
protected:
    SocialPostSheetViewTest() : StoreTest(QDateTime::fromString("2026-03-02T10:00:00Z", Qt::ISODate)) {}

    void SetUp() override {
        qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(ServerAddresses::envVar(ServerAddresses::Server::Second), server.baseUrl().toUtf8());
        qputenv(ServerAddresses::kWebsiteEnvVar, server.baseUrl().toUtf8());
        // One account per test: a sheet of an earlier test that writes late finds nothing of this one.
        signIn(QStringLiteral("sheet_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
        uid = currentAccountId();
        DialogHost::resetInstanceForTests();
        // The chat's answer, as the program wires it without a chat: straight to the queue.
        ApprovalSheetHooks hooks;
        hooks.respondInChat = [](ActionRequiredItem item,
                                 ActionRequiredAnswer answer) -> QCoro::Task<SheetAnswerResult> {
            auto answering = ActionRequiredService::respond(item.eventId, std::move(answer));
            const ActionRequiredResponse response = co_await std::move(answering);
            co_return SheetAnswerResult{response.success, response.message, response.actionResult};
        };
        hooks.talkAbout = [this](QString id, QString kind, std::function<void()> closeSheet) -> QCoro::Task<void> {
            talked.append(kind + ":" + id);
            closeSheet();
            co_return;
        };
        ApprovalSheetSetup::install(std::move(hooks));
        screens::NoticeHandlers recording;
        recording.snackbar = [this](const QString &message, const QString &title, const QColor &) {
            notices.append({title, message});
        };
        recording.timedSnackbar = [this](const QString &message, const QString &title, const QColor &background,
                                         int durationMs) {
            notices.append({title, message});
            timedNotices.append({title, background, durationMs});
        };
        recording.topSnackbar = [this](const QString &message, const QString &title, const QColor &background,
                                       int durationMs) {
            notices.append({title, message});
            topNotices.append({title, background, durationMs});
        };
        screens::installNotices(std::move(recording));
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/social_post_sheet");
        servePicture();
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_AGENT_CHROME");
        DialogHost::resetInstanceForTests();
        view.reset();
        ApprovalSheetSetup::install({});
        QmToast::installAsNotices();
        qunsetenv(ServerAddresses::envVar(ServerAddresses::Server::Second));
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        signOutIfSignedIn();
        test::stopTheme();
        StoreTest::TearDown();
    }

    void showWindow(int width = 520, int height = 900) {
        view.reset();
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->loadInline(QByteArray("import QtQuick\nimport Quillmere\nItem { width: ") + QByteArray::number(width) +
                         "; height: " + QByteArray::number(height) +
                         "\n DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                         "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } }");
    }
    void putDocument(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QVariantMap readDocument(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    QString draftPath(const QString &id) const { return QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, id); }
    // Opens the item's sheet through the router and lets its loader run.
    SocialPostApprovalSheetModel *openSheet(const QVariantMap &event) {
        QVariantMap map = event;
        if (!map.contains("eventId"))
            map.insert("eventId", "ev-post");
        const std::optional<ActionRequiredItem> item = ActionRequiredItem::fromJson(map);
        EXPECT_TRUE(item.has_value());
        if (!item)
            return nullptr;
        EXPECT_EQ(ApprovalSheetRouter::choose(*item), ApprovalSheetKind::socialPost);
        route = ApprovalSheetRouter::open(*item);
        EXPECT_TRUE(route);
        if (!route)
            return nullptr;
        EXPECT_TRUE(view->waitForRendering());
        auto *model = qobject_cast<SocialPostApprovalSheetModel *>(
            view->property("socialPostSheet", "controller").value<QObject *>());
        EXPECT_NE(model, nullptr);
        test::settle();
        return model;
    }
    QList<QVariantMap> answers() const {
        QList<QVariantMap> bodies;
        for (const auto &recorded : server.requestsTo(kPostRespondPath))
            bodies.append(recorded.jsonMap());
        return bodies;
    }
    QString noticeLines() const {
        QStringList lines;
        for (const PostNotice &n : notices)
            lines << n.title + ": " + n.message;
        return lines.join(" | ");
    }
    bool waitFor(std::function<bool()> pred) { return test::waitUntil(std::move(pred), 10000); }
    // Turns virtual time on in 50 ms steps, letting the loop settle after each, until
    // pred holds (at most 10 s of virtual time).
    bool later(const std::function<bool()> &pred) {
        for (int step = 0; step < 200 && !pred(); ++step) {
            clock.advance(50);
            test::settle(200);
        }
        return pred();
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }
    void acceptAnswers() {
        server.route("POST", kPostRespondPath).json(200, QVariantMap{{"success", true}, {"message", "Done."}});
    }
    // A post draft whose picture the fake serves on loopback.
    QVariantMap instagramDraftEvent() const {
        return {{"reviewId", "draft-ig"},
                {"title", "Review post"},
                {"avatarName", "Nell"},
                {"description", "Morning light over the harbour"},
                {"widgetConfig", QVariantMap{{"contentType", "image"},
                                             {"mediaType", "image"},
                                             {"mediaUrl", server.url(kPicturePath).toString()}}}};
    }
    void servePicture() {
        QImage picture(640, 400, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor("#f6c28b"));
        sky.setColorAt(1, QColor("#3a6ea5"));
        painter.fillRect(picture.rect(), sky);
        painter.fillRect(QRect(0, 300, 640, 100), QColor("#1d3557"));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.route("GET", kPicturePath).respond(200, png, {{"Content-Type", "image/png"}});
    }
    QString reviewEditsCaption(const QString &draftId) {
        return readDocument(draftPath(draftId)).value("review_edits").toMap().value("description").toString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    test::FakeHttpServer server;
    QString uid;
    QList<PostNotice> notices;
    struct TopNotice {
        QString title;
        QColor background;
        int durationMs = 0;
    };
    QList<TopNotice> topNotices;
    // Bottom snack bars given a duration of their own.
    QList<TopNotice> timedNotices;
    QStringList talked;
    QPointer<DialogRoute> route;
    std::unique_ptr<test::QmlHarness> view;
};

} // namespace

TEST_F(SocialPostSheetViewTest, APostDraftOpensWithItsSavedEditsPlatformsAndTheMeterMarksTheExcess) {
    putDocument(
        draftPath("draft-ig"),
        {{"status", "pending_approval"},
         {"title", "A draft title"},
         {"platforms", QVariantList{"instagram"}},
         {"review_edits",
          QVariantMap{{"title", ""}, {"description", QString(2200, QLatin1Char('a')) + "b"}, {"subreddit", ""}}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    // The earlier sheet's edits win over the draft's own title.
    EXPECT_EQ(sheet->title(), "");
    EXPECT_EQ(sheet->chosenPlatforms(), QStringList{"instagram"});
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_heading"), "Review post");
    EXPECT_EQ(view->text("review_header_line"), QString::fromUtf8("Nell · no time set"));
    EXPECT_TRUE(view->isVisible("review_chip_instagram"));
    EXPECT_TRUE(view->isVisible("review_chip_quillmere"));
    // Each chip has its platform's logo, dimmed while the platform is not chosen.
    EXPECT_FALSE(view->property("review_chip_logo_instagram", "dimmed").toBool());
    EXPECT_TRUE(view->property("review_chip_logo_quillmere", "dimmed").toBool());
    EXPECT_EQ(view->property("review_chip_logo_instagram", "size").toReal(), 18);
    EXPECT_FALSE(view->isVisible("review_title")); // Instagram takes no title
    EXPECT_TRUE(view->isVisible("review_meter"));
    EXPECT_EQ(view->text("review_meter_message"),
              QString::fromUtf8("1 character over the Instagram limit — trim to publish"));
    EXPECT_EQ(view->text("review_meter_count"), QString::fromUtf8("2201 of 2,200 · "));
    EXPECT_FALSE(view->isVisible("review_meter_label")); // the message names the platform
    // The header stays above the scrolling body.
    const QQuickItem *headerHolder = view->find("sheetScaffoldHeader");
    const QQuickItem *up = view->find("review_header");
    while (up != nullptr && up != headerHolder)
        up = up->parentItem();
    EXPECT_EQ(up, headerHolder);
    // Exactly the last character is marked.
    EXPECT_EQ(view->property("review_caption_marker", "from").toInt(), 2200);
    EXPECT_EQ(view->property("review_caption_marker", "marked").toInt(), 1);
    EXPECT_EQ(view->text("review_primary_label"), "Post now");
    EXPECT_EQ(view->text("review_secondary_label"), "Pick a time");
    EXPECT_FALSE(view->isVisible("review_when")); // neither through the browser nor planned
    // The picture comes from the draft's address (here the loopback fake).
    ASSERT_TRUE(waitFor([&] { return view->property("review_media_picture", "status").toInt() == 1; }));
    EXPECT_EQ(server.requestsTo(kPicturePath).size(), 1);
    ASSERT_TRUE(view->waitForRendering());
    test::shootLightAndDark(*view, "draft-over-limit", &clock);

    // Trimming the caption below the limit removes the message and the marking.
    sheet->setCaption(QString(100, QLatin1Char('a')));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("review_meter_message"));
    EXPECT_TRUE(view->isVisible("review_meter_label"));
    EXPECT_EQ(view->text("review_meter_label"), "Instagram");
    EXPECT_EQ(view->property("review_caption_marker", "marked").toInt(), 0);
    // Unticking the only limited platform removes the meter.
    view->click("review_chip_area_instagram");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("review_meter"));
    EXPECT_TRUE(view->isVisible("review_no_platform"));
    // YouTube takes a title: away from the keyboard it reads on one line over the
    // input, with its count of the 255 characters a title may have.
    sheet->togglePlatform("youtube");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->isVisible("review_title"));
    EXPECT_FALSE(view->isVisible("review_title_folded")); // no title yet
    EXPECT_EQ(view->text("review_title_counter"), "0/255");
    // Reddit's detail row: a tag in Reddit's colour at 70 %, "r/" at 80 %, the field's
    // border in that colour.
    sheet->togglePlatform("reddit");
    ASSERT_TRUE(view->waitForRendering());
    const QColor icon = view->property("review_subreddit_icon", "color").value<QColor>();
    const QColor prefix = view->property("review_subreddit_prefix", "color").value<QColor>();
    EXPECT_EQ(icon.rgb(), QColor(0xFF, 0x45, 0x00).rgb());
    EXPECT_NEAR(icon.alphaF(), 0.7, 0.01);
    EXPECT_EQ(prefix.rgb(), QColor(0xFF, 0x45, 0x00).rgb());
    EXPECT_NEAR(prefix.alphaF(), 0.8, 0.01);
    EXPECT_EQ(view->property("review_subreddit", "tint").value<QColor>(), QColor(0xFF, 0x45, 0x00));
    const QColor border =
        view->find("review_subreddit")->property("border").value<QObject *>()->property("color").value<QColor>();
    EXPECT_EQ(border.rgb(), QColor(0xFF, 0x45, 0x00).rgb());
    test::shootLightAndDark(*view, "platform-chips-reddit", &clock);
    sheet->togglePlatform("reddit");
    sheet->setTitle(QString("A harbour at first light, ") + QString(60, QLatin1Char('x')));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->isVisible("review_title_folded"));
    EXPECT_DOUBLE_EQ(view->property("review_title_input", "opacity").toDouble(), 0.0);
    EXPECT_EQ(view->text("review_title_counter"), "86/255");
    view->click("review_title_folded");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->property("review_title_input", "activeFocus").toBool());
    EXPECT_FALSE(view->isVisible("review_title_folded"));
    EXPECT_DOUBLE_EQ(view->property("review_title_input", "opacity").toDouble(), 1.0);
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, TheSheetIsAsTallAsItsContentAndAPressOnNothingLeavesTheCaption) {
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow(520, 900);
    QVariantMap event = instagramDraftEvent();
    event.insert("widgetConfig", QVariantMap{{"contentType", "text"}});
    SocialPostApprovalSheetModel *sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(view->waitForRendering());
    QQuickItem *frame = view->find("sheetScaffoldFrame");
    QQuickItem *scaffold = frame->parentItem();
    // A short text post takes only the height it needs.
    const qreal natural = scaffold->property("naturalHeight").toReal();
    EXPECT_LT(frame->height(), 900 * 0.6);
    EXPECT_NEAR(frame->height(), natural, 0.5);
    test::shootLightAndDark(*view, "social-post-fitted", &clock);

    // Focused, the caption shows "Editing"; a press beside the content takes the focus away.
    view->click("review_caption");
    ASSERT_TRUE(view->waitUntil([&] { return view->find("review_caption")->hasActiveFocus(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_caption_label"), "Editing");
    // The caption's label reads like the sheet's other section labels.
    const QFont captionLabel = view->property("review_caption_label", "font").value<QFont>();
    for (const char *label : {"review_title_label", "review_when_label"}) {
        const QFont other = view->property(label, "font").value<QFont>();
        EXPECT_EQ(captionLabel.pixelSize(), other.pixelSize()) << label;
        EXPECT_EQ(captionLabel.weight(), other.weight()) << label;
        EXPECT_EQ(captionLabel.capitalization(), other.capitalization()) << label;
        EXPECT_EQ(captionLabel.letterSpacing(), other.letterSpacing()) << label;
        EXPECT_EQ(captionLabel.family(), other.family()) << label;
    }
    test::shootLightAndDark(*view, "social-post-caption-editing", &clock);
    QQuickItem *content = view->find("review_content");
    const QPointF beside = frame->mapToScene(QPointF(6, frame->mapFromItem(content, QPointF(0, 10)).y()));
    QTest::mouseClick(view->window(), Qt::LeftButton, {}, beside.toPoint());
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->find("review_caption")->hasActiveFocus());
    EXPECT_FALSE(view->isVisible("review_caption_label_row"));
    EXPECT_TRUE(route && route->isOpen());

    // A caption longer than the window: the sheet stops at the window's height.
    sheet->setCaption(QString("line\n").repeated(80));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_GT(scaffold->property("naturalHeight").toReal(), 900);
    EXPECT_NEAR(frame->height(), 900, 0.5);
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, CopyTextAndAFailedDownloadSayItAtTheTopForTwoSeconds) {
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow(520, 900);
    QVariantMap event = instagramDraftEvent();
    SocialPostApprovalSheetModel *sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    sheet->setCaption("  Morning light over the harbour  ");
    ASSERT_TRUE(view->waitForRendering());
    view->click("review_copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Morning light over the harbour");
    ASSERT_EQ(topNotices.size(), 1);
    EXPECT_EQ(noticeLines(), "Copied: Post text copied to clipboard");
    EXPECT_EQ(topNotices.first().durationMs, 2000);
    sheet->close();
    test::settle();

    // An address the computer will not open: an error along the top, in red.
    notices.clear();
    topNotices.clear();
    showWindow(520, 900);
    event.insert("widgetConfig", QVariantMap{{"contentType", "image"}, {"mediaUrl", "javascript:alert(1)"}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    sheet->download();
    ASSERT_EQ(topNotices.size(), 1);
    EXPECT_EQ(noticeLines(), "Error: Could not open media URL");
    EXPECT_EQ(topNotices.first().durationMs, 2000);
    EXPECT_GT(topNotices.first().background.redF(), 0.6);
}

TEST_F(SocialPostSheetViewTest, EditsAreSaved800msAfterTheLastChangeAndOnceMoreWhenTheSheetCloses) {
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    EXPECT_FALSE(readDocument(draftPath("draft-ig")).contains("review_edits"));

    sheet->setCaption("First words");
    clock.advance(500);
    sheet->setCaption("Second words");
    clock.advance(700); // 700 ms after the last change: nothing yet
    test::settle();
    EXPECT_FALSE(readDocument(draftPath("draft-ig")).contains("review_edits"));
    clock.advance(150);
    ASSERT_TRUE(waitFor([&] { return reviewEditsCaption("draft-ig") == "Second words"; }));
    const QVariantMap edits = readDocument(draftPath("draft-ig")).value("review_edits").toMap();
    EXPECT_EQ(edits.value("title").toString(), "");
    EXPECT_TRUE(edits.contains("updated_at"));
    ASSERT_TRUE(waitFor([&] { return sheet->saveStatus() == "Saved"; }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_save_status"), "Saved");
    EXPECT_EQ(view->text("review_caption_label"), "Caption");

    // A change still waiting when the sheet closes is written then.
    sheet->setCaption("Closing words");
    clock.advance(100);
    view->click("review_close_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_TRUE(waitFor([&] { return reviewEditsCaption("draft-ig") == "Closing words"; }));
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(SocialPostSheetViewTest, WithoutADraftDocumentNothingIsSavedAndAFailedWriteSaysNotSaved) {
    // No draft stored: the sheet edits locally and never arms the autosave.
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    test::settle();
    EXPECT_FALSE(sheet->autosaveArmed());
    sheet->setCaption("Edited without a draft");
    clock.advance(2000);
    test::settle();
    EXPECT_TRUE(readDocument(draftPath("draft-ig")).isEmpty());
    EXPECT_EQ(sheet->saveStatus(), "");
    view->click("review_close_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));

    // The draft goes away while the sheet is open: the write fails and says so.
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc(draftPath("draft-ig"))));
    sheet->setCaption("Lost words");
    clock.advance(800);
    ASSERT_TRUE(waitFor([&] { return sheet->saveStatus() == "Not saved"; }));
    EXPECT_TRUE(readDocument(draftPath("draft-ig")).isEmpty());
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, PostNowNeedsASecondTapWithinFourSecondsAndNothingIsSavedAfterTheDecision) {
    acceptAnswers();
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));

    view->click("review_primary_area");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_primary_label"), "Tap again to post now");
    clock.advance(4000); // the window ends
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_primary_label"), "Post now");
    test::settle();
    EXPECT_TRUE(answers().isEmpty());

    // Two taps 3.9 s apart send "approve" with the chosen platforms. A change typed
    // between them is autosaved as ever while the second tap is awaited.
    sheet->setCaption("  First caption  ");
    view->click("review_primary_area");
    clock.advance(900);
    ASSERT_TRUE(waitFor([&] { return reviewEditsCaption("draft-ig") == "  First caption  "; }));
    clock.advance(2600);
    sheet->setCaption("  Final caption  ");
    clock.advance(400);
    view->click("review_primary_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    const QList<QVariantMap> sent = answers();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("decision").toString(), "approve");
    EXPECT_EQ(sent[0].value("event_id").toString(), "ev-post");
    EXPECT_EQ(sent[0].value("review_id").toString(), "draft-ig");
    EXPECT_EQ(sent[0].value("description").toString(), "Final caption");
    EXPECT_EQ(sent[0].value("selected_platforms").toStringList(), QStringList{"instagram"});
    EXPECT_FALSE(sent[0].contains("scheduled_time"));
    EXPECT_TRUE(noticeLines().contains("Post approved: Done.")) << noticeLines().toStdString();
    // The change still waiting for its 800 ms when the decision went out is never
    // written: neither by its timer nor at close.
    clock.advance(2000);
    test::settle();
    EXPECT_EQ(reviewEditsCaption("draft-ig"), "  First caption  ");
}

TEST_F(SocialPostSheetViewTest, APickedTimeMustLieMoreThanAMinuteAheadAndApproveForSendsSchedule) {
    acceptAnswers();
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));

    const QDateTime now = clock.now();
    EXPECT_FALSE(sheet->pickTime(now.addSecs(60))); // exactly a minute ahead is refused
    EXPECT_TRUE(noticeLines().contains("Pick a later time: That time has already passed."));
    EXPECT_FALSE(sheet->hasFutureTime());

    // Through the picker: it opens an hour ahead; a quarter earlier is still ahead.
    view->click("review_secondary_area");
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->isVisible("review_picker"));
    test::shootLightAndDark(*view, "draft-picker", &clock);
    view->click("review_picker_earlier_area");
    view->click("review_picker_set_area");
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(sheet->pickedTime().has_value());
    const qint64 ahead = now.secsTo(*sheet->pickedTime());
    EXPECT_GE(ahead, 44 * 60);
    EXPECT_LE(ahead, 45 * 60);
    EXPECT_FALSE(view->isVisible("review_picker"));
    EXPECT_TRUE(view->isVisible("review_when"));
    EXPECT_TRUE(view->text("review_primary_label").startsWith("Approve for "));
    EXPECT_EQ(view->text("review_secondary_label"), "Post now");
    EXPECT_EQ(view->text("review_header_line"), QString::fromUtf8("Nell · ") + sheet->plannedText());
    test::shootLightAndDark(*view, "draft-picked-time", &clock);

    view->click("review_primary_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    const QList<QVariantMap> sent = answers();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("decision").toString(), "schedule");
    const QDateTime scheduled = QDateTime::fromString(sent[0].value("scheduled_time").toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(scheduled.isValid());
    EXPECT_EQ(now.secsTo(scheduled), ahead);
    EXPECT_TRUE(noticeLines().contains("Post scheduled: Done."));
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, ADraftPlannedByItsDocumentSendsScheduleWithoutATime) {
    acceptAnswers();
    const QDateTime planned = clock.now().addDays(2);
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"},
                                        {"platforms", QVariantList{"instagram"}},
                                        {"scheduled_time", planned.toMSecsSinceEpoch()}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(sheet->hasFutureTime());
    EXPECT_FALSE(sheet->plannedText().isEmpty());
    EXPECT_EQ(view->text("review_when_text"), sheet->plannedText());
    view->click("review_primary_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    const QList<QVariantMap> sent = answers();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("decision").toString(), "schedule");
    EXPECT_FALSE(sent[0].contains("scheduled_time"));
}

TEST_F(SocialPostSheetViewTest, RefusalsBeforeSendingAndRejectWithoutPlatforms) {
    acceptAnswers();
    showWindow();
    // A queue item with no platform chosen: "Select platforms", nothing sent.
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "rev-7"},
                                                     {"title", "Spring sale"},
                                                     {"description", "Everything 20% off"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "text"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_header_line"), "Spring sale");
    EXPECT_EQ(view->text("review_primary_label"), "Post now");
    EXPECT_EQ(view->text("review_secondary_label"), "Schedule");
    EXPECT_FALSE(view->isVisible("review_media")); // a text post shows no media
    // A decision first takes the focus out of the caption.
    view->find("review_caption")->forceActiveFocus();
    ASSERT_TRUE(view->property("review_caption", "activeFocus").toBool());
    view->click("review_primary_area");
    EXPECT_FALSE(view->property("review_caption", "activeFocus").toBool());
    test::settle();
    EXPECT_TRUE(noticeLines().contains("Select platforms: Choose at least one platform to publish to"));
    ASSERT_EQ(topNotices.size(), 1); // along the top, orange, for 3 s
    EXPECT_EQ(topNotices.first().title, "Select platforms");
    EXPECT_GT(topNotices.first().background.red(), 200);
    EXPECT_LT(topNotices.first().background.blue(), 60);
    EXPECT_EQ(topNotices.first().durationMs, 3000);
    EXPECT_TRUE(answers().isEmpty());
    // Reject sends no platform list, even with one chosen.
    sheet->togglePlatform("x");
    view->click("review_reject_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].value("decision").toString(), "reject");
    EXPECT_FALSE(answers()[0].contains("selected_platforms"));
    EXPECT_TRUE(noticeLines().contains("Post rejected: Done."));
    ASSERT_FALSE(timedNotices.isEmpty());
    EXPECT_EQ(timedNotices.last().title, "Post rejected");
    EXPECT_EQ(timedNotices.last().durationMs, 3000);

    // A post draft with Reddit and no subreddit: "Not ready yet".
    notices.clear();
    putDocument(draftPath("draft-rd"), {{"status", "pending_approval"}, {"platforms", QVariantList{"reddit"}}});
    sheet = openSheet({{"reviewId", "draft-rd"}, {"description", "A question for the sub"}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    sheet->postNow();
    sheet->postNow();
    test::settle();
    EXPECT_TRUE(noticeLines().contains("Not ready yet: Reddit needs a subreddit.")) << noticeLines().toStdString();
    EXPECT_EQ(answers().size(), 1);
    EXPECT_TRUE(route);
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, AFailedAnswerKeepsTheSheetOpenToTryAgain) {
    server.route("POST", kPostRespondPath).json(500, QVariantMap{{"detail", "boom"}});
    putDocument(draftPath("draft-ig"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    sheet->postNow();
    sheet->postNow();
    ASSERT_TRUE(waitFor([&] { return answers().size() == 1 && !sheet->submitting(); }));
    EXPECT_TRUE(route);
    EXPECT_TRUE(noticeLines().startsWith("Publishing failed: ")) << noticeLines().toStdString();
    ASSERT_EQ(timedNotices.size(), 1); // a failure stays for 5 s
    EXPECT_EQ(timedNotices.first().durationMs, 5000);
    EXPECT_FALSE(sheet->decided());
    // The autosave still works after a refused answer.
    sheet->setCaption("After the failure");
    clock.advance(800);
    ASSERT_TRUE(waitFor([&] { return reviewEditsCaption("draft-ig") == "After the failure"; }));
}

TEST_F(SocialPostSheetViewTest, ABrowserPostListsItsDestinationsWithAccountsAndBlocksThoseWithout) {
    putDocument(draftPath("draft-br"), {{"status", "pending_approval"},
                                        {"publish_via", "browser"},
                                        {"avatarId", "av-nell"},
                                        {"avatarName", "Nell"},
                                        {"content_type", "image"},
                                        {"platforms", QVariantList{"x", "instagram"}}});
    putDocument(
        QStringLiteral("users/%1/avatars/av-nell").arg(uid),
        {{"socialHandles", QVariantMap{{"reddit", QVariantMap{{"account", "nell_bot"}, {"subreddit", "r/pics"}}}}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-br"},
                                                     {"description", "Harbour at dawn"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "image"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(sheet->connectedPlatforms(), (QStringList{"quillmere", "instagram", "x", "linkedin", "reddit"}));
    EXPECT_TRUE(view->isVisible("review_destinations"));
    EXPECT_FALSE(view->isVisible("review_chip_x"));
    EXPECT_EQ(view->text("review_destination_account_quillmere"), "Nell");
    EXPECT_EQ(view->text("review_destination_account_x"), "No account set");
    // Without an account the line is amber; an account not chosen is dimmed, one chosen is not.
    EXPECT_EQ(view->property("review_destination_account_x", "color").value<QColor>(), QColor("#D97706"));
    EXPECT_DOUBLE_EQ(view->property("review_destination_account_reddit", "opacity").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(view->property("review_destination_account_quillmere", "opacity").toDouble(), 0.5);
    EXPECT_EQ(view->text("review_destination_setup_x_label"), "Set up");
    EXPECT_EQ(view->text("review_destination_setup_reddit_label"), "Change");
    EXPECT_FALSE(view->isVisible("review_destination_setup_quillmere"));
    // A row whose account fits on one line is 44 high.
    EXPECT_EQ(view->find("review_destination_x")->height(), 44);
    EXPECT_EQ(view->find("review_destination_reddit")->height(), 44);
    // The subreddit comes from the avatar's Reddit account, without "r/".
    EXPECT_EQ(sheet->subreddit(), "pics");
    EXPECT_TRUE(view->isVisible("review_when"));
    EXPECT_EQ(view->text("review_when_text"), "No time set");
    EXPECT_EQ(view->text("review_browser_notice"), "Posts from your computer's browser. Your desktop app must be on.");
    EXPECT_EQ(view->text("review_blocker"), "Instagram, X: Set up which account posts here first, or turn it off.");
    test::shootLightAndDark(*view, "browser-destinations", &clock);
    sheet->postNow();
    sheet->postNow();
    test::settle();
    EXPECT_TRUE(noticeLines().contains("Not ready yet: Instagram, X:")) << noticeLines().toStdString();
    EXPECT_TRUE(answers().isEmpty());
    // Untick both and tick Reddit, which has its account and subreddit. Each tap
    // changes the blocker's line above the rows, so the next waits for the new layout.
    for (const char *area :
         {"review_destination_area_x", "review_destination_area_instagram", "review_destination_area_reddit"}) {
        view->click(area);
        ASSERT_TRUE(view->waitForRendering());
    }
    EXPECT_EQ(sheet->chosenPlatforms(), QStringList{"reddit"});
    EXPECT_FALSE(view->isVisible("review_blocker"));
    EXPECT_DOUBLE_EQ(view->property("review_destination_account_reddit", "opacity").toDouble(), 1.0); // chosen
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, AClosedItemShowsItsLineAndTalkAboutThisOnly) {
    showWindow();
    SocialPostApprovalSheetModel *sheet =
        openSheet({{"reviewId", "rev-9"}, {"status", " Approved "}, {"description", "Already out"}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_closed"), "You said Post now");
    EXPECT_FALSE(view->isVisible("review_primary"));
    EXPECT_FALSE(view->isVisible("review_reject"));
    EXPECT_TRUE(view->isVisible("review_talk"));
    view->click("review_talk_area");
    ASSERT_TRUE(waitFor([&] { return !route; }));
    EXPECT_EQ(talked, QStringList{"approval:ev-post"});
    EXPECT_TRUE(answers().isEmpty());
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, APostingAccountIsSetUpThroughTheWebsiteAndItsRowFollows) {
    const char *const accountsPath = SocialPostAccountSetup::kPath;
    server.route("POST", accountsPath)
        .json(400, QVariantMap{{"message", "That name is taken."}})
        .respond(500)
        .json(200, QVariantMap{{"accounts", QVariantMap{{"x", QVariantMap{{"account", "nell_x"}}},
                                                        {"facebook", QVariantMap{{"url", "https://b.example/p"}}}}}});
    putDocument(draftPath("draft-br"), {{"status", "pending_approval"},
                                        {"publish_via", "browser"},
                                        {"avatarId", "av-nell"},
                                        {"avatarName", "Nell"},
                                        {"content_type", "image"},
                                        {"platforms", QVariantList{"x"}}});
    putDocument(QStringLiteral("users/%1/avatars/av-nell").arg(uid),
                {{"socialHandles", QVariantMap{{"facebook", QVariantMap{{"url", "https://old.example/p"}}}}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-br"},
                                                     {"description", "Harbour at dawn"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "text"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_destination_account_x"), "No account set");

    // The set-up first closes the keyboard of the caption.
    view->find("review_caption")->forceActiveFocus();
    ASSERT_TRUE(sheet->captionFocused());
    view->click("review_destination_setup_x_area");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(sheet->captionFocused());
    ASSERT_NE(sheet->accountSetup(), nullptr);
    EXPECT_TRUE(view->isVisible("review_account_setup"));
    EXPECT_EQ(view->text("review_account_title"), "X for Nell");
    EXPECT_FALSE(view->isVisible("review_account_subreddit"));
    EXPECT_FALSE(view->isVisible("review_account_name"));
    EXPECT_TRUE(view->text("review_account_help").startsWith("The name after https://x.com/ on the profile."));
    sheet->accountSetup()->setAccount("  nell_x ");
    ASSERT_TRUE(view->waitForRendering());
    test::shootLightAndDark(*view, "account-setup", &clock);

    // Refused with the website's words: the dialog stays with the input.
    view->click("review_account_save_area");
    ASSERT_TRUE(waitFor([&] { return !sheet->accountSetup()->error().isEmpty(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("review_account_error"), "That name is taken.");
    EXPECT_EQ(sheet->accountSetup()->account(), "  nell_x ");
    ASSERT_EQ(server.requestsTo(accountsPath).size(), 1);
    const QVariantMap sent = server.requestsTo(accountsPath).first().jsonMap();
    EXPECT_EQ(sent.value("avatar_id").toString(), "av-nell");
    EXPECT_EQ(sent.value("accounts").toMap(), (QVariantMap{{"x", QVariantMap{{"account", "nell_x"}}}}));
    EXPECT_TRUE(server.requestsTo(accountsPath).first().header("authorization").startsWith("Bearer "));
    // An empty refusal.
    view->click("review_account_save_area");
    ASSERT_TRUE(waitFor([&] { return sheet->accountSetup()->error() == "Could not save. Try again."; }));
    // Stored: the dialog closes and the row shows the account.
    view->click("review_account_save_area");
    ASSERT_TRUE(waitFor([&] { return sheet->accountSetup() == nullptr; }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("review_account_setup"));
    EXPECT_NE(view->text("review_destination_account_x"), "No account set");
    EXPECT_TRUE(view->text("review_destination_account_x").contains("nell_x"));
    EXPECT_EQ(view->text("review_destination_setup_x_label"), "Change");

    // Facebook's link is pasted anew; Cancel sends nothing; the own feed has no set-up.
    sheet->openAccountSetup("facebook");
    ASSERT_NE(sheet->accountSetup(), nullptr);
    EXPECT_EQ(sheet->accountSetup()->account(), "");
    EXPECT_EQ(sheet->accountSetup()->nameLabel(), "Page name (optional)");
    sheet->accountSetup()->setAccount("https://business.facebook.com/x?asset_id=1");
    sheet->accountSetup()->setName(" Nell's page ");
    EXPECT_EQ(sheet->accountSetup()->fields(),
              (QVariantMap{{"url", "https://business.facebook.com/x?asset_id=1"}, {"name", "Nell's page"}}));
    view->click("review_account_cancel_area");
    ASSERT_TRUE(waitFor([&] { return sheet->accountSetup() == nullptr; }));
    EXPECT_EQ(server.requestsTo(accountsPath).size(), 3);
    sheet->openAccountSetup("quillmere");
    EXPECT_EQ(sheet->accountSetup(), nullptr);
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, WithoutAnAvatarIdSetUpDoesNothing) {
    putDocument(draftPath("draft-br"), {{"status", "pending_approval"},
                                        {"publish_via", "browser"},
                                        {"content_type", "image"},
                                        {"platforms", QVariantList{"x"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-br"}, {"description", "Harbour"}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    ASSERT_TRUE(view->waitForRendering());
    view->click("review_destination_setup_x_area");
    test::settle();
    EXPECT_EQ(sheet->accountSetup(), nullptr);
    EXPECT_FALSE(view->isVisible("review_account_setup"));
}

TEST_F(SocialPostSheetViewTest, ASnapshotHoldingAValueOfTheWrongKindChangesNothingAndGoesToTheUncaughtHook) {
    QStringList uncaught;
    log::setUncaughtHandler([&](std::exception_ptr error) { uncaught << log::describe(error); });
    servePicture();
    putDocument(draftPath("draft-wk"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-wk"},
                                                     {"description", "Boats in the rain"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "image"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    const auto settleAWhile = [&] {
        for (int step = 0; step < 10; ++step) {
            clock.advance(50);
            test::settle(200);
        }
    };
    const QString eventPath = QStringLiteral("users/%1/action_required_events/ev-post").arg(uid);
    // While the media is missing the pending generations are read: text there is no list.
    putDocument(eventPath, {{"widgetConfig", QVariantMap{{"pending_execution_ids", "agent_image_1"}}}});
    ASSERT_TRUE(later([&] { return !uncaught.isEmpty(); }));
    EXPECT_EQ(uncaught, QStringList{"\"pending_execution_ids\" holds QString, not a list"});
    EXPECT_TRUE(sheet->listenedGenerationIds().isEmpty());
    const QString first = server.url(kPicturePath).toString() + "?first";
    putDocument(eventPath, {{"widgetConfig", QVariantMap{{"mediaUrl", first}, {"mediaType", "image"}}}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == first; }));
    const struct {
        const char *name;
        QString path;
        QVariantMap document;
        const char *key;
        const char *kind;
    } cases[] = {
        {"a number for the content type",
         eventPath,
         {{"widgetConfig", QVariantMap{{"contentType", 5}, {"mediaUrl", server.url(kPicturePath).toString() + "?b"}}}},
         "\"contentType\" holds",
         "not text"},
        {"a map for the draft's images",
         draftPath("draft-wk"),
         {{"status", "pending_approval"},
          {"image_url", server.url(kPicturePath).toString() + "?c"},
          {"image_urls", QVariantMap{{"0", "x"}}}},
         "\"image_urls\" holds",
         "not a list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uncaught.clear();
        putDocument(c.path, c.document);
        ASSERT_TRUE(later([&] { return !uncaught.isEmpty(); }));
        settleAWhile();
        ASSERT_EQ(uncaught.size(), 1);
        EXPECT_TRUE(uncaught.at(0).startsWith(c.key) && uncaught.at(0).endsWith(c.kind))
            << uncaught.at(0).toStdString();
        // What the sheet showed stays.
        EXPECT_EQ(sheet->effectiveMediaUrl(), first);
        EXPECT_EQ(sheet->effectiveMediaType(), "image");
    }
    // The next snapshot is read as usual.
    const QString next = server.url(kPicturePath).toString() + "?next";
    putDocument(eventPath, {{"widgetConfig", QVariantMap{{"mediaUrl", next}, {"mediaType", "image"}}}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == next; }));
    log::setUncaughtHandler({});
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, MediaThatArrivesLaterReachesTheOpenSheet) {
    putDocument(draftPath("draft-vd"), {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}});
    putDocument(QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
                {{"widgetConfig", QVariantMap{{"contentType", "video"}}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-vd"},
                                                     {"description", "A clip of the harbour"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "video"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    EXPECT_EQ(sheet->effectiveMediaUrl(), "");
    // The event's configuration gains the poster, then the draft its video.
    const QString poster = server.url(kPicturePath).toString();
    const QString clip = server.url("/media/clip.mp4").toString();
    putDocument(
        QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
        {{"widgetConfig", QVariantMap{{"contentType", "video"}, {"result", QVariantMap{{"thumbnail_url", poster}}}}}});
    ASSERT_TRUE(later([&] { return sheet->thumbnail() == poster; }));
    putDocument(draftPath("draft-vd"),
                {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}, {"video_url", clip}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == clip; }));
    EXPECT_EQ(sheet->effectiveMediaType(), "video");
    // An empty address later changes nothing.
    putDocument(draftPath("draft-vd"), {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}});
    for (int step = 0; step < 10; ++step) {
        clock.advance(50);
        test::settle(200);
    }
    EXPECT_EQ(sheet->effectiveMediaUrl(), clip);
    ASSERT_TRUE(view->waitForRendering());
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, TheSheetWritesWhichListenersStartedAndWhatTheirSnapshotsHeld) {
    test::CapturedLog captured;
    QStringList &lines = captured.lines();
    const auto linesOf = [&lines](const QString &prefix) {
        QStringList out;
        for (const QString &line : lines)
            if (line.startsWith(prefix))
                out << line;
        return out;
    };
    putDocument(draftPath("draft-lg"), {{"status", "pending_approval"},
                                        {"platforms", QVariantList{"youtube"}},
                                        {"video_url", "file:///clips/harbour-dawn.mp4"}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-lg"}, {"description", "Harbour at dawn"}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(later([&] {
        return !linesOf("[APPROVALS-SHEET] draft-snapshot").isEmpty() &&
               !linesOf("[APPROVALS-SHEET] event-snapshot").isEmpty();
    })) << lines.join("\n").toStdString();
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] init "),
              QStringList{"[APPROVALS-SHEET] init event=ev-post review=draft-lg content=text hasMedia=false "
                          "hasThumb=false pendingExec=0"});
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] event-listener"),
              QStringList{"[APPROVALS-SHEET] event-listener started event=ev-post"});
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] draft-listener"),
              QStringList{"[APPROVALS-SHEET] draft-listener started review=draft-lg"});
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] draft-snapshot").value(0),
              "[APPROVALS-SHEET] draft-snapshot exists=true review=draft-lg");
    // The event document was never written: its snapshot says so.
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] event-snapshot").value(0),
              "[APPROVALS-SHEET] event-snapshot exists=false event=ev-post");
    // Beside each, a longer line marks every value there (a check mark) or empty (an
    // empty-set sign), never the value itself.
    const QString yes = QString::fromUtf8("\u2713");
    const QString no = QString::fromUtf8("\u2205");
    const auto marks = [&](QString line) { return line.replace("+", yes).replace("-", no); };
    EXPECT_EQ(linesOf("[ApprovalSheet] init"),
              QStringList{marks("[ApprovalSheet] init event=+ review=+ mediaUrl=- mediaType=- contentType=- "
                                "thumbnail=- mediaUrls=- pendingExecutions=-")});
    EXPECT_EQ(linesOf("[ApprovalSheet] event listener"),
              QStringList{marks("[ApprovalSheet] event listener started uid=+ event=+")});
    EXPECT_EQ(linesOf("[ApprovalSheet] draft listener"),
              QStringList{marks("[ApprovalSheet] draft listener started uid=+ review=+")});
    const QString draftLine = linesOf("[ApprovalSheet] draft snapshot").value(0);
    EXPECT_TRUE(draftLine.startsWith(
        marks("[ApprovalSheet] draft snapshot exists=+ audio=- video=+ image=- imageUrls=- contentType=- keys=")))
        << draftLine.toStdString();
    EXPECT_TRUE(draftLine.contains("platforms") && draftLine.contains("status") && draftLine.contains("video_url"));
    EXPECT_EQ(linesOf("[ApprovalSheet] event snapshot").value(0),
              marks("[ApprovalSheet] event snapshot exists=- widgetConfig=- mediaUrl=- mediaType=- contentType=- "
                    "thumbnail=- mediaUrls=- pendingExecutions=- keys=-"));
    EXPECT_EQ(linesOf("[ApprovalSheet] draft update").value(0),
              marks("[ApprovalSheet] draft update mediaUrl=+ mediaType=+ contentType=- thumbnail=- mediaUrls=-"));
    // Neither the address nor the person's text reaches the log.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains("harbour-dawn")) << line.toStdString();
        EXPECT_FALSE(line.contains("Harbour at dawn")) << line.toStdString();
    }
    ASSERT_TRUE(route);
    route->close();
    test::settle();

    // A review that names no post draft starts no draft listener, and says why.
    lines.clear();
    sheet = openSheet({{"reviewId", "rev-lg"}, {"description", "Harbour at dusk"}});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(linesOf("[APPROVALS-SHEET] draft-listener"),
              QStringList{"[APPROVALS-SHEET] draft-listener NOT started review=rev-lg"});
    EXPECT_EQ(linesOf("[ApprovalSheet] draft listener"),
              QStringList{marks("[ApprovalSheet] draft listener not started: no post draft review=+")});
}

TEST_F(SocialPostSheetViewTest, AMusicPostListensToItsGenerationsUntilTheSongAndItsCoverAreIn) {
    putDocument(draftPath("draft-mu"), {{"status", "pending_approval"}, {"platforms", QVariantList{"instagram"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-mu"},
                                                     {"description", "A song for the harbour"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "music"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    const auto listened = [&] {
        QStringList ids = sheet->listenedGenerationIds();
        ids.sort();
        return ids;
    };
    // The backend names the generations still running; blank ids are no generations.
    putDocument(QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
                {{"widgetConfig",
                  QVariantMap{{"contentType", "music"},
                              {"pending_execution_ids", QVariantList{"agent_music_1", " ", "agent_music_2"}}}}});
    ASSERT_TRUE(later([&] { return listened().size() == 2; }));
    EXPECT_EQ(listened(), (QStringList{"agent_music_1", "agent_music_2"}));

    // A video that a music generation made is not the song; a generation that ends
    // while the song is still missing stops its own listener only.
    putDocument("generation_processes/agent_music_2",
                {{"status", "processing"}, {"result", QVariantMap{{"video_url", server.url("/v/a.mp4").toString()}}}});
    for (int step = 0; step < 10; ++step) {
        clock.advance(50);
        test::settle(200);
    }
    EXPECT_EQ(sheet->effectiveMediaUrl(), "");
    putDocument("generation_processes/agent_music_2", {{"status", "failed"}});
    ASSERT_TRUE(later([&] { return listened().size() == 1; }));
    EXPECT_EQ(listened(), QStringList{"agent_music_1"});

    // The song is in but not its cover: its generation goes on being listened to.
    const QString song = server.url("/media/song.mp3").toString();
    putDocument("generation_processes/agent_music_1",
                {{"status", "processing"}, {"final_output", QVariantMap{{"audio_url", song}}}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == song; }));
    EXPECT_EQ(sheet->effectiveMediaType(), "music");
    EXPECT_EQ(sheet->previewKind(), "music");
    EXPECT_EQ(listened(), QStringList{"agent_music_1"});

    // The cover arrives: nothing is missing any more, every listener stops.
    const QString cover = server.url(kPicturePath).toString();
    putDocument("generation_processes/agent_music_1", {{"status", "processing"},
                                                       {"final_output", QVariantMap{{"audio_url", song}}},
                                                       {"media", QVariantMap{{"cover_url", cover}}}});
    ASSERT_TRUE(later([&] { return sheet->thumbnail() == cover; }));
    EXPECT_TRUE(listened().isEmpty());
    // Later writes to a process no longer listened to change nothing.
    putDocument(
        "generation_processes/agent_music_1",
        {{"status", "completed"}, {"final_output", QVariantMap{{"audio_url", server.url("/b.mp3").toString()}}}});
    for (int step = 0; step < 10; ++step) {
        clock.advance(50);
        test::settle(200);
    }
    EXPECT_EQ(sheet->effectiveMediaUrl(), song);
    ASSERT_TRUE(view->waitForRendering());
    // The song plays in the chat's music card, its one take and the cover found.
    ASSERT_TRUE(view->isVisible("agentMusicCard"));
    EXPECT_EQ(sheet->musicAttachment().value("url").toString(), song);
    EXPECT_EQ(sheet->musicAttachment().value("thumbnail_url").toString(), cover);
    EXPECT_TRUE(view->isVisible("music_play"));
    test::shootLightAndDark(*view, "music-from-generation", &clock);
    expectNoWarnings();
}

namespace {

// A short test video made by ffmpeg from its colour bars; empty when ffmpeg is missing.
QByteArray colourBarsVideo(const QTemporaryDir &dir) {
    const QString out = dir.filePath("bars.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "smptebars=size=240x320:rate=10:duration=2", "-pix_fmt", "yuv420p", "-movflags", "+faststart", out});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(SocialPostSheetViewTest, AVideoPostGetsAPlayerForItsVideoAndLosesItWhenTheMediaIsNoVideo) {
    QTemporaryDir dir;
    const QByteArray video = colourBarsVideo(dir);
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is missing";
    server.route("GET", "/media/bars.mp4").respond(200, video, {{"Content-Type", "video/mp4"}});
    const QString clip = server.url("/media/bars.mp4").toString();
    putDocument(draftPath("draft-vp"), {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet({{"reviewId", "draft-vp"},
                                                     {"description", "Colour bars, for the test card fans"},
                                                     {"widgetConfig", QVariantMap{{"contentType", "video"}}}});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return sheet->autosaveArmed(); }));
    EXPECT_EQ(sheet->videoPlayer(), nullptr);
    // Not an address on the network: no player yet.
    putDocument(
        draftPath("draft-vp"),
        {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}, {"video_url", "file:///x.mp4"}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == "file:///x.mp4"; }));
    EXPECT_EQ(sheet->videoPlayer(), nullptr);
    // A media type written "Video" is no video for the player.
    putDocument(QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
                {{"widgetConfig", QVariantMap{{"contentType", "video"}, {"mediaType", "Video"}, {"video_url", clip}}}});
    ASSERT_TRUE(later([&] { return sheet->effectiveMediaUrl() == clip; }));
    EXPECT_EQ(sheet->videoPlayer(), nullptr);

    putDocument(draftPath("draft-vp"),
                {{"status", "pending_approval"}, {"platforms", QVariantList{"youtube"}}, {"video_url", clip}});
    ASSERT_TRUE(later([&] { return sheet->videoPlayer() != nullptr; }));
    EXPECT_EQ(sheet->videoAddress(), clip);
    QObject *player = sheet->videoPlayer();
    // The player loads the file (in real time, outside the virtual clock).
    ASSERT_TRUE(waitFor([&] { return sheet->videoReady(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->isVisible("review_media_video"));
    EXPECT_TRUE(view->isVisible("review_media_play"));
    // A 240 x 320 video keeps its own 3:4 shape, in a box no taller than 45 % of the
    // window (900 high here: 405).
    const qreal mediaWidth = view->property("review_media", "width").toDouble();
    const qreal expectedHeight = std::min(std::round(mediaWidth * 4 / 3), std::round(0.45 * 900));
    ASSERT_LT(expectedHeight, std::round(mediaWidth * 4 / 3)) << "the cap holds the box here";
    ASSERT_TRUE(
        waitFor([&] { return std::abs(view->property("review_media", "height").toDouble() - expectedHeight) < 0.5; }));
    test::shootLightAndDark(*view, "video-player", &clock);
    // The same address again keeps the player.
    putDocument(QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
                {{"widgetConfig", QVariantMap{{"contentType", "video"}, {"video_url", clip}}}});
    for (int step = 0; step < 10; ++step) {
        clock.advance(50);
        test::settle(200);
    }
    EXPECT_EQ(sheet->videoPlayer(), player);

    // The media turns out a picture: the player goes, in the one redraw of that
    // snapshot, which already shows no player.
    QSignalSpy redraws(sheet, &SocialPostApprovalSheetModel::changed);
    putDocument(QStringLiteral("users/%1/action_required_events/ev-post").arg(uid),
                {{"widgetConfig", QVariantMap{{"contentType", "video"}, {"mediaType", "image"}}}});
    ASSERT_TRUE(later([&] { return sheet->videoPlayer() == nullptr; }));
    EXPECT_FALSE(sheet->videoReady());
    EXPECT_EQ(sheet->videoAddress(), "");
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(view->find("review_media")->property("player").value<QObject *>(), nullptr);
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, TheLoadOfPlatformsAndTheDraftMeetsItsEdgeCases) {
    const QString subscription = QStringLiteral("avatar_automation_subscriptions/") + uid;
    const struct {
        const char *name;
        QVariantMap event;          // the item (eventId "ev-post" added)
        QVariantMap draft;          // stored as draft-ec; empty: no draft document
        QVariantMap automation;     // the subscription document; empty: none
        QVariantMap avatar;         // users/{uid}/avatars/av1; empty: none
        const char *typedSubreddit; // typed before the load ends; empty: nothing typed
        QStringList chosen;
        QStringList offered;
        const char *title;
        const char *subreddit;
        const char *pageId;
    } cases[] = {
        {"the item's platforms stay, the draft's only stand in",
         {{"reviewId", "draft-ec"}, {"description", "Harbour at dawn"}, {"selectedPlatforms", QVariantList{"x"}}},
         {{"platforms", QVariantList{"instagram", "reddit"}}},
         {},
         {},
         "",
         {"x"},
         {"quillmere"},
         "",
         "",
         ""},
        {"without the item's platforms, the draft's",
         {{"reviewId", "draft-ec"}, {"description", "Harbour at dawn"}},
         {{"platforms", QVariantList{"instagram", "", "reddit"}}},
         {},
         {},
         "",
         {"instagram", "reddit"},
         {"quillmere"},
         "",
         "",
         ""},
        {"an empty title in the earlier edits empties the one the draft gave",
         {{"reviewId", "draft-ec"}, {"description", "Harbour at dawn"}},
         {{"title", "Dawn"}, {"review_edits", QVariantMap{{"title", ""}, {"description", "Harbour at dawn"}}}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "",
         "",
         ""},
        {"a draft title that starts the caption is not copied",
         {{"reviewId", "draft-ec"}, {"description", "Morning light over the harbour, again"}},
         {{"title", "Morning light over"}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "",
         "",
         ""},
        {"a placeholder title of the draft is copied",
         {{"reviewId", "draft-ec"}, {"description", "Morning light over the harbour"}},
         {{"title", "Review post"}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "Review post",
         "",
         ""},
        {"a title already there stays against the draft's, but not against the earlier edits",
         {{"reviewId", "draft-ec"}, {"title", "Harbour diaries"}, {"description", "Morning light"}},
         {{"title", "Dawn"}, {"review_edits", QVariantMap{{"title", "Harbour diaries, part two"}}}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "Harbour diaries, part two",
         "",
         ""},
        {"a title already there stays against the draft's",
         {{"reviewId", "draft-ec"}, {"title", "Harbour diaries"}, {"description", "Morning light"}},
         {{"title", "Dawn"}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "Harbour diaries",
         "",
         ""},
        {"r/funny fills the field as funny",
         {{"reviewId", "draft-ec"}, {"description", "A joke"}},
         {{"subreddit", "r/funny"}},
         {},
         {},
         "",
         {},
         {"quillmere"},
         "",
         "funny",
         ""},
        {"a subreddit typed first is kept",
         {{"reviewId", "draft-ec"}, {"description", "A joke"}},
         {{"subreddit", "r/funny"}},
         {},
         {},
         "pics",
         {},
         {"quillmere"},
         "",
         "pics",
         ""},
        {"Facebook details with only pageId fill the page id; only the first entry of the avatar counts",
         {{"reviewId", "draft-ec"}, {"description", "A joke"}, {"avatarId", "av1"}},
         {},
         {{"automationAvatars",
           QVariantList{
               "not a map", QVariantMap{{"avatarId", "av2"}, {"socialAccountsConnected", QVariantList{"youtube"}}},
               QVariantMap{
                   {"avatarId", "av1"},
                   {"socialAccountsConnected", QVariantList{"facebook", "x"}},
                   {"socialAccountDetails", QVariantMap{{"facebook", QVariantMap{{"pageId", "1234"}}}, {"x", "odd"}}}},
               QVariantMap{{"avatarId", "av1"},
                           {"socialAccountsConnected", QVariantList{"linkedin"}},
                           {"socialAccountDetails", QVariantMap{{"facebook", QVariantMap{{"page_id", "999"}}}}}}}}},
         {},
         "",
         {},
         {"quillmere", "facebook", "x"},
         "",
         "",
         "1234"},
        {"a browser post without a content type takes the destinations of the sheet's own",
         {{"reviewId", "draft-ec"}, {"description", "A clip"}, {"widgetConfig", QVariantMap{{"contentType", "video"}}}},
         {{"publish_via", "browser"}, {"avatarId", "av1"}},
         {},
         {{"socialHandles", QVariantMap{{"reddit", QVariantMap{{"subreddit", "r/harbours"}}}}}},
         "",
         {},
         {"quillmere", "youtube", "instagram", "facebook", "x", "linkedin", "reddit"},
         "",
         "harbours",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DialogHost::resetInstanceForTests();
        run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc(draftPath("draft-ec"))));
        run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc(subscription)));
        run(platform::Platform::instance().documents().remove(
            platform::DocumentStore::doc(QStringLiteral("users/%1/avatars/av1").arg(uid))));
        if (!c.draft.isEmpty())
            putDocument(draftPath("draft-ec"), c.draft);
        if (!c.automation.isEmpty())
            putDocument(subscription, c.automation);
        if (!c.avatar.isEmpty())
            putDocument(QStringLiteral("users/%1/avatars/av1").arg(uid), c.avatar);
        showWindow();
        QVariantMap map = c.event;
        map.insert("eventId", "ev-post");
        const std::optional<ActionRequiredItem> item = ActionRequiredItem::fromJson(map);
        ASSERT_TRUE(item.has_value());
        route = ApprovalSheetRouter::open(*item);
        ASSERT_TRUE(route);
        auto *sheet =
            qobject_cast<SocialPostApprovalSheetModel *>(route->item()->property("controller").value<QObject *>());
        ASSERT_NE(sheet, nullptr);
        // Typed while the load still reads.
        if (std::string(c.typedSubreddit) != "")
            sheet->setSubreddit(QString::fromUtf8(c.typedSubreddit));
        ASSERT_TRUE(waitFor([&] { return sheet->loadFinished(); }));
        EXPECT_EQ(sheet->chosenPlatforms(), c.chosen);
        EXPECT_EQ(sheet->connectedPlatforms(), c.offered);
        EXPECT_EQ(sheet->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet->subreddit(), QString::fromUtf8(c.subreddit));
        EXPECT_EQ(sheet->facebookPageId(), QString::fromUtf8(c.pageId));
        expectNoWarnings();
    }
}

TEST_F(SocialPostSheetViewTest, AReviewOrAvatarIdHoldingASlashReadsNoOtherDocument) {
    const struct {
        const char *name;
        const char *reviewId;
        QVariantMap draft; // stored under the review id as given
        const char *title;
        QStringList chosen;
        QStringList offered;
        const char *subreddit;
    } cases[] = {
        {"a review id reaching below a draft",
         "draft-ec/notes/draft-x",
         {{"title", "Elsewhere"}, {"platforms", QVariantList{"reddit"}}, {"subreddit", "r/elsewhere"}},
         "",
         {},
         {"quillmere"},
         ""},
        {"an avatar id reaching below an avatar",
         "draft-ec",
         {{"publish_via", "browser"}, {"avatarId", "av1/notes/av2"}},
         "",
         {},
         {"quillmere", "youtube", "instagram", "facebook", "x", "linkedin", "reddit"},
         ""},
    };
    putDocument(QStringLiteral("users/%1/avatars/av1/notes/av2").arg(uid),
                {{"socialHandles", QVariantMap{{"reddit", QVariantMap{{"subreddit", "r/elsewhere"}}}}}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DialogHost::resetInstanceForTests();
        putDocument(draftPath(QString::fromUtf8(c.reviewId)), c.draft);
        showWindow();
        const std::optional<ActionRequiredItem> item =
            ActionRequiredItem::fromJson({{"eventId", "ev-post"},
                                          {"reviewId", c.reviewId},
                                          {"description", "A clip"},
                                          {"widgetConfig", QVariantMap{{"contentType", "video"}}}});
        ASSERT_TRUE(item.has_value());
        route = ApprovalSheetRouter::open(*item);
        ASSERT_TRUE(route);
        auto *sheet =
            qobject_cast<SocialPostApprovalSheetModel *>(route->item()->property("controller").value<QObject *>());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return sheet->loadFinished(); }));
        EXPECT_EQ(sheet->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet->chosenPlatforms(), c.chosen);
        EXPECT_EQ(sheet->connectedPlatforms(), c.offered);
        EXPECT_EQ(sheet->subreddit(), QString::fromUtf8(c.subreddit));
        expectNoWarnings();
    }
}

TEST_F(SocialPostSheetViewTest, TheEditActionNamesTheEditorOfTheMediaOrIsLeftOut) {
    struct Case {
        const char *name;
        QVariantMap config;
        const char *label;
    };
    const QString picture = server.url(kPicturePath).toString();
    const QList<Case> cases{
        // A picture without an editor address opens the website's picture editor on it.
        {"picture", {{"contentType", "image"}, {"mediaType", "image"}, {"mediaUrl", picture}}, "Edit picture"},
        {"music",
         {{"contentType", "music"}, {"mediaType", "music"}, {"mediaUrl", picture}, {"editorUrl", "/ai/music?id=m1"}},
         "Edit music"},
        {"slides",
         {{"contentType", "carousel"},
          {"mediaType", "carousel"},
          {"mediaUrls", QVariantList{picture, picture}},
          {"editorUrl", "/ai/slides?id=c1"}},
         "Edit slides"},
        {"four slides",
         {{"contentType", "carousel"},
          {"mediaType", "carousel"},
          {"mediaUrls", QVariantList{picture, picture, picture, picture}},
          {"editorUrl", "/ai/slides?id=c1"}},
         ""},
        {"music without an editor address",
         {{"contentType", "music"}, {"mediaType", "music"}, {"mediaUrl", picture}},
         ""},
        {"text", {{"contentType", "text"}, {"editorUrl", "/ai/image?id=t"}}, ""},
    };
    showWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SocialPostApprovalSheetModel *sheet = openSheet({{"eventId", QString("ev-") + c.name},
                                                         {"title", "Review post"},
                                                         {"description", "Morning light"},
                                                         {"widgetConfig", c.config}});
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->editLabel(), QString::fromUtf8(c.label));
        ASSERT_TRUE(view->waitForRendering());
        EXPECT_EQ(view->isVisible("review_edit"), QByteArray(c.label).size() > 0);
        if (QByteArray(c.label).size() > 0) {
            EXPECT_EQ(view->text("review_edit_label"), QString::fromUtf8(c.label));
        }
        sheet->close();
        test::settle();
    }
}

namespace {

using StudioNavigator = test::RecordingLinkNavigator;

} // namespace

TEST_F(SocialPostSheetViewTest, EditVideoClosesTheSheetAndOpensTheStudioOnThePostsSceneList) {
    struct Case {
        const char *name;
        QVariantMap draft; // none: no draft document
        QList<QPair<QString, QVariantMap>> documents;
        const char *sceneList; // "": opened without one
    };
    const QString scenes = QStringLiteral("users/%1/scene_lists/").arg(uid);
    const QList<Case> cases{
        {"the draft's own, which exists",
         {{"scene_list_id", "sl-own"}},
         {{scenes + "sl-own", {{"title", "a"}}}},
         "sl-own"},
        {"the run's, gone, found again by the run",
         {{"executionId", "run-2"}},
         {{"generation_processes/run-2", {{"scene_list_id", "sl-gone"}}},
          {scenes + "sl-new", {{"execution_id", "run-2"}}}},
         "sl-new"},
        {"the first stored one",
         {{"stored_scene_list_ids", QVariantList{"sl-stored", "sl-b"}}},
         {{scenes + "sl-stored", {{"title", "b"}}}},
         "sl-stored"},
        {"gone without a run to find it by", {{"sceneListId", "sl-lost"}}, {}, ""},
        {"no draft and nothing known", {}, {}, ""},
    };
    StudioNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    // The navigator goes with the test, however it ends.
    const std::shared_ptr<void> unset(nullptr, [](void *) { AppLinkService::instance().setNavigator(nullptr); });
    showWindow();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString review = QStringLiteral("draft-video-%1").arg(++n);
        if (!c.draft.isEmpty())
            putDocument(draftPath(review), c.draft);
        for (const auto &doc : c.documents)
            putDocument(doc.first, doc.second);
        navigator.requests.clear();
        // The video file is not there yet; its latest thumbnail is.
        const QString poster = server.url(kPicturePath).toString();
        putDocument(QStringLiteral("users/%1/action_required_events/ev-video-%2").arg(uid).arg(n),
                    {{"widgetConfig",
                      QVariantMap{{"contentType", "video"}, {"result", QVariantMap{{"thumbnail_url", poster}}}}}});
        SocialPostApprovalSheetModel *sheet =
            openSheet({{"eventId", QStringLiteral("ev-video-%1").arg(n)},
                       {"reviewId", review},
                       {"title", "Review video"},
                       {"description", "  Harbour at dawn  "},
                       {"widgetConfig",
                        QVariantMap{{"contentType", "video"},
                                    {"mediaType", "video"},
                                    {"result", QVariantMap{{"thumbnail_url", server.url(kPicturePath).toString()}}}}}});
        ASSERT_NE(sheet, nullptr);
        // The sheet's listeners take the event's thumbnail as the process clock moves on.
        for (int step = 0; step < 200 && !(sheet->loadFinished() && sheet->thumbnail() == poster); ++step) {
            clock.advance(50);
            test::settle(200);
        }
        ASSERT_EQ(sheet->thumbnail(), poster);
        EXPECT_EQ(sheet->previewKind(), "thumbnail");
        EXPECT_EQ(sheet->editLabel(), "Edit video");
        ASSERT_TRUE(view->waitForRendering());
        EXPECT_EQ(view->text("review_edit_label"), "Edit video");
        // The poster lies under a play badge and a dark label.
        EXPECT_TRUE(view->isVisible("review_media_syncing_badge"));
        EXPECT_TRUE(view->isVisible("review_media_syncing_label"));
        EXPECT_LT(view->property("review_media_syncing_label", "color").value<QColor>().lightnessF(), 0.1);
        EXPECT_GT(view->property("review_media_syncing_label", "color").value<QColor>().alphaF(), 0.4);
        if (n == 1)
            test::shootLightAndDark(*view, "edit-video", &clock);
        view->click("review_edit");
        ASSERT_TRUE(waitFor([&] { return !navigator.requests.isEmpty(); }));
        EXPECT_TRUE(waitFor([&] { return !route; }));
        ASSERT_EQ(navigator.requests.size(), 1);
        const NavigationRequest request = navigator.requests.first();
        EXPECT_EQ(request.target, "/video-studio-editor");
        QVariantMap expected{
            {"fromQueueNotification", true}, {"fromVideoReviews", true}, {"video_description", "Harbour at dawn"}};
        if (QByteArray(c.sceneList).size() > 0)
            expected.insert("sceneListId", QString::fromUtf8(c.sceneList));
        EXPECT_EQ(request.arguments, expected);
        test::settle();
    }
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, APictureThatDoesNotLoadSaysSoAndLoadsAgainOnTryAgain) {
    server.route("GET", kPicturePath).respond(404, "gone", {{"Content-Type", "text/plain"}});
    showWindow();
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media_failed"); }));
    EXPECT_FALSE(view->isVisible("review_media_loading"));
    EXPECT_TRUE(view->isVisible("review_media_retry"));
    test::shootLightAndDark(*view, "picture-failed", &clock);

    servePicture();
    view->click("review_media_retry_area");
    ASSERT_TRUE(waitFor([&] { return !view->isVisible("review_media_failed"); }));
    EXPECT_TRUE(waitFor([&] { return view->property("review_media_picture", "status").toInt() == 1; }));
}

TEST_F(SocialPostSheetViewTest, APictureIsNoTallerThanNearlyHalfTheWindow) {
    servePicture(); // 640 x 400: about 300 high across the sheet
    for (const int height : {900, 560}) {
        SCOPED_TRACE(height);
        showWindow(520, height);
        SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return view->property("review_media_picture", "status").toInt() == 1; }));
        ASSERT_TRUE(view->waitForRendering());
        const qreal width = view->property("review_media", "width").toDouble();
        const qreal natural = std::round(width * 400 / 640);
        EXPECT_DOUBLE_EQ(view->property("review_media", "height").toDouble(),
                         std::min(natural, std::round(0.45 * height)));
        sheet->close();
        test::settle();
    }
}

TEST_F(SocialPostSheetViewTest, ACarouselOfMoreThanThreeSlidesShowsItsStripAndATapOpensTheSlideFullScreen) {
    servePicture();
    showWindow(520, 900);
    const QString slide = server.url(kPicturePath).toString();
    QVariantMap event = instagramDraftEvent();
    event.insert("reviewId", "draft-carousel-9");
    event.insert("widgetConfig", QVariantMap{{"contentType", "carousel"},
                                             {"mediaType", "image"},
                                             {"mediaUrl", slide},
                                             {"media_urls", QVariantList{slide, slide, "not an address", slide, slide}},
                                             {"regenSlot", 1}});
    SocialPostApprovalSheetModel *sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->previewKind(), "carousel");
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_carousel"); }));
    // Only the usable addresses make slides; the one the backend redoes lies under a veil.
    EXPECT_EQ(view->text("review_carousel_heading"), "Carousel (4 images)");
    EXPECT_DOUBLE_EQ(view->find("review_carousel_strip")->height(), 200);
    EXPECT_DOUBLE_EQ(view->find("review_carousel_tile_0")->width(), 200);
    EXPECT_TRUE(view->isVisible("review_carousel_regenerating_1"));
    EXPECT_FALSE(view->isVisible("review_carousel_regenerating_0"));
    ASSERT_TRUE(view->waitForRendering());
    test::shootLightAndDark(*view, "social-post-carousel", &clock);

    view->click("review_carousel_tile_1");
    ASSERT_TRUE(waitFor([&] { return view->isVisible("carouselViewer"); }));
    QQuickItem *viewer = view->find("carouselViewer");
    bool found = false;
    for (QObject *child : viewer->findChildren<QObject *>()) {
        if (child->property("reviewId").isValid() && child->property("urls").isValid()) {
            EXPECT_EQ(child->property("reviewId").toString(), "draft-carousel-9");
            EXPECT_EQ(child->property("urls").toStringList().size(), 4);
            EXPECT_EQ(child->property("index").toInt(), 1);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    expectNoWarnings();
    // Closed, the viewer fades out and goes with its pages; the next tap makes a new one.
    QMetaObject::invokeMethod(viewer, "close");
    ASSERT_TRUE(waitFor([&] { return !view->exists("carouselViewer"); }));
    view->click("review_carousel_tile_0");
    ASSERT_TRUE(waitFor([&] { return view->isVisible("carouselViewer"); }));
    QMetaObject::invokeMethod(view->find("carouselViewer"), "close");
    sheet->close();
    test::settle();
}

TEST_F(SocialPostSheetViewTest, APictureOpensFullScreenAndAPlaceholderSaysWhetherTheMediaIsStillBeingMade) {
    servePicture();
    showWindow(520, 900);
    SocialPostApprovalSheetModel *sheet = openSheet(instagramDraftEvent());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->property("review_media_picture", "status").toInt() == 1; }));
    ASSERT_TRUE(view->waitForRendering());
    view->click("review_media_picture_area");
    ASSERT_TRUE(waitFor([&] { return view->isVisible("carouselViewer"); }));
    QMetaObject::invokeMethod(view->find("carouselViewer"), "close");
    sheet->close();
    test::settle();

    // An address that is no picture, nothing being made: a crossed-out picture over
    // "Preview unavailable", no sheen.
    showWindow(520, 900);
    QVariantMap event = instagramDraftEvent();
    event.insert("widgetConfig", QVariantMap{{"contentType", "image"}, {"mediaUrl", "not an address"}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media"); }));
    EXPECT_EQ(view->text("review_media_placeholder"), "Preview unavailable");
    EXPECT_TRUE(view->isVisible("review_media_placeholder_cross"));
    EXPECT_FALSE(view->isVisible("review_media_sheen"));
    const qreal width = view->property("review_media", "width").toDouble();
    EXPECT_DOUBLE_EQ(view->property("review_media", "height").toDouble(), std::round(width * 9 / 16));
    test::shootLightAndDark(*view, "social-post-preview-unavailable", &clock);
    sheet->close();
    test::settle();

    // Media still being made: the sheen sweeps and the label stands alone.
    showWindow(520, 900);
    event.insert("widgetConfig",
                 QVariantMap{{"contentType", "image"}, {"pending_execution_ids", QVariantList{"exec-1"}}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media"); }));
    EXPECT_TRUE(view->isVisible("review_media_sheen"));
    EXPECT_FALSE(view->isVisible("review_media_placeholder_icon"));
    EXPECT_EQ(view->text("review_media_placeholder"), QString::fromUtf8("Painting your image…"));
    sheet->close();
    test::settle();

    // More than three slides, none of them an address: waited for as one picture.
    showWindow(520, 900);
    event.insert("widgetConfig", QVariantMap{{"contentType", "carousel"},
                                             {"media_urls", QVariantList{"a", "b", "c", "d"}},
                                             {"pending_execution_ids", QVariantList{"exec-1"}}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media"); }));
    EXPECT_EQ(sheet->previewKind(), "placeholder");
    EXPECT_EQ(view->text("review_media_placeholder"), QString::fromUtf8("Painting your image…"));
    // Three slides still to come are painted as images.
    sheet->close();
    test::settle();
    showWindow(520, 900);
    event.insert("widgetConfig",
                 QVariantMap{{"contentType", "carousel"}, {"pending_execution_ids", QVariantList{"exec-1"}}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media"); }));
    EXPECT_EQ(view->text("review_media_placeholder"), QString::fromUtf8("Painting your images…"));
    sheet->close();
    test::settle();
    // A carousel of one slide whose address is no picture goes through the picture
    // preview: it waits for one picture.
    showWindow(520, 900);
    event.insert("widgetConfig", QVariantMap{{"contentType", "carousel"},
                                             {"mediaUrl", "not an address"},
                                             {"pending_execution_ids", QVariantList{"exec-1"}}});
    sheet = openSheet(event);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible("review_media"); }));
    EXPECT_EQ(sheet->previewKind(), "placeholder");
    EXPECT_EQ(view->text("review_media_placeholder"), QString::fromUtf8("Painting your image…"));
    expectNoWarnings();
}

TEST_F(SocialPostSheetViewTest, APostingAccountIsNotSentWithoutASignedInPerson) {
    server.route("POST", SocialPostAccountSetup::kPath).json(200, QVariantMap{{"accounts", QVariantMap()}});
    signOutIfSignedIn();
    const AccountSaveResult result =
        run(SocialPostAccountSetup::saveAccount("av-nell", "x", QVariantMap{{"account", "nell_x"}}));
    EXPECT_EQ(result.error, std::optional<QString>("Sign in again, then try once more."));
    EXPECT_TRUE(server.requestsTo(SocialPostAccountSetup::kPath).isEmpty());
}
