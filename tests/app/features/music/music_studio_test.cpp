// The music studio's form: its choices and defaults, the route's arguments, the
// profile's vocal gender, and "Create Music" against the embedded backend, which does
// not make songs here: the placeholders go again, the reason is shown and the
// person's fields come back.
#include "features/main/view/music/studio/music_studio_state.h"

#include "app/features/music/music_library_fixture.h"
#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/social/music_routes.h"
#include "services/music/music_service.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(MusicStudioRulesTest, ChoicesAndDefaults) {
    MusicStudioState studio;
    EXPECT_EQ(studio.styles(), (QStringList{"Classical", "Pop", "Rock", "Jazz", "Blues", "Electronic", "Folk", "R&B",
                                            "Country", "Hip-Hop"}));
    EXPECT_EQ(studio.moods(), (QStringList{"Happy", "Sad", "Motivational", "Peaceful", "Energetic", "Melancholic",
                                           "Uplifting", "Reflective", "Neutral"}));
    EXPECT_EQ(studio.vocalGenders(), (QStringList{"Any", "Male", "Female"}));
    EXPECT_EQ(studio.style(), "Classical");
    EXPECT_EQ(studio.mood(), "Neutral");
    EXPECT_EQ(studio.vocalGender(), "Any");
    EXPECT_FALSE(studio.instrumental());
    EXPECT_TRUE(studio.avatarLoading());
    studio.setMood("Furious");
    EXPECT_EQ(studio.mood(), "Neutral") << "only a listed mood";
}

TEST(MusicStudioRulesTest, RouteArgumentsFillTheForm) {
    struct Case {
        QVariantMap arguments;
        QString title;
        QString description;
        QString mood;
    };
    const QList<Case> cases = {
        {{}, "", "", "Neutral"},
        {{{"journalTitle", "Story Entry"}, {"customContext", "the sea"}}, "", "the sea", "Neutral"},
        {{{"journalTitle", ""}, {"emotions", QVariantList{"calm"}}}, "", "", "Peaceful"},
        {{{"journalTitle", "Harbour"}, {"emotions", QVariantList{"zzz"}}}, "Harbour", "", "Neutral"},
    };
    for (const Case &c : cases) {
        MusicStudioState studio;
        studio.applyArguments(c.arguments);
        EXPECT_EQ(studio.songTitle(), c.title);
        EXPECT_EQ(studio.description(), c.description);
        EXPECT_EQ(studio.mood(), c.mood);
    }
}

namespace {

class MusicStudioTest : public test::MusicLibraryFixture {
protected:
    MusicStudioTest() : MusicLibraryFixture(QStringLiteral("studio")) {}
};

} // namespace

TEST_F(MusicStudioTest, TheProfileSetsTheVocalGenderAndTheAvatarLoads) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}},
                         {"prefs", QVariantList{QVariantMap{{"question", "Which REPRESENTS YOU BEST?"},
                                                            {"selectedAnswer", " female "}}}}});
    MusicStudioState studio;
    studio.start({});
    ASSERT_TRUE(until([&] { return studio.vocalGender() == "Female" && !studio.avatarLoading(); }));
    EXPECT_EQ(studio.avatarName(), "Nova");
}

TEST_F(MusicStudioTest, WithNobodySignedInTheAvatarStaysLoading) {
    signOutIfSignedIn();
    MusicStudioState studio;
    EXPECT_TRUE(studio.avatarLoading());
    studio.start({});
    ASSERT_TRUE(test::settle());
    EXPECT_TRUE(studio.avatarLoading()) << "so the avatar button is never shown";
    EXPECT_EQ(studio.avatarName(), "");
}

