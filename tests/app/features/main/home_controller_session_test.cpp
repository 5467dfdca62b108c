// The home controller's current avatar from its copies and the cloud, switching,
// the live pointer, and its start-up: the launch counter, the composer's unsent text,
// the profile, the suggestion checkboxes and dictation.

#include "core/screen_requests.h"
#include "features/main/controller/global_data.h"
#include "features/main/controller/home_controller.h"
#include "services/theme/app_theme_service.h"

#include "app/features/main/chat_controller_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "foundation/services.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "services/local/dictation/voice_stt.h"
#include "support/forwarding_document_store.h"

using namespace qm;

namespace home_session_test {

class HomeSessionTest : public test::ChatStoreHelpers {
protected:
    void SetUp() override {
        platform::Platform::instance().setSettings(std::make_shared<platform::FileSettingsBox>(dir.path()));
        run(platform::Platform::instance().settings().open());
        uid = signIn(QStringLiteral("home_%1@example.com").arg(test::currentTestName().toLower()));
        GlobalData::composerText.clear();
    }
    void TearDown() override {
        home.reset();
        Services::instance().remove<HomeController>(QString(), true);
        GlobalData::composerText.clear();
        ChatStoreHelpers::TearDown();
    }
    QString userPath() const { return QStringLiteral("users/") + uid; }
    platform::SettingsBox &box() { return platform::Platform::instance().settings(); }
    void ownAvatar(const QString &id, const QVariantMap &fields) {
        QVariantMap data = fields;
        data.insert("userId", uid);
        put("avatars/" + id, data);
    }

    QString uid;
    std::unique_ptr<HomeController> home;
};

} // namespace home_session_test

using namespace home_session_test;

