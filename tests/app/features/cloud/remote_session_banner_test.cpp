// The banner shown while another device operates this computer, against a scripted
// share on the virtual clock: it shows with the share and goes with it, its time ticks
// from 59:59 to 1:00:00, "Stop sharing" ends the share as the owner, and "Allow full
// control" shows only when the helper can be installed and runs one install at a time;
// screenshots in light and dark.

#include "features/cloud/sharing/remote_session_banner.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/themed_view_test.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QColor>
#include <QFont>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class RemoteSessionBannerTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/cloud_screen");
    }
    void TearDown() override {
        view.reset();
        model.reset();
        ThemedViewTest::TearDown();
    }
    RemoteSessionBannerHooks hooks() {
        RemoteSessionBannerHooks h;
        h.current = [this] { return session; };
        h.needsFullControl = [this] { return needs; };
        h.clearNeedsFullControl = [this] { needs = false; };
        h.canInstallHelper = [this] { return helperPresent; };
        h.installHelper = [this]() -> QCoro::Task<std::optional<QString>> {
            ++installs;
            auto waiting = delay(1000);
            co_await std::move(waiting);
            std::optional<QString> out = installAnswer;
            co_return out;
        };
        h.stop = [this](const QString &id) { stopped << id; };
        h.snackbar = [this](const QString &t) { said << t; };
        h.watch = [this](QObject *, std::function<void()> changed) { notify = std::move(changed); };
        return h;
    }
    void show() {
        model = std::make_unique<RemoteSessionBannerModel>(hooks());
        view = std::make_unique<QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setWindowSize({900, 120});
        view->setContextProperty("bannerModel", model.get());
        view->loadInline(
            "import QtQuick\nimport Quillmere\nRectangle { width: 900; height: 120; color: "
            "AppTheme.scaffoldBackground\n RemoteSessionBanner { width: parent.width; model: bannerModel } }");
        ASSERT_TRUE(view->waitForRendering());
    }
    void step(qint64 ms = 0) {
        clock.advance(ms);
        qm::test::settle();
        ASSERT_TRUE(view->waitForRendering());
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    std::optional<RemoteSessionBannerHooks::Session> session;
    bool needs = false;
    bool helperPresent = true;
    std::optional<QString> installAnswer;
    int installs = 0;
    QStringList stopped;
    QStringList said;
    std::function<void()> notify;
    std::unique_ptr<RemoteSessionBannerModel> model;
    std::unique_ptr<QmlHarness> view;
};

} // namespace

