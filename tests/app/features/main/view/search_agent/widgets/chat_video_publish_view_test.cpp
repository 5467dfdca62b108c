// Publishing and editing a video the agent made, from its chat card, against the
// embedded backend and store: the draft found by the run's execution id, the publish
// dialog filled from the draft, the current avatar and its accounts, "Published" with
// the video on the feed; a cancelled dialog saying nothing; review switched off going
// straight to the feed and every connected account; no draft linked saying so; and
// "Edit video" opening the studio editor on the draft's scene list.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "core/api_client.h"
#include "features/main/view/search_agent/widgets/video/agent_generated_video_publisher.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "services/app_links/app_link_service.h"
#include "support/recording_link_navigator.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QJsonDocument>
#include <QTest>

using namespace qm;
using platform::DocumentStore;

namespace {

using RecordingNavigator = test::RecordingLinkNavigator;

struct Snack {
    QString title;
    QString message;
};

class ChatVideoPublishViewTest : public test::MediaCardsViewTest {
protected:
    ChatVideoPublishViewTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        MediaCardsViewTest::SetUp();
        for (const char *var :
             {platform::ModelProviderSettings::kBaseUrlVar, platform::ModelProviderSettings::kModelVar,
              platform::ModelProviderSettings::kApiKeyVar})
            qunsetenv(var);
        ASSERT_TRUE(files.isValid());
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8());
        qputenv(ServerAddresses::kSecondEnvVar, backend->baseUrl().toUtf8());
        uid = signIn(QStringLiteral("video.%1@example.com").arg(test::currentTestName().toLower()));
        DialogHost::resetInstanceForTests();
        QmToast::resetInstanceForTests();
        QObject::connect(&QmToast::instance(), &QmToast::shown, &watch, [this](QQuickItem *, const QVariantMap &entry) {
            snacks.append({entry.value("title").toString(), entry.value("message").toString()});
        });
        AppLinkService::instance().setNavigator(&navigator);

        write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
        write("avatar_automation_subscriptions/" + uid,
              {{"automationAvatars",
                QVariantList{QVariantMap{{"avatarId", "someone-else"}, {"socialAccountsConnected", QVariantList{"x"}}},
                             QVariantMap{{"avatarId", "av1"},
                                         {"socialAccountsConnected", QVariantList{"youtube"}},
                                         {"socialAccountDetails",
                                          QVariantMap{{"youtube", QVariantMap{{"channel", "Nova TV"}}}}}}}}});
    }
    void TearDown() override {
        // What this person published leaves the shared store, as the other tests of
        // the run expect to find it.
        for (const auto &[collection, owner] :
             {std::pair{"videos", "creatorId"}, std::pair{"quill_feed_posts", "userId"}})
            for (const auto &doc :
                 run(store().query(DocumentStore::collection(collection).where(owner, "==", uid))).documents)
                run(store().remove(DocumentStore::doc(QString(collection) + "/" + doc.id)));
        AppLinkService::instance().setNavigator(nullptr);
        view.reset();
        DialogHost::resetInstanceForTests();
        QmToast::resetInstanceForTests();
        backend.reset();
        signOutIfSignedIn();
        qunsetenv(ServerAddresses::kMainEnvVar);
        qunsetenv(ServerAddresses::kSecondEnvVar);
        MediaCardsViewTest::TearDown();
    }

    DocumentStore &store() { return platform::Platform::instance().documents(); }
    QVariantMap read(const QString &path) { return run(store().get(DocumentStore::doc(path))).data; }
    void write(const QString &path, const QVariantMap &data) { run(store().set(DocumentStore::doc(path), data)); }
    int count(const QString &collection) { return run(store().query(DocumentStore::collection(collection))).size(); }

    test::QmlHarness &showCard(const QVariantMap &attachment) {
        return show("DialogLayer { anchors.fill: parent\n ToastHost { anchors.fill: parent\n"
                    "  ChatVideoPlayer { objectName: 'card'; x: 16; y: 16; width: 320; attachment: " +
                        QJsonDocument::fromVariant(attachment).toJson(QJsonDocument::Compact) + " } } }",
                    560, 900);
    }
    QString publishLabel() {
        return harness()
            .find("video_publish")
            ->findChild<QQuickItem *>("card_button_label")
            ->property("text")
            .toString();
    }
    bool dialogOpen() { return DialogHost::instance().routeCount() == 1; }
    // Turns the loop (and the clock's zero-delay timers: notices appear on the next
    // turn) until pred holds; virtual time does not move.
    bool until(const std::function<bool()> &pred, int realMs = 15000) {
        return harness().waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            realMs);
    }
    void waitForDialog() {
        ASSERT_TRUE(until([&] { return dialogOpen(); }, 10000));
        QTest::qWait(350); // the dialog's slide
        ASSERT_TRUE(harness().waitForRendering());
    }

    std::unique_ptr<platform::EmbeddedBackend> backend;
    QTemporaryDir files;
    QString uid;
    QObject watch;
    QList<Snack> snacks;
    RecordingNavigator navigator;
};

