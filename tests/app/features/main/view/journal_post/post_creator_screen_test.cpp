// The post creator as the person sees it, offscreen: the screen opening empty and then
// with one draft for the avatar, drafts added and removed, the text counter, a
// publish that reaches the feed; the composer card's states (counter, media pill,
// strips, the rewrite overlay, tag badges); the glass controls; the feed's composer
// bar and its avatar picture. Screenshots in the light and the dark mode.
#include "features/main/view/journal_post/journal_post_creator_controller.h"
#include "features/main/view/journal_post/post_draft.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/shell/child_process.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/key_walk.h"
#include "support/picture_checks.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using platform::DocumentStore;
using Controller = JournalPostCreatorController;

namespace post_creator_screen_test {
namespace {

class PostCreatorViewTest : public test::StoreTest {
protected:
    PostCreatorViewTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        harness.reset();
        StoreTest::TearDown();
    }
    QStringList problems() const {
        QStringList out;
        for (const QString &line : harness->warnings())
            if (!expectedImageFailure(line))
                out << line;
        for (const QString &line : printed.lines())
            if ((line.contains("qml", Qt::CaseInsensitive) || line.contains("Component")) &&
                !expectedImageFailure(line))
                out << line;
        return out;
    }
    // A picture a test makes fail on purpose reports itself; nothing else may.
    static bool expectedImageFailure(const QString &line) {
        return line.contains("QQuickImage: Cannot open: file:///nowhere/") ||
               line.contains("QQuickImage: Host nowhere.invalid not found");
    }
    QString picture(const QString &name, QColor color) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        image.save(path);
        return path;
    }
    QString clip(const QString &name) {
        const QString ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.isEmpty())
            return {};
        const QString path = dir.filePath(name);
        QProcess p;
        p.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-t", "1", "-pix_fmt",
                         "yuv420p", "-y", path});
        p.waitForFinished(30000);
        return QFileInfo::exists(path) ? path : QString();
    }
    bool settle(const std::function<bool()> &done) {
        return harness->waitUntil([&] {
            clock.runDue();
            return done();
        });
    }

    test::PrintedMessages printed;
    std::unique_ptr<test::QmlHarness> harness;
};

// ---- the composer card ----------------------------------------------------------------

class ComposerCardTest : public PostCreatorViewTest {
protected:
    void load(PostDraft *draft, int total = 1) {
        harness->setContextProperty("draft", draft);
        harness->setContextProperty("total", total);
        harness->loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 420; height: 520
    color: AppTheme.scaffoldBackground
    property int saves: 0
    property int removes: 0
    property int mediaAsks: 0
    PostComposerCard {
        objectName: "card"
        x: 16; y: 16; width: 388
        post: draft
        index: 0
        totalPosts: total
        onSaveRequested: parent.saves += 1
        onRemoveRequested: parent.removes += 1
        onAddMediaRequested: parent.mediaAsks += 1
    }
})");
        ASSERT_TRUE(harness->waitForRendering());
    }
};

