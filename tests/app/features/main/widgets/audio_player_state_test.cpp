// The audio player control's starting state: every control put on a screen starts
// loading, not playing, at speed 1.0 and without a download address, and shows only
// its spinner until its recording has loaded or failed to.
#include "features/main/view/settings/audio_player_controller.h"

#include "app/features/notifications/screen_fixture.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(AudioPlayerStateTest, AFreshStateLoadsAtNormalSpeedWithNothingResolved) {
    for (int i = 0; i < 2; ++i) {
        AudioPlayerController state;
        EXPECT_TRUE(state.isLoading()) << i;
        EXPECT_FALSE(state.isPlaying()) << "the first press plays";
        EXPECT_EQ(state.speed(), 1.0);
        EXPECT_TRUE(state.downloadUrl().isEmpty());
    }
}

namespace {

class AudioPlayerStateViewTest : public test::CompanionScreenTest {};

} // namespace

TEST_F(AudioPlayerStateViewTest, OnlyTheSpinnerShowsUntilTheLoadFails) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    show("import QtQuick\nimport Quillmere\nRectangle { width: 420; height: 180; color: AppTheme.scaffoldBackground\n"
         "AudioPlayerWidget { objectName: \"w\"; x: 20; y: 20; width: 380 } }",
         QSize(420, 180));
    auto *state = harness->findObject("w")->property("controller").value<AudioPlayerController *>();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isLoading());
    EXPECT_FALSE(visible("audioPlayerPanel")) << "only the spinner while loading";
    harness->findObject("w")->setProperty("audioUrl", QStringLiteral("https://example.org/no-object-here.wav"));
    ASSERT_TRUE(until([&] { return !state->isLoading(); }));
    EXPECT_TRUE(state->downloadUrl().isEmpty() || !state->lastError().isEmpty());
    EXPECT_TRUE(visible("audioPlayerPanel")) << "the spinner goes although nothing was resolved";
    qunsetenv("QUILLMERE_AUDIO_OUTPUT");
}
