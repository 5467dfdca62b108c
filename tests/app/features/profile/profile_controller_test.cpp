// The avatar profile's state against the embedded document store: the count texts,
// whole numbers read from documents, the own profile with its snapshot, owners found
// through the journal, private profiles, the newest load winning, the engagement
// totals kept for 30 minutes, the cover's foreground and one follow at a time.
#include "features/profile/profile_controller.h"
#include "features/profile/profile_values.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/cache/snap_cache.h"
#include "services/chat/avatar_chat_service.h"
#include "services/session/app_state_service.h"
#include "services/theme/app_theme_service.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/png_bytes.h"
#include "support/recording_link_navigator.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace profile_controller_test {

TEST(ProfileValues, CountTextsFollowTheirBands) {
    const QList<std::pair<qint64, QString>> table = {{0, "0"},
                                                     {999, "999"},
                                                     {1'000, "1.0K"},
                                                     {1'500, "1.5K"},
                                                     {9'999, "10.0K"},
                                                     {10'000, "10K"},
                                                     {10'500, "11K"},
                                                     {999'999, "1000K"},
                                                     {1'000'000, "1.0M"},
                                                     {10'000'000, "10M"},
                                                     {9'999'999'999LL, "10.0B"},
                                                     {1'000'000'000'000LL, "1.0T"},
                                                     {10'000'000'000'000LL, "10T"},
                                                     {-5, "-5"},
                                                     {1'234, "1.2K"}};
    for (const auto &[n, text] : table)
        EXPECT_EQ(profile::formatCount(n), text) << n;
}

TEST(ProfileValues, WholeNumbersAreReadFromAnyStoredForm) {
    EXPECT_EQ(profile::asInt(QVariant(qint64(12))), 12);
    EXPECT_EQ(profile::asInt(QVariant(12.9)), 12);
    EXPECT_EQ(profile::asInt(QVariant(-12.9)), -12);
    EXPECT_EQ(profile::asInt(QVariant(QStringLiteral("42"))), 42);
    EXPECT_EQ(profile::asInt(QVariant(QStringLiteral("4x")), 7), 7);
    EXPECT_EQ(profile::asInt(QVariant(), 3), 3);
    EXPECT_EQ(profile::asInt(QVariant(true), 5), 5);
}

TEST(ProfileValues, ABrightCoverAsksForDarkText) {
    EXPECT_TRUE(profile::prefersDarkForeground("https://x/c.png", 0.58));
    EXPECT_FALSE(profile::prefersDarkForeground("https://x/c.png", 0.5799));
    EXPECT_FALSE(profile::prefersDarkForeground("https://x/c.png", std::nullopt));
    EXPECT_FALSE(profile::prefersDarkForeground("", 0.9));
    EXPECT_NEAR(profile::relativeLuminance(Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(profile::relativeLuminance(Qt::black), 0.0, 1e-9);
}

TEST(ProfileValues, TheSnapshotKeepsItsElevenFields) {
    profile::ProfileSnapshot s;
    s.avatarId = "a1";
    s.avatarName = "Nova";
    s.coverImageUrl = "https://x/c.png";
    s.followers = 5;
    s.unpublishedSongs = 2;
    const QVariantMap map = s.toMap();
    EXPECT_EQ(map.size(), 11);
    const profile::ProfileSnapshot back = profile::ProfileSnapshot::fromMap(map);
    EXPECT_EQ(back.avatarName, "Nova");
    EXPECT_EQ(back.followers, 5);
    EXPECT_EQ(back.unpublishedSongs, 2);
    EXPECT_EQ(profile::ProfileSnapshot::fromMap({{"followers", "9"}}).followers, 9);
}

QByteArray png(const QColor &colour) { return test::solidPng(colour); }

// Holds reads of one avatar document back on the virtual clock.
class SlowAvatarStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QString slowPath;
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override {
        if (d.path() == slowPath)
            co_await qm::delay(5'000);
        auto reading = m_inner->get(d);
        co_return co_await std::move(reading);
    }
};

// Holds transactions (a follow is one) back on the virtual clock.
class SlowTransactionStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        co_await qm::delay(1'000);
        auto running = m_inner->runTransaction(std::move(fn), o);
        co_await std::move(running);
    }
};

class ProfileControllerTest : public test::StoreTest {
protected:
    void SetUp() override {
        auto box = std::make_shared<platform::FileSettingsBox>(dir.path());
        run(box->open());
        platform::Platform::instance().setSettings(box);
        uid = signIn(QStringLiteral("profile.%1@example.com").arg(test::currentTestName().toLower()));
        profile::forgetEngagementForTests();
    }
    void TearDown() override {
        signOutIfSignedIn();
        profile::forgetEngagementForTests();
        StoreTest::TearDown();
    }
    DocumentStore &docs() { return platform::Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(docs().set(DocumentStore::doc(path), data)); }
    void add(const QString &collection, const QVariantMap &data) {
        run(docs().add(DocumentStore::collection(collection), data));
    }
    QVariantMap doc(const QString &path) { return run(docs().get(DocumentStore::doc(path))).data; }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    void ownAvatar(const QString &id, QVariantMap fields = {}) {
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", id}}}});
        fields.insert("userId", uid);
        put("avatars/" + id, fields);
    }

    QString uid;
    test::FakeHttpServer pictures;
};

TEST_F(ProfileControllerTest, TheOwnProfileLoadsTheCurrentAvatarAndKeepsASnapshot) {
    ownAvatar("a1", {{"name", "Nova"}, {"description", "Night songs"}, {"followersCount", 5}, {"totalPlays", "40"}});
    put("users/" + uid + "/music/g1",
        {{"songs", QVariantList{QVariantMap{{"isPublished", true}}, QVariantMap{{"isPublished", "true"}}, QVariantMap{},
                                QStringLiteral("not a map")}}});
    add("music", {{"avatarId", "a1"}, {"viewCount", 10}, {"likeCount", 2}});
    add("videos", {{"avatarId", "a1"}, {"viewCount", 3.7}, {"likeCount", "1"}});
    add("journals", {{"avatarId", "a1"}, {"userId", uid}, {"likesCount", 4}});

    ProfileController c;
    run(c.loadProfileData());
    pass(10);
    EXPECT_FALSE(c.isGuest());
    EXPECT_FALSE(c.isLoading());
    EXPECT_EQ(c.targetAvatarId(), "a1");
    EXPECT_EQ(c.targetUserId(), uid);
    EXPECT_EQ(c.avatarName(), "Nova");
    EXPECT_EQ(c.avatarDescription(), "Night songs");
    EXPECT_EQ(c.followers(), 5);
    EXPECT_EQ(c.publishedSongs(), 1);
    EXPECT_EQ(c.publishedLoops(), 1);
    EXPECT_EQ(c.unpublishedSongs(), 2);
    // The scan's totals replace the stored ones: 3 documents, 13 plays, 7 likes.
    EXPECT_EQ(c.totalSongs(), 3);
    EXPECT_EQ(c.totalPlays(), 13);
    EXPECT_EQ(c.totalLikes(), 7);
    EXPECT_TRUE(c.hasHalo());

    const std::optional<QVariantMap> snap = SnapCache::read(profile::kSnapshotKey);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(snap->value("avatarName").toString(), "Nova");
    EXPECT_EQ(snap->value("unpublishedSongs").toLongLong(), 2);
    EXPECT_FALSE(snap->contains("totalPlays"));
    EXPECT_TRUE(SnapCache::fullKey(profile::kSnapshotKey).startsWith("snap:" + uid + ":"));

    // A new screen paints from the snapshot before reading anything, and the own profile
    // becomes the screen the program reopens on; another avatar's profile does not.
    AppStateService::saveLastScreen("music");
    ProfileController other;
    other.setAvatarId("b1");
    other.componentComplete();
    EXPECT_EQ(AppStateService::getLastScreen(), "music");
    ProfileController seeded;
    seeded.componentComplete();
    EXPECT_EQ(AppStateService::getLastScreen(), "profile");
    EXPECT_EQ(seeded.avatarName(), "Nova");
    EXPECT_FALSE(seeded.isLoading());
    pass(10);
}

TEST_F(ProfileControllerTest, AProfileOpenedForAnAvatarIsNotSnapshotted) {
    ownAvatar("a1", {{"name", "Nova"}});
    put("avatars/b1", {{"name", "Other"}, {"userId", "someone"}});
    ProfileController c;
    c.setAvatarId("b1");
    run(c.loadProfileData());
    EXPECT_TRUE(c.isGuest());
    EXPECT_EQ(c.avatarName(), "Other");
    EXPECT_EQ(c.targetUserId(), "someone");
    EXPECT_FALSE(SnapCache::read(profile::kSnapshotKey).has_value());
}

TEST_F(ProfileControllerTest, TheOwnerComesFromTheJournalWhenTheAvatarNamesNone) {
    put("avatars/b2", {{"name", "Drifter"}});
    add("journals", {{"avatarId", "b2"}, {"userId", "writer"}});
    ProfileController c;
    c.setAvatarId("b2");
    run(c.loadProfileData());
    EXPECT_EQ(c.targetUserId(), "writer");
    EXPECT_TRUE(c.isGuest());

    put("avatars/b3", {});
    ProfileController none;
    none.setAvatarId("b3");
    run(none.loadProfileData());
    EXPECT_EQ(none.targetUserId(), "");
    EXPECT_EQ(none.avatarName(), "b3");
    EXPECT_EQ(none.publishedSongs(), 0);
}

TEST_F(ProfileControllerTest, APrivateProfileOfSomeoneElseShowsNothingOfIt) {
    put("avatars/p1", {{"name", "Secret"},
                       {"userId", "someone"},
                       {"followersCount", 9},
                       {"profileSettings", QVariantMap{{"privateProfile", true}}}});
    add("music", {{"avatarId", "p1"}});
    ProfileController c;
    c.setAvatarId("p1");
    run(c.loadProfileData());
    EXPECT_TRUE(c.privateProfileHidden());
    EXPECT_EQ(c.avatarName(), "");
    EXPECT_EQ(c.followers(), 0);
    EXPECT_EQ(c.publishedSongs(), 0);

    // The owner's own other avatar is shown to them as a guest, not hidden.
    ownAvatar("a1", {{"name", "Nova"}});
    put("avatars/p2",
        {{"name", "Mine too"}, {"userId", uid}, {"profileSettings", QVariantMap{{"privateProfile", true}}}});
    ProfileController mine;
    mine.setAvatarId("p2");
    run(mine.loadProfileData());
    EXPECT_FALSE(mine.privateProfileHidden());
    EXPECT_TRUE(mine.isGuest());
    EXPECT_EQ(mine.avatarName(), "Mine too");
    EXPECT_EQ(mine.following(), 0);
}

TEST_F(ProfileControllerTest, ANewerLoadStopsAnOlderOne) {
    auto slow = std::make_shared<SlowAvatarStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("slow_docs"))));
    slow->slowPath = "avatars/slow";
    platform::Platform::instance().setDocuments(slow);
    put("avatars/slow", {{"name", "Slow one"}, {"userId", "someone"}, {"followersCount", 50}});
    put("avatars/fast", {{"name", "Fast one"}, {"userId", "someone"}, {"followersCount", 2}});

    ProfileController c;
    c.setAvatarId("slow");
    auto first = c.loadProfileData();
    c.setAvatarId("fast");
    auto second = c.loadProfileData();
    run(std::move(second));
    run(std::move(first));
    EXPECT_EQ(c.loadGeneration(), 2);
    EXPECT_EQ(c.targetAvatarId(), "fast");
    EXPECT_EQ(c.avatarName(), "Fast one");
    EXPECT_EQ(c.followers(), 2);
}

TEST_F(ProfileControllerTest, EngagementTotalsAreKeptForThirtyMinutes) {
    put("avatars/e1", {{"name", "Counted"}, {"userId", "someone"}});
    add("music", {{"avatarId", "e1"}, {"viewCount", 10}});
    auto loadOnce = [this] {
        ProfileController c;
        c.setAvatarId("e1");
        run(c.loadProfileData());
        pass(10);
        return c.totalPlays();
    };
    EXPECT_EQ(loadOnce(), 10);
    add("music", {{"avatarId", "e1"}, {"viewCount", 5}});
    pass(29 * 60'000 + 59'000 - 20);
    EXPECT_EQ(loadOnce(), 10);
    pass(1'000);
    EXPECT_EQ(loadOnce(), 15);
}

TEST_F(ProfileControllerTest, TheCoverChoosesTheHeaderForeground) {
    pictures.route("GET", "/white.png").respond(200, png(QColor(250, 250, 250)), {{"Content-Type", "image/png"}});
    pictures.route("GET", "/night.png").respond(200, png(QColor(20, 20, 40)), {{"Content-Type", "image/png"}});
    pictures.route("GET", "/broken.png").respond(404, "no");
    const QList<std::pair<QString, bool>> table = {{"/white.png", true}, {"/night.png", false}, {"/broken.png", false}};
    for (const auto &[path, dark] : table) {
        put("avatars/c1", {{"name", "Covered"}, {"userId", "someone"}, {"cover_image_url", pictures.baseUrl() + path}});
        ProfileController c;
        c.setAvatarId("c1");
        run(c.loadProfileData(), 200);
        EXPECT_TRUE(c.hasCoverHeader()) << path.toStdString();
        EXPECT_EQ(c.coverPrefersDarkForeground(), dark) << path.toStdString();
    }
}

// A chat that cannot start says why in a snack bar titled "Error", on red at 80 %, its
// text dark in the light theme and white in the dark one.
TEST_F(ProfileControllerTest, AChatThatCannotStartSaysWhyInTheThemesInk) {
    struct Inked {
        QString title;
        QString message;
        QColor background;
        QColor ink;
    };
    QList<Inked> inked;
    screens::NoticeHandlers handlers;
    handlers.inkedSnackbar = [&](const QString &m, const QString &t, const QColor &background, const QColor &ink) {
        inked.append({t, m, background, ink});
    };
    screens::installNotices(handlers);
    put("avatars/g1", {{"name", "Guest"}, {"userId", "someone"}});
    ProfileController c;
    c.setAvatarId("g1");
    run(c.loadProfileData());
    for (bool light : {true, false}) {
        run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        const QVariantMap answer = run(c.startChatWithAvatar());
        EXPECT_EQ(answer.value("error").toString(), "Current avatar not found") << "no avatar of one's own";
    }
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    screens::installNotices({});
    ASSERT_EQ(inked.size(), 2);
    for (const Inked &snack : inked) {
        EXPECT_EQ(snack.title, "Error");
        EXPECT_EQ(snack.message, "Current avatar not found");
        EXPECT_NEAR(snack.background.alphaF(), 0.8, 0.01);
        EXPECT_GT(snack.background.redF(), 0.8);
    }
    EXPECT_EQ(inked[0].ink, QColor("#1A1A2E"));
    EXPECT_EQ(inked[1].ink, QColor(Qt::white));
}

// A started chat opens when the conversation is made: from the profile's own route while
// the profile is shown, through the root navigator when it was closed meanwhile.
TEST_F(ProfileControllerTest, AStartedChatOpensWhetherOrNotTheProfileIsStillShown) {
    test::FakeHttpServer backend;
    qputenv(ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
    backend.route("POST", AvatarChatService::kGetOrCreatePath)
        .respond(200, R"({"conversationId":"conv-1","isNew":true})");
    ownAvatar("me1", {{"name", "Me"}});
    put("avatars/g2", {{"name", "Guest"}, {"userId", "someone"}});
    test::RecordingLinkNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    for (bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed meanwhile" : "still shown");
        navigator.requests.clear();
        auto *c = new ProfileController;
        c->setAvatarId("g2");
        run(c->loadProfileData());
        QList<QVariantMap> routed;
        QObject::connect(c, &ProfileController::chatReady, [&](const QVariantMap &a) { routed.append(a); });
        auto starting = c->startChatWithAvatar();
        if (closeFirst)
            delete c;
        const QVariantMap answer = runWhileRealWorkGoesOn(std::move(starting));
        EXPECT_EQ(answer.value("conversationId").toString(), "conv-1");
        QVariantMap opened;
        if (closeFirst) {
            EXPECT_TRUE(routed.isEmpty());
            ASSERT_EQ(navigator.requests.size(), 1);
            EXPECT_EQ(navigator.requests[0].target, "SchatScreen");
            EXPECT_EQ(navigator.requests[0].mode, NavigationRequest::Mode::Push);
            opened = navigator.requests[0].arguments;
        } else {
            EXPECT_TRUE(navigator.requests.isEmpty()) << "opened once, by the profile's route";
            ASSERT_EQ(routed.size(), 1);
            opened = routed[0];
            delete c;
        }
        EXPECT_EQ(opened.value("avatar").toMap().value("id").toString(), "g2");
        EXPECT_EQ(opened.value("avatar").toMap().value("name").toString(), "Guest");
        EXPECT_TRUE(opened.value("startWithAvatar").toBool());
        EXPECT_TRUE(opened.value("isAvatarMode").toBool());
    }
    AppLinkService::instance().setNavigator(nullptr);
    qunsetenv(ApiClient::kBaseUrlEnvVar);
}

TEST_F(ProfileControllerTest, OneFollowRequestPerAvatarAtATime) {
    platform::Platform::instance().setDocuments(std::make_shared<SlowTransactionStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("follow_docs")))));
    put("avatars/f1", {{"name", "Followed"}, {"userId", "someone"}, {"followersCount", 0}});
    ProfileController c;
    c.setAvatarId("f1");
    run(c.loadProfileData());
    auto first = c.follow();
    EXPECT_TRUE(c.followBusy());
    auto second = c.follow();
    EXPECT_FALSE(run(std::move(second)));
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_FALSE(c.followBusy());
    EXPECT_EQ(c.followers(), 1);
    EXPECT_EQ(doc("avatars/f1").value("followersCount").toLongLong(), 1);
    EXPECT_TRUE(run(c.unfollow()));
    EXPECT_EQ(c.followers(), 0);
    EXPECT_TRUE(run(c.unfollow()));
    EXPECT_EQ(c.followers(), 0);
}

TEST_F(ProfileControllerTest, ShareNamesTheProfileLink) {
    put("avatars/s1", {{"name", "Shared"}, {"userId", "someone"}});
    ProfileController c;
    c.setAvatarId("s1");
    run(c.loadProfileData());
    const QString text = c.shareProfile();
    EXPECT_TRUE(text.startsWith("Check out Shared on Quillmere! ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("/profile/s1")) << text.toStdString();
}

TEST_F(ProfileControllerTest, ABlockOrReportThatNeverArrivesIsToldAsAFailure) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/v1/blocks").silent();
    backend.route("POST", "/api/v1/blocks/report").silent();
    QStringList snacks;
    screens::NoticeHandlers notices;
    notices.snackbar = [&](const QString &message, const QString &, const QColor &) { snacks << message; };
    screens::installNotices(notices);
    put("avatars/b1", {{"name", "Blocked"}, {"userId", "someone"}});
    ProfileController c;
    c.setAvatarId("b1");
    run(c.loadProfileData());
    EXPECT_FALSE(run(c.blockProfile()));
    EXPECT_FALSE(run(c.reportProfile("spam")));
    screens::installNotices({});
    qunsetenv("QUILLMERE_API_BASE_URL");
    EXPECT_EQ(snacks,
              (QStringList{"Couldn't block. Please try again.", "Couldn't send the report. Please try again."}));
    EXPECT_EQ(backend.requests().size(), 2);
}

} // namespace profile_controller_test
