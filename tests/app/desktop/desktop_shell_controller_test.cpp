// The desktop workspace's destinations, width rules, stored preferences and the
// command palette's results.
#include "desktop/shell/desktop_shell_controller.h"
#include "platform/kv/settings_box.h"
#include "support/await.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class ShellControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<qm::platform::FileSettingsBox>(folder.path(), "settings");
        qm::test::await(box->open());
    }
    void TearDown() override { qm::setPrimaryAgentNameForTests(std::nullopt); }
    std::unique_ptr<DesktopShellController> make() {
        auto c = std::make_unique<DesktopShellController>(box.get());
        c->onInit();
        return c;
    }
    QTemporaryDir folder;
    std::unique_ptr<qm::platform::FileSettingsBox> box;
};

TEST_F(ShellControllerTest, StoredDestinationIsRestoredOnlyWhenInRange) {
    struct Case {
        QVariant stored;
        QmDest expected;
    };
    const QList<Case> cases{{17, QmDest::profile},         {18, QmDest::journal}, {-1, QmDest::journal},
                            {QVariant(), QmDest::journal}, {"5", QmDest::music},  {5.5, QmDest::journal}};
    for (const Case &c : cases) {
        if (c.stored.isValid())
            box->put(DesktopShellController::kLastDestinationKey, c.stored);
        else
            box->remove(DesktopShellController::kLastDestinationKey);
        EXPECT_EQ(make()->destination(), c.expected) << c.stored.toString().toStdString();
    }
    box->put(DesktopShellController::kRailPinnedKey, false);
    EXPECT_FALSE(make()->railPinned());
}

TEST_F(ShellControllerTest, GoSwitchesStoresAndClosesTheContextRail) {
    auto c = make();
    int beforeGo = 0, studioClosed = 0, popped = 0;
    c->beforeGo = [&] { ++beforeGo; };
    c->closeStudioPopup = [&] { ++studioClosed; };
    c->popToFirstRoute = [&] { ++popped; };
    QObject panel;
    c->showContextRail("Queue", &panel);
    c->setRouteDepth(3);

    // The destination already shown: the hooks run, pages pop, nothing else changes.
    c->go(QmDest::journal);
    EXPECT_EQ(beforeGo, 1);
    EXPECT_EQ(studioClosed, 1);
    EXPECT_EQ(popped, 1);
    EXPECT_TRUE(c->hasContextRail());
    EXPECT_FALSE(box->containsKey(DesktopShellController::kLastDestinationKey));

    c->setRouteDepth(1);
    c->go(QmDest::music);
    EXPECT_EQ(popped, 1); // nothing pushed this time
    EXPECT_FALSE(c->hasContextRail());
    EXPECT_EQ(c->contextTitle(), "");
    EXPECT_EQ(c->destination(), QmDest::music);
    EXPECT_EQ(box->get(DesktopShellController::kLastDestinationKey).toInt(), 5);
    EXPECT_EQ(make()->destination(), QmDest::music);
}

TEST_F(ShellControllerTest, WidthRulesCollapseTheRailAndHideTheContextRail) {
    auto c = make();
    struct Case {
        double width;
        bool narrow, compact, expanded;
    };
    const QList<Case> cases{{1400, false, false, true}, {1260, false, false, true}, {1259, false, true, true},
                            {820, false, true, true},   {819, true, true, false},   {700, true, true, false}};
    for (const Case &w : cases) {
        c->onWindowWidth(w.width);
        EXPECT_EQ(c->narrowWindow(), w.narrow) << w.width;
        EXPECT_EQ(c->compactWindow(), w.compact) << w.width;
        EXPECT_EQ(c->railIsExpanded(), w.expanded) << w.width;
    }
    // At 700 the preference flips and is stored, nothing shows until the window widens.
    c->toggleRail();
    EXPECT_FALSE(c->railPinned());
    EXPECT_FALSE(c->railIsExpanded());
    EXPECT_EQ(box->get(DesktopShellController::kRailPinnedKey).toBool(), false);
    c->onWindowWidth(1000);
    EXPECT_FALSE(c->railIsExpanded());
    c->toggleRail();
    EXPECT_TRUE(c->railIsExpanded());
    // Each observable notifies only on a change.
    int narrowNotices = 0;
    QObject::connect(c.get(), &DesktopShellController::narrowWindowChanged, [&] { ++narrowNotices; });
    c->onWindowWidth(1001);
    c->onWindowWidth(1002);
    EXPECT_EQ(narrowNotices, 0);
}

TEST_F(ShellControllerTest, TheAgentDestinationIsNamedAfterThePrimaryAgent) {
    struct Case {
        std::optional<QString> name;
        QString label;
    };
    for (const Case &c :
         QList<Case>{{QString("  Ada  "), "Ada"}, {QString("   "), "Companion"}, {QString(), "Companion"}}) {
        qm::setPrimaryAgentNameForTests(c.name);
        EXPECT_EQ(qm::destinationRow(QmDest::agent)->label(), c.label);
    }
    EXPECT_EQ(qm::destinationRow(QmDest::videoStudio), nullptr);
    EXPECT_EQ(qm::kDestinationByEnum().size(), 15);
    auto controller = make();
    // A destination without a rail row is named as the palette names it.
    for (const auto &[dest, label] :
         {std::pair{QmDest::scheduler, "Scheduler"}, std::pair{QmDest::videoStudio, "Video Studio"},
          std::pair{QmDest::approvals, "Approvals"}}) {
        controller->go(dest);
        EXPECT_EQ(controller->destinationLabel(), QString::fromUtf8(label));
    }
}

