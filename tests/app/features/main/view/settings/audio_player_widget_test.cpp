// The compact audio player over the embedded storage and the built libmpv engine
// (without a sound device): loading a stored file, its times, the speed menu, the
// end of the file and an address that names no stored file.
#include "features/main/view/settings/audio_player_controller.h"
#include "widgets/toast/qm_toast.h"

#include "app/features/notifications/screen_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "platform/storage/object_storage.h"
#include "services/music/player/player_engine.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QUrl>

using namespace qm;

namespace {

class AudioPlayerWidgetTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        CompanionScreenTest::SetUp();
    }
    void TearDown() override {
        harness.reset();
        CompanionScreenTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    QString stored(const QString &path, int ms) {
        auto task = platform::Platform::instance().storage().putData(path, test::silentWav(ms), "audio/wav");
        run(task->result());
        return run(platform::Platform::instance().storage().downloadUrl(path)).toString();
    }
    void showPlayer(const QString &url) {
        show("import QtQuick\nimport Quillmere\nRectangle { width: 420; height: 180; color: "
             "AppTheme.scaffoldBackground\n"
             "AudioPlayerWidget { objectName: \"w\"; x: 20; y: 20; width: 380; audioUrl: \"" +
                 url.toUtf8() + "\" } }",
             QSize(420, 180));
        player = harness->findObject("w")->property("controller").value<AudioPlayerController *>();
        ASSERT_NE(player, nullptr);
    }
    AudioPlayerController *player = nullptr;
};

} // namespace