TEST_F(HomeSessionTest, APointerWithoutAVersionIsANewLookAtEverySnapshot) {
    put(userPath(), {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ava"}}}});
    home = std::make_unique<HomeController>();
    until([&] { return home->hasCurrentAvatar(); });
    int version = home->avatarVersion();
    EXPECT_GT(home->currentAvatar()->value("cacheVersion").toLongLong(), 0);
    int cleared = 0;
    screens::installDecodedImageClear([&] { ++cleared; });
    // Each snapshot of an unversioned pointer is stamped with the time it arrived,
    // so it counts as a new look and the decoded pictures go.
    for (int i = 0; i < 3; ++i) {
        pass(50);
        const qint64 stamp = home->currentAvatar()->value("cacheVersion").toLongLong();
        put(userPath(), {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ava"}}}, {"tick", i}});
        until([&] { return home->avatarVersion() == version + 1; });
        EXPECT_GT(home->currentAvatar()->value("cacheVersion").toLongLong(), stamp);
        ++version;
    }
    EXPECT_EQ(cleared, 3);
    // A versioned pointer seen again unchanged is not new.
    const QVariantMap versioned{
        {"id", "av1"}, {"name", "Ava"}, {"imageUrl", "file:///a.png"}, {"cacheVersion", qint64(42)}};
    put(userPath(), {{"currentAvatar", versioned}});
    until([&] { return home->avatarVersion() == version + 1; });
    EXPECT_EQ(home->currentAvatar()->value("cacheVersion").toLongLong(), 42);
    EXPECT_EQ(cleared, 4);
    for (int i = 0; i < 3; ++i) {
        put(userPath(), {{"currentAvatar", versioned}, {"tick", i}});
        pass(50);
    }
    EXPECT_EQ(home->avatarVersion(), version + 1);
    EXPECT_EQ(cleared, 4);
    screens::installDecodedImageClear({});

    // The pointer goes: memory and both copies are cleared.
    put(userPath(), {{"name", "Sam"}});
    until([&] { return !home->hasCurrentAvatar(); });
    EXPECT_EQ(home->avatarVersion(), version + 2);
    EXPECT_FALSE(box().containsKey(HomeController::kColdStartAvatarKey));
    pass(50);
    EXPECT_FALSE(run(StoragePrefs::getCachedCurrentAvatarMap()));
}

TEST_F(HomeSessionTest, ACloudLoadMergesThePointerWithTheAvatarsOwnDocument) {
    struct Case {
        const char *name;
        QVariant pointer;
        QVariantMap canonical;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"a text pointer takes the document's name, picture and cover",
         QString(" av1 "),
         {{"name", "Ava"}, {"imageUrl", "file:///ava.png"}, {"cover_image_url", "file:///cover.png"}},
         {{"id", "av1"}, {"name", "Ava"}, {"imageUrl", "file:///ava.png"}, {"coverImageUrl", "file:///cover.png"}}},
        {"a blank name keeps the pointer's, an empty description replaces it",
         QVariantMap{{"id", "av2"}, {"name", "Bo"}, {"description", "old"}, {"extra", 1}},
         {{"name", "  "}, {"description", ""}},
         {{"id", "av2"}, {"name", "Bo"}, {"description", ""}, {"extra", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = c.expected.value("id").toString();
        ownAvatar(id, c.canonical);
        put(userPath(), {{"currentAvatar", c.pointer}});
        HomeController h;
        const auto avatar = run(h.getCurrentAvatar(true));
        ASSERT_TRUE(avatar);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(avatar->value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_GT(avatar->value("cacheVersion").toLongLong(), 0);
        // Kept for the next start of this account.
        EXPECT_EQ(box().get(HomeController::kColdStartAvatarKey).toMap().value("id"), id);
        pass(20);
    }
}

TEST_F(HomeSessionTest, WithoutAPointerTheFirstListedAvatarBecomesCurrent) {
    put(userPath(), {{"avatars", QVariantList{}}});
    home = std::make_unique<HomeController>();
    EXPECT_FALSE(run(home->getCurrentAvatar(true)));
    EXPECT_FALSE(doc(userPath()).contains("currentAvatar"));

    ownAvatar("first", {{"name", "First"}});
    ownAvatar("second", {{"name", "Second"}});
    put(userPath(), {{"avatars", QVariantList{QVariantMap{{"id", "first"}}, QVariantMap{{"id", "second"}}}}});
    const auto avatar = run(home->getCurrentAvatar(true));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->value("id"), "first");
    EXPECT_EQ(avatar->value("name"), "First");
    EXPECT_EQ(doc(userPath()).value("currentAvatar").toMap().value("id"), "first");
}

namespace home_session_test {

// The embedded store whose transactions begin 200 ms late, so a switch is still under
// way when the next one is asked for.
class SlowTransactions final : public test::ForwardingDocumentStore {
public:
    explicit SlowTransactions(std::shared_ptr<platform::DocumentStore> inner)
        : ForwardingDocumentStore(std::move(inner)) {}
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        co_await qm::delay(200);
        co_await ForwardingDocumentStore::runTransaction(std::move(fn), o);
    }
};

} // namespace home_session_test

TEST_F(HomeSessionTest, ASwitchWritesThePointerOnceAndRefusesWhatTheAccountDoesNotOwn) {
    platform::Platform::instance().setDocuments(std::make_shared<SlowTransactions>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("slow_docs")))));
    ownAvatar("mine", {{"name", "Mine"}, {"imageUrl", "file:///m.png"}});
    put("avatars/theirs", {{"name", "Theirs"}, {"userId", "someone-else"}});
    put(userPath(), {{"name", "Sam"}});
    home = std::make_unique<HomeController>();
    pass(20);
    const int version = home->avatarVersion();
    // A refused switch keeps the decoded pictures; the switch that lands drops them.
    const int clearsBefore = screens::decodedImageClears();

    EXPECT_FALSE(run(home->setCurrentAvatar({{"id", "theirs"}})));
    EXPECT_FALSE(doc(userPath()).contains("currentAvatar"));
    EXPECT_FALSE(run(home->setCurrentAvatar({{"id", ""}})));
    EXPECT_EQ(home->avatarVersion(), version);
    EXPECT_EQ(screens::decodedImageClears(), clearsBefore);

    // A second switch while one runs is refused.
    auto first = home->setCurrentAvatar({{"id", "mine"}});
    EXPECT_TRUE(home->isSwitchingAvatar());
    EXPECT_FALSE(run(home->setCurrentAvatar({{"id", "mine"}})));
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_FALSE(home->isSwitchingAvatar());
    const QVariantMap pointer = doc(userPath()).value("currentAvatar").toMap();
    EXPECT_EQ(pointer.value("id"), "mine");
    EXPECT_EQ(pointer.value("imageUrl"), "file:///m.png");
    EXPECT_GT(pointer.value("cacheVersion").toLongLong(), 0);
    EXPECT_EQ(home->currentAvatarIdSync(), std::optional<QString>("mine"));
    EXPECT_EQ(run(StoragePrefs::getCachedCurrentAvatarMap()).value_or(QVariantMap()).value("id"), "mine");
    // The listener then sees the same pointer: no further change.
    pass(100);
    EXPECT_EQ(home->avatarVersion(), version + 1);
    EXPECT_EQ(screens::decodedImageClears(), clearsBefore + 1);
}

TEST_F(HomeSessionTest, TheColdStartCopyServesOnlyTheAccountThatLeftIt) {
    put(userPath(), {{"name", "Sam"}});
    box().put(HomeController::kLastInitUidKey, uid);
    box().put(HomeController::kColdStartAvatarKey, QVariantMap{{"id", "cold"}, {"name", "Cold"}});
    {
        HomeController h;
        h.onInit();
        // In memory before anything waited.
        EXPECT_EQ(h.currentAvatarIdSync(), std::optional<QString>("cold"));
        pass(50);
    }
    box().put(HomeController::kLastInitUidKey, QStringLiteral("another-account"));
    HomeController other;
    other.onInit();
    EXPECT_FALSE(other.hasCurrentAvatar());
    until([&] { return box().get(HomeController::kLastInitUidKey).toString() == uid; });
    EXPECT_FALSE(box().containsKey(HomeController::kColdStartAvatarKey));
}

TEST_F(HomeSessionTest, TheLaunchCounterStartsAtTwoAndGrowsByOne) {
    put(userPath(), {{"name", "Sam"}});
    box().remove(HomeController::kSessionKey);
    for (int expected : {2, 3}) {
        HomeController h;
        h.onInit();
        until([&] { return h.sessionCount() == expected; });
        EXPECT_EQ(box().get(HomeController::kSessionKey).toInt(), expected);
    }
}

TEST_F(HomeSessionTest, UnsentWordsOutliveTheControllerUntilSignOut) {
    put(userPath(), {{"name", "Sam"}});
    {
        HomeController h;
        h.journalTextController()->setText(QStringLiteral("Walked by the river"));
        EXPECT_EQ(h.composerText(), "Walked by the river");
    }
    HomeController again;
    EXPECT_EQ(again.composerText(), "Walked by the river");
    again.setComposerText(QStringLiteral("Walked by the river, calm"));
    EXPECT_EQ(GlobalData::composerText, "Walked by the river, calm");
    screens::resetPersonState();
    HomeController afterSignOut;
    EXPECT_TRUE(afterSignOut.composerText().isEmpty());
}

TEST_F(HomeSessionTest, TheProfileFillsTheNameAndDescriptionOrLeavesThem) {
    put(userPath(), {{"name", "Sam"}});
    HomeController h;
    run(h.getProfile());
    EXPECT_TRUE(h.fullName().isEmpty());
    put(userPath(), {{"profile", QVariantMap{{"full_name", "Sam Reed"}, {"description", "Writer"}}}});
    run(h.getProfile());
    EXPECT_EQ(h.fullName(), "Sam Reed");
    EXPECT_EQ(h.profileDescription(), "Writer");
    put(userPath(), {{"name", "Sam"}});
    run(h.getProfile());
    EXPECT_EQ(h.fullName(), "Sam Reed");
}

TEST_F(HomeSessionTest, CheckboxesMarkOnlyTheSelectedIndexesInRange) {
    put(userPath(), {{"name", "Sam"}});
    HomeController h;
    h.initializeCheckboxes(3, {0, 2, 5, -1});
    EXPECT_EQ(h.checkboxes(), (QVariantList{true, false, true}));
    h.initializeCheckboxes(0, {});
    EXPECT_TRUE(h.checkboxes().isEmpty());
}

namespace home_session_test {

// A recogniser that starts as told and hands back what it heard.
class ScriptedBridge : public SttBridge {
public:
    enum class Start { Listens, Refuses, Throws };
    Start starts = Start::Listens;
    QCoro::Task<bool> start() override {
        if (starts == Start::Throws)
            throw std::runtime_error("the speech page did not load");
        co_return starts == Start::Listens;
    }
    QCoro::Task<QString> stop() override {
        Q_EMIT transcript(QStringLiteral("calm but worried"));
        co_return QStringLiteral("calm but worried");
    }
    QString status() const override { return QStringLiteral("listening"); }
};

} // namespace home_session_test

TEST_F(HomeSessionTest, DictationRecordsWhileOnAndAFailedStartReturnsToIdle) {
    put(userPath(), {{"name", "Sam"}});
    ScriptedBridge bridge;
    SttBridge::install(&bridge);
    QStringList snacks;
    QList<QColor> inks;
    screens::NoticeHandlers notices;
    notices.inkedSnackbar = [&](const QString &m, const QString &t, const QColor &, const QColor &ink) {
        snacks << t + ": " + m;
        inks << ink;
    };
    screens::installNotices(notices);
    // Dark text on the light theme, white on the dark one.
    const QColor ink = AppThemeService::instance().isLightMode() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white);
    HomeController h;
    run(h.toggleRecording());
    EXPECT_TRUE(h.isRecording());
    pass(3'000);
    run(h.toggleRecording());
    EXPECT_FALSE(h.isRecording());
    EXPECT_TRUE(snacks.isEmpty());

    // A start that fails on the way is the failed start; a speech page that answers
    // but does not listen is the session's own stop with its message. Both end idle.
    struct Case {
        ScriptedBridge::Start start;
        const char *snack;
    };
    const Case cases[] = {
        {ScriptedBridge::Start::Throws, "Recording Error: Failed to start recording. Please try again."},
        {ScriptedBridge::Start::Refuses,
         "Recording Stopped: Speech recognition unavailable. Try the microphone again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snack);
        snacks.clear();
        inks.clear();
        bridge.starts = c.start;
        run(h.toggleRecording());
        EXPECT_FALSE(h.isRecording());
        ASSERT_EQ(snacks.size(), 1);
        EXPECT_EQ(snacks.first(), c.snack);
        EXPECT_EQ(inks.first(), ink);
    }
    SttBridge::install(nullptr);
    screens::installNotices({});
}