qm::MusicTrack track(const QString &title, const QString &artist, const QString &status = {},
                     const QString &url = "https://example.test/a.mp3") {
    qm::MusicTrack t;
    t.name = title + ".mp3";
    t.title = title;
    t.storedArtist = artist;
    t.url = url;
    if (!status.isEmpty())
        t.status = status;
    return t;
}

TEST_F(ShellControllerTest, PaletteListsDestinationsThenRankedReadySongs) {
    auto c = make();
    qm::setPrimaryAgentNameForTests(QString());
    const QVariantList all = c->paletteResults("  ");
    // The fifteen of the rail, then the three the rail has no row for.
    ASSERT_EQ(all.size(), 18);
    EXPECT_EQ(all.first().toMap().value("title").toString(), "Activity");
    EXPECT_EQ(all.first().toMap().value("subtitle").toString(), "Go to  ·  Ctrl+1");
    EXPECT_EQ(all.at(5).toMap().value("subtitle").toString(), "Go to");
    EXPECT_EQ(all.at(14).toMap().value("title").toString(), "Profile");
    EXPECT_EQ(all.last().toMap().value("title").toString(), "Approvals");

    QList<qm::MusicTrack> library{
        track("Drum Muse", "Zed"),           // contains "mu": rank 1
        track("Museum", "Kay"),              // starts with "mu": rank 0
        track("Quiet", "Mulder"),            // artist contains "mu": rank 2
        track("Mud", "X", "failed"),         // never listed
        track("Mural", "Y", "generating"),   // never listed
        track("Murmur", "Z", {}, QString()), // no address: never listed
        track("Silence", "Nobody"),          // no match
    };
    for (int i = 0; i < 14; ++i)
        library.append(track(QString("Much %1").arg(i), "Band"));
    c->songSource = [&] { return library; };
    const QVariantList results = c->paletteResults("Mu");
    ASSERT_EQ(results.size(), 1 + 12); // Music, then 12 songs
    EXPECT_EQ(results.at(0).toMap().value("title").toString(), "Music");
    EXPECT_EQ(results.at(1).toMap().value("title").toString(), "Museum");
    EXPECT_EQ(results.at(1).toMap().value("subtitle").toString(), "Play  ·  Kay");
    for (const QVariant &r : results)
        EXPECT_FALSE(QStringList({"Mud", "Mural", "Murmur", "Drum Muse", "Quiet"})
                         .contains(r.toMap().value("title").toString()));
    EXPECT_TRUE(c->paletteResults("mulder").last().toMap().value("title").toString() == "Quiet");
    EXPECT_TRUE(c->paletteResults("zzz").isEmpty());
}

// Every page of the workspace can be found by its name in the palette, the Video
// Studio, the posting calendar and the approvals too, which have no row in the rail.
TEST_F(ShellControllerTest, ThePaletteFindsEveryDestinationByItsName) {
    auto c = make();
    qm::setPrimaryAgentNameForTests(QString());
    QSet<int> reached;
    for (const QVariant &r : c->paletteResults(""))
        reached.insert(r.toMap().value("dest").toInt());
    for (int d = 0; d < qm::kDestinationCount; ++d)
        EXPECT_TRUE(reached.contains(d)) << qm::destinationKey(QmDest(d)).toStdString();
    struct Case {
        const char *query;
        QmDest dest;
    };
    for (const Case &k :
         {Case{"studio", QmDest::videoStudio}, Case{"sched", QmDest::scheduler}, Case{"approv", QmDest::approvals}}) {
        const QVariantList found = c->paletteResults(k.query);
        ASSERT_EQ(found.size(), 1) << k.query;
        EXPECT_EQ(found.first().toMap().value("subtitle").toString(), "Go to");
        c->showPalette();
        c->runPaletteResult(k.query, 0);
        EXPECT_EQ(c->destination(), k.dest) << k.query;
        EXPECT_FALSE(c->paletteOpen());
    }
    // The rail still shows only its own rows.
    for (const qm::QmNavGroup &group : qm::navGroups())
        for (QmDest d : group.destinations)
            EXPECT_NE(qm::destinationRow(d), nullptr);
}

TEST_F(ShellControllerTest, RunningAResultClosesThePaletteFirst) {
    auto c = make();
    QList<qm::MusicTrack> library{track("Museum", "Kay"), track("Mud", "X", "failed"), track("Music Box", "")};
    c->songSource = [&] { return library; };
    QString played;
    int queue = -1;
    c->playSong = [&](const qm::MusicTrack &t, const QList<qm::MusicTrack> &q) {
        played = *t.title;
        queue = int(q.size());
    };
    c->showPalette();
    bool openAtSwitch = true;
    QObject::connect(c.get(), &DesktopShellController::destinationChanged, [&] { openAtSwitch = c->paletteOpen(); });
    c->runPaletteResult("settings", 0);
    EXPECT_EQ(c->destination(), QmDest::settings);
    EXPECT_FALSE(openAtSwitch);
    c->showPalette();
    c->runPaletteResult("mus", 2); // Music (destination), Museum, Music Box
    EXPECT_EQ(played, "Music Box");
    EXPECT_EQ(queue, 2); // the ready songs become the queue
    EXPECT_EQ(c->paletteResults("music box").last().toMap().value("subtitle").toString(), "Play  ·  Quillmere");
    c->showPalette();
    c->runPaletteResult("zzz", 0); // no matches: nothing happens and the palette stays
    EXPECT_TRUE(c->paletteOpen());
}

TEST_F(ShellControllerTest, TheAgentSidebarSwitch) {
    auto c = make();
    EXPECT_TRUE(c->agentSidebarVisible());
    EXPECT_FALSE(c->toggleAgentSidebar());
    c->showAgentSidebar();
    c->hideAgentSidebar();
    EXPECT_FALSE(c->agentSidebarVisible());
}

} // namespace