const QVariantMap kDraft{{"status", "pending_approval"},
                         {"executionId", "run-1"},
                         {"video_url", "https://cdn.example.com/v/harbour.mp4"},
                         {"description", "   "},
                         {"caption", "  Sunset over the harbour  "},
                         {"video_title", "Harbour at dusk\nsecond line"},
                         {"createdAt", "2026-03-01T10:00:00Z"}};

} // namespace

TEST_F(ChatVideoPublishViewTest, PublishFindsTheDraftFillsTheDialogAndPutsTheVideoOnTheFeed) {
    write("users/" + uid + "/social_post_drafts/d1", kDraft);
    auto &h = showCard({{"type", "video"},
                        {"url", "https://cdn.example.com/v/harbour.mp4"},
                        {"execution_id", "run-1"},
                        {"title", "Harbour"}});
    ASSERT_EQ(publishLabel(), "Publish");
    h.click("video_publish");
    waitForDialog();
    EXPECT_EQ(publishLabel(), QString::fromUtf8("Publishing…"));
    EXPECT_EQ(h.text("publishDialogTitle"), "Publish Video");
    EXPECT_EQ(h.text("publishDialogAs"), "as Nova");
    EXPECT_EQ(h.property("publishDialogTitleFieldInput", "text").toString(), "Harbour at dusk");
    EXPECT_EQ(h.property("publishDialogCaption", "text").toString(), "Sunset over the harbour");
    EXPECT_TRUE(h.exists("publishTile_youtube"));
    EXPECT_FALSE(h.exists("publishTile_x")); // another avatar's account
    shoot("video-card-publish-dialog");
    h.click("publishDialogPublish");

    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }, 15000));
    EXPECT_EQ(snacks.last().title, "Published") << snacks.last().message.toStdString();
    EXPECT_TRUE(until([&] { return publishLabel() == "Publish"; }));
    const QVariantMap draft = read("users/" + uid + "/social_post_drafts/d1");
    EXPECT_EQ(draft.value("status"), "approved");
    const QVariantMap video = read("videos/" + draft.value("videoId").toString());
    EXPECT_EQ(video.value("videoUrl"), "https://cdn.example.com/v/harbour.mp4");
    EXPECT_EQ(video.value("description"), "Sunset over the harbour");
    EXPECT_EQ(video.value("avatarName"), "Nova");
    const QVariantMap post = read("quill_feed_posts/" + draft.value("feedPostId").toString());
    EXPECT_EQ(post.value("sourceId"), draft.value("videoId"));
    shoot("video-card-published");
}

TEST_F(ChatVideoPublishViewTest, ClosingTheDialogSaysNothingAndPublishesNothing) {
    // Found only through the runs the draft has resolved.
    QVariantMap draft = kDraft;
    draft.remove("executionId");
    draft.insert("resolved_execution_ids", QVariantList{"run-0", "run-7"});
    write("users/" + uid + "/social_post_drafts/d7", draft);
    auto &h =
        showCard({{"type", "video"}, {"url", "https://cdn.example.com/v/harbour.mp4"}, {"execution_id", "run-7"}});
    const int videosBefore = count("videos");
    h.click("video_publish");
    waitForDialog();
    h.click("publishDialogClose");
    ASSERT_TRUE(until([&] { return publishLabel() == "Publish"; }, 10000));
    EXPECT_FALSE(dialogOpen());
    EXPECT_TRUE(snacks.isEmpty()) << snacks.first().message.toStdString();
    EXPECT_EQ(read("users/" + uid + "/social_post_drafts/d7").value("status"), "pending_approval");
    EXPECT_EQ(count("videos"), videosBefore);
}

