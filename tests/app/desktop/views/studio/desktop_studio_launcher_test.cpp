// The workspace's Video Studio page as the person sees it, inside the desktop frame:
// the launcher in place of a placeholder; "Open Video Studio" handing the studio's
// address to the browser through the system's URL handlers, the address answering on
// the embedded backend with the page that says the studio is not served here; a
// refused hand-over saying where to go instead, cleared by the next press.

#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "desktop/views/studio/studio_launcher.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/social/studio_routes.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"
#include "support/desktop_case.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;
using qm::StudioLauncherState;

// What the system's URL handler received.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class StudioLauncherViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        qm::platform::Platform::instance().setSettings(std::make_shared<qm::platform::FileSettingsBox>(files.path()));
        qm::test::startDesktopCase();
        qm::platform::EmbeddedBackendOptions options;
        options.signingKey = [] { return QByteArray(32, 'k'); }; // the studio page needs no token
        options.modelFile = files.filePath("model.json");
        options.contextFile = files.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<qm::platform::EmbeddedBackend>(options);
        qputenv(qm::ServerAddresses::kWebsiteEnvVar, backend->baseUrl().toUtf8());
        QDesktopServices::setUrlHandler("http", &browser, "open");
        QDesktopServices::setUrlHandler("https", &browser, "open");
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
        if (qEnvironmentVariableIsEmpty("QM_SCREENSHOT_DIR"))
            qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/studio");
    }
    void TearDown() override {
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << "QML: " << warning.toStdString();
        StudioLauncherState::setOpener(nullptr);
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        qunsetenv(qm::ServerAddresses::kWebsiteEnvVar);
        qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
        DesktopShellController::resetForTests();
        qm::Services::instance().remove<qm::SearchAgentController>({}, true);
        backend.reset();
        qm::test::PlatformResetTest::TearDown();
    }
    void openStudioPage(QSize size = QSize(1280, 800)) {
        DesktopShellController::ensureRegistered().go(QmDest::videoStudio);
        harness.setWindowSize(size);
        harness.loadInline(QStringLiteral("import QtQuick\nimport Quillmere\n"
                                          "DesktopRoot { width: %1; height: %2\n"
                                          "  DesktopWorkspaceView { anchors.fill: parent } }")
                               .arg(size.width())
                               .arg(size.height())
                               .toUtf8());
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopStudioLauncher"); }, 10000));
        ASSERT_TRUE(harness.waitForRendering());
    }
    void shoot(const QString &name) {
        const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
        for (bool light : {true, false}) {
            qm::test::await(qm::AppThemeService::instance().setBrightnessMode(light ? qm::AppBrightnessMode::light
                                                                                    : qm::AppBrightnessMode::dark));
            ASSERT_TRUE(harness.waitForRendering());
            harness.screenshot(QString("%1/%2-%3.png").arg(folder, name, light ? "light" : "dark"));
        }
        qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
    }
    QString fetch(const QUrl &url, int *status) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        EXPECT_TRUE(harness.waitUntil([&] { return reply->isFinished(); }, 10000));
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString body = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return body;
    }

    QTemporaryDir files;
    std::unique_ptr<qm::platform::EmbeddedBackend> backend;
    BrowserStandIn browser;
    qm::test::QmlHarness harness;
};

} // namespace

TEST(StudioAddress, TheErrorTextWritesTheAddressWithoutItsScheme) {
    EXPECT_EQ(StudioLauncherState::withoutScheme(QUrl("https://quillmere.app/studio")), "quillmere.app/studio");
    EXPECT_EQ(StudioLauncherState::withoutScheme(QUrl("http://127.0.0.1:41234/studio")), "127.0.0.1:41234/studio");
}