TEST_F(ComposerCardTest, TheCounterShowsTheLengthAndTurnsAmberPast280) {
    PostDraft draft;
    load(&draft);
    EXPECT_EQ(harness->text("postNumberText"), "Post 1");
    EXPECT_FALSE(harness->isVisible("removeAction"));
    struct Case {
        int length;
        bool shown;
        QString text;
        QColor color;
    } cases[] = {
        {0, false, "", QColor()},
        {1, true, "1", QColor("#78787F")},
        {280, true, "280", QColor("#78787F")},
        {281, true, "281 / 280", QColor("#9A6700")},
    };
    for (const Case &c : cases) {
        draft.setText(QString(c.length, QChar('a')));
        ASSERT_TRUE(harness->waitForRendering());
        EXPECT_EQ(harness->isVisible("charCounter"), c.shown) << c.length;
        if (c.shown) {
            EXPECT_EQ(harness->text("charCounter"), c.text) << c.length;
            EXPECT_EQ(harness->property("charCounter", "color").value<QColor>(), c.color) << c.length;
        }
    }
    // Typing reaches the draft.
    draft.setText("");
    // The empty field's hint is a size under the text: 14 to 15.
    {
        QQuickItem *hint = harness->find("glassFieldHint");
        EXPECT_TRUE(harness->isVisible("glassFieldHint"));
        EXPECT_FALSE(hint->property("text").toString().isEmpty());
        const int hintPx = hint->property("font").value<QFont>().pixelSize();
        const int textPx = harness->find("glassFieldArea")->property("font").value<QFont>().pixelSize();
        EXPECT_NEAR(double(hintPx) / textPx, 14.0 / 15.0, 0.02) << hintPx << " vs " << textPx;
    }
    harness->typeText("glassFieldArea", "Hello thread");
    EXPECT_FALSE(harness->isVisible("glassFieldHint"));
    EXPECT_EQ(draft.text(), "Hello thread");
    EXPECT_EQ(harness->text("charCounter"), "12");
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(ComposerCardTest, MediaStripsThePillAndTheWorkInProgress) {
    PostDraft draft("A day out");
    load(&draft, 2);
    EXPECT_TRUE(harness->isVisible("removeAction"));
    EXPECT_FALSE(harness->isVisible("pictureStrip"));
    EXPECT_FALSE(harness->isVisible("videoStrip"));
    EXPECT_FALSE(harness->isVisible("mediaCount"));
    harness->click("mediaPillArea");
    EXPECT_EQ(harness->rootObject()->property("mediaAsks").toInt(), 1);

    draft.addVideo({"v1", "", std::nullopt}); // no address: the plain placeholder
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_FALSE(harness->isVisible("pictureStrip"));
    EXPECT_TRUE(harness->isVisible("videoStrip"));
    EXPECT_EQ(harness->text("mediaCount"), "1");
    EXPECT_TRUE(settle([&] { return !harness->isVisible("videoFrameLoader"); }));

    draft.setVideos({});
    draft.setGeneratingImage(true);
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(harness->isVisible("pictureStrip"));
    EXPECT_EQ(harness->text("pictureCaption"), "Generating image...");
    EXPECT_TRUE(harness->isVisible("generatingTile"));
    draft.setGeneratingImage(false);
    draft.addImage({"a", picture("a.png", QColor("#D4789C")), true});
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("pictureCaption"), "1 image");
    EXPECT_FALSE(harness->isVisible("tagBadge"));
    ASSERT_TRUE(draft.setImageTag(0, int(ImageTag::context)));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("tagBadgeText"), "Reference");
    ASSERT_TRUE(draft.setImageTag(0, int(ImageTag::none)));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_FALSE(harness->isVisible("tagBadge"));
    draft.addImage({"b", "https://nowhere.invalid/b.jpg", false});
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("pictureCaption"), "2 images");
    EXPECT_EQ(harness->text("mediaCount"), "2");

    // Rewriting: dimmed action, the hint and the overlay.
    draft.setRegeneratingText(true);
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(harness->isVisible("rewriteOverlay"));
    EXPECT_EQ(harness->text("rewriteOverlayText"), "Writing your post…");
    EXPECT_EQ(harness->find("glassFieldArea")->property("placeholderText").toString(), "Generating post text...");
    EXPECT_EQ(harness->text("glassFieldHint"), "Generating post text...");
    EXPECT_FALSE(harness->find("rewriteAction")->isEnabled());
    // The "Writing your post…" pill sits in the middle of the overlay.
    {
        QQuickItem *overlay = harness->find("rewriteOverlay");
        QQuickItem *pill = harness->find("rewritePill");
        const QPointF centre = pill->mapToItem(overlay, QPointF(pill->width() / 2, pill->height() / 2));
        EXPECT_NEAR(centre.x(), overlay->width() / 2, 1);
        EXPECT_NEAR(centre.y(), overlay->height() / 2, 1);
    }
    // Header actions: an 18-unit glyph in a 36-unit circle.
    EXPECT_NEAR(harness->find("rewriteActionGlyph")->property("size").toDouble(),
                harness->find("rewriteAction")->width() / 2, 0.05);
    draft.setRegeneratingText(false);
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_FALSE(harness->isVisible("rewriteOverlay"));
    EXPECT_EQ(harness->find("glassFieldArea")->property("placeholderText").toString(), "Write your social post...");
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(ComposerCardTest, SaveAsksOnceAndIsBusyForHalfASecond) {
    PostDraft draft("Save me");
    load(&draft);
    harness->click("saveActionArea");
    EXPECT_EQ(harness->rootObject()->property("saves").toInt(), 1);
    EXPECT_TRUE(harness->isVisible("saveActionSpinner"));
    EXPECT_FALSE(harness->find("saveActionArea")->isEnabled()); // a second tap does nothing
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("saveActionSpinner"); }, 3000));
    harness->click("saveActionArea");
    EXPECT_EQ(harness->rootObject()->property("saves").toInt(), 2);
}

