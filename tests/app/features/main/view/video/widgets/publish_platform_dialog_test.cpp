// The publish dialog: its rules as tables (tiles, account lines, labels, the two
// refusals and the result), and the dialog itself shown over a dialog layer in the QML
// harness: what the person sees for a video, for music and for a text post, the choices
// it hands back, backing out, and screenshots in light and dark.

#include "features/main/view/video/widgets/publish_platform_dialog_state.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

PublishPlatformInput publishInput(PostContentType type, QStringList connected = {}) {
    PublishPlatformInput in;
    in.avatarName = "Nova";
    in.connectedPlatforms = std::move(connected);
    in.description = "A caption";
    in.contentType = type;
    return in;
}

QStringList tileIds(const PublishPlatformDialogState &s) {
    QStringList ids;
    for (const QVariant &t : s.tiles())
        ids << t.toMap().value("id").toString();
    return ids;
}

struct Refusals {
    QStringList seen;
    // The text colour of each refusal drawn in its own ink.
    QList<QColor> inks;
    Refusals() {
        screens::NoticeHandlers h;
        h.snackbar = [this](const QString &message, const QString &title, const QColor &) {
            seen << title + ": " + message;
        };
        h.inkedSnackbar = [this](const QString &message, const QString &title, const QColor &, const QColor &ink) {
            seen << title + ": " + message;
            inks << ink;
        };
        screens::installNotices(std::move(h));
    }
    ~Refusals() {
        screens::NoticeHandlers toasts;
        toasts.snackbar = [](const QString &message, const QString &title, const QColor &background) {
            QmToast::instance().showBottomSnackbar(message, title, background);
        };
        screens::installNotices(std::move(toasts));
    }
};

TEST(PublishDialogRules, TilesInfoAndLabelByTypeAndAccounts) {
    const struct {
        PostContentType type;
        QStringList connected;
        QStringList tiles;
        bool allNone;
        const char *info;
        const char *label;
    } cases[] = {
        {PostContentType::Video,
         {},
         {"quillmere"},
         false,
         "Connect social accounts in Avatar Settings to publish to more platforms",
         "Publish to Quillmere"},
        {PostContentType::Music,
         {},
         {},
         false,
         "Your track is in Trending Music. Connect socials in Avatar Settings to share externally.",
         "Publish to Quillmere"},
        {PostContentType::Music,
         {"tiktok", "youtube"},
         {"tiktok", "youtube"},
         true,
         "Your track is in Trending Music. Optionally share it to:",
         "Publish to Quillmere"},
        {PostContentType::Image, {"quillmere", "myspace"}, {"quillmere"}, false, "", "Publish to Quillmere"},
        {PostContentType::Carousel,
         {"reddit", "quillmere", "x"},
         {"quillmere", "reddit", "x"},
         true,
         "",
         "Publish to Quillmere"},
    };
    for (const auto &c : cases) {
        PublishPlatformDialogState s(publishInput(c.type, c.connected));
        SCOPED_TRACE(c.connected.join(",").toStdString());
        EXPECT_EQ(tileIds(s), c.tiles);
        EXPECT_EQ(s.showAllNone(), c.allNone);
        EXPECT_EQ(s.infoText(), QString::fromUtf8(c.info));
        EXPECT_EQ(s.publishLabel(), c.label);
    }
}

TEST(PublishDialogRules, SelectionAndItsLabel) {
    PublishPlatformDialogState video(publishInput(PostContentType::Video, {"tiktok", "facebook"}));
    video.toggle("tiktok");
    EXPECT_EQ(video.publishLabel(), "Publish to 2 platforms");
    video.toggle("quillmere");
    EXPECT_EQ(video.publishLabel(), "Publish to 1 platform");
    EXPECT_FALSE(video.facebookSelected());
    video.selectAll();
    EXPECT_EQ(video.selected(), QStringList({"quillmere", "tiktok", "facebook"}));
    EXPECT_TRUE(video.facebookSelected());
    video.selectNone();
    EXPECT_EQ(video.publishLabel(), "Publish");

    PublishPlatformDialogState music(publishInput(PostContentType::Music, {"tiktok", "youtube"}));
    music.selectAll();
    EXPECT_EQ(music.selected(), QStringList({"tiktok", "youtube"}));
    music.selectNone();
    EXPECT_EQ(music.publishLabel(), "Publish");
}

