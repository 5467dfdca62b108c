// The one writer of the current-avatar pointer, the heal's choice, the shared
// user-document listener, follows and the block list.

#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/avatar/social/avatar_social_service.h"
#include "services/avatar/social/block_service.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/avatar/user_doc_stream.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/embedded_auth.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

using namespace qm;

namespace avatar_selection_test {

class AvatarSelectionTest : public test::StoreTest {
protected:
    void SetUp() override { uid = signIn(QStringLiteral("sel_%1@example.com").arg(test::currentTestName().toLower())); }
    void TearDown() override {
        UserDocStream::forget();
        BlockService::resetInstanceForTests();
        StaticService<VerifiedLookup>::resetInstanceForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    QVariantMap doc(const QString &path) {
        const auto snap = run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
        return snap.exists ? snap.data : QVariantMap();
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).exists;
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    // Moves virtual time in small steps until pred holds (listeners deliver on the
    // process clock); false after a virtual minute.
    bool untilSeen(const std::function<bool()> &pred) {
        for (int i = 0; i < 6'000 && !pred(); ++i)
            pass(10);
        return pred();
    }
    QVariantMap select(const QString &id, bool onlyIfMissing = false, std::function<bool()> current = {}) {
        if (!current)
            current = [] { return true; };
        return run(selectOwnedAvatar(platform::Platform::instance().documents(), uid, id, current, onlyIfMissing));
    }
    QString failureOf(const QString &id, std::function<bool()> current = {}) {
        try {
            select(id, false, std::move(current));
        } catch (const AvatarSelectionError &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    QString uid;
};

// Storage a service is built in again and again: every instance stands at the
// address of the one before it.
template <class T>
struct SameAddress {
    alignas(T) std::byte bytes[sizeof(T)];
    template <class... Args>
    std::shared_ptr<T> build(Args &&...args) {
        return std::shared_ptr<T>(new (bytes) T(std::forward<Args>(args)...), [](T *made) { made->~T(); });
    }
};

} // namespace avatar_selection_test

using namespace avatar_selection_test;

TEST_F(AvatarSelectionTest, OnlyTheOwnerSelectsAnAvatarAndThePointerIsItsDocument) {
    put("users/" + uid, {{"name", "Sam"}});
    put("avatars/by_owner_uid", {{"name", "Ivy"}, {"ownerUid", uid}, {"imageUrl", "file:///ivy.png"}});
    put("avatars/nobodys", {{"name", "Nix"}, {"userId", "  "}, {"ownerId", ""}});
    put("avatars/theirs", {{"name", "Tom"}, {"userId", "other"}});

    EXPECT_EQ(failureOf(""), kAvatarIdRequired);
    EXPECT_EQ(failureOf("nobodys"), kAvatarNotOwned);
    EXPECT_EQ(failureOf("theirs"), kAvatarNotOwned);
    EXPECT_EQ(failureOf("missing"), kAvatarNotOwned);
    EXPECT_EQ(failureOf("by_owner_uid", [] { return false; }), kAccountChanged);
    EXPECT_FALSE(doc("users/" + uid).contains("currentAvatar"));

    const QVariantMap pointer = select("by_owner_uid");
    EXPECT_EQ(pointer.value("id"), "by_owner_uid");
    EXPECT_EQ(pointer.value("imageUrl"), "file:///ivy.png");
    EXPECT_EQ(pointer.value("cacheVersion").toLongLong(), Clock::instance().now().toMSecsSinceEpoch());
    EXPECT_EQ(doc("users/" + uid).value("currentAvatar").toMap(), pointer);
    EXPECT_FALSE(doc("users/" + uid).contains("onboardingComplete"));
}

TEST_F(AvatarSelectionTest, OnlyIfMissingKeepsAPointerThatHasAnIdAndWritesNothing) {
    const QVariantMap existing{{"id", "kept"}, {"name", "Kept"}};
    put("users/" + uid, {{"currentAvatar", existing}});
    put("avatars/new", {{"name", "New"}, {"userId", uid}});
    EXPECT_EQ(select("new", true), existing);
    EXPECT_EQ(doc("users/" + uid), (QVariantMap{{"currentAvatar", existing}}));
    // Without one the heal writes the pointer and finishes the first run.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", ""}}}});
    EXPECT_EQ(select("new", true).value("id"), "new");
    EXPECT_EQ(doc("users/" + uid).value("onboardingComplete"), QVariant(true));
    // A missing user document is an account that changed.
    run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc("users/" + uid)));
    EXPECT_EQ(failureOf("new"), kAccountChanged);
}

TEST_F(AvatarSelectionTest, TheHealPrefersTheDisplayNameThenAPictureThenTheFirstByName) {
    const QList<AvatarOption> plain{{"z", "Zed", "", ""}, {"a", "anna", "", ""}, {"b", "Bob", "", ""}};
    EXPECT_EQ(CurrentAvatarService::pickHealAvatar(plain, QString())->id, "a");
    const QList<AvatarOption> named{{"pic", "Aaron", "file:///a.png", ""}, {"mine", "annasmith", "", ""}};
    EXPECT_EQ(CurrentAvatarService::pickHealAvatar(named, QStringLiteral("Anna  Smith"))->id, "mine");
    EXPECT_EQ(CurrentAvatarService::pickHealAvatar(named, QStringLiteral("Nobody"))->id, "pic");
    EXPECT_FALSE(CurrentAvatarService::pickHealAvatar({}, QStringLiteral("x")));
    // An avatar document without a name is named by its id.
    EXPECT_EQ(AvatarOption::fromDoc("av9", {{"photoUrl", " file:///p.png "}}).name, "av9");
    EXPECT_EQ(AvatarOption::fromDoc("av9", {{"username", "ush"}}).name, "ush");
    EXPECT_EQ(AvatarOption::fromDoc("av9", {{"photoUrl", " file:///p.png "}}).imageUrl, "file:///p.png");
}

TEST_F(AvatarSelectionTest, EveryWatchSharesOneListenerThatLingersAfterTheLast) {
    put("users/" + uid, {{"currentAvatar", "av1"}});
    auto first = UserDocStream::watch();
    auto second = UserDocStream::watch();
    QList<QVariantMap> seen;
    QObject::connect(second.get(), &UserDocWatch::snapshot, [&](const QVariantMap &d) { seen << d; });
    ASSERT_TRUE(untilSeen([&] { return !seen.isEmpty(); }));
    EXPECT_TRUE(UserDocStream::isListening(uid));
    EXPECT_EQ(UserDocStream::latestData().value_or(QVariantMap()).value("currentAvatar"), "av1");
    first.reset();
    second.reset();
    pass(UserDocStream::kGraceMs - 1'000);
    EXPECT_TRUE(UserDocStream::isListening(uid));
    // A watch made within the grace gets the latest document at once.
    auto third = UserDocStream::watch();
    QList<QVariantMap> late;
    QObject::connect(third.get(), &UserDocWatch::snapshot, [&](const QVariantMap &d) { late << d; });
    pass(10);
    ASSERT_EQ(late.size(), 1);
    third.reset();
    pass(UserDocStream::kGraceMs + 1'000);
    EXPECT_FALSE(UserDocStream::isListening(uid));
    EXPECT_FALSE(UserDocStream::latestData());
}

TEST_F(AvatarSelectionTest, AFreshPlatformBuiltWhereTheDroppedOneStoodGetsAListenerOfItsOwn) {
    // Kept past the test: the fixture's tear-down drops the last instances built here.
    static SameAddress<platform::EmbeddedAuth> authPlace;
    static SameAddress<platform::SqliteDocumentStore> storePlace;
    int builds = 0;
    const auto build = [&] {
        platform::Platform::instance().reset();
        // A folder of its own, so that no session of the platform before is restored.
        const QString folder = dir.filePath(QString::number(++builds));
        ASSERT_TRUE(QDir().mkpath(folder));
        platform::EmbeddedAuthOptions options;
        options.folder = folder;
        options.deliversSms = false;
        options.passwordIterations = test::kTestPasswordIterations;
        platform::Platform::instance().setAuth(authPlace.build(options));
        platform::Platform::instance().setDocuments(storePlace.build(folder));
    };
    const auto seenAvatar = [&](const QString &email, const QString &avatar) {
        const QString who = signIn(email);
        put("users/" + who, {{"currentAvatar", avatar}});
        auto watch = UserDocStream::watch();
        QStringList seen;
        QObject::connect(watch.get(), &UserDocWatch::snapshot,
                         [&](const QVariantMap &d) { seen << d.value("currentAvatar").toString(); });
        const bool arrived = untilSeen([&] { return seen.contains(avatar); });
        EXPECT_TRUE(UserDocStream::isListening(who)) << email.toStdString();
        return arrived;
    };
    build();
    const void *auth = &platform::Platform::instance().auth();
    const void *store = &platform::Platform::instance().documents();
    ASSERT_TRUE(seenAvatar("sel_place_a@example.com", "first-av"));
    // The listener lingers after its last watch while the platform goes; the new one
    // stands exactly where the old one stood.
    build();
    ASSERT_EQ(&platform::Platform::instance().auth(), auth);
    ASSERT_EQ(&platform::Platform::instance().documents(), store);
    EXPECT_FALSE(UserDocStream::latestData()) << "nobody is signed in on the fresh platform";
    EXPECT_TRUE(seenAvatar("sel_place_b@example.com", "second-av"));
}

TEST_F(AvatarSelectionTest, TheSharedListenerFollowsWhoeverIsSignedIn) {
    const QString ownEmail = QStringLiteral("sel_%1@example.com").arg(test::currentTestName().toLower());
    run(platform::Platform::instance().auth().signOut());
    const QString other = signIn(QStringLiteral("sel_other@example.com"));
    put("users/" + other, {{"currentAvatar", QVariantMap{{"id", "second-av"}}}});
    run(platform::Platform::instance().auth().signOut());
    ASSERT_EQ(signIn(ownEmail), uid);
    put("users/" + uid, {{"currentAvatar", "first-av"}});
    auto watch = UserDocStream::watch();
    QList<QVariantMap> seen;
    int failures = 0;
    QObject::connect(watch.get(), &UserDocWatch::snapshot, [&](const QVariantMap &d) { seen << d; });
    QObject::connect(watch.get(), &UserDocWatch::failed, [&](const QString &) { ++failures; });
    auto ids = CurrentAvatarService::watchCurrentAvatarId();
    QStringList currentIds;
    QObject::connect(ids.get(), &CurrentAvatarIdWatch::currentId, [&](const QString &id) { currentIds << id; });
    ASSERT_TRUE(untilSeen([&] { return !seen.isEmpty() && !currentIds.isEmpty(); }));
    EXPECT_EQ(seen.last().value("currentAvatar"), "first-av");

    // Signed out: the first account's listener closes and nothing more arrives, not
    // even an empty document.
    const int before = int(seen.size());
    run(platform::Platform::instance().auth().signOut());
    pass(100);
    EXPECT_FALSE(UserDocStream::isListening(uid));
    put("users/" + uid, {{"currentAvatar", "changed-while-away"}});
    pass(100);
    EXPECT_EQ(seen.size(), before);
    EXPECT_FALSE(UserDocStream::latestData());

    // Another account signs in: the same watches carry its document and pointer.
    ASSERT_EQ(signIn(QStringLiteral("sel_other@example.com")), other);
    ASSERT_TRUE(untilSeen([&] { return currentIds.contains("second-av"); }));
    EXPECT_EQ(seen.last().value("currentAvatar").toMap().value("id"), "second-av");
    EXPECT_TRUE(UserDocStream::isListening(other));
    EXPECT_FALSE(UserDocStream::isListening(uid));
    EXPECT_EQ(currentIds, QStringList({"first-av", "second-av"}));
    ASSERT_TRUE(UserDocStream::latestData());
    EXPECT_EQ(UserDocStream::latestData()->value("currentAvatar").toMap().value("id"), "second-av");
    // The first account's document changing later reaches nobody.
    const int afterSwitch = int(seen.size());
    put("users/" + uid, {{"currentAvatar", "late"}});
    pass(100);
    EXPECT_EQ(seen.size(), afterSwitch);
    EXPECT_EQ(failures, 0);
}

TEST_F(AvatarSelectionTest, ADoubleFollowCountsOnceAndAnUnfollowTakesItBackOnce) {
    AvatarSocialService social;
    put("avatars/av1", {{"name", "Ava"}, {"followersCount", 3}});
    EXPECT_TRUE(run(social.followAvatar("av1")));
    EXPECT_TRUE(run(social.followAvatar("av1")));
    EXPECT_EQ(doc("avatars/av1").value("followersCount").toInt(), 4);
    EXPECT_TRUE(exists("followers/av1/users/" + uid));
    EXPECT_EQ(doc("following/" + uid + "/avatars/av1").value("avatarId"), "av1");
    EXPECT_TRUE(run(social.isFollowing("av1")));
    EXPECT_EQ(run(social.getFollowingCount()), 1);

    EXPECT_TRUE(run(social.unfollowAvatar("av1")));
    EXPECT_TRUE(run(social.unfollowAvatar("av1")));
    EXPECT_EQ(doc("avatars/av1").value("followersCount").toInt(), 3);
    EXPECT_FALSE(exists("followers/av1/users/" + uid));
    EXPECT_FALSE(run(social.isFollowing("av1")));
    // A follow of an avatar without a document makes the counter.
    EXPECT_TRUE(run(social.followAvatar("fresh")));
    EXPECT_EQ(doc("avatars/fresh").value("followersCount").toInt(), 1);
}

TEST_F(AvatarSelectionTest, FollowButtonsOfOneAvatarShareOneListenerForThirtySecondsAfter) {
    AvatarSocialService social;
    auto a = social.followStatusStream("av1");
    auto b = social.followStatusStream("av1");
    QList<bool> values;
    QObject::connect(b.get(), &FollowStatusWatch::following, [&](bool v) { values << v; });
    ASSERT_TRUE(untilSeen([&] { return !values.isEmpty(); }));
    EXPECT_EQ(values.last(), false);
    run(social.followAvatar("av1"));
    ASSERT_TRUE(untilSeen([&] { return values.last(); }));
    a.reset();
    b.reset();
    pass(AvatarSocialService::kStatusGraceMs - 1'000);
    EXPECT_TRUE(AvatarSocialService::isListening(uid, "av1"));
    pass(2'000);
    EXPECT_FALSE(AvatarSocialService::isListening(uid, "av1"));
}

TEST_F(AvatarSelectionTest, TheBlockListIsAskedOncePer300SecondsAndKeptOnARefusal) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("GET", "/api/v1/blocks")
        .json(200, QVariantMap{{"hidden", QVariantList{"u1", "u2"}}, {"blocked", QVariantList{}}})
        .json(500, QVariantMap{});
    BlockService &blocks = BlockService::instance();
    EXPECT_FALSE(blocks.isHidden(QStringLiteral("u1")));
    EXPECT_FALSE(blocks.isHidden(std::nullopt));
    run(blocks.load());
    run(blocks.load());
    EXPECT_EQ(backend.requests().size(), 1);
    EXPECT_TRUE(blocks.isHidden(QStringLiteral("u2")));
    run(blocks.load(true));
    EXPECT_EQ(backend.requests().size(), 2);
    EXPECT_TRUE(blocks.isHidden(QStringLiteral("u1"))); // the refusal kept the set

    backend.route("POST", "/api/v1/blocks").json(403, QVariantMap{}).json(200, QVariantMap{{"blocked", "u9"}});
    EXPECT_FALSE(run(blocks.blockAvatar("av9")));
    EXPECT_FALSE(blocks.isHidden(QStringLiteral("u9")));
    EXPECT_EQ(run(blocks.blockAvatar("av9")), std::optional<QString>("u9"));
    EXPECT_TRUE(blocks.isHidden(QStringLiteral("u9")));
    EXPECT_EQ(backend.requests().last().jsonMap().value("avatarId"), "av9");

    backend.route("POST", "/api/v1/blocks/report").json(501, QVariantMap{});
    EXPECT_FALSE(run(blocks.reportProfile("av9", "spam")));
    EXPECT_EQ(backend.requests().last().jsonMap(), (QVariantMap{{"avatarId", "av9"}, {"reason", "spam"}}));
    EXPECT_EQ(BlockService::reportReasons().size(), 7);
    EXPECT_EQ(BlockService::reportReasons().at(5).toMap().value("label"), "Self-harm or suicide");
}

TEST_F(AvatarSelectionTest, VerifiedLookupsAskTheBackendInOneBatchAndRememberOnlyAnswers) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/v1/reach/verified")
        .json(200, QVariantMap{{"verified", QVariantList{"u1", 7}}})
        .json(500, QVariantMap{})
        .json(200, QVariantMap{{"verified", "u4"}});
    StaticService<VerifiedLookup>::resetInstanceForTests();
    VerifiedLookup &lookup = VerifiedLookup::instance();
    lookup.setBatchQuery(&VerifiedLookup::askBackend);
    auto askAll = [&](QStringList ids) -> QCoro::Task<QList<bool>> {
        std::vector<QCoro::Task<bool>> asking;
        for (const QString &id : ids)
            asking.push_back(lookup.isVerified(id));
        QList<bool> answers;
        for (auto &task : asking)
            answers.append(co_await std::move(task));
        co_return answers;
    };
    EXPECT_EQ(run(askAll({"u1", " u2 ", "7", "u1"})), (QList<bool>{true, false, true, true}));
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests().last().jsonMap(), (QVariantMap{{"uids", QVariantList{"u1", "u2", "7"}}}));
    EXPECT_EQ(lookup.cached("u2"), std::optional<bool>(false));

    // A refused batch and a malformed answer say false and remember nothing.
    EXPECT_EQ(run(askAll({"u3"})), (QList<bool>{false}));
    EXPECT_EQ(run(askAll({"u4"})), (QList<bool>{false}));
    EXPECT_EQ(lookup.cached("u3"), std::nullopt);
    EXPECT_EQ(lookup.cached("u4"), std::nullopt);
    EXPECT_EQ(backend.requests().size(), 3);
}

TEST_F(AvatarSelectionTest, AnAnswerRememberedWhileABatchIsOnItsWaySurvivesTheLateReply) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/v1/reach/verified")
        .json(200, QVariantMap{{"verified", QVariantList{"u5", "u6"}}})
        .delayed(300);
    StaticService<VerifiedLookup>::resetInstanceForTests();
    VerifiedLookup &lookup = VerifiedLookup::instance();
    lookup.setBatchQuery(&VerifiedLookup::askBackend);
    QCoro::Task<bool> five = lookup.isVerified("u5");
    QCoro::Task<bool> six = lookup.isVerified("u6");
    clock.advance(VerifiedLookup::kBatchDelayMs);
    ASSERT_TRUE(backend.waitForRequests(1, 20000));
    EXPECT_EQ(backend.requests().last().jsonMap(), (QVariantMap{{"uids", QVariantList{"u5", "u6"}}}));

    // Another reply tells that u5 is not verified before the batch's answer is read.
    lookup.remember("u5", false);
    EXPECT_FALSE(run(std::move(five)));
    EXPECT_TRUE(run(std::move(six))); // the batch's reply has been read: u5 came before u6
    EXPECT_EQ(lookup.cached("u5"), std::optional<bool>(false));
    EXPECT_EQ(lookup.cached("u6"), std::optional<bool>(true));
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(AvatarSelectionTest, VerifiedAnswersAreTrimmedAbove5000OldOnesFirst) {
    StaticService<VerifiedLookup>::resetInstanceForTests();
    VerifiedLookup &lookup = VerifiedLookup::instance();
    for (int i = 0; i < VerifiedLookup::kTrimAbove; ++i)
        lookup.remember(QStringLiteral("old%1").arg(i), true);
    clock.advance(VerifiedLookup::kFreshMs + 1);
    lookup.remember("kept", true);
    EXPECT_EQ(lookup.cached("kept"), std::optional<bool>(true)); // 5,001 held: the stale ones went
    for (int i = 0; i < VerifiedLookup::kTrimAbove - 1; ++i)
        lookup.remember(QStringLiteral("new%1").arg(i), false);
    EXPECT_EQ(lookup.cached("kept"), std::optional<bool>(true)); // 5,000 held: no trim yet
    lookup.remember("one-too-many", true);
    EXPECT_EQ(lookup.cached("kept"), std::nullopt); // all fresh and still above: emptied
    EXPECT_EQ(lookup.cached("new0"), std::nullopt);
}