TEST_F(ComposerCardTest, AVideosFirstFrameStandsInForAMissingThumbnail) {
    const QString video = clip("tile.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    PostDraft draft("With a clip and a picture");
    draft.addImage({"a", picture("sky.png", QColor("#4A9BD9")), true});
    draft.setImageTag(0, int(ImageTag::final_));
    draft.addVideo({"v1", video, std::nullopt});
    load(&draft, 2);
    EXPECT_TRUE(settle([&] { return harness->isVisible("videoFrame"); })) << "no first frame";
    EXPECT_EQ(harness->text("tagBadgeText"), "Final");
    test::shootLightAndDark(*harness, "post-composer-card", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// ---- the glass controls ---------------------------------------------------------------

TEST_F(PostCreatorViewTest, GlassControlsDrawFromTheirParameters) {
    harness->loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 420; height: 420
    color: AppTheme.scaffoldBackground
    property int changes: 0
    property bool lastAsked: false
    property int taps: 0
    Column {
        x: 16; y: 16; width: 388; spacing: 12
        Row {
            spacing: 12
            GlassIconButton { objectName: "plain"; icon: "\uf1da"; tooltip: "Post History"; onTap: taps += 1 }
            GlassIconButton { objectName: "primary"; icon: "+"; isPrimary: true; tooltip: "New Post List" }
        }
        GlassTextField { objectName: "single"; width: parent.width; minLines: 1; maxLines: 1; hintText: "Describe what you want…" }
        GlassOption { objectName: "option"; width: parent.width; icon: "\uf03e"; title: "Gallery"; subtitle: "Pick pictures"; onTap: taps += 10 }
        GlassCheckbox {
            objectName: "check"; width: parent.width
            title: "Use reference images"; subtitle: "Send tagged pictures"
            value: false
            onChanged: (v) => { changes += 1; lastAsked = v }
        }
    }
})");
    ASSERT_TRUE(harness->waitForRendering());
    auto child = [&](const QString &parent, const char *name) {
        for (QQuickItem *item : harness->find(parent)->findChildren<QQuickItem *>())
            if (item->objectName() == name)
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    EXPECT_FALSE(child("plain", "glassButtonGlow")->isVisible());
    EXPECT_EQ(child("plain", "glassButtonDisc")->property("color").value<QColor>(),
              AppThemeService::instance().cardColor());
    EXPECT_TRUE(child("primary", "glassButtonGlow")->isVisible());
    EXPECT_EQ(child("primary", "glassButtonDisc")->property("color").value<QColor>().alpha(), 0); // the gradient shows
    // A tap on the button or anywhere on the option row runs its onTap.
    harness->click(child("plain", "glassButtonArea"));
    harness->click("glassOptionArea");
    EXPECT_EQ(harness->rootObject()->property("taps").toInt(), 11);

    // One line: Return does not break it.
    harness->typeText("glassFieldArea", "one");
    harness->pressKey(Qt::Key_Return);
    harness->typeText("glassFieldArea", "two");
    EXPECT_EQ(harness->find("glassFieldArea")->property("text").toString(), "onetwo");

    // The switch asks, and shows the caller's value until the caller changes it.
    harness->click("glassCheckboxSwitch");
    EXPECT_EQ(harness->rootObject()->property("changes").toInt(), 1);
    EXPECT_TRUE(harness->rootObject()->property("lastAsked").toBool());
    EXPECT_FALSE(harness->find("glassCheckboxSwitch")->property("checked").toBool());
    harness->find("check")->setProperty("value", true);
    EXPECT_TRUE(harness->find("glassCheckboxSwitch")->property("checked").toBool());
    EXPECT_EQ(harness->text("glassOptionTitle"), "Gallery");
    // The option row: the palette's grey at 6 % in light mode, white at 8 % in dark.
    const QColor optionFill = harness->find("glassOptionBox")->property("color").value<QColor>();
    const bool light = AppThemeService::instance().isLightMode();
    EXPECT_EQ(optionFill.red(), light ? 0x9E : 0xFF);
    EXPECT_EQ(optionFill.green(), light ? 0x9E : 0xFF);
    EXPECT_NEAR(optionFill.alphaF(), light ? 0.06 : 0.08, 0.005);
    test::shootLightAndDark(*harness, "post-glass-controls", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(PostCreatorViewTest, TheComposerBarShowsThePromptAndAPersonForABlankPicture) {
    harness->setContextProperty("face", picture("face.png", QColor("#946834")));
    harness->loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 200
    color: AppTheme.scaffoldBackground
    property string address: "   "
    Column {
        width: parent.width
        FeedComposerBar { objectName: "blank"; width: parent.width; avatarImageUrl: address }
        FeedComposerBar { objectName: "pictured"; width: parent.width; avatarImageUrl: "file://" + face }
    }
})");
    ASSERT_TRUE(harness->waitForRendering());
    QList<QQuickItem *> icons = harness->findAll("composerAvatarIcon");
    ASSERT_EQ(icons.size(), 2);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(icons[0]));
    EXPECT_TRUE(harness->waitUntil(
        [&] { return !test::QmlHarness::isEffectivelyVisible(harness->findAll("composerAvatarIcon")[1]); }));
    EXPECT_EQ(harness->findAll("feedComposerPrompt")[0]->property("text").toString(), "What's happening?");
    // A picture that cannot be had shows the person too.
    harness->rootObject()->setProperty("address", "file:///nowhere/face.png");
    EXPECT_TRUE(harness->waitUntil(
        [&] { return test::QmlHarness::isEffectivelyVisible(harness->findAll("composerAvatarIcon")[0]); }));
    test::shootLightAndDark(*harness, "feed-composer-bar", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// ---- the screen ---------------------------------------------------------------------

class PostCreatorScreenTest : public PostCreatorViewTest {
protected:
    void SetUp() override {
        PostCreatorViewTest::SetUp();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(ServerAddresses::kAutomationEnvVar);
        uid = signIn(QStringLiteral("creator_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        const QVariantMap avatar{
            {"id", "av1"}, {"name", "Nova"}, {"imageUrl", "file://" + picture("nova.png", QColor("#D4944A"))}};
        run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid),
                                                           QVariantMap{{"currentAvatar", avatar}}));
        Services::instance().put(std::make_shared<HomeController>(), {}, true);
        PostCreatorSeams seams;
        seams.isReviewRequired = []() -> QCoro::Task<bool> { co_return false; };
        Controller::setSeams(seams);
        Controller::setNoticeSink([this](const Controller::Notice &n) { notices.append(n); });
    }
    void TearDown() override {
        harness.reset();
        Controller::setSeams({});
        Controller::setNoticeSink({});
        Services::instance().remove<HomeController>({}, true);
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        signOutIfSignedIn();
        PostCreatorViewTest::TearDown();
    }
    Controller *show() {
        harness->setWindowSize(QSize(430, 860));
        harness->load(qmlFileUrl("features/main/view/journal_post/JournalPostCreatorScreen.qml"));
        auto *controller = qobject_cast<Controller *>(harness->rootObject()->property("controller").value<QObject *>());
        EXPECT_NE(controller, nullptr);
        return controller;
    }

    QString uid;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QList<Controller::Notice> notices;
};

TEST_F(PostCreatorScreenTest, OpensEmptyThenWithOneDraftAndPublishesATwoPostThread) {
    Controller *c = show();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(harness->text("emptyTitle"), "No posts yet");
    EXPECT_EQ(harness->text("emptyIcon"), QString(QChar(0xe494))) << "a page with a plus";
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_FALSE(harness->isVisible("emptyState"));
    EXPECT_EQ(harness->text("postCreatorTitle"), "Post Creator");
    EXPECT_EQ(harness->findAll("composerCardFrame").size(), 1);
    EXPECT_FALSE(harness->isVisible("removeAction"));
    EXPECT_TRUE(settle([&] { return harness->isVisible("postCreatorAvatarImage"); }));

    harness->click("addPostArea");
    ASSERT_TRUE(harness->waitForRendering());
    ASSERT_EQ(c->postCount(), 2);
    QList<QQuickItem *> removes = harness->findAll("removeAction");
    ASSERT_EQ(removes.size(), 2);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(removes[0]));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(removes[1]));
    c->posts()[0]->setText("Sunrise over the lake #morning");
    c->posts()[1]->setText("Coffee, then a long walk.");
    c->posts()[0]->addImage({"temp_1", picture("lake.png", QColor("#4A9BD9")), true});
    ASSERT_TRUE(harness->waitForRendering());
    // The bottom bar's squares: a 20-unit glyph over the theme's card shadow.
    for (const char *name : {"copyAllButton", "clearAllButton"}) {
        QQuickItem *square = harness->find(name);
        ASSERT_NE(square, nullptr) << name;
        // Both are design units of the same scale: the glyph is 20 where the square is 52 wide.
        EXPECT_NEAR(harness->find(QString(name) + "Icon")->property("size").toDouble(), square->width() * 20 / 52, 0.05)
            << name;
        // The theme has a card shadow in light mode only.
        EXPECT_EQ(harness->isVisible(QString(name) + "Shadow"), AppThemeService::instance().isLightMode()) << name;
    }
    test::shootLightAndDark(*harness, "post-creator", &clock);

    harness->click("publishArea");
    EXPECT_TRUE(settle([&] {
        for (const auto &n : notices)
            if (n.kind == "snackbar")
                return true;
        return false;
    }));
    ASSERT_FALSE(notices.isEmpty());
    // Opening the publish sheet starts nothing, so it says nothing has started.
    for (const auto &n : notices)
        EXPECT_NE(n.message, "Publish started…");
    EXPECT_EQ(notices.last().title, "Published") << notices.last().message.toStdString();
    const platform::QuerySnapshot found = run(platform::Platform::instance().documents().query(
        DocumentStore::collection("quill_feed_posts").where("userId", "==", uid)));
    ASSERT_EQ(found.documents.size(), 1);
    EXPECT_EQ(found.documents[0].data.value("contentType"), "mixed");
    EXPECT_EQ(found.documents[0].data.value("content"),
              "Sunrise over the lake #morning\n\n---\n\nCoffee, then a long walk.");
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// The creator by the keys alone: Tab reaches Back, "Add Post (Thread)" and Publish,
// each named with a ring; Enter adds a post and Space publishes the thread.
TEST_F(PostCreatorScreenTest, TheKeysAddAPostAndPublishTheThread) {
    Controller *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    ASSERT_TRUE(harness->waitForRendering());
    auto tabTo = [&](const QString &name) {
        QQuickItem *target = harness->find(name);
        for (int i = 0; i < 60 && !target->hasActiveFocus(); ++i)
            QTest::keyClick(harness->window(), Qt::Key_Tab);
        return target->hasActiveFocus();
    };
    auto seen = [&](const QString &name) {
        QQuickItem *ring = harness->find(name)->findChild<QQuickItem *>("focusRing");
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(harness->find(name));
        return ring && ring->isVisible() && node && node->role() == QAccessible::Button ? node->text(QAccessible::Name)
                                                                                        : QString();
    };
    ASSERT_TRUE(tabTo("postCreatorBackTap"));
    EXPECT_EQ(seen("postCreatorBackTap"), "Back");
    ASSERT_TRUE(tabTo("addPostArea"));
    EXPECT_EQ(seen("addPostArea"), "Add Post (Thread)");
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return c->postCount() == 2; })) << "Enter adds a post";
    c->posts()[0]->setText("Low tide at noon");
    c->posts()[1]->setText("Shells everywhere.");
    ASSERT_TRUE(tabTo("publishArea"));
    EXPECT_EQ(seen("publishArea"), "Publish");
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/post-creator-publish-focus.png");
    QTest::keyClick(harness->window(), Qt::Key_Space);
    EXPECT_TRUE(settle([&] {
        for (const auto &n : notices)
            if (n.kind == "snackbar" && n.title == "Published")
                return true;
        return false;
    }));
    const platform::QuerySnapshot found = run(platform::Platform::instance().documents().query(
        DocumentStore::collection("quill_feed_posts").where("userId", "==", uid)));
    ASSERT_EQ(found.documents.size(), 1);
    EXPECT_EQ(found.documents[0].data.value("content"), "Low tide at noon\n\n---\n\nShells everywhere.");
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// The creator's sheets by the keys alone: the history, the media sheet and a picture's
// detail each open on Enter from a control Tab reaches, take the keys onto their first
// control, keep Tab and Shift+Tab among their own controls (each named and given a role
// for a screen reader, and drawn with a ring), and close on Escape with the keys back on
// the control that opened them.
TEST_F(PostCreatorScreenTest, TheKeysOpenEachSheetKeepTabInsideAndGetTheKeysBackOnEscape) {
    run(platform::Platform::instance().documents().set(
        DocumentStore::doc("users/" + uid + "/post_lists/trip"),
        {{"title", "Trip"}, {"avatar_id", "av1"}, {"total_posts", 1}, {"updated_at", clock.now().addSecs(-90)}}));
    Controller *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    c->posts()[0]->addImage({"i1", "file://" + picture("sea.png", QColor("#4A9BD9")), false});
    c->posts()[0]->setImageTag(0, int(ImageTag::context));
    ASSERT_TRUE(settle([&] { return harness->exists("pictureTile"); }));
    ASSERT_TRUE(harness->waitForRendering());
    QQuickWindow *window = harness->window();
    auto holder = [&] { return window->activeFocusItem(); };
    auto describe = [](QQuickItem *item) {
        return item ? QString::fromLatin1(item->metaObject()->className()) + "/" + item->objectName()
                    : QStringLiteral("nothing");
    };
    auto readerName = [](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        return node ? node->text(QAccessible::Name) : QString();
    };
    auto readerRole = [](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        return node ? node->role() : QAccessible::NoRole;
    };
    struct Sheet {
        const char *name;
        std::function<QQuickItem *()> opener;
        const char *inside; // shown in the sheet, drawing no ring: the keys' place while unringed
        QStringList stops;  // what the walk meets, in order from the first control
    };
    const QList<Sheet> sheets{
        {"history",
         [&] { return harness->find("postHistoryButton")->findChild<QQuickItem *>("glassButtonArea"); },
         "historyTitle",
         {"Refresh", "Trip", "Delete post list"}},
        {"media",
         [&] { return harness->tryFind("mediaPillArea"); },
         "addMediaTitle",
         {"Upload Image", "Add My Avatar", "Add Video", "Generate AI Image", "Use reference images (1 tagged)"}},
        {"picture",
         [&] { return harness->tryFind("pictureTileOpen"); },
         "imageDetailPicture",
         {"No Tag", "Reference", "Final", "Description (for AI context)", "Done"}},
    };
    // One sheet walked (a failed step ends its walk; the next sheet is walked still).
    auto walk = [&](const Sheet &sheet) {
        QQuickItem *opener = sheet.opener();
        ASSERT_NE(opener, nullptr);
        for (int i = 0; i < 60 && !opener->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_TRUE(opener->hasActiveFocus()) << "Tab reaches what opens the sheet";
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(settle([&] { return harness->isVisible(sheet.inside); })) << "Enter opens the sheet";
        // The sheet's own item: the one over the page that holds what it shows.
        QQuickItem *body = harness->find(sheet.inside);
        while (body->parentItem() && body->parentItem() != window->contentItem() &&
               !body->parentItem()->inherits("QQuickOverlay"))
            body = body->parentItem();
        ASSERT_TRUE(body->parentItem() && body->parentItem()->inherits("QQuickOverlay")) << "a sheet over the page";
        auto inSheet = [&](QQuickItem *item) { return item && (item == body || body->isAncestorOf(item)); };
        ASSERT_TRUE(settle([&] { return inSheet(holder()) && holder()->activeFocusOnTab(); }))
            << "the sheet takes the keys, not " << describe(holder()).toStdString();
        ASSERT_TRUE(settle([&] { return readerName(holder()) == sheet.stops.first(); }))
            << "onto its first control, not " << readerName(holder()).toStdString();

        // Tab round the sheet: every stop inside it, named, with a role and a ring.
        QList<QQuickItem *> forward;
        QStringList names;
        QQuickItem *first = holder();
        for (int i = 0; i < 30; ++i) {
            QQuickItem *stop = holder();
            ASSERT_TRUE(inSheet(stop)) << "the keys left the sheet for " << describe(stop).toStdString();
            if (i > 0 && stop == first)
                break;
            SCOPED_TRACE(readerName(stop).toStdString());
            forward << stop;
            names << readerName(stop);
            EXPECT_NE(readerRole(stop), QAccessible::NoRole);
            EXPECT_NE(readerRole(stop), QAccessible::Client) << "a role of its own";
            EXPECT_GE(test::ringPixelsAround(*harness, stop, harness->find(sheet.inside)), test::leastRingPixels(stop))
                << "a ring shows round " << describe(stop).toStdString();
            if (i == int(sheet.stops.size()) - 1) {
                ASSERT_TRUE(harness->waitForRendering());
                harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                                    QStringLiteral("/post-sheet-%1-keys.png").arg(sheet.name));
            }
            QTest::keyClick(window, Qt::Key_Tab);
        }
        EXPECT_EQ(names, sheet.stops);
        // Shift+Tab meets the same stops the other way round.
        QList<QQuickItem *> backward;
        for (int i = 0; i < forward.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            ASSERT_TRUE(inSheet(holder())) << "Shift+Tab left the sheet for " << describe(holder()).toStdString();
            backward.prepend(holder());
        }
        EXPECT_EQ(backward, forward);

        // Escape closes the sheet and the keys are back where they were.
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(settle([&] { return !harness->isVisible(sheet.inside); })) << "Escape closes the sheet";
        ASSERT_TRUE(settle([&] { return sheet.opener()->hasActiveFocus(); }))
            << "the keys are back on what opened it, not on " << describe(holder()).toStdString();
    };
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        walk(sheet);
        if (harness->isVisible(sheet.inside))
            QTest::keyClick(window, Qt::Key_Escape);
    }
    EXPECT_EQ(c->posts()[0]->images().size(), 1) << "walking the sheets chose nothing";
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// Deleting a saved list by the keys: Enter on a row's delete asks first with the keys on
// Cancel; Tab goes between Cancel and Delete only, each a named button with a ring;
// Escape keeps the list and gives the keys back to the delete button; Delete by Space
// removes the list, and the keys stay in the sheet.
TEST_F(PostCreatorScreenTest, TheKeysAnswerTheHistorysDeleteQuestion) {
    const QString lists = "users/" + uid + "/post_lists/";
    run(platform::Platform::instance().documents().set(
        DocumentStore::doc(lists + "trip"),
        {{"title", "Trip"}, {"avatar_id", "av1"}, {"total_posts", 1}, {"updated_at", clock.now().addSecs(-90)}}));
    run(platform::Platform::instance().documents().set(
        DocumentStore::doc(lists + "old"),
        {{"title", "Old"}, {"total_posts", 1}, {"updated_at", clock.now().addSecs(-3 * 3600)}}));
    Controller *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    QQuickWindow *window = harness->window();
    auto holder = [&] { return window->activeFocusItem(); };
    const auto name = test::accessibleNameOf;
    QQuickItem *opener = harness->find("postHistoryButton")->findChild<QQuickItem *>("glassButtonArea");
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return harness->findAll("historyRow").size() == 2; }));
    // Tab to the first row's delete.
    QQuickItem *remove = nullptr;
    for (int i = 0; i < 10 && !remove; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        if (holder() && holder()->objectName() == "historyRowDelete")
            remove = holder();
    }
    ASSERT_NE(remove, nullptr) << "Tab reaches a row's delete";
    EXPECT_EQ(name(remove), "Delete post list");
    auto shownTitles = [&] {
        QStringList out;
        for (QQuickItem *title : harness->findAll("historyRowTitle"))
            if (test::QmlHarness::isEffectivelyVisible(title))
                out << title->property("text").toString();
        return out;
    };
    const QString first = shownTitles().value(0);
    ASSERT_FALSE(first.isEmpty());

    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return harness->isVisible("deleteListTitle"); })) << "Enter asks first";
    QQuickItem *cancel = harness->find("deleteListCancel");
    QQuickItem *confirm = harness->find("deleteListConfirm");
    ASSERT_TRUE(settle([&] { return cancel->hasActiveFocus(); }))
        << "the keys go to Cancel, not " << name(holder()).toStdString();
    QQuickItem *title = harness->find("deleteListTitle");
    for (QQuickItem *button : {cancel, confirm}) {
        button->forceActiveFocus(Qt::TabFocusReason);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_GE(test::ringPixelsAround(*harness, button, title), test::leastRingPixels(button))
            << "a ring shows round " << name(button).toStdString();
    }
    EXPECT_EQ(name(cancel), "Cancel");
    EXPECT_EQ(name(confirm), "Delete");
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/post-history-delete-keys.png");
    cancel->forceActiveFocus(Qt::TabFocusReason);
    for (QQuickItem *next : {confirm, cancel, confirm}) {
        QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_EQ(holder(), next) << "Tab stays on the question's buttons, not " << name(holder()).toStdString();
    }
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !harness->isVisible("deleteListTitle"); }));
    EXPECT_TRUE(harness->isVisible("historyTitle")) << "Escape closes the question only";
    ASSERT_TRUE(settle([&] { return remove->hasActiveFocus(); }))
        << "the keys are back on the delete button, not " << name(holder()).toStdString();
    EXPECT_EQ(shownTitles().size(), 2);

    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(settle([&] { return cancel->hasActiveFocus(); }));
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(confirm->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(settle([&] { return shownTitles().size() == 1; })) << shownTitles().join(", ").toStdString();
    EXPECT_FALSE(shownTitles().contains(first));
    QQuickItem *sheet = harness->find("historyTitle");
    while (sheet->parentItem() && !sheet->parentItem()->inherits("QQuickOverlay"))
        sheet = sheet->parentItem();
    ASSERT_TRUE(settle([&] {
        QQuickItem *at = holder();
        return at && sheet->isAncestorOf(at) && at->activeFocusOnTab() && test::QmlHarness::isEffectivelyVisible(at);
    })) << "the keys stay on a control of the sheet, not on "
        << name(holder()).toStdString();
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

// A video by its address, by the keys: "Add Video" of the media sheet opens its dialog
// with the keys in the address field; Tab goes round the field, Cancel, Upload and
// "Add URL" only, each named with a ring; Escape closes it with the keys back on the
// media pill, and Space on "Add URL" adds the typed address to the post.
TEST_F(PostCreatorScreenTest, TheKeysAddAVideoByItsAddress) {
    Controller *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    QQuickWindow *window = harness->window();
    auto holder = [&] { return window->activeFocusItem(); };
    const auto name = test::accessibleNameOf;
    QQuickItem *pill = harness->find("mediaPillArea");
    auto openDialog = [&] {
        pill->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(settle([&] { return harness->isVisible("addMediaTitle"); }));
        QQuickItem *option = harness->find("addMediaVideo")->findChild<QQuickItem *>("glassOptionArea");
        ASSERT_NE(option, nullptr);
        for (int i = 0; i < 8 && !option->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_TRUE(option->hasActiveFocus()) << "Tab reaches Add Video";
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(settle([&] { return harness->isVisible("addVideoAddress"); }));
    };
    openDialog();
    if (HasFatalFailure())
        return;
    QQuickItem *field = harness->find("addVideoAddress")->findChild<QQuickItem *>("glassFieldArea");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(settle([&] { return field->hasActiveFocus(); }))
        << "the keys go to the address, not " << name(holder()).toStdString();
    QQuickItem *cancel = harness->find("addVideoCancel");
    QQuickItem *upload = harness->find("addVideoUpload");
    QQuickItem *add = harness->find("addVideoUrl");
    QQuickItem *sink = harness->find("addVideoAddress"); // the field's frame: no ring of its own
    QStringList names;
    for (QQuickItem *next : {cancel, upload, add, field}) {
        QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_EQ(holder(), next) << "Tab stays in the dialog, not on " << name(holder()).toStdString();
        names << name(next);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(next);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->role(), QAccessible::NoRole);
        EXPECT_GE(test::ringPixelsAround(*harness, next, sink), test::leastRingPixels(next))
            << "a ring shows round " << name(next).toStdString();
    }
    EXPECT_EQ(names, (QStringList{"Cancel", "Upload", "Add URL", "Video address"}));
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/post-add-video-keys.png");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !harness->isVisible("addVideoAddress"); }));
    ASSERT_TRUE(settle([&] { return pill->hasActiveFocus(); }))
        << "the keys are back on the media pill, not " << name(holder()).toStdString();
    EXPECT_TRUE(c->posts()[0]->videos().isEmpty());

    // The sheet is made anew for each opening: its dialog's parts are found again.
    openDialog();
    if (HasFatalFailure())
        return;
    field = harness->find("addVideoAddress")->findChild<QQuickItem *>("glassFieldArea");
    add = harness->find("addVideoUrl");
    ASSERT_TRUE(field && add);
    ASSERT_TRUE(settle([&] { return field->hasActiveFocus(); }));
    for (const char ch : std::string("https://videos.example/tide.mp4"))
        QTest::keyClick(window, ch);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(add->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(settle([&] { return c->posts()[0]->videos().size() == 1; }));
    EXPECT_EQ(c->posts()[0]->videos()[0].url, "https://videos.example/tide.mp4");
    ASSERT_TRUE(settle([&] { return pill->hasActiveFocus(); })) << "the keys are back on the media pill";
    // The card's tile asks for the video's first frame; the address cannot be reached, and
    // the attempt (a child process) ends within the test.
    EXPECT_TRUE(settle([&] { return harness->exists("videoTile") && !harness->isVisible("videoFrameLoader"); }));
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(PostCreatorScreenTest, RemoveKeepsOneDraftAndClearAllAsksFirst) {
    Controller *c = show();
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    c->removePost(0);
    EXPECT_EQ(c->postCount(), 1);
    c->addNewPost();
    c->addNewPost();
    c->posts()[0]->setText("one");
    c->posts()[2]->setText("three");
    EXPECT_EQ(c->copyAllPosts(), "one\n\n---\n\n\n\n---\n\nthree");
    c->removePost(5);
    EXPECT_EQ(c->postCount(), 3);
    c->removePost(1);
    EXPECT_EQ(c->postCount(), 2);
    EXPECT_EQ(c->posts()[1]->text(), "three");

    harness->click("clearAllButtonArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("clearAllTitle"); }));
    EXPECT_EQ(harness->text("clearAllTitle"), "Clear All Posts?");
    harness->click("clearAllCancel");
    ASSERT_TRUE(settle([&] { return !harness->isVisible("clearAllTitle"); }));
    EXPECT_EQ(c->postCount(), 2);
    harness->click("clearAllButtonArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("clearAllConfirm"); }));
    harness->click("clearAllConfirm");
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    EXPECT_EQ(c->posts()[0]->text(), "");
    EXPECT_EQ(c->currentPostListId(), std::nullopt);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(PostCreatorScreenTest, TheHistorySheetListsSavedListsAndATapLoadsOne) {
    auto put = [&](const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    };
    const QString lists = "users/" + uid + "/post_lists/";
    put(lists + "trip",
        {{"title", "Trip"}, {"avatar_id", "av1"}, {"total_posts", 2}, {"updated_at", clock.now().addSecs(-90)}});
    put(lists + "trip/posts/1", {{"post_number", 1}, {"post_text", "Day one"}});
    put(lists + "trip/posts/2", {{"post_number", 2}, {"post_text", "Day two"}});
    put(lists + "old", {{"title", "Old"}, {"total_posts", 1}, {"updated_at", clock.now().addSecs(-3 * 3600)}});
    put(lists + "theirs", {{"title", "Theirs"}, {"avatar_id", "av2"}, {"updated_at", clock.now()}});
    Controller *c = show();
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    harness->click("postHistoryButton");
    ASSERT_TRUE(settle([&] { return harness->findAll("historyRow").size() == 2; }));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("historyTitle"), "Post List History");
    EXPECT_EQ(harness->text("historyShowingFor"), "Showing for: Nova");
    // The person glyph is drawn by the icon font, beside the line, not inside its text.
    EXPECT_EQ(harness->text("historyShowingForIcon"), QString("\uf007"));
    EXPECT_TRUE(harness->isVisible("historyShowingForIcon"));
    QList<QQuickItem *> titles = harness->findAll("historyRowTitle");
    QList<QQuickItem *> lines = harness->findAll("historyRowLine");
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->property("text").toString(), "Trip");
    EXPECT_EQ(lines[0]->property("text").toString(), "2 posts • active • 1m ago");
    EXPECT_EQ(titles[1]->property("text").toString(), "Old");
    EXPECT_EQ(lines[1]->property("text").toString(), "1 post • active • 3h ago");
    test::shootLightAndDark(*harness, "post-list-history", &clock);
    // The sheet opens at 60 % of the height; its top drags it between 30 % and 90 %.
    {
        QQuickItem *zone = harness->find("historyDragZone");
        const double windowHeight = harness->window()->height();
        auto topFraction = [&] { return 1.0 - zone->mapToScene(QPointF(0, 0)).y() / windowHeight; };
        EXPECT_NEAR(topFraction(), 0.6, 0.01);
        auto drag = [&](double dy) {
            const QPointF from = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2));
            auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
                QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                                  Qt::NoModifier);
                QGuiApplication::sendEvent(harness->window(), &event);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            for (int step = 1; step <= 4; ++step)
                send(QEvent::MouseMove, from + QPointF(0, dy * step / 4), Qt::LeftButton);
            send(QEvent::MouseButtonRelease, from + QPointF(0, dy), Qt::NoButton);
        };
        drag(-0.5 * windowHeight);
        EXPECT_NEAR(topFraction(), 0.9, 0.01) << "no higher than 90 %";
        drag(0.9 * windowHeight);
        EXPECT_NEAR(topFraction(), 0.3, 0.01) << "no lower than 30 %";
        drag(-0.2 * windowHeight);
        EXPECT_NEAR(topFraction(), 0.5, 0.02);
    }
    harness->click(harness->findAll("historyRowArea")[0]);
    ASSERT_TRUE(settle([&] { return c->postCount() == 2 && c->posts()[1]->text() == "Day two"; }));
    EXPECT_EQ(c->currentPostListTitle(), "Trip");
    // Open again: the loaded list is marked and cannot be deleted from here.
    ASSERT_TRUE(settle([&] { return !harness->isVisible("historyTitle"); }));
    harness->click("postHistoryButton");
    ASSERT_TRUE(settle([&] { return harness->findAll("historyRow").size() == 2; }));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(harness->findAll("historyRowCurrent")[0]));
    QList<QQuickItem *> rowsShown = harness->findAll("historyRow");
    ASSERT_EQ(rowsShown.size(), 2);
    int deletable = 0;
    for (QQuickItem *row : rowsShown) {
        QQuickItem *check = nullptr;
        QQuickItem *remove = nullptr;
        for (QQuickItem *item : row->findChildren<QQuickItem *>()) {
            if (item->objectName() == "historyRowCurrent")
                check = item;
            if (item->objectName() == "historyRowDelete")
                remove = item;
        }
        ASSERT_TRUE(check && remove);
        const bool current = row->property("current").toBool();
        EXPECT_EQ(test::QmlHarness::isEffectivelyVisible(check), current);
        EXPECT_EQ(test::QmlHarness::isEffectivelyVisible(remove), !current);
        EXPECT_EQ(QQmlProperty::read(remove, "ToolTip.text", qmlContext(remove)).toString(), "Delete post list");
        deletable += !current;
    }
    EXPECT_EQ(deletable, 1);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(PostCreatorScreenTest, TheMediaSheetAddsTheAvatarsPictureAndAVideoByItsAddress) {
    Controller *c = show();
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    harness->click("mediaPillArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("addMediaTitle"); }));
    EXPECT_EQ(harness->text("addMediaTitle"), "Add Media to Post 1");
    EXPECT_FALSE(harness->isVisible("addMediaReferences")); // no pictures yet
    test::shootLightAndDark(*harness, "post-add-media", &clock);
    harness->click("addMediaAvatar");
    ASSERT_TRUE(settle([&] { return c->posts()[0]->images().size() == 1; }));
    EXPECT_TRUE(c->posts()[0]->images()[0].imageUrl.endsWith("nova.png"));
    EXPECT_EQ(notices.last().message, "Avatar image added to post");

    // With a picture but none tagged as reference, the row shows at half strength and
    // cannot be switched.
    ASSERT_TRUE(settle([&] { return !harness->isVisible("addMediaTitle"); }));
    harness->click("mediaPillArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("addMediaReferences"); }));
    EXPECT_TRUE(harness->isVisible("addMediaHandle"));
    EXPECT_EQ(harness->text("glassCheckboxTitle"), "Use reference images (0 tagged)");
    EXPECT_DOUBLE_EQ(harness->find("addMediaReferences")->opacity(), 0.5);
    EXPECT_FALSE(harness->find("glassCheckboxSwitch")->isEnabled());
    EXPECT_FALSE(c->posts()[0]->useReferenceImages());
    harness->click("addMediaAvatar"); // closes the sheet (and adds the picture once more)
    ASSERT_TRUE(settle([&] { return c->posts()[0]->images().size() == 2; }));

    // With a picture tagged as reference the switch shows, and the draft keeps its value.
    c->posts()[0]->setImageTag(0, int(ImageTag::context));
    ASSERT_TRUE(settle([&] { return !harness->isVisible("addMediaTitle"); }));
    harness->click("mediaPillArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("addMediaReferences"); }));
    EXPECT_EQ(harness->text("glassCheckboxTitle"), "Use reference images (1 tagged)");
    harness->click("glassCheckboxSwitch");
    EXPECT_TRUE(c->posts()[0]->useReferenceImages());

    harness->click("addMediaVideo");
    ASSERT_TRUE(settle([&] { return harness->isVisible("addVideoAddress"); }));
    harness->typeText("glassFieldArea", "https://videos.example/clip.mp4");
    harness->click("addVideoUrl");
    ASSERT_TRUE(settle([&] { return c->posts()[0]->videos().size() == 1; }));
    EXPECT_EQ(c->posts()[0]->videos()[0].url, "https://videos.example/clip.mp4");
    // The card's tile asks for the video's first frame; the address cannot be reached,
    // so the attempt ends and the plain placeholder stays.
    EXPECT_TRUE(settle([&] { return harness->exists("videoTile") && !harness->isVisible("videoFrameLoader"); }));
    EXPECT_FALSE(harness->isVisible("videoFrame"));
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

TEST_F(PostCreatorScreenTest, APictureTileOpensItsDetailWhereItIsTaggedAndDescribedForTheAi) {
    Controller *c = show();
    ASSERT_TRUE(settle([&] { return c->postCount() == 1; }));
    const QString sea = "file://" + picture("sea.png", QColor("#4A9BD9"));
    c->posts()[0]->addImage({"i1", sea, false});
    ASSERT_TRUE(settle([&] { return harness->exists("pictureTile"); }));
    harness->click("pictureTile");
    ASSERT_TRUE(settle([&] { return harness->isVisible("imageDetailDone"); }));
    EXPECT_TRUE(settle([&] { return harness->isVisible("imageDetailPicture"); }));
    harness->click("imageTag_context");
    EXPECT_EQ(c->posts()[0]->images()[0].tag, ImageTag::context) << "the tag is set at once";
    QQuickItem *field = harness->find("imageDetailDescription")->findChild<QQuickItem *>("glassFieldArea");
    ASSERT_TRUE(field);
    field->forceActiveFocus();
    for (const char ch : std::string("the old pier at low tide"))
        QTest::keyClick(harness->window(), ch);
    EXPECT_EQ(c->posts()[0]->images()[0].description, "the old pier at low tide") << "written as it is typed";
    test::shootLightAndDark(*harness, "post-image-detail", &clock);
    harness->click("imageDetailDone");
    ASSERT_TRUE(settle([&] { return !harness->isVisible("imageDetailDone"); }));
    EXPECT_EQ(c->posts()[0]->referenceImages().size(), 1);

    // The add-media sheet now counts the reference and offers an AI picture; this
    // computer's backend does not generate pictures, so that fails with its toast.
    harness->click("mediaPillArea");
    ASSERT_TRUE(settle([&] { return harness->isVisible("addMediaAi"); }));
    EXPECT_EQ(harness->text("glassCheckboxTitle"), "Use reference images (1 tagged)");
    harness->click("addMediaAi");
    ASSERT_TRUE(settle([&] { return !notices.isEmpty() && notices.last().message == "Image generation failed"; }));
    EXPECT_FALSE(c->posts()[0]->isGeneratingImage());
    EXPECT_EQ(c->posts()[0]->images().size(), 1);
    EXPECT_TRUE(problems().isEmpty()) << problems().join('\n').toStdString();
}

} // namespace
} // namespace post_creator_screen_test
