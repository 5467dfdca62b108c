#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/avatar/avatar_gate.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/avatar/user_doc_stream.h"
#include "support/await.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::Platform;

QString signIn(const QString &email = "person@example.com") {
    auto result = qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword(email, "secret-pass"));
    return result.user.uid;
}

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(Platform::instance().documents().set(qm::platform::DocumentReference(path), data));
}

QVariantMap read(const QString &path) {
    return qm::test::await(Platform::instance().documents().get(qm::platform::DocumentReference(path))).data;
}

// Public avatar documents answer 5 s late on the virtual clock, "avatars/broken" fails,
// and the avatar list of a "broken" account cannot be listened to.
class SlowPublicAvatars : public qm::test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    int reading = 0;
    int mostAtOnce = 0;
    QCoro::Task<qm::platform::DocumentSnapshot> get(qm::platform::DocumentReference d) override {
        if (!d.path().startsWith("avatars/")) {
            auto direct = m_inner->get(d);
            co_return co_await std::move(direct);
        }
        mostAtOnce = std::max(mostAtOnce, ++reading);
        co_await qm::delay(5'000);
        --reading;
        if (d.path() == "avatars/broken")
            throw qm::platform::DocumentStoreError::unavailable("public avatar unreachable");
        auto forwarded = m_inner->get(d);
        co_return co_await std::move(forwarded);
    }
    qm::platform::ListenerRegistration listen(const qm::platform::Query &q, qm::platform::QuerySnapshotCallback n,
                                              qm::platform::SnapshotErrorCallback e) override {
        if (q.collectionPath() == failingList) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [e] { e(qm::platform::DocumentStoreError::failedPrecondition("the avatar list is closed")); },
                Qt::QueuedConnection);
            return {};
        }
        return m_inner->listen(q, std::move(n), std::move(e));
    }
    // Make listen() visible next to the document overload.
    using ForwardingDocumentStore::listen;
    QString failingList;
};

QStringList names(const QList<qm::AvatarOption> &list) {
    QStringList out;
    for (const auto &o : list)
        out << o.name;
    return out;
}

} // namespace

class AvatarWatchTest : public ::testing::Test {
protected:
    qm::test::FreshPlatform fresh;
};

TEST_F(AvatarWatchTest, CurrentAvatarIdComesFromTheMapOrThePlainText) {
    struct Case {
        QVariant value;
        QString id;
    };
    const QList<Case> cases{
        {QVariantMap{{"id", "  av1 "}, {"name", "A"}}, "av1"},
        {QString(" av2 "), "av2"},
        {QVariantMap{{"name", "no id"}}, ""},
        {QVariantMap{{"id", qint64(7)}}, "7"},
        {QVariantMap{{"id", ""}}, ""},
        {qint64(5), ""},
        {QString("   "), ""},
        {QVariant(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(qm::CurrentAvatarService::currentAvatarIdOf({{"currentAvatar", c.value}}), c.id);
    }
}

TEST_F(AvatarWatchTest, AvatarListIsSortedByNameAndBorrowsPublicPictures) {
    const QString uid = signIn();
    put("users/" + uid + "/avatars/a1", {{"name", "zoe"}, {"imageUrl", "file:///zoe.png"}});
    put("users/" + uid + "/avatars/a2", {{"name", "Adam"}, {"description", "the first"}});
    // A name only as "username" is the name, trimmed.
    put("users/" + uid + "/avatars/a3", {{"username", " mia "}});
    put("avatars/a2", {{"photoUrl", "file:///adam.png"}});
    put("avatars/a3", {{"imageUrl", "file:///mia.png"}});

    auto watch = qm::CurrentAvatarService::watchAvatars();
    QList<QList<qm::AvatarOption>> lists;
    QObject::connect(watch.get(), &qm::AvatarListWatch::avatars, [&](const auto &l) { lists.append(l); });
    ASSERT_TRUE(qm::test::waitUntil([&] { return !lists.isEmpty(); }));
    const auto &list = lists.last();
    EXPECT_EQ(names(list), QStringList({"Adam", "mia", "zoe"}));
    EXPECT_EQ(list[0].id, "a2");
    EXPECT_EQ(list[0].imageUrl, "file:///adam.png");
    EXPECT_EQ(list[0].description, "the first");
    EXPECT_EQ(list[1].imageUrl, "file:///mia.png");
    EXPECT_EQ(list[2].imageUrl, "file:///zoe.png");
    EXPECT_EQ(qm::CurrentAvatarService::knownAvatarCount(), 3);

    // A new avatar arrives as a new list.
    put("users/" + uid + "/avatars/a4", {{"name", "Bea"}, {"imageUrl", "file:///bea.png"}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return lists.last().size() == 4; }));
    EXPECT_EQ(names(lists.last()), QStringList({"Adam", "Bea", "mia", "zoe"}));
    // One without any name goes by its id.
    put("users/" + uid + "/avatars/b5", {{"imageUrl", "file:///b5.png"}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return lists.last().size() == 5; }));
    EXPECT_EQ(names(lists.last()), QStringList({"Adam", "b5", "Bea", "mia", "zoe"}));
}

