// The Videos page of the desktop workspace as the person leaves it: the short videos
// playing in its feed pause as another page is chosen, and a return shows the same
// feed (the page is not built again).
#include "../../features/reels/reels_fake_player.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;
using qm::test::FakeReelPlayer;

class WorkspaceVideosTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::startDesktopCase();
        qm::ReelsRepository::setPlayerFactory([this](const QUrl &source, bool) -> qm::ReelPlayer * {
            auto *p = new FakeReelPlayer(source);
            players[source.toString()] = p;
            return p;
        });
        repository = qm::Services::instance().put(std::make_shared<qm::ReelsRepository>(), {}, true);
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
    }
    void TearDown() override {
        qm::Services::instance().remove<qm::ReelsRepository>({}, true);
        repository.reset();
        qm::ReelsRepository::setPlayerFactory({});
        DesktopShellController::resetForTests();
        qm::test::PlatformResetTest::TearDown();
    }
    DesktopShellController &controller() { return DesktopShellController::ensureRegistered(); }
    QQuickItem *page(const QString &key) {
        return harness.find("destinationLoader_" + key)->property("item").value<QQuickItem *>();
    }
    FakeReelPlayer *player(int i) { return players.value(QString("https://cdn/w%1.mp4").arg(i)); }

    qm::test::QmlHarness harness;
    std::shared_ptr<qm::ReelsRepository> repository;
    QHash<QString, QPointer<FakeReelPlayer>> players;
};

TEST_F(WorkspaceVideosTest, LeavingTheVideosPagePausesItsShortVideos) {
    QVariantList reels;
    for (int i = 0; i < 3; ++i)
        reels << QVariantMap{{"id", QString("w%1").arg(i)}, {"video_url", QString("https://cdn/w%1.mp4").arg(i)}};
    repository->setVideos(reels, 0);
    controller().go(QmDest::videos);
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "DesktopRoot { width: 1280; height: 800\n"
                       "  DesktopWorkspaceView { anchors.fill: parent } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("videosHomeScreen"); }));
    // The feed opens over the videos home inside the page, as a tap on a video opens it.
    QPointer<QQuickItem> frame = page("videos");
    ASSERT_NE(frame, nullptr);
    const QVariantMap feedOptions{{"options", QVariantMap{{"usePlaylist", true}, {"initialIndex", 0}}}};
    QMetaObject::invokeMethod(frame, "push", Q_ARG(QVariant, QString("features/reels/view/ReelsFeedScreen.qml")),
                              Q_ARG(QVariant, feedOptions));
    ASSERT_TRUE(harness.waitUntil([&] { return player(0) && player(0)->isPlaying(); }));

    controller().go(QmDest::analytics);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("destinationPage_analytics"); }));
    EXPECT_FALSE(player(0)->isPlaying()) << "the feed on the page left behind is paused";
    for (const QPointer<FakeReelPlayer> &p : std::as_const(players))
        EXPECT_FALSE(p && p->isPlaying()) << p->source().toString().toStdString();

    // Back on Videos: the same page with the feed still over its home.
    controller().go(QmDest::videos);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("reelsFeedScreen"); }));
    EXPECT_EQ(page("videos"), frame.data());
    EXPECT_EQ(frame->property("depth").toInt(), 2);
}

} // namespace