TEST_F(MusicStudioTest, AStartThatBreaksOnTheWaySaysSomethingWentWrong) {
    // Nothing listens on this loopback port: the request breaks before any answer.
    qputenv(ApiClient::kBaseUrlEnvVar, "http://127.0.0.1:1");
    auto controller = MusicLibraryController::getOrCreate();
    MusicStudioState studio;
    studio.setProperty("embedded", true);
    QList<std::pair<QString, QString>> notices;
    QObject::connect(&studio, &MusicStudioState::notice, &studio,
                     [&](const QString &t, const QString &m, const QString &) {
                         notices.append({t, m});
                     });
    studio.setDescription("the sea at night");
    studio.submit();
    ASSERT_TRUE(until([&] { return !studio.submitting(); }, 10000));
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(1),
              std::make_pair(QString("Couldn't start generation"), QString("Something went wrong. Please try again.")));
    for (const MusicTrack &t : controller->tracks())
        EXPECT_FALSE(t.isGenerating()) << "no placeholder is left";
}

TEST_F(MusicStudioTest, AStartThatFailsRemovesThePlaceholdersAndKeepsTheFields) {
    platform::EmbeddedBackend embedded(platform::EmbeddedBackendOptions{});
    qputenv(ApiClient::kBaseUrlEnvVar, embedded.baseUrl().toUtf8());
    auto controller = MusicLibraryController::getOrCreate();
    MusicStudioState studio;
    studio.setProperty("embedded", true);
    QList<std::pair<QString, QString>> notices;
    int started = 0;
    QObject::connect(&studio, &MusicStudioState::notice, &studio,
                     [&](const QString &t, const QString &m, const QString &) {
                         notices.append({t, m});
                     });
    QObject::connect(&studio, &MusicStudioState::generationStarted, &studio, [&] { ++started; });
    studio.setSongTitle("  Harbour  ");
    studio.setDescription("the sea at night");
    studio.setStyle("Folk");
    studio.setInstrumental(true);
    studio.setVocalGender("Male");
    int placeholdersSeen = 0;
    QObject::connect(controller.get(), &MusicLibraryController::libraryChanged, &studio, [&] {
        for (const MusicTrack &t : controller->tracks())
            placeholdersSeen += t.isGenerating() ? 1 : 0;
    });
    studio.submit();
    EXPECT_TRUE(studio.submitting());
    EXPECT_EQ(studio.songTitle(), "") << "ready for the next song at once";
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(until([&] { return !studio.submitting(); }, 10000));
    EXPECT_GE(placeholdersSeen, 2);
    for (const MusicTrack &t : controller->tracks())
        EXPECT_FALSE(t.isGenerating()) << "no placeholder is left";
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(0),
              std::make_pair(QString("Creating Music"), QString("Generating 2 tracks from your story...")));
    EXPECT_EQ(notices.at(1), std::make_pair(QString("Couldn't start generation"),
                                            QString::fromUtf8(platform::MusicRoutes::kJournalMusicNotServed)));
    EXPECT_EQ(studio.songTitle(), "Harbour");
    EXPECT_EQ(studio.description(), "the sea at night");
    EXPECT_EQ(studio.style(), "Folk");
    EXPECT_EQ(studio.vocalGender(), "Male");
    EXPECT_TRUE(studio.instrumental());
}

TEST_F(MusicStudioTest, AStartedGenerationEmptiesTheFormAndSendsTheChoices) {
    backend.route("POST", "/n8n/execute/journal-music").json(200, QVariantMap{{"execution_id", "job1"}});
    MusicStudioState studio;
    QList<QVariantMap> opened;
    QObject::connect(&studio, &MusicStudioState::openLibrary, &studio, [&](const QVariantMap &a) { opened << a; });
    studio.setDescription("growth");
    studio.setInstrumental(true);
    studio.setVocalGender("Male");
    run(studio.submitAndWait());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), (QVariantMap{{"showAllTracks", true}, {"afterGeneration", true}}));
    const auto sent = backend.requestsTo("/n8n/execute/journal-music");
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap body = sent.first().jsonMap().value("journal_data").toMap();
    EXPECT_EQ(body.value("custom_context"), "growth");
    EXPECT_EQ(body.value("vocal_gender"), "Male");
    EXPECT_EQ(body.value("instrumental"), true);
    EXPECT_FALSE(body.contains("title"));
    EXPECT_TRUE(body.value("user_preferences").toString().endsWith("Instrumental: Yes"));
    EXPECT_EQ(studio.description(), "");
    EXPECT_EQ(studio.vocalGender(), "Any");
    EXPECT_FALSE(studio.instrumental());
}