TEST_F(AvatarWatchTest, OnlyAStoredWholeNumberIsAKnownCount) {
    const QString uid = signIn();
    qm::platform::SettingsBox &box = qm::platform::Platform::instance().settings();
    qm::test::await(box.open());
    const QString key = QString::fromUtf8(qm::CurrentAvatarService::kAvatarCountKeyPrefix) + uid;
    box.put(key, QStringLiteral("3"));
    EXPECT_FALSE(qm::CurrentAvatarService::knownAvatarCount().has_value());
    box.put(key, 3);
    EXPECT_EQ(qm::CurrentAvatarService::knownAvatarCount(), 3);
}

TEST_F(AvatarWatchTest, SignedOutGivesOneEmptyListAndNoCount) {
    auto watch = qm::CurrentAvatarService::watchAvatars();
    int lists = 0;
    int size = -1;
    QObject::connect(watch.get(), &qm::AvatarListWatch::avatars, [&](const auto &l) {
        ++lists;
        size = static_cast<int>(l.size());
    });
    ASSERT_TRUE(qm::test::waitUntil([&] { return lists == 1; }));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(qm::CurrentAvatarService::knownAvatarCount().has_value());
}

TEST_F(AvatarWatchTest, SwitchWritesTheWholeCurrentAvatarMap) {
    const QString uid = signIn();
    put("users/" + uid,
        {{"displayName", "Pat"}, {"currentAvatar", QVariantMap{{"id", "old"}, {"name", "Old"}, {"extra", "stale"}}}});
    put("avatars/a2", {{"name", "Adam"}, {"imageUrl", "file:///adam.png"}, {"userId", uid}});
    put("avatars/theirs", {{"name", "Tom"}, {"userId", "someone-else"}});
    // Only an avatar the account owns is switched to; the pointer stays as it was.
    EXPECT_FALSE(qm::test::await(qm::CurrentAvatarService::switchTo({"theirs", "Tom", "", ""})));
    EXPECT_EQ(read("users/" + uid).value("currentAvatar").toMap().value("id").toString(), "old");

    const qm::AvatarOption next{"a2", "Adam", "file:///adam.png", ""};
    EXPECT_TRUE(qm::test::await(qm::CurrentAvatarService::switchTo(next)));
    const QVariantMap doc = read("users/" + uid);
    EXPECT_EQ(doc.value("displayName").toString(), "Pat");
    // The whole pointer is replaced by the avatar's public document, its id and a version:
    // nothing of the old pointer stays.
    QVariantMap pointer = doc.value("currentAvatar").toMap();
    EXPECT_GT(pointer.take("cacheVersion").toLongLong(), 0);
    EXPECT_EQ(pointer,
              (QVariantMap{{"id", "a2"}, {"name", "Adam"}, {"imageUrl", "file:///adam.png"}, {"userId", uid}}));

    EXPECT_FALSE(qm::test::await(qm::CurrentAvatarService::switchTo({" ", "Blank", "", ""})));
    qm::test::await(Platform::instance().auth().signOut());
    EXPECT_FALSE(qm::test::await(qm::CurrentAvatarService::switchTo(next)));
}