TEST(PublishDialogRules, AccountLines) {
    PublishPlatformInput in = publishInput(PostContentType::Video, {"reddit", "facebook", "x", "tiktok", "youtube"});
    in.platformDetails = {
        {"reddit", QVariantMap{{"subreddit", "/r/pics"}}},
        {"facebook", QVariantMap{{"page_name", "Nova's page"}, {"display_name", "nova"}}},
        {"x", QVariantMap{{"username", QString(21, 'a')}}},
        {"tiktok", QVariantMap{{"username", QString(20, 'b')}}},
        {"youtube", "not a map"},
    };
    const PublishPlatformDialogState s(in);
    EXPECT_EQ(s.accountLine("quillmere"), "Nova");
    EXPECT_EQ(s.accountLine("reddit"), "r/pics");
    EXPECT_EQ(s.accountLine("facebook"), "Nova's page");
    EXPECT_EQ(s.accountLine("x"), "Connected");
    EXPECT_EQ(s.accountLine("tiktok"), "@" + QString(20, 'b'));
    EXPECT_EQ(s.accountLine("youtube"), "Connected");

    PublishPlatformInput bare = publishInput(PostContentType::Video, {"reddit"});
    bare.platformDetails = {{"reddit", QVariantMap{{"subreddit", "r/"}, {"displayName", "nova"}}}};
    EXPECT_EQ(PublishPlatformDialogState(bare).accountLine("reddit"), "@nova");
}

TEST(PublishDialogRules, PreviewTitleLimitAndThumbnail) {
    PublishPlatformInput in = publishInput(PostContentType::Text);
    in.description = QString(250, 'w');
    in.title = QString(300, 't');
    PublishPlatformDialogState s(in);
    EXPECT_EQ(s.previewText(), QString(200, 'w') + QChar(0x2026));
    EXPECT_EQ(s.title().size(), 255);
    s.setTitle(QString(256, 'x'));
    EXPECT_EQ(s.title().size(), 255);
    s.setDescription("changed");
    EXPECT_EQ(s.previewText(), QString(200, 'w') + QChar(0x2026));

    const struct {
        const char *address;
        const char *shown;
    } thumbs[] = {
        {"https://cdn.example/t.jpg", "https://cdn.example/t.jpg"},
        {"/home/ada/t.jpg", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https:///nohost.jpg", ""},
    };
    for (const auto &t : thumbs) {
        PublishPlatformInput v = publishInput(PostContentType::Video);
        v.thumbnailUrl = QString::fromUtf8(t.address);
        EXPECT_EQ(PublishPlatformDialogState(v).thumbnail(), QString::fromUtf8(t.shown)) << t.address;
    }
}

TEST(PublishDialogRules, RefusalsAndTheResult) {
    test::PlatformTeardown teardown;
    Refusals refusals;
    PublishPlatformDialogState blank(publishInput(PostContentType::Video));
    blank.setDescription("   ");
    EXPECT_FALSE(blank.publish());
    PublishPlatformDialogState none(publishInput(PostContentType::Video));
    none.toggle("quillmere");
    EXPECT_FALSE(none.publish());
    EXPECT_EQ(refusals.seen, QStringList({"Description Required: Please add a caption for your post",
                                          "Select Platforms: Please select at least one platform to publish to"}));
    // Both on the orange in the theme's text colour.
    EXPECT_EQ(refusals.inks, QList<QColor>(2, AppThemeService::instance().textPrimary()));

    PublishPlatformDialogState music(publishInput(PostContentType::Music, {"tiktok"}));
    music.selectNone();
    ASSERT_TRUE(music.publish());
    EXPECT_TRUE(music.result()->platforms.isEmpty());

    PublishPlatformInput in = publishInput(PostContentType::Video, {"reddit"});
    in.initialSubreddit = "  funny ";
    PublishPlatformDialogState s(in);
    s.setTitle("   ");
    s.setDescription("  Look at this  ");
    s.toggle("reddit");
    s.toggle("reddit"); // unticked: its field's text still comes back
    ASSERT_TRUE(s.publish());
    EXPECT_EQ(s.result()->platforms, QStringList({"quillmere"}));
    EXPECT_EQ(s.result()->title, "");
    EXPECT_EQ(s.result()->description, "Look at this");
    EXPECT_EQ(s.result()->subreddit, QString("funny"));
    EXPECT_EQ(s.result()->facebookPageId, std::nullopt);
}

class PublishPlatformDialogViewTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        DialogHost::resetInstanceForTests();
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/publish_dialog");
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 520; height: 900\n"
                         " DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                         "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } }");
    }
    void TearDown() override {
        DialogHost::resetInstanceForTests();
        view.reset();
        test::stopTheme();
        StoreTest::TearDown();
    }
    // Opens the dialog and lets its slide end.
    QCoro::Task<std::optional<PublishPlatformResult>> open(PublishPlatformInput in) {
        auto shown = PublishPlatformDialog::show(std::move(in));
        EXPECT_TRUE(view->waitUntil([] { return DialogHost::instance().routeCount() == 1; }));
        QTest::qWait(350);
        EXPECT_TRUE(view->waitForRendering());
        return shown;
    }
    // Scrolls the dialog's body to its end, where the platforms and their fields are.
    void scrollToEnd() {
        QQuickItem *body = view->find("publishDialogBody");
        EXPECT_TRUE(view->waitForRendering());
        body->setProperty("contentY", std::max(0.0, body->property("contentHeight").toDouble() - body->height()));
        EXPECT_TRUE(view->waitForRendering());
    }
    template <class T>
    T finish(QCoro::Task<T> task) {
        return run(std::move(task));
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    std::unique_ptr<test::QmlHarness> view;
};

