// What the interaction sheet opens, as the program wires it: a post of the feed and the
// target avatar's profile show as pages above the sheet (drawn over it, taking the
// presses there), the sheet staying open beneath until they go back; a conversation
// asks the route table, which has no such route, and names it in a notice.

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/main/controller/journal_feed_controller.h"
#include "routes/app_navigator.h"
#include "routes/pages_over_sheets.h"
#include "shell/approval_wiring.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "support/png_bytes.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// Its own namespace: the test files build as one unit.
namespace interaction_sheet_pages_test {

using namespace qm;
using platform::DocumentStore;

class InteractionSheetPagesTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        DialogHost::resetInstanceForTests();
        ApprovalSheetSetup::install(approvalSheetHooks());
        screens::NoticeHandlers recording;
        recording.snackbar = [this](const QString &message, const QString &title, const QColor &) {
            notices << title + ": " + message;
        };
        recording.timedSnackbar = [this](const QString &message, const QString &title, const QColor &, int) {
            notices << title + ": " + message;
        };
        screens::installNotices(std::move(recording));
        put("avatars/av-mia", {{"name", "Mia Harbour"}, {"userId", "owner-mia"}, {"description", "Tide songs."}});
        QFile picture(dir.filePath("mia.png"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(test::solidPng(QColor("#8B7CF6")));
        picture.close();
        put("quill_feed_posts/post-7", {{"avatarId", "av-mia"},
                                        {"userAvatar", QUrl::fromLocalFile(picture.fileName()).toString()},
                                        {"userId", "owner-mia"},
                                        {"avatarName", "Mia Harbour"},
                                        {"userName", "Mia Harbour"},
                                        {"status", "published"},
                                        {"contentType", "text"},
                                        {"content", "Only words tonight"},
                                        {"createdAt", clock.now().addSecs(-600)}});
        depthBefore = AppNavigator::instance().depth();
        log::setPrintSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        log::setPrintSink(nullptr);
        DialogHost::resetInstanceForTests();
        harness.reset();
        ApprovalSheetSetup::install({});
        Services::instance().remove<JournalFeedController>({}, true);
        QmToast::installAsNotices();
        // Work the pages left on the test's clock runs out before the clock goes.
        clock.advance(5'000);
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // The window of the program's root: a dialog layer over the page background.
    QPointer<DialogRoute> openSheet(const QVariantMap &config) {
        show("import QtQuick\nimport Quillmere\nItem { width: 520; height: 900\n"
             " DialogLayer { anchors.fill: parent\n"
             "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } }",
             QSize(520, 900));
        QVariantMap event{{"eventId", "ev-mia"}, {"title", "Mia's post"}, {"widgetType", "interaction_approval"}};
        event.insert("widgetConfig", config);
        QPointer<DialogRoute> route =
            ApprovalSheetRouter::open(ActionRequiredItem::fromJson(event).value_or(ActionRequiredItem{}));
        EXPECT_TRUE(route);
        EXPECT_TRUE(harness->waitForRendering());
        return route;
    }
    // What a press at the middle of the window reaches first among the window's layers.
    // (Qt's own layer for popups lies over everything and lets presses through while it
    // holds no popup.)
    QQuickItem *layerAtMiddle() const {
        QQuickItem *content = harness->window()->contentItem();
        QList<QQuickItem *> layers = content->childItems();
        std::stable_sort(layers.begin(), layers.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        const QPointF middle(content->width() / 2, content->height() / 2);
        for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
            QQuickItem *layer = *it;
            if (layer->inherits("QQuickOverlay") && layer->childItems().isEmpty())
                continue;
            if (layer->isVisible() && layer->contains(content->mapToItem(layer, middle)))
                return layer;
        }
        return nullptr;
    }
    static QVariantMap sheetOf(const char *type) {
        return {{"interaction_type", type},     {"platform", "quillmere"},
                {"post_id", "post-7"},          {"post_content_preview", "Only words tonight"},
                {"target_avatar_id", "av-mia"}, {"target_avatar_name", "Mia"},
                {"conversation_id", "dm-1"}};
    }

    QStringList notices;
    QStringList lines;
    int depthBefore = 0;
};

TEST_F(InteractionSheetPagesTest, ThePostChipShowsThePostsPageAboveTheSheetUntilItGoesBack) {
    QPointer<DialogRoute> sheet = openSheet(sheetOf("like"));
    ASSERT_TRUE(sheet);
    QQuickItem *sheetItem = sheet->item();
    EXPECT_EQ(layerAtMiddle(), sheetItem);

    tap("interactionChipArea_post");
    ASSERT_TRUE(until([&] { return visible("postDetailView") && text("postDetailText") == "Only words tonight"; }));
    DialogRoute *page = DialogHost::instance().topRoute();
    ASSERT_TRUE(page && page != sheet);
    EXPECT_EQ(page->item()->objectName(), "pageOverSheet");
    EXPECT_GT(page->item()->z(), sheetItem->z());
    EXPECT_EQ(layerAtMiddle(), page->item()) << "the page is drawn over the sheet and takes the presses there";
    EXPECT_TRUE(sheet && sheet->isOpen()) << "the sheet stays open beneath";
    EXPECT_EQ(AppNavigator::instance().depth(), depthBefore) << "nothing went under the sheet";
    EXPECT_TRUE(notices.isEmpty()) << notices.join(" | ").toStdString();
    ASSERT_TRUE(until([&] { return visible("postDetailAuthorTap"); }));
    harness->waitForRendering();
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/interaction-post-over-sheet.png");

    // What the post's page opens shows above it too, and each back goes one page down.
    tap("postDetailAuthorTap");
    ASSERT_TRUE(until([&] { return visible("profileScreen"); }));
    EXPECT_EQ(DialogHost::instance().routeCount(), 3);
    EXPECT_EQ(layerAtMiddle(), DialogHost::instance().topRoute()->item());
    EXPECT_EQ(AppNavigator::instance().depth(), depthBefore);
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return DialogHost::instance().routeCount() == 2; }));
    EXPECT_FALSE(visible("profileScreen"));
    tap("postDetailBack");
    ASSERT_TRUE(until([&] { return DialogHost::instance().routeCount() == 1; }));
    EXPECT_TRUE(sheet && sheet->isOpen());
    EXPECT_EQ(layerAtMiddle(), sheetItem);
    EXPECT_FALSE(visible("postDetailView"));
    EXPECT_TRUE(visible("interactionApprovalSheet"));
    expectNoWarnings();
}