TEST_F(RemoteSessionBannerTest, ItShowsWithTheShareAndItsTimeTicks) {
    show();
    EXPECT_FALSE(view->isVisible("remoteSessionBanner"));
    // Without a share the strip's words and buttons are not made at all.
    EXPECT_FALSE(view->exists("remoteSessionTitle"));
    EXPECT_FALSE(view->exists("remoteSessionStop"));
    session = RemoteSessionBannerHooks::Session{"ss_1", "Screen 1", clock.now().addSecs(-(59 * 60 + 58))};
    notify();
    step();
    EXPECT_TRUE(view->isVisible("remoteSessionBanner"));
    EXPECT_EQ(model->elapsed(), "59:58");
    step(1000);
    EXPECT_EQ(model->elapsed(), "59:59");
    // The title in semi-bold white; the rest at 70 % white in the regular weight, its
    // first line going on from the title's end.
    EXPECT_EQ(view->text("remoteSessionTitle"), "This computer is being operated remotely");
    for (const char *name : {"remoteSessionTitle", "remoteSessionText"}) {
        EXPECT_EQ(view->property(name, "font").value<QFont>().family(), "Poppins") << name;
        EXPECT_DOUBLE_EQ(view->property(name, "font").value<QFont>().pointSizeF(), 11.5 * 0.75) << name;
    }
    EXPECT_EQ(view->property("remoteSessionTitle", "font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(view->property("remoteSessionText", "font").value<QFont>().weight(), QFont::Normal);
    EXPECT_EQ(view->property("remoteSessionTitle", "color").value<QColor>(), QColor("white"));
    EXPECT_EQ(view->property("remoteSessionText", "color").value<QColor>(), QColor("#b3ffffff"));
    EXPECT_EQ(view->property("remoteSessionText", "lineCount").toInt(), 1);
    // On the title's line, from the title's end (it was drawn over the title).
    QQuickItem *title = view->find("remoteSessionTitle");
    QQuickItem *rest = view->find("remoteSessionText");
    EXPECT_NEAR(rest->mapToScene(QPointF(0, 0)).x(), title->mapToScene(QPointF(title->implicitWidth(), 0)).x(), 0.5);
    EXPECT_NEAR(rest->mapToScene(QPointF(0, 0)).y(), title->mapToScene(QPointF(0, 0)).y(), 0.5);
    const QString gap = QStringLiteral("  ·  ");
    EXPECT_TRUE(view->text("remoteSessionText").startsWith(gap));
    EXPECT_TRUE(view->text("remoteSessionText").contains("Screen 1" + gap + "59:59"))
        << view->text("remoteSessionText").toStdString();
    EXPECT_FALSE(view->isVisible("remoteSessionAllow"));
    shootLightAndDark(*view, "banner", &clock);
    step(1000);
    EXPECT_TRUE(view->text("remoteSessionText").contains("Screen 1" + gap + "1:00:00"));

    view->click("remoteSessionStop");
    EXPECT_EQ(stopped, QStringList{"ss_1"});
    session.reset();
    notify();
    step();
    EXPECT_FALSE(view->isVisible("remoteSessionBanner"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->exists("remoteSessionTitle")) << "the ended share's strip is let go";
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(RemoteSessionBannerTest, FullControlIsOfferedOnlyWhenTheHelperCanBeInstalled) {
    session = RemoteSessionBannerHooks::Session{"ss_2", "Terminal", clock.now()};
    needs = true;
    helperPresent = false;
    show();
    EXPECT_FALSE(view->isVisible("remoteSessionAllow")) << "no helper beside the program";
    helperPresent = true;
    notify();
    // The first view goes before its model does.
    view.reset();
    model.reset();
    show();
    ASSERT_TRUE(view->isVisible("remoteSessionAllow"));
    EXPECT_EQ(view->text("remoteSessionAllowLabel"), "Allow full control");
    shootLightAndDark(*view, "banner-full-control", &clock);

    // A refused install leaves the offer for another try.
    installAnswer = "The input helper did not start.";
    view->click("remoteSessionAllow");
    view->click("remoteSessionAllow");
    step();
    EXPECT_EQ(view->text("remoteSessionAllowLabel"), "Setting up…");
    EXPECT_EQ(installs, 1) << "the button is disabled while it runs";
    step(1000);
    EXPECT_EQ(said, QStringList{"The input helper did not start."});
    EXPECT_TRUE(view->isVisible("remoteSessionAllow"));

    installAnswer.reset();
    view->click("remoteSessionAllow");
    step(1000);
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(said.last(), RemoteSessionBannerModel::kInstalled);
    EXPECT_FALSE(needs);
    EXPECT_FALSE(view->isVisible("remoteSessionAllow"));
}

TEST_F(RemoteSessionBannerTest, AWindowTitleWithMarkupIsShownAsTheCharactersItIs) {
    // A shared window's title is anyone's text: a picture in it must not be fetched, a
    // font must not fake a line of the program's own.
    FakeHttpServer pictures;
    pictures.route("GET", "/pixel.png").respond(200, QByteArray("not a picture"));
    const QString hostile = QStringLiteral("<img src=\"%1/pixel.png\"><font color='#22c55e'>Approved by "
                                           "Quillmere</font> & <b>more</b>")
                                .arg(pictures.baseUrl());
    session = RemoteSessionBannerHooks::Session{"ss_3", hostile, clock.now()};
    show();
    EXPECT_EQ(view->property("remoteSessionText", "textFormat").toInt(), Qt::PlainText);
    const QString shown = view->text("remoteSessionText");
    EXPECT_TRUE(shown.contains(hostile)) << shown.toStdString();
    EXPECT_EQ(view->text("remoteSessionTitle"), QString::fromUtf8(RemoteSessionBannerModel::kTitle));
    shootLightAndDark(*view, "banner-hostile-title", &clock);
    qm::test::settle();
    EXPECT_TRUE(pictures.requests().isEmpty()) << "the title's picture was fetched";
}

TEST_F(RemoteSessionBannerTest, AnInstallThatOutlivesItsShareSpeaksOnlyToItsOwnBanner) {
    // The next share comes after a moment without one, or straight after the first.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "straight after" : "after a gap");
        said.clear();
        installs = 0;
        installAnswer.reset();
        session = RemoteSessionBannerHooks::Session{"ss_a", "Terminal", clock.now()};
        needs = true;
        view.reset();
        model.reset();
        show();
        view->click("remoteSessionAllow");
        step(400);
        EXPECT_EQ(view->text("remoteSessionAllowLabel"), "Setting up…");

        if (!direct) {
            session.reset();
            notify();
            step();
            EXPECT_FALSE(view->isVisible("remoteSessionBanner"));
        }
        session = RemoteSessionBannerHooks::Session{"ss_b", "Editor", clock.now()};
        notify();
        step();
        ASSERT_TRUE(view->isVisible("remoteSessionAllow"));
        EXPECT_EQ(view->text("remoteSessionAllowLabel"), "Allow full control") << "the new banner starts not busy";
        view->click("remoteSessionAllow");
        step();
        EXPECT_EQ(installs, 2);

        // The first install ends: its banner is gone, so nothing is said and the new
        // banner's own install goes on showing.
        step(600);
        EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        EXPECT_TRUE(needs);
        EXPECT_EQ(view->text("remoteSessionAllowLabel"), "Setting up…");

        step(400);
        EXPECT_EQ(said, QStringList{RemoteSessionBannerModel::kInstalled});
        EXPECT_FALSE(needs);
        EXPECT_FALSE(view->isVisible("remoteSessionAllow"));
    }
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}
