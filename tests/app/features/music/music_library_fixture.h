#pragma once
// A signed-in person with the current avatar "Nova" (av1), the music services fresh,
// the player silent ("null" output) and trending answered by a fake backend on
// loopback (the website's series too): the set-up the library controller's and the Music page's tests share.

#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/music/library/music_history.h"
#include "services/music/library/playlist_service.h"
#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <functional>

namespace qm::test {

// A finished song the player can play: the local file at path ("tone.mp3", "Harbour Tone").
inline MusicTrack playableTone(const QString &path) {
    MusicTrack t;
    t.name = "tone.mp3";
    t.title = "Harbour Tone";
    t.url = path;
    t.path = path;
    t.musicId = "m1";
    t.status = "completed";
    return t;
}

class MusicLibraryFixture : public StoreTest {
protected:
    // accountPrefix keeps each suite's accounts apart.
    explicit MusicLibraryFixture(QString accountPrefix)
        : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)), m_accountPrefix(std::move(accountPrefix)) {}
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        // A library controller an earlier page registered belongs to an earlier session.
        Services::instance().remove<MusicLibraryController>({}, true);
        MusicService::resetForTests();
        PlaylistService::resetForTests();
        MusicHistory::instance().resetForTests();
        BackgroundMusicService::instance().reset();
        MusicRecommendationService::resetForTests();
        backend.routePrefix("GET", "/api/music/recommendations/")
            .json(200, QVariantMap{{"recommendation_type", "trending"}, {"music", trending}});
        qputenv(ServerAddresses::kMainEnvVar, backend.baseUrl().toUtf8());
        // The home's series row asks the website; here it meets the same fake.
        qputenv(ServerAddresses::kWebsiteEnvVar, backend.baseUrl().toUtf8());
        run(platform::Platform::instance().settings().open());
        // A fresh account for every run, so that a repeated test starts from an empty library.
        static int runs = 0;
        uid = signIn(QStringLiteral("%1_%2_%3@example.com")
                         .arg(m_accountPrefix, currentTestName().toLower(), QString::number(++runs)));
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
        auto home = Services::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(until([&] { return home->hasCurrentAvatar(); }));
        // Nothing the player saved in an earlier test comes back.
        run(BackgroundMusicService::instance().stopAndClear());
    }
    void TearDown() override {
        Services::instance().remove<MusicLibraryController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        BackgroundMusicService::instance().reset();
        MusicService::resetForTests();
        PlaylistService::resetForTests();
        MusicRecommendationService::resetForTests();
        StoreTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
        qunsetenv(ServerAddresses::kMainEnvVar);
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    // Waits (real time) for pred while virtual timers that fall due run.
    bool until(const std::function<bool()> &pred, int realTimeoutMs = 5000) {
        return waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            realTimeoutMs);
    }
    FakeHttpServer backend;
    QVariantList trending;
    QString uid;

private:
    QString m_accountPrefix;
};

} // namespace qm::test