TEST_F(ChatVideoPublishViewTest, WithReviewOffTheVideoGoesToTheFeedAndEveryConnectedAccount) {
    write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}},
                           {"requireReviewBeforePosting", false},
                           {"postingPreferences", QVariantMap{{"requireReviewBeforePosting", false}}}});
    write("users/" + uid + "/social_post_drafts/d2", kDraft);
    auto &h = showCard({{"type", "video"},
                        {"url", "https://cdn.example.com/v/harbour.mp4"},
                        {"metadata", QVariantMap{{"reviewId", " d2 "}}}});
    h.click("video_publish");
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }, 15000));
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(snacks.last().title, "Published");
    // The outside account is named, and never posted to from here.
    EXPECT_TRUE(snacks.last().message.contains("youtube cannot be reached")) << snacks.last().message.toStdString();
    const QVariantMap stored = read("users/" + uid + "/social_post_drafts/d2");
    EXPECT_EQ(stored.value("status"), "approved");
    EXPECT_EQ(read("videos/" + stored.value("videoId").toString()).value("description"), "Sunset over the harbour");
}

TEST_F(ChatVideoPublishViewTest, WithoutADraftTheCardSaysSoAndAFailureIsShown) {
    auto &h =
        showCard({{"type", "video"}, {"url", "https://cdn.example.com/v/harbour.mp4"}, {"execution_id", "run-x"}});
    h.click("video_publish");
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }, 10000));
    EXPECT_EQ(snacks.last().message, AgentGeneratedVideoPublisher::kNoDraftLinked);
    EXPECT_TRUE(until([&] { return publishLabel() == "Publish"; }));
    EXPECT_FALSE(dialogOpen());
    shoot("video-card-no-draft");

    // A review id the backend does not know: the dialog, then its refusal.
    snacks.clear();
    auto &again = showCard({{"type", "video"},
                            {"url", "https://cdn.example.com/v/harbour.mp4"},
                            {"metadata", QVariantMap{{"review_id", "gone"}}}});
    again.click("video_publish");
    waitForDialog();
    again.typeText("publishDialogCaption", "A caption"); // the dialog asks for one
    again.click("publishDialogPublish");
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }, 15000));
    EXPECT_EQ(snacks.last().title, "Publish Failed") << snacks.last().message.toStdString();
    EXPECT_FALSE(snacks.last().message.isEmpty());
}

TEST_F(ChatVideoPublishViewTest, EditVideoOpensTheEditorOnTheDraftsSceneList) {
    QVariantMap draft = kDraft;
    draft.insert("scene_list_id", "sl-9");
    write("users/" + uid + "/social_post_drafts/d1", draft);
    write("users/" + uid + "/scene_lists/sl-9", {{"title", "Harbour"}});
    auto &h =
        showCard({{"type", "video"}, {"url", "https://cdn.example.com/v/harbour.mp4"}, {"execution_id", "run-1"}});
    h.click("video_edit");
    ASSERT_TRUE(until([&] { return !navigator.requests.isEmpty(); }, 10000));
    const NavigationRequest request = navigator.requests.last();
    EXPECT_EQ(request.target, "/video-studio-editor");
    EXPECT_EQ(request.arguments.value("sceneListId"), "sl-9");
    EXPECT_EQ(request.arguments.value("fromAgentChat"), true);
    EXPECT_EQ(request.arguments.value("fromVideoReviews"), true);
    EXPECT_EQ(request.arguments.value("fromQueueNotification"), true);

    // Nothing to edit yet: the card says so and goes nowhere.
    navigator.requests.clear();
    auto &bare = showCard({{"type", "video"}, {"url", "https://cdn.example.com/v/other.mp4"}});
    bare.click("video_edit");
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }, 10000));
    EXPECT_EQ(snacks.last().message, AgentGeneratedVideoPublisher::kNotReadyToEdit);
    EXPECT_TRUE(navigator.requests.isEmpty());
}
