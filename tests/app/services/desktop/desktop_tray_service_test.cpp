#include "services/desktop/desktop_tray_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using qm::DesktopTrayService;
using qm::TrayMenuItem;
using qm::TrayMenuState;
using qm::TrayTrack;
using qm::test::VirtualClock;

namespace {

// The rest of the desktop as the tray sees it; records every call with the
// virtual time it happened at.
class FakeHost final : public qm::DesktopTrayHost {
public:
    std::optional<TrayTrack> track;
    bool playing = false;
    bool hidden = false;
    bool onTop = false;
    bool intercepting = false;
    bool failClose = false;
    bool failStop = false;
    bool failDestroy = false;
    qm::Completer<void> outboxDone; // completes when the test says so
    QStringList calls;
    QList<qint64> callTimes;
    qint64 grace = -1;

    std::optional<TrayTrack> currentTrack() const override { return track; }
    bool isPlaying() const override { return playing; }
    bool isWindowHidden() const override { return hidden; }
    bool keepOnTop() const override { return onTop; }

    void showWindow() override { record("show"); }
    void openAgentDock() override { record("agent"); }
    void togglePlayPause() override { record("playpause"); }
    void nextTrack() override { record("next"); }
    void previousTrack() override { record("previous"); }
    void showFloatingPlayer() override { record("strip"); }
    void showCompanion() override { record("companion"); }
    void hideToTray() override { record("hide-to-tray"); }
    void setFloatingOnTop(bool on) override { record(on ? "ontop:on" : "ontop:off"); }
    void closeToRestingMode() override {
        record("resting");
        if (failClose)
            throw std::runtime_error("window gone");
    }
    void hideWindow() override { record("hide"); }
    void setCloseInterception(bool on) override {
        intercepting = on;
        record(on ? "intercept:on" : "intercept:off");
    }
    QCoro::Task<void> settleOutbox() override {
        record("settle");
        co_await outboxDone;
    }
    QCoro::Task<void> stopVideoJobs(qint64 graceMs) override {
        grace = graceMs;
        record("stop-videos");
        if (failStop)
            throw std::runtime_error("driver stuck");
        co_return;
    }
    void closeWindow() override { record("close"); }
    void destroyWindow() override {
        record("destroy");
        if (failDestroy)
            throw std::runtime_error("no window");
    }

    // The last resort of the forced exit; a test never ends its process.
    QList<int> hardExits;

protected:
    void hardExit(int code) override {
        record("hard-exit");
        hardExits << code;
    }

private:
    void record(const char *what) {
        calls << QString::fromUtf8(what);
        callTimes << qm::Clock::instance().elapsedMs();
    }
};

class FakeBackend final : public qm::TrayIconBackend {
public:
    bool failIcon = false;
    QString icon;
    QString toolTip;
    QList<QList<TrayMenuItem>> menus;
    bool shown = false;
    bool removed = false;
    int popups = 0;