TEST_F(InteractionSheetPagesTest, APostThatIsNotThereFallsBackToItsNoticeAndOpensNothing) {
    QVariantMap config = sheetOf("like");
    config.insert("post_id", "post-gone");
    QPointer<DialogRoute> sheet = openSheet(config);
    ASSERT_TRUE(sheet);
    tap("interactionChipArea_post");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"Post: Only words tonight"});
    EXPECT_TRUE(lines.contains("Journal entry not found: post-gone"));
    EXPECT_EQ(DialogHost::instance().routeCount(), 1);
    EXPECT_EQ(layerAtMiddle(), sheet->item());
    expectNoWarnings();
}

TEST_F(InteractionSheetPagesTest, TheAvatarChipShowsTheProfileAboveTheSheet) {
    QPointer<DialogRoute> sheet = openSheet(sheetOf("follow"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text("interactionChipLabel_avatar"), "@Mia");
    tap("interactionChipArea_avatar");
    ASSERT_TRUE(until([&] { return visible("profileScreen") && text("profileName") == "Mia Harbour"; }));
    DialogRoute *page = DialogHost::instance().topRoute();
    ASSERT_TRUE(page && page != sheet);
    EXPECT_EQ(layerAtMiddle(), page->item());
    EXPECT_GT(page->item()->z(), sheet->item()->z());
    EXPECT_TRUE(sheet && sheet->isOpen());
    EXPECT_EQ(AppNavigator::instance().depth(), depthBefore);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(" | ").toStdString();
    harness->waitForRendering();
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/interaction-profile-over-sheet.png");
    // The mouse's back button goes back.
    QTest::mouseClick(harness->window(), Qt::BackButton, Qt::NoModifier, QPoint(260, 700));
    ASSERT_TRUE(until([&] { return DialogHost::instance().routeCount() == 1; }));
    EXPECT_EQ(layerAtMiddle(), sheet->item());
    expectNoWarnings();
}

TEST_F(InteractionSheetPagesTest, TheConversationChipAsksTheRouteTableAndNamesTheConversationWhenItHasNone) {
    // The route table opens a named route above the sheet, and has none for a conversation.
    QPointer<DialogRoute> sheet = openSheet(sheetOf("dm"));
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(PagesOverSheets::openNamed("/conversation", {{"conversationId", "dm-1"}}));
    QPointer<DialogRoute> meditation = PagesOverSheets::openNamed("/meditation", {});
    ASSERT_TRUE(meditation);
    EXPECT_EQ(meditation->item()->property("page").toMap().value("screen"), "MeditationScreen");
    EXPECT_EQ(layerAtMiddle(), meditation->item());
    meditation->close();
    test::settle();

    tap("interactionChipArea_conversation");
    EXPECT_EQ(notices, QStringList{"Conversation: Conversation with Mia"});
    EXPECT_EQ(DialogHost::instance().routeCount(), 1);
    EXPECT_EQ(AppNavigator::instance().depth(), depthBefore);
    EXPECT_TRUE(sheet && sheet->isOpen());
    expectNoWarnings();
}

} // namespace interaction_sheet_pages_test