TEST_F(PublishPlatformDialogViewTest, AVideoWithAccountsShowsItsTilesAndHandsBackTheChoices) {
    PublishPlatformInput in = publishInput(PostContentType::Video, {"tiktok", "reddit", "facebook"});
    in.platformDetails = {{"reddit", QVariantMap{{"subreddit", "pics"}}},
                          {"tiktok", QVariantMap{{"username", "nova"}}}};
    auto shown = open(in);
    EXPECT_EQ(view->text("publishDialogTitle"), "Publish Video");
    EXPECT_EQ(view->text("publishDialogAs"), "as Nova");
    EXPECT_EQ(view->text("publishPreviewBadgeLabel"), "Video");
    EXPECT_TRUE(view->isVisible("publishPreviewPlaceholder"));
    // The play badge is centred on the preview with or without a picture.
    EXPECT_TRUE(view->isVisible("publishPreviewOverlay"));
    EXPECT_TRUE(view->isVisible("publishDialogAll"));
    QQuickItem *barrier = view->find("publishDialogBarrier");
    EXPECT_EQ(QQmlProperty::read(barrier, "Accessible.name", qmlContext(barrier)).toString(), "Publish Dialog");
    EXPECT_FALSE(view->isVisible("publishDialogInfo"));
    EXPECT_EQ(view->text("publishTile_reddit_account"), "r/pics");
    EXPECT_EQ(view->text("publishTile_tiktok_account"), "@nova");
    EXPECT_EQ(view->text("publishTile_quillmere_account"), "Nova");
    EXPECT_EQ(view->text("publishDialogPublishLabel"), "Publish to Quillmere");
    EXPECT_FALSE(view->isVisible("publishDialogSubreddit"));
    // The selected feed tile is tinted in the app's button colour (15 % fill, 40 % border).
    {
        QQuickItem *own = view->find("publishTile_quillmere");
        const QColor button = AppColors::buttonColor();
        const QColor fill = own->property("color").value<QColor>();
        EXPECT_EQ(fill.rgb() & 0xFFFFFF, button.rgb() & 0xFFFFFF);
        EXPECT_NEAR(fill.alphaF(), 0.15, 0.01);
    }

    view->typeText("publishDialogTitleFieldInput", "My clip");
    EXPECT_EQ(view->text("publishDialogTitleCounter"), "7/255");
    scrollToEnd();
    view->click("publishTile_reddit");
    view->click("publishTile_tiktok");
    ASSERT_TRUE(view->waitUntil([&] { return view->isVisible("publishDialogSubreddit"); }));
    EXPECT_EQ(view->text("publishDialogPublishLabel"), "Publish to 3 platforms");
    scrollToEnd();
    view->typeText("publishDialogSubredditInput", "funny");
    EXPECT_TRUE(view->waitForRendering());
    test::shootLightAndDark(*view, "publish-video", &clock);
    expectNoWarnings();

    view->click("publishDialogPublish");
    const std::optional<PublishPlatformResult> result = finish(std::move(shown));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->platforms, QStringList({"quillmere", "reddit", "tiktok"}));
    EXPECT_EQ(result->title, "My clip");
    EXPECT_EQ(result->description, "A caption");
    EXPECT_EQ(result->subreddit, QString("funny"));
    EXPECT_EQ(DialogHost::instance().routeCount(), 0);
}