    void setIcon(const QString &path) override {
        if (failIcon)
            throw std::runtime_error("bad icon");
        icon = path;
    }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(const QList<TrayMenuItem> &items) override { menus << items; }
    void show() override { shown = true; }
    void remove() override { removed = true; }
    void popUpMenuAtCursor() override { ++popups; }
};

QStringList keysOf(const QList<TrayMenuItem> &menu) {
    QStringList keys;
    for (const auto &item : menu)
        keys << (item.kind == TrayMenuItem::Kind::Separator ? QStringLiteral("-") : item.key);
    return keys;
}

const TrayMenuItem *find(const QList<TrayMenuItem> &menu, const QString &key) {
    for (const auto &item : menu) {
        if (item.key == key)
            return &item;
    }
    return nullptr;
}

TrayTrack song(const QString &title, const QString &artist) {
    TrayTrack t;
    t.title = title;
    t.fileName = QStringLiteral("track01.mp3");
    t.artist = artist;
    return t;
}

TEST(TrayMenu, WithoutTrack) {
    const auto menu = qm::buildTrayMenu(TrayMenuState{});
    EXPECT_EQ(keysOf(menu), QStringList({"show", "agent", "-", "assistant", "ontop", "-", "quit"}));
    EXPECT_EQ(find(menu, "show")->label, QStringLiteral("Open Quillmere"));
    EXPECT_EQ(find(menu, "agent")->label, QString::fromUtf8("Ask your companion\u2026"));
    EXPECT_EQ(find(menu, "assistant")->label, QStringLiteral("Hide Companion"));
    EXPECT_EQ(find(menu, "ontop")->label, QStringLiteral("Keep Companion on top"));
    EXPECT_EQ(find(menu, "ontop")->kind, TrayMenuItem::Kind::CheckBox);
    EXPECT_FALSE(find(menu, "ontop")->checked);
    EXPECT_EQ(find(menu, "quit")->label, QStringLiteral("Quit Quillmere"));
    for (const auto &item : menu)
        EXPECT_TRUE(item.enabled) << item.key.toStdString();
}

TEST(TrayMenu, WithTrackAndStates) {
    struct Case {
        bool playing, hidden, onTop;
        const char *playLabel, *assistantLabel;
    };
    const Case cases[] = {{true, false, false, "Pause", "Hide Companion"},
                          {false, true, true, "Play", "Show Companion"}};
    for (const Case &c : cases) {
        TrayMenuState state;
        state.track = song(QStringLiteral("Rain"), QStringLiteral("Mira"));
        state.playing = c.playing;
        state.windowHidden = c.hidden;
        state.keepOnTop = c.onTop;
        const auto menu = qm::buildTrayMenu(state);
        EXPECT_EQ(keysOf(menu), QStringList({"show", "agent", "-", "nowplaying", "playpause", "next", "previous",
                                             "pill", "-", "assistant", "ontop", "-", "quit"}));
        EXPECT_EQ(find(menu, "nowplaying")->label, QString::fromUtf8("Rain \u2014 Mira"));
        EXPECT_FALSE(find(menu, "nowplaying")->enabled);
        EXPECT_EQ(find(menu, "playpause")->label, QString::fromUtf8(c.playLabel));
        EXPECT_EQ(find(menu, "next")->label, QStringLiteral("Next track"));
        EXPECT_EQ(find(menu, "previous")->label, QStringLiteral("Previous track"));
        EXPECT_EQ(find(menu, "pill")->label, QStringLiteral("Show floating player"));
        EXPECT_EQ(find(menu, "assistant")->label, QString::fromUtf8(c.assistantLabel));
        EXPECT_EQ(find(menu, "ontop")->checked, c.onTop);
    }
}

TEST(TrayMenu, NowPlayingLabel) {
    TrayTrack noTitle = song(QString(), QStringLiteral("Mira"));
    TrayTrack live = song(QStringLiteral("Rain"), QString());
    live.avatarLiveName = QStringLiteral("Live Ava");
    live.avatarStoredName = QStringLiteral("Stored Ava");
    TrayTrack stored = song(QStringLiteral("Rain"), QString());
    stored.avatarStoredName = QStringLiteral("Stored Ava");
    const TrayTrack nobody = song(QStringLiteral("Rain"), QString());
    EXPECT_EQ(qm::trayNowPlayingLabel(noTitle), QString::fromUtf8("track01.mp3 \u2014 Mira"));
    EXPECT_EQ(qm::trayNowPlayingLabel(live), QString::fromUtf8("Rain \u2014 Live Ava"));
    EXPECT_EQ(qm::trayNowPlayingLabel(stored), QString::fromUtf8("Rain \u2014 Stored Ava"));
    EXPECT_EQ(qm::trayNowPlayingLabel(nobody), QString::fromUtf8("Rain \u2014 Quillmere"));

    // 60 characters in all: the first 47 and an ellipsis.
    const TrayTrack longer = song(QString(52, QLatin1Char('a')), QStringLiteral("Mira")); // 52 + 3 + 4 + ... = 59
    const TrayTrack sixty = song(QString(53, QLatin1Char('a')), QStringLiteral("Mira"));
    const QString full = QString(53, QLatin1Char('a')) + QString::fromUtf8(" \u2014 Mira");
    ASSERT_EQ(full.size(), 60);
    EXPECT_EQ(qm::trayNowPlayingLabel(sixty), full.left(47) + QString::fromUtf8("\u2026"));
    EXPECT_EQ(qm::trayNowPlayingLabel(sixty).size(), 48);
    EXPECT_EQ(qm::trayNowPlayingLabel(longer).size(), 48);
    const TrayTrack exact = song(QString(41, QLatin1Char('b')), QStringLiteral("Mira")); // exactly 48
    EXPECT_EQ(qm::trayNowPlayingLabel(exact), QString(41, QLatin1Char('b')) + QString::fromUtf8(" \u2014 Mira"));
}

class TrayServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_shared<FakeHost>();
        service.setHost(host);
        service.setBackendFactory([this] {
            ++backendsMade;
            auto made = std::make_unique<FakeBackend>();
            made->failIcon = failIcon;
            backend = made.get();
            return made;
        });
    }

    void start() { qm::test::await(service.init(), &clock); }
    void click(const QString &key) { qm::test::await(service.onTrayMenuItemClick(key), &clock); }

    // How the application's message loop ended.
    struct LoopEnd {
        int code = -1;
        int quitWork = 0; // aboutToQuit's handlers that ran
        bool guardFired = false;
    };
    // Runs the quit inside the application's message loop, as the program does, with
    // virtual time moving 100 ms each turn; a real-time guard ends a loop nothing else
    // ends.
    LoopEnd quitInTheMessageLoop() {
        LoopEnd end;
        QObject context;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context,
                         [&end] { ++end.quitWork; });
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, &context, [this] { clock.advance(100); });
        QTimer::singleShot(kLoopGuardMs, &context, [&end] {
            end.guardFired = true;
            QCoreApplication::exit(99);
        });
        QTimer::singleShot(0, &context, [this, &ticker] {
            ticker.start();
            qm::spawn(service.quit());
        });
        end.code = QCoreApplication::exec();
        return end;
    }
    static constexpr int kLoopGuardMs = 20000;

    VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    std::shared_ptr<FakeHost> host;
    FakeBackend *backend = nullptr;
    int backendsMade = 0;
    bool failIcon = false;
    DesktopTrayService service;
};