TEST_F(AvatarWatchTest, CurrentIdWatchDropsRepeats) {
    const QString uid = signIn();
    put("users/" + uid, {{"currentAvatar", "a1"}});
    auto watch = qm::CurrentAvatarService::watchCurrentAvatarId();
    QStringList seen;
    QObject::connect(watch.get(), &qm::CurrentAvatarIdWatch::currentId, [&](const QString &id) { seen << id; });
    ASSERT_TRUE(qm::test::waitUntil([&] { return seen.size() == 1; }));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}}}, {"other", 1}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a2"}}}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, QStringList({"a1", "a2"}));
    // The latest user document is known to later readers.
    ASSERT_TRUE(qm::UserDocStream::latestData().has_value());
    EXPECT_EQ(qm::CurrentAvatarService::currentAvatarIdOf(*qm::UserDocStream::latestData()), "a2");
}

TEST_F(AvatarWatchTest, TheAvatarGateVerifiesOnceAndForgetsTheAccountAtSignOut) {
    QStringList startedOver;
    auto startOverBefore = qm::screens::installStartOver([&](const QString &screen) { startedOver << screen; });
    qm::AvatarGate::invalidate();
    auto &prefs = Platform::instance().preferences();
    EXPECT_FALSE(qm::test::await(qm::AvatarGate::ensureAvatar())); // nobody signed in

    const QString uid = signIn("gate@example.com");
    put("users/" + uid, {{"pendingAvatarTask", QVariantMap{{"executionId", "ex-1"}}}});
    EXPECT_FALSE(qm::test::await(qm::AvatarGate::ensureAvatar()));
    EXPECT_EQ(startedOver, QStringList{"AvatarConfirmationScreen"});
    // A pointer that names no avatar, and none owned to heal it with: the first run.
    // (A pointer naming an avatar without its picture is healed, and lets the person in.)
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"imageUrl", ""}}}});
    EXPECT_FALSE(qm::test::await(qm::AvatarGate::ensureAvatar()));
    EXPECT_EQ(startedOver.last(), "FirstTimeUserFlow");
    EXPECT_FALSE(prefs.containsKey("onboardingComplete"));

    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"imageUrl", "https://example.com/a.png"}}}});
    EXPECT_TRUE(qm::test::await(qm::AvatarGate::ensureAvatar()));
    EXPECT_EQ(qm::AvatarGate::confirmedUid(), uid);
    EXPECT_EQ(prefs.getBool("onboardingComplete"), std::optional<bool>(true));
    // Verified: the document is not read again.
    put("users/" + uid, {});
    EXPECT_TRUE(qm::test::await(qm::AvatarGate::ensureAvatar()));

    qm::test::await(Platform::instance().auth().signOut());
    EXPECT_TRUE(qm::AvatarGate::confirmedUid().isEmpty()) << "signing out forgets the verified account";
    EXPECT_EQ(startedOver.size(), 2);
    qm::screens::installStartOver(std::move(startOverBefore));
    qm::AvatarGate::invalidate();
}