TEST_F(PublishPlatformDialogViewTest, MusicWithoutAccountsPublishesToTheFeedAndCancelGivesNothing) {
    auto shown = open(publishInput(PostContentType::Music));
    EXPECT_EQ(view->text("publishDialogTitle"), "Publish Music");
    EXPECT_FALSE(view->exists("publishTile_quillmere"));
    EXPECT_EQ(view->text("publishDialogInfoText"),
              "Your track is in Trending Music. Connect socials in Avatar Settings to share externally.");
    EXPECT_EQ(view->text("publishDialogPublishLabel"), "Publish to Quillmere");
    test::shootLightAndDark(*view, "publish-music", &clock);
    view->click("publishDialogPublish");
    const auto result = finish(std::move(shown));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->platforms, QStringList({"quillmere"}));

    auto again = open(publishInput(PostContentType::Video));
    view->click("publishDialogCancel");
    EXPECT_EQ(finish(std::move(again)), std::nullopt);
    auto barrier = open(publishInput(PostContentType::Video));
    QTest::mouseClick(view->window(), Qt::LeftButton, {}, QPoint(6, 6)); // beside the card
    EXPECT_EQ(finish(std::move(barrier)), std::nullopt);
    expectNoWarnings();
}

TEST_F(PublishPlatformDialogViewTest, ATextPostPreviewsItsWordsAndAnEmptyCaptionStaysOpen) {
    Refusals refusals;
    PublishPlatformInput in = publishInput(PostContentType::Text);
    in.description = "Morning pages, day 12: " + QString(240, 'x');
    auto shown = open(in);
    EXPECT_TRUE(view->isVisible("publishPreviewText"));
    EXPECT_FALSE(view->isVisible("publishPreviewPicture"));
    EXPECT_TRUE(view->text("publishPreviewWords").endsWith(QChar(0x2026)));
    EXPECT_EQ(view->text("publishDialogTitle"), "Publish Post");
    test::shootLightAndDark(*view, "publish-text", &clock);
    auto *caption = view->findObject("publishDialogCaption");
    ASSERT_TRUE(caption);
    caption->setProperty("text", "   ");
    view->click("publishDialogPublish");
    EXPECT_EQ(refusals.seen, QStringList({"Description Required: Please add a caption for your post"}));
    EXPECT_EQ(DialogHost::instance().routeCount(), 1);
    view->click("publishDialogClose");
    EXPECT_EQ(finish(std::move(shown)), std::nullopt);
    expectNoWarnings();
}

} // namespace