TEST_F(TrayServiceTest, InitStartsOnceWithIconTooltipMenuAndCloseInterception) {
    start();
    start();
    EXPECT_TRUE(service.isStarted());
    EXPECT_EQ(backendsMade, 1);
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(host->intercepting);
    EXPECT_EQ(backend->toolTip, QStringLiteral("Quillmere"));
    // No installed icon file beside the test program: the program's own icon from the module.
    EXPECT_EQ(backend->icon, QStringLiteral(":/qt/qml/Quillmere/assets/images/app_icon.svg"));
    EXPECT_TRUE(backend->shown);
    ASSERT_EQ(backend->menus.size(), 1);
    EXPECT_EQ(keysOf(backend->menus[0]), QStringList({"show", "agent", "-", "assistant", "ontop", "-", "quit"}));
}

TEST_F(TrayServiceTest, IconFailureLeavesTheRestWorking) {
    failIcon = true;
    start();
    EXPECT_TRUE(backend->icon.isEmpty());
    EXPECT_EQ(backend->toolTip, QStringLiteral("Quillmere"));
    EXPECT_EQ(backend->menus.size(), 1);
}

TEST_F(TrayServiceTest, BurstOfChangesRebuildsTheMenuOnce400msAfterTheLast) {
    start();
    host->track = song(QStringLiteral("Rain"), QStringLiteral("Mira"));
    Q_EMIT host->trackChanged();
    clock.advance(300);
    host->playing = true;
    Q_EMIT host->playingChanged();
    clock.advance(300);
    host->hidden = true;
    Q_EMIT host->windowModeChanged();
    clock.advance(399);
    EXPECT_EQ(backend->menus.size(), 1);
    clock.advance(1);
    ASSERT_EQ(backend->menus.size(), 2);
    const auto &menu = backend->menus.last();
    EXPECT_EQ(find(menu, "playpause")->label, QStringLiteral("Pause"));
    EXPECT_EQ(find(menu, "assistant")->label, QStringLiteral("Show Companion"));
    EXPECT_EQ(service.currentMenu(), menu);
}

TEST_F(TrayServiceTest, MenuActions) {
    start();
    struct Case {
        const char *key;
        bool hidden, onTop;
        const char *call; // nullptr: nothing happens
    };
    const Case cases[] = {
        {"show", false, false, "show"},           {"agent", false, false, "agent"},
        {"playpause", false, false, "playpause"}, {"next", false, false, "next"},
        {"previous", false, false, "previous"},   {"pill", false, false, "strip"},
        {"assistant", true, false, "companion"},  {"assistant", false, false, "hide-to-tray"},
        {"ontop", false, false, "ontop:on"},      {"ontop", false, true, "ontop:off"},
        {"nowplaying", false, false, nullptr},    {"no-such-item", false, false, nullptr},
    };
    for (const Case &c : cases) {
        host->calls.clear();
        host->hidden = c.hidden;
        host->onTop = c.onTop;
        click(QString::fromUtf8(c.key));
        if (c.call)
            EXPECT_EQ(host->calls, QStringList{QString::fromUtf8(c.call)}) << c.key;
        else
            EXPECT_TRUE(host->calls.isEmpty()) << c.key;
    }
}

TEST_F(TrayServiceTest, IconPressesShowTheWindowOrOpenTheMenu) {
    start();
    Q_EMIT backend->primaryPressed();
    EXPECT_EQ(host->calls.filter(QStringLiteral("show")).size(), 1);
    Q_EMIT backend->secondaryPressed();
    EXPECT_EQ(backend->popups, 1);
    service.popUpMenuAtCursor();
    EXPECT_EQ(backend->popups, 2);
}

TEST_F(TrayServiceTest, MenuClickFromTheIconRunsTheAction) {
    start();
    Q_EMIT backend->menuItemClicked(QStringLiteral("next"));
    EXPECT_TRUE(qm::test::waitUntil([&] { return host->calls.contains(QStringLiteral("next")); }));
}