TEST_F(AvatarWatchTest, AnAvatarFieldOfAnotherKindLetsThePersonThroughUnverified) {
    QStringList startedOver;
    auto startOverBefore = qm::screens::installStartOver([&](const QString &screen) { startedOver << screen; });
    qm::AvatarGate::invalidate();
    const QString uid = signIn("kinds@example.com");
    struct Case {
        const char *what;
        QVariantMap document;
        bool through;
    };
    const Case cases[] = {
        {"pointer is a text", {{"currentAvatar", "av1"}}, true},
        {"pointer is a number", {{"currentAvatar", 5}}, true},
        {"pointer is a list", {{"currentAvatar", QVariantList{"av1"}}}, true},
        {"task is a text", {{"pendingAvatarTask", "ex-1"}}, true},
        {"task is a list", {{"pendingAvatarTask", QVariantList{"ex-1"}}}, true},
        {"pointer null, no task", {{"currentAvatar", QVariant()}}, false},
        {"nothing at all", {}, false},
    };
    for (const Case &c : cases) {
        startedOver.clear();
        put("users/" + uid, c.document);
        EXPECT_EQ(qm::test::await(qm::AvatarGate::ensureAvatar()), c.through) << c.what;
        EXPECT_TRUE(qm::AvatarGate::confirmedUid().isEmpty()) << c.what << ": the next call checks again";
        EXPECT_EQ(startedOver.isEmpty(), c.through) << c.what;
    }
    qm::screens::installStartOver(std::move(startOverBefore));
    qm::AvatarGate::invalidate();
}

class AvatarListOrderTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        qm::CurrentAvatarService::forgetCounts();
        store = std::make_shared<SlowPublicAvatars>(
            std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
        Platform::instance().setDocuments(store);
        uid = signIn(QStringLiteral("order@example.com"));
    }
    void TearDown() override {
        qm::CurrentAvatarService::forgetCounts();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(Platform::instance().documents().set(qm::platform::DocumentReference(path), data));
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    std::shared_ptr<SlowPublicAvatars> store;
    QString uid;
};

TEST_F(AvatarListOrderTest, EachChangeBecomesAListInOrderWithThePicturesReadTogether) {
    put("users/" + uid + "/avatars/a1", {{"name", "Bo"}});
    put("users/" + uid + "/avatars/a2", {{"name", "al"}});
    put("users/" + uid + "/avatars/broken", {{"name", "Cy"}});
    put("avatars/a1", {{"imageUrl", " file:///bo.png "}});
    put("avatars/a2", {{"imageUrl", QVariant()}, {"photoUrl", "file:///al.png"}});

    auto watch = qm::CurrentAvatarService::watchAvatars();
    QList<QList<qm::AvatarOption>> lists;
    QObject::connect(watch.get(), &qm::AvatarListWatch::avatars, [&](const auto &l) { lists.append(l); });
    pass(1'000);
    // The three public documents are being read at the same time.
    EXPECT_EQ(store->mostAtOnce, 3);
    EXPECT_TRUE(lists.isEmpty());
    // A change while the first list is still being filled waits for it.
    put("users/" + uid + "/avatars/a3", {{"name", "Di"}, {"imageUrl", "file:///di.png"}});
    pass(4'100);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(names(lists[0]), QStringList({"al", "Bo", "Cy"}));
    EXPECT_EQ(lists[0][0].imageUrl, "file:///al.png");
    EXPECT_EQ(lists[0][1].imageUrl, "file:///bo.png");
    EXPECT_EQ(lists[0][2].imageUrl, "") << "a failed read leaves the avatar without a picture";
    EXPECT_EQ(qm::CurrentAvatarService::knownAvatarCount(), 3);
    // The second list reuses the pictures just read and reads only the one that failed.
    pass(6'000);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(names(lists[1]), QStringList({"al", "Bo", "Cy", "Di"}));
    EXPECT_EQ(lists[1][0].imageUrl, "file:///al.png");
    EXPECT_EQ(qm::CurrentAvatarService::knownAvatarCount(), 4);
    EXPECT_EQ(store->mostAtOnce, 3);
}

TEST_F(AvatarListOrderTest, AFailedListenerReachesTheCaller) {
    store->failingList = "users/" + uid + "/avatars";
    auto watch = qm::CurrentAvatarService::watchAvatars();
    QStringList failures;
    int lists = 0;
    QObject::connect(watch.get(), &qm::AvatarListWatch::failed, [&](const QString &m) { failures << m; });
    QObject::connect(watch.get(), &qm::AvatarListWatch::avatars, [&](const auto &) { ++lists; });
    pass(100);
    EXPECT_EQ(failures, QStringList({"the avatar list is closed"}));
    EXPECT_EQ(lists, 0);
}