TEST_F(StudioLauncherViewTest, TheButtonHandsTheStudioToTheBrowserAndTheAddressAnswers) {
    openStudioPage();
    EXPECT_FALSE(harness.isVisible("destinationPlaceholder"));
    EXPECT_EQ(harness.text("studioTitle"), "Video Studio");
    EXPECT_TRUE(harness.text("studioIntro")
                    .startsWith(QString::fromUtf8(
                        "Editing happens in the Quillmere Studio — a full timeline editor in your browser.")));
    EXPECT_EQ(harness.text("studioOpenLabel"), "Open Video Studio");
    // The paragraph in the body style at 14 (its colour too), the open-in-new icon at 19.
    EXPECT_EQ(harness.property("studioIntro", "color").value<QColor>(),
              harness.property("studioTitle", "color").value<QColor>());
    EXPECT_EQ(harness.property("studioIntro", "font").value<QFont>().pixelSize(), 14);
    EXPECT_EQ(harness.property("studioOpenIcon", "size").toDouble(), 19);
    EXPECT_FALSE(harness.isVisible("studioError"));
    QStringList chips;
    for (int i = 0; i < 6; ++i)
        chips << harness.find("studioChip_" + QString::number(i))
                     ->findChild<QQuickItem *>("studioChipLabel")
                     ->property("text")
                     .toString();
    EXPECT_EQ(chips, (QStringList{"Multi-track timeline", "Transitions & keyframes", "Colour & green screen",
                                  "Narration & teleprompter", "AI images & music", "Export & publish"}));
    shoot("studio-launcher");

    // The mark and the button cast soft accent shadows below them onto the page.
    const QImage shot = harness.grab();
    const qreal dpr = shot.devicePixelRatio();
    for (const char *name : {"studioMark", "studioOpen"}) {
        SCOPED_TRACE(name);
        QQuickItem *item = harness.find(name);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const int y = int((box.bottom() + 6) * dpr);
        const QColor below = shot.pixelColor(int(box.center().x() * dpr), y);
        const QColor page = shot.pixelColor(int((box.left() - 60) * dpr), y);
        EXPECT_GT(std::abs(below.lightness() - page.lightness()) + std::abs(below.hue() - page.hue()), 6)
            << "a shade under " << name;
    }

    harness.click("studioOpen");
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl studio = browser.opened.first();
    EXPECT_EQ(studio, QUrl(backend->baseUrl() + "/studio"));
    EXPECT_EQ(harness.text("studioOpenLabel"), "Open Video Studio");
    int status = 0;
    const QString page = fetch(studio, &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(page.contains(qm::platform::StudioRoutes::kStudioNotServed)) << page.toStdString();
}

// By the keys alone: Tab comes to "Open Video Studio", whose ring is drawn round its
// accent fill where the eye can tell it from the fill, and Enter hands the studio over.
TEST_F(StudioLauncherViewTest, TabReachesTheOpenButtonWithARingRoundItsFillAndEnterOpensTheStudio) {
    openStudioPage();
    QQuickItem *open = harness.find("studioOpen");
    const QRectF box = open->mapRectToScene(QRectF(0, 0, open->width(), open->height()));
    // Two pixels outside the button's left and top edges.
    const QList<QPoint> edges{QPoint(int(box.left() - 2), int(box.center().y())),
                              QPoint(int(box.center().x()), int(box.top() - 2))};
    QList<QColor> before;
    const QImage unfocused = harness.grab();
    for (const QPoint &at : edges)
        before << unfocused.pixelColor(at * unfocused.devicePixelRatio());
    for (int i = 0; i < 60 && !open->hasActiveFocus(); ++i)
        QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(open->hasActiveFocus()) << "Tab reaches the button";
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(open);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), "Open Video Studio");
    ASSERT_TRUE(harness.waitForRendering());
    const QImage focused = harness.grab();
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const QColor now = focused.pixelColor(edges.at(i) * focused.devicePixelRatio());
        const int change = std::abs(now.red() - before.at(i).red()) + std::abs(now.green() - before.at(i).green()) +
                           std::abs(now.blue() - before.at(i).blue());
        EXPECT_GT(change, 60) << "the ring shows at " << i << ": " << now.name().toStdString() << " was "
                              << before.at(i).name().toStdString();
    }
    shoot("studio-launcher-focus");
    open->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), QUrl(backend->baseUrl() + "/studio"));
}

TEST_F(StudioLauncherViewTest, ARefusedHandOverSaysWhereToGoUntilTheNextPress) {
    bool refuse = true;
    QList<QUrl> asked;
    StudioLauncherState::setOpener([&](const QUrl &url) {
        asked.append(url);
        return !refuse;
    });
    openStudioPage();
    harness.click("studioOpen");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("studioError"); }));
    const QUrl studio(backend->baseUrl() + "/studio");
    EXPECT_EQ(harness.text("studioError"),
              "Couldn't open your browser. Go to " + studio.authority() + "/studio directly.");
    EXPECT_EQ(harness.text("studioOpenLabel"), "Open Video Studio"); // usable again
    shoot("studio-launcher-refused");

    refuse = false;
    harness.click("studioOpen");
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("studioError"); }));
    EXPECT_EQ(asked, (QList<QUrl>{studio, studio}));
}

// Where an item is drawn in the window.
static QRectF studioSceneRect(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

TEST_F(StudioLauncherViewTest, TheRefusalsTextSitsWhollyInsideTheWindowAtAnyHeight) {
    StudioLauncherState::setOpener([](const QUrl &) { return false; });
    openStudioPage();
    harness.click("studioOpen");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("studioError"); }));
    for (const QSize size : {QSize(1280, 800), QSize(1280, 520), QSize(900, 420), QSize(900, 340)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        harness.window()->resize(size);
        harness.find("desktopRoot")->setSize(size);
        ASSERT_TRUE(harness.waitForRendering());
        ASSERT_TRUE(
            harness.waitUntil([&] { return !harness.find("studioLauncherScroll")->property("moving").toBool(); }));
        const QRectF error = studioSceneRect(harness.find("studioError"));
        const QRectF page = studioSceneRect(harness.find("studioLauncherScroll"));
        ASSERT_GT(error.height(), 0);
        EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(error))
            << error.y() << " to " << error.bottom() << " in a window " << size.height() << " high";
        EXPECT_TRUE(page.contains(error))
            << error.y() << " to " << error.bottom() << " on a page from " << page.y() << " to " << page.bottom();
        if (size.height() == 340)
            shoot("studio-launcher-refused-short");
    }
}

#include "desktop_studio_launcher_test.moc"