TEST_F(TrayServiceTest, ClosingTheWindowGoesToRestingModeOrHidesOnFailure) {
    start();
    host->calls.clear();
    Q_EMIT host->closeRequested();
    EXPECT_EQ(host->calls, QStringList{"resting"});
    host->calls.clear();
    host->failClose = true;
    service.onWindowClose();
    EXPECT_EQ(host->calls, QStringList({"resting", "hide"}));
}

TEST_F(TrayServiceTest, QuitSettlesAtMostTwoSecondsThenClosesAndRunsOnce) {
    start();
    host->calls.clear();
    host->callTimes.clear();
    const qint64 began = clock.elapsedMs();
    auto first = service.quit();
    auto second = service.quit();
    qm::test::await(std::move(second), &clock);
    service.onWindowClose(); // ignored while quitting
    qm::test::await(std::move(first), &clock);

    EXPECT_EQ(host->calls, QStringList({"settle", "stop-videos", "intercept:off", "close", "destroy"}));
    EXPECT_EQ(host->callTimes[1] - began, DesktopTrayService::kOutboxSettleMs); // the outbox never finished
    EXPECT_EQ(host->grace, DesktopTrayService::kVideoStopGraceMs);
    EXPECT_TRUE(backend->removed);
    EXPECT_EQ(host->callTimes[4] - host->callTimes[3], DesktopTrayService::kCloseGraceMs);
    EXPECT_TRUE(host->hardExits.isEmpty());

    // A third quit, from the menu this time, does nothing.
    host->calls.clear();
    click(QStringLiteral("quit"));
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(TrayServiceTest, QuitGoesOnAsSoonAsTheOutboxSettles) {
    start();
    const qint64 began = clock.elapsedMs();
    qm::Timer::singleShot(500, nullptr, [this] { host->outboxDone.complete(); });
    qm::test::await(service.quit(), &clock);
    const int stopAt = host->calls.indexOf(QStringLiteral("stop-videos"));
    ASSERT_GE(stopAt, 0);
    EXPECT_EQ(host->callTimes[stopAt] - began, 500);
}

TEST_F(TrayServiceTest, QuitChangesTheMenuNoMore) {
    start();
    Q_EMIT host->trackChanged();
    host->outboxDone.complete();
    qm::test::await(service.quit(), &clock);
    Q_EMIT host->playingChanged();
    clock.advance(1000);
    EXPECT_EQ(backend->menus.size(), 1);
}

TEST_F(TrayServiceTest, AFailedQuitStepEndsTheMessageLoopWithZeroAndTheQuitWorkRuns) {
    start();
    host->outboxDone.complete();
    host->failStop = true;
    const LoopEnd end = quitInTheMessageLoop();
    EXPECT_FALSE(end.guardFired);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.quitWork, 1);
    EXPECT_FALSE(host->calls.contains(QStringLiteral("close")));
    EXPECT_FALSE(host->calls.contains(QStringLiteral("destroy")));

    // The loop ended, so the last resort never comes.
    clock.advance(qm::DesktopTrayHost::kHardExitAfterMs * 2);
    EXPECT_TRUE(host->hardExits.isEmpty());
}

TEST_F(TrayServiceTest, AFailedDestroyEndsTheMessageLoopWithZeroAndTheQuitWorkRuns) {
    start();
    host->outboxDone.complete();
    host->failDestroy = true;
    const LoopEnd end = quitInTheMessageLoop();
    EXPECT_FALSE(end.guardFired);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.quitWork, 1);
    EXPECT_EQ(host->calls.last(), QStringLiteral("destroy"));
    clock.advance(qm::DesktopTrayHost::kHardExitAfterMs * 2);
    EXPECT_TRUE(host->hardExits.isEmpty());
}

TEST_F(TrayServiceTest, AForcedExitWhoseLoopGoesOnEndsTheProcessAtTheBound) {
    // No message loop runs here, so leaving it ends nothing: the bound ends the process.
    host->exitProcess(3);
    clock.advance(qm::DesktopTrayHost::kHardExitAfterMs - 1);
    EXPECT_TRUE(host->hardExits.isEmpty());
    clock.advance(1);
    EXPECT_EQ(host->hardExits, QList<int>{3});

    // The exit above is still pending for the next loop: end it, so later loops run.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST_F(TrayServiceTest, WithoutAnIconTheTrayLogsAndStaysQuiet) {
    service.setBackendFactory([]() -> std::unique_ptr<qm::TrayIconBackend> { throw std::runtime_error("no tray"); });
    start();
    EXPECT_TRUE(service.isStarted());
    EXPECT_EQ(service.backend(), nullptr);
    EXPECT_NO_THROW(service.popUpMenuAtCursor());
}

} // namespace
