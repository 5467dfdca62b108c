#include "services/avatar/live_avatar_names.h"

#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using qm::LiveAvatarNames;
using qm::platform::DocumentReference;
using qm::platform::Platform;

// Records every document listener opened, in order.
class ListenCountingStore : public qm::test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    using ForwardingDocumentStore::listen;
    qm::platform::ListenerRegistration listen(const DocumentReference &d, qm::platform::DocumentSnapshotCallback n,
                                              qm::platform::SnapshotErrorCallback e) override {
        opened << d.path();
        return m_inner->listen(d, std::move(n), std::move(e));
    }
    QStringList opened;
};

class LiveAvatarNamesTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        LiveAvatarNames::clear();
        store = std::make_shared<ListenCountingStore>(
            std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
        Platform::instance().setDocuments(store);
    }
    void TearDown() override {
        LiveAvatarNames::clear();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(Platform::instance().documents().set(DocumentReference(path), data));
    }
    // The store answers its listeners on timers of the test's clock: they are run
    // while waiting.
    template <class Pred>
    bool waitOnClock(Pred pred) {
        return qm::test::waitUntil([&] {
            clock.runDue();
            return pred();
        });
    }
    std::shared_ptr<ListenCountingStore> store;
};

TEST_F(LiveAvatarNamesTest, TheCacheKeepsFiveThousandNamesDroppingTheLeastRecentlyWritten) {
    for (int i = 0; i < LiveAvatarNames::kMaxNames; ++i)
        LiveAvatarNames::remember(QStringLiteral("id%1").arg(i), QStringLiteral("Name %1").arg(i));
    EXPECT_EQ(LiveAvatarNames::size(), 5000);
    // Writing id0 again makes it the newest, so id1 is now the oldest.
    LiveAvatarNames::remember("id0", "Renamed");
    EXPECT_EQ(LiveAvatarNames::size(), 5000);
    LiveAvatarNames::remember("id5000", "Newcomer");
    EXPECT_EQ(LiveAvatarNames::size(), 5000);
    EXPECT_EQ(LiveAvatarNames::name("id1"), std::nullopt);
    EXPECT_EQ(LiveAvatarNames::name("id0"), QString("Renamed"));
    EXPECT_EQ(LiveAvatarNames::name("id2"), QString("Name 2"));
    EXPECT_EQ(LiveAvatarNames::name("id5000"), QString("Newcomer"));
    LiveAvatarNames::remember("id5001", "Another");
    EXPECT_EQ(LiveAvatarNames::name("id2"), std::nullopt);
    EXPECT_EQ(LiveAvatarNames::name("id0"), QString("Renamed"));
}

TEST_F(LiveAvatarNamesTest, LoadKeepsOnlyANonEmptyTextName) {
    struct Case {
        const char *id;
        std::optional<QVariantMap> document; // none: no document
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"named", QVariantMap{{"name", "Iris"}}, QString("Iris")},
        {"empty", QVariantMap{{"name", ""}}, std::nullopt},
        {"number", QVariantMap{{"name", 7}}, std::nullopt},
        {"unnamed", QVariantMap{{"bio", "no name"}}, std::nullopt},
        {"gone", std::nullopt, std::nullopt},
    };
    QStringList ids;
    for (const Case &c : cases) {
        LiveAvatarNames::remember(c.id, "Old");
        if (c.document)
            put(QStringLiteral("avatars/") + c.id, *c.document);
        ids << c.id;
    }
    run(LiveAvatarNames::load(ids));
    for (const Case &c : cases)
        EXPECT_EQ(LiveAvatarNames::name(c.id), c.expected) << c.id;
}

TEST_F(LiveAvatarNamesTest, WatchOpensTheListenersBeforeEmittingAndDropsNamesThatGo) {
    put("avatars/a1", {{"name", "One"}});
    put("avatars/a2", {{"name", "Two"}});
    qm::StreamHandlers<QStringList> feed;
    qm::StreamSource<QStringList> source = [&feed](qm::StreamHandlers<QStringList> h) {
        feed = std::move(h);
        return qm::StreamSubscription([] {});
    };
    auto watched = LiveAvatarNames::watch<QStringList>(source, [](const QStringList &ids) { return ids; });
    QList<QStringList> openedAtEmit;
    int events = 0;
    qm::StreamHandlers<QStringList> handlers;
    handlers.onValue = [&](const QStringList &) {
        ++events;
        openedAtEmit << store->opened;
    };
    qm::StreamSubscription sub = watched(handlers);
    feed.onValue(QStringList{"a1", "a2"});
    ASSERT_EQ(openedAtEmit.size(), 1);
    EXPECT_EQ(QSet<QString>(openedAtEmit[0].begin(), openedAtEmit[0].end()),
              (QSet<QString>{"avatars/a1", "avatars/a2"}))
        << "the value is emitted only once its documents are followed";
    ASSERT_TRUE(waitOnClock([] { return LiveAvatarNames::name("a2") == QString("Two"); }));
    ASSERT_TRUE(waitOnClock([] { return LiveAvatarNames::name("a1") == QString("One"); }));

    struct Change {
        const char *what;
        std::optional<QVariantMap> document; // none: deleted
        std::optional<QString> expected;
    };
    const Change changes[] = {
        {"renamed", QVariantMap{{"name", "Uno"}}, QString("Uno")},
        {"name of another kind", QVariantMap{{"name", 3}}, std::nullopt},
        {"named again", QVariantMap{{"name", "Back"}}, QString("Back")},
        {"empty name", QVariantMap{{"name", ""}}, std::nullopt},
        {"named once more", QVariantMap{{"name", "Again"}}, QString("Again")},
        {"document deleted", std::nullopt, std::nullopt},
    };
    for (const Change &c : changes) {
        const int before = events;
        if (c.document)
            put("avatars/a1", *c.document);
        else
            run(Platform::instance().documents().remove(DocumentReference("avatars/a1")));
        ASSERT_TRUE(waitOnClock([&] { return events > before; })) << c.what;
        EXPECT_EQ(LiveAvatarNames::name("a1"), c.expected) << c.what;
        EXPECT_EQ(LiveAvatarNames::name("a2"), QString("Two")) << c.what;
    }
    sub.cancel();
}

} // namespace