TEST_F(AudioPlayerWidgetTest, AStoredFileLoadsPlaysAtTheChosenSpeedAndReturnsToTheStartAtItsEnd) {
    const QString url = stored("journal/" + uid + "/entry1.wav", 1500);
    showPlayer(url);
    ASSERT_TRUE(until([&] { return !player->isLoading(); }));
    EXPECT_TRUE(player->lastError().isEmpty()) << player->lastError().toStdString();
    EXPECT_EQ(player->downloadUrl(), url);
    ASSERT_TRUE(until([&] { return player->durationText() == "0:01"; }));
    EXPECT_EQ(text("audioPlayerPosition"), "0:00");
    EXPECT_TRUE(visible("audioPlayerPanel"));
    // The four controls are spaced evenly across the panel.
    {
        QQuickItem *panel = harness->find("audioPlayerPanel");
        QList<QRectF> boxes;
        for (const char *name : {"audioPlayerBack", "audioPlayerPlay", "audioPlayerForward", "audioPlayerSpeed"}) {
            QQuickItem *item = harness->find(name);
            boxes << QRectF(item->mapToItem(panel, QPointF(0, 0)), QSizeF(item->width(), item->height()));
        }
        QList<qreal> gaps{boxes.first().left()};
        for (int i = 1; i < boxes.size(); ++i)
            gaps << boxes.at(i).left() - boxes.at(i - 1).right();
        gaps << panel->width() - boxes.last().right();
        for (const qreal gap : gaps)
            EXPECT_NEAR(gap, gaps.first(), 1.0);
        EXPECT_GT(gaps.first(), 20);
    }
    // Back and forward show a circular arrow around "10", turning opposite ways.
    for (const auto &[name, ahead] : {std::pair{"audioPlayerBack", false}, std::pair{"audioPlayerForward", true}}) {
        QQuickItem *control = harness->find(name);
        QQuickItem *arrow = nullptr;
        QQuickItem *count = nullptr;
        for (QQuickItem *item : harness->findAll("skipTenArrow"))
            arrow = control->isAncestorOf(item) ? item : arrow;
        for (QQuickItem *item : harness->findAll("skipTenCount"))
            count = control->isAncestorOf(item) ? item : count;
        ASSERT_NE(arrow, nullptr) << name;
        ASSERT_NE(count, nullptr) << name;
        EXPECT_TRUE(arrow->property("hasGlyph").toBool()) << name;
        EXPECT_EQ(count->property("text").toString(), "10") << name;
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(count)) << name;
        EXPECT_EQ(control->property("forward").toBool(), ahead) << name;
        // The count sits inside the arrow's circle.
        const QRectF ring(arrow->mapToItem(control, QPointF(0, 0)), QSizeF(arrow->width(), arrow->height()));
        const QRectF digits(count->mapToItem(control, QPointF(0, 0)), QSizeF(count->width(), count->height()));
        EXPECT_TRUE(ring.contains(digits.center())) << name;
        EXPECT_LT(digits.width(), ring.width() * 0.7) << name;
    }
    test::shootLightAndDark(*harness, "audio-player", &clock);

    // The speed menu marks 1.0x; 1.5x runs the engine at 1.5.
    EXPECT_EQ(player->speed(), 1.0);
    tap("audioPlayerSpeed");
    ASSERT_TRUE(until([&] { return visible("audioPlayerSpeed_1.0x"); }));
    EXPECT_TRUE(harness->find("audioPlayerSpeed_1.0x")->property("font").value<QFont>().bold());
    EXPECT_FALSE(harness->find("audioPlayerSpeed_1.5x")->property("font").value<QFont>().bold());
    // The chosen speed's label is blue, the others in the text colour.
    const auto labelColour = [&](const char *name) {
        return harness->find(name)->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
    };
    EXPECT_EQ(labelColour("audioPlayerSpeed_1.0x"), QColor("#2563EB"));
    EXPECT_NE(labelColour("audioPlayerSpeed_1.5x"), QColor("#2563EB"));
    test::shootLightAndDark(*harness, "audio-player-speeds", &clock);
    tap("audioPlayerSpeed_1.5x");
    EXPECT_EQ(player->speed(), 1.5);
    EXPECT_EQ(player->engine()->speed(), 1.5);

    // Back within the first 10 s stays at the start.
    player->back();
    EXPECT_EQ(player->positionMs(), 0);
    EXPECT_EQ(harness->property("audioPlayerPlayIcon", "opacity").toReal(), 1);
    EXPECT_EQ(harness->property("audioPlayerPauseIcon", "opacity").toReal(), 0);
    tap("audioPlayerPlay");
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    // The icon morphs to pause while the file plays, and back to play at its end.
    const auto morph = [&] { return harness->property("audioPlayerPlay", "morph").toReal(); };
    ASSERT_TRUE(until([&] { return morph() > 0 || !player->isPlaying(); }));
    ASSERT_TRUE(until([&] { return !player->isPlaying(); }, 15000));
    EXPECT_EQ(player->positionMs(), 0);
    EXPECT_EQ(text("audioPlayerPosition"), "0:00");
    ASSERT_TRUE(until([&] { return morph() == 0; }));
    EXPECT_EQ(harness->property("audioPlayerPlayIcon", "opacity").toReal(), 1);
    expectNoWarnings();
}

TEST_F(AudioPlayerWidgetTest, AnAddressThatNamesNoStoredFileShowsTheErrorAndKeepsTheControls) {
    const QList<QString> addresses{
        "https://firebasestorage.googleapis.com/v0/b/bucket/o/journal%2Fnone.wav?alt=media",
        "https://example.org/no-object-here.wav",
        QUrl::fromLocalFile("/nonexistent/file.wav").toString(),
    };
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> shown;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { shown << entry; });
    for (const QString &address : addresses) {
        shown.clear();
        showPlayer(address);
        ASSERT_TRUE(until([&] { return !player->isLoading(); })) << address.toStdString();
        EXPECT_EQ(player->lastError(), "Error loading audio. Please try again later.") << address.toStdString();
        // Told on a red snack bar (presented on the clock's next turn).
        clock.advance(0);
        ASSERT_FALSE(shown.isEmpty()) << address.toStdString();
        EXPECT_EQ(shown.last().value("message"), "Error loading audio. Please try again later.");
        EXPECT_EQ(shown.last().value("family"), "snackbar");
        EXPECT_EQ(shown.last().value("background").value<QColor>(), QColor::fromRgba(0xFFF44336));
        EXPECT_TRUE(visible("audioPlayerPanel"));
        EXPECT_EQ(text("audioPlayerDuration"), "0:00");
    }
}
