// Snapshot listeners on documents and queries, in one store and across two stores
// on the same file.
#include "store_fixture.h"

#include "foundation/async.h"
#include "platform/documents/document_values.h"
#include "platform/documents/stored_form.h"

#include <QHash>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::i64;

namespace {

struct ChangeView {
    DocumentChange::Type type;
    QString id;
    int oldIndex;
    int newIndex;
    bool operator==(const ChangeView &o) const {
        return type == o.type && id == o.id && oldIndex == o.oldIndex && newIndex == o.newIndex;
    }
};

void PrintTo(const ChangeView &c, std::ostream *os) {
    *os << int(c.type) << ' ' << c.id.toStdString() << ' ' << c.oldIndex << "->" << c.newIndex;
}

QList<ChangeView> changesOf(const QuerySnapshot &s) {
    QList<ChangeView> out;
    for (const auto &c : s.docChanges)
        out.append({c.type, c.document.id, c.oldIndex, c.newIndex});
    return out;
}

using Type = DocumentChange::Type;

} // namespace

TEST_F(DocumentStoreTest, DocumentListenerGetsItsFirstSnapshotAfterTheCallAndThenEveryChange) {
    const DocumentReference doc("users/u1/settings/theme");
    QList<DocumentSnapshot> seen;
    auto reg = store->listen(doc, [&](const DocumentSnapshot &s) { seen.append(s); });
    EXPECT_TRUE(seen.isEmpty()) << "never inside the listen call";
    clock.runDue();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].exists);
    EXPECT_EQ(seen[0].id, "theme");
    EXPECT_FALSE(seen[0].fromCache());
    EXPECT_FALSE(seen[0].metadata.hasPendingWrites);

    run(store->set(doc, {{"mode", "dark"}}));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[1].exists);
    EXPECT_EQ(seen[1].data["mode"].toString(), "dark");

    run(store->set(DocumentReference("users/u1/settings/other"), {{"x", 1}}));
    run(store->set(doc, {{"mode", "dark"}})); // same data: nothing changed
    EXPECT_EQ(seen.size(), 2);

    run(store->update(doc, {{"mode", "light"}}));
    run(store->remove(doc));
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[2].data["mode"].toString(), "light");
    EXPECT_FALSE(seen[3].exists);
}

TEST_F(DocumentStoreTest, RemovingOrDroppingTheRegistrationStopsTheListener) {
    const DocumentReference doc("a/b");
    int first = 0;
    int second = 0;
    auto reg = store->listen(doc, [&](const DocumentSnapshot &) { ++first; });
    {
        auto dropped = store->listen(doc, [&](const DocumentSnapshot &) { ++second; });
        clock.runDue();
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(store->listenerCount(), 1);
    run(store->set(doc, {{"v", 1}}));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(reg.isActive());
    reg.remove();
    EXPECT_FALSE(reg.isActive());
    run(store->set(doc, {{"v", 2}}));
    clock.advance(2000);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(store->listenerCount(), 0);

    // A listener removed before its first snapshot never fires.
    int never = 0;
    store->listen(doc, [&](const DocumentSnapshot &) { ++never; }).remove();
    clock.runDue();
    EXPECT_EQ(never, 0);
}

TEST_F(DocumentStoreTest, QueryListenerReportsAddedModifiedAndRemovedWithIndexes) {
    const CollectionReference tasks("users/u1/tasks");
    run(store->set(tasks.doc("A"), {{"rank", 1}}));
    run(store->set(tasks.doc("B"), {{"rank", 2}}));
    run(store->set(tasks.doc("C"), {{"rank", 3}}));
    run(store->set(tasks.doc("X"), {{"rank", 9}, {"done", true}}));
    QList<QuerySnapshot> seen;
    auto reg =
        store->listen(tasks.where("rank", "<", 5).orderBy("rank"), [&](const QuerySnapshot &s) { seen.append(s); });
    clock.runDue();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].fromCache());
    EXPECT_EQ(ids(seen[0]), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(changesOf(seen[0]),
              (QList<ChangeView>{{Type::Added, "A", -1, 0}, {Type::Added, "B", -1, 1}, {Type::Added, "C", -1, 2}}));

    auto batch = store->batch();
    batch.remove(tasks.doc("A"))
        .set(tasks.doc("D"), {{"rank", 2.5}})
        .update(tasks.doc("C"), {{"rank", 0}})
        .update(tasks.doc("X"), {{"note", "outside the query"}});
    run(batch.commit());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(ids(seen[1]), (QStringList{"C", "B", "D"}));
    EXPECT_EQ(changesOf(seen[1]),
              (QList<ChangeView>{{Type::Removed, "A", 0, -1}, {Type::Added, "D", -1, 1}, {Type::Modified, "C", 2, 0}}));

    // Leaving the filter is a removal; a write outside the result is no snapshot.
    run(store->update(tasks.doc("B"), {{"rank", 7}}));
    run(store->update(tasks.doc("X"), {{"rank", 8}}));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(changesOf(seen[2]), (QList<ChangeView>{{Type::Removed, "B", 1, -1}}));
}

// The change check of a query listener works from what it delivered before: a rewrite
// of the same data is no change, a change of kind or deep inside a document is one, and
// a removed document still comes with its last data.
TEST_F(DocumentStoreTest, QueryListenerTellsRewritesFromChangesWithoutTheStoredForms) {
    const CollectionReference songs("users/u1/music");
    const QVariantMap deep{{"songs", QVariantList{QVariantMap{{"title", "Rain"}, {"plays", 1}}}}};
    run(store->set(songs.doc("2025-0001"), deep));
    run(store->set(songs.doc("2025-0002"), {{"songs", QVariantList{}}}));
    QList<QuerySnapshot> seen;
    auto reg = store->listen(songs.orderBy(kDocumentIdField, true), [&](const QuerySnapshot &s) { seen.append(s); });
    clock.runDue();
    ASSERT_EQ(seen.size(), 1);

    struct Case {
        const char *what;
        QVariantMap data;
        bool told;
    };
    const QList<Case> cases{
        {"the same data again", deep, false},
        {"an integer become a float", {{"songs", QVariantList{QVariantMap{{"title", "Rain"}, {"plays", 1.0}}}}}, true},
        {"a field deep in a song", {{"songs", QVariantList{QVariantMap{{"title", "Rain"}, {"plays", 2}}}}}, true},
        {"the last data written again", {{"songs", QVariantList{QVariantMap{{"title", "Rain"}, {"plays", 2}}}}}, false},
        {"a song added", {{"songs", QVariantList{QVariantMap{{"title", "Rain"}, {"plays", 2}}, QVariantMap{}}}}, true},
    };
    for (const Case &c : cases) {
        const qsizetype before = seen.size();
        run(store->set(songs.doc("2025-0001"), c.data));
        clock.runDue();
        if (!c.told) {
            EXPECT_EQ(seen.size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(seen.size(), before + 1) << c.what;
        EXPECT_EQ(changesOf(seen.last()), (QList<ChangeView>{{Type::Modified, "2025-0001", 1, 1}})) << c.what;
        EXPECT_EQ(seen.last().documents.at(1).data, c.data) << c.what;
    }

    run(store->remove(songs.doc("2025-0001")));
    clock.runDue();
    ASSERT_FALSE(seen.isEmpty());
    ASSERT_EQ(seen.last().docChanges.size(), 1);
    EXPECT_EQ(seen.last().docChanges[0].type, Type::Removed);
    EXPECT_EQ(seen.last().docChanges[0].document.data, cases.last().data);
}

namespace {

// A day of a music library: a hundred songs with their lyrics, well over the size the
// store keeps decoded.
QVariantMap bigDay(int plays) {
    QVariantList songs;
    for (int i = 0; i < 100; ++i)
        songs << QVariantMap{{"title", QStringLiteral("Song %1").arg(i)},
                             {"lyrics", QStringLiteral("a line about the river %1 ").arg(i).repeated(20)},
                             {"plays", i == 0 ? plays : 0}};
    return {{"songs", songs}, {"total", plays}};
}

// A snapshot of stored forms as a reader that decodes them has it; the documents came
// with their forms alone.
QuerySnapshot decodedFrom(const StoredFormsSnapshot &given) {
    QuerySnapshot decoded = given.snapshot;
    EXPECT_EQ(given.forms.size(), decoded.documents.size());
    QHash<QString, QVariantMap> byId;
    for (qsizetype i = 0; i < decoded.documents.size(); ++i) {
        DocumentSnapshot &document = decoded.documents[i];
        EXPECT_TRUE(document.data.isEmpty()) << document.id.toStdString();
        EXPECT_FALSE(given.formAt(i).isEmpty()) << document.id.toStdString();
        document.data = docstore::decodeData(given.formAt(i));
        byId.insert(document.id, document.data);
    }
    for (DocumentChange &change : decoded.docChanges)
        change.document.data = byId.value(change.document.id);
    return decoded;
}

QVariantMap dayData(const QuerySnapshot &snapshot, const QString &id) {
    for (const DocumentSnapshot &document : snapshot.documents) {
        if (document.id == id)
            return document.data;
    }
    return {};
}

} // namespace

TEST_F(DocumentStoreTest, BigDocumentsAreNotKeptDecodedAndTheirListenerStillTellsChangesFromRewrites) {
    const CollectionReference days("users/u1/music");
    run(store->set(days.doc("2025-0001"), bigDay(1)));
    run(store->set(days.doc("2025-0002"), bigDay(5)));
    run(store->set(days.doc("2025-0003"), {{"songs", QVariantList{}}, {"total", 0}}));
    // The same changes are told to a listener handed decoded data and to one handed each
    // document's stored form (which decodes nothing in the store).
    const QList<std::pair<Query, std::string>> queries = {{days.orderBy(kDocumentIdField, true), "by name"},
                                                          {days.orderBy("total", false), "by a field"}};
    for (const bool forms : {false, true})
        for (const auto &[query, what] : queries) {
            SCOPED_TRACE(what + (forms ? ", stored forms" : ", decoded"));
            const qsizetype keptBefore = store->decodedKept();
            QList<QuerySnapshot> seen;
            auto reg = forms ? store->listenStoredForms(
                                   query, [&](const StoredFormsSnapshot &s) { seen.append(decodedFrom(s)); })
                             : store->listen(query, [&](const QuerySnapshot &s) { seen.append(s); });
            clock.runDue();
            ASSERT_EQ(seen.size(), 1);
            ASSERT_EQ(seen[0].documents.size(), 3);
            // Only the small day is kept decoded; the big ones are decoded for each reader.
            EXPECT_EQ(store->decodedKept(), forms ? keptBefore : 1);
            EXPECT_EQ(dayData(seen[0], "2025-0001"), bigDay(1));
            EXPECT_EQ(dayData(seen[0], "2025-0002"), bigDay(5));

            run(store->set(days.doc("2025-0001"), bigDay(1)));
            clock.runDue();
            EXPECT_EQ(seen.size(), 1) << "the same data written again is no change";

            run(store->set(days.doc("2025-0001"), bigDay(2)));
            clock.runDue();
            ASSERT_EQ(seen.size(), 2);
            ASSERT_EQ(seen[1].docChanges.size(), 1);
            EXPECT_EQ(seen[1].docChanges[0].type, Type::Modified);
            EXPECT_EQ(seen[1].docChanges[0].document.id, "2025-0001");
            EXPECT_EQ(seen[1].docChanges[0].document.data, bigDay(2));
            EXPECT_EQ(store->decodedKept(), forms ? keptBefore : 1);

            run(store->set(days.doc("2025-0001"), bigDay(1)));
            clock.runDue();
            ASSERT_EQ(seen.size(), 3) << "back to the first data is a change from the last";

            run(store->remove(days.doc("2025-0002")));
            clock.runDue();
            ASSERT_EQ(seen.size(), 4);
            ASSERT_EQ(seen[3].docChanges.size(), 1);
            EXPECT_EQ(seen[3].docChanges[0].type, Type::Removed);
            EXPECT_EQ(seen[3].docChanges[0].document.id, "2025-0002");
            EXPECT_EQ(seen[3].documents.size(), 2);
            run(store->set(days.doc("2025-0002"), bigDay(5)));
            clock.runDue();
            reg.remove();
        }
}

TEST_F(DocumentStoreTest, AChangeElsewhereInTheFileReadsNoDocumentOfANameOrderedListener) {
    const CollectionReference days("users/u1/music");
    run(store->set(days.doc("2025-0001"), bigDay(1)));
    run(store->set(days.doc("2025-0002"), bigDay(5)));
    QList<QuerySnapshot> seen;
    auto reg = store->listen(days.orderBy(kDocumentIdField, true), [&](const QuerySnapshot &s) { seen.append(s); });
    clock.runDue();
    ASSERT_EQ(seen.size(), 1);

    // Another opening of the file writes somewhere else: every listener looks again, and
    // this one finds the same names and versions without reading a document.
    auto other = openAnother();
    const qint64 before = store->storedFormsRead();
    run(other->set(DocumentReference("users/u1/settings/theme"), {{"mode", "dark"}}));
    clock.runDue();
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(store->storedFormsRead(), before);

    // A change to one of its documents from there is read and told.
    run(other->set(days.doc("2025-0002"), bigDay(6)));
    clock.runDue();
    ASSERT_EQ(seen.size(), 2);
    ASSERT_EQ(seen[1].docChanges.size(), 1);
    EXPECT_EQ(seen[1].docChanges[0].document.id, "2025-0002");
    EXPECT_EQ(dayData(seen[1], "2025-0002"), bigDay(6));
    EXPECT_GT(store->storedFormsRead(), before);
}

TEST_F(DocumentStoreTest, ListenerHearsAnotherStoresWriteOnTheNextTurnAndNoTimerRunsAtIdle) {
    auto other = openAnother();
    const DocumentReference doc("device_entries/2026-01-01");
    QList<DocumentSnapshot> seen;
    auto reg = store->listen(doc, [&](const DocumentSnapshot &s) { seen.append(s); });
    clock.runDue();
    ASSERT_EQ(seen.size(), 1);
    // A store with listeners and nothing written keeps no timer: nothing wakes at idle.
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(60'000);
    EXPECT_EQ(seen.size(), 1);

    run(other->set(doc, {{"entries", QVariantList{"e1"}}}));
    clock.runDue(); // no time passes: the writer told the store
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].data["entries"].toList().value(0).toString(), "e1");
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A write of a store on another folder tells nobody here.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    SqliteDocumentStore stranger(elsewhere.path());
    run(stranger.set(doc, {{"entries", QVariantList{"e9"}}}));
    clock.runDue();
    EXPECT_EQ(seen.size(), 2);

    // Once its listeners are gone, a store is told nothing more, and a store destroyed
    // while it listened is not told at all.
    reg.remove();
    run(other->set(doc, {{"entries", QVariantList{"e2"}}}));
    EXPECT_EQ(clock.pendingTimers(), 0);
    ListenerRegistration outlived;
    {
        auto third = openAnother();
        outlived = third->listen(doc, [&](const DocumentSnapshot &s) { seen.append(s); });
        clock.runDue();
        ASSERT_EQ(seen.size(), 3);
    }
    run(other->set(doc, {{"entries", QVariantList{"e3"}}}));
    clock.advance(1000);
    EXPECT_EQ(seen.size(), 3);
}

TEST_F(DocumentStoreTest, ListenerSeesAnotherStoresWriteOnTheNextOperation) {
    auto other = openAnother();
    QList<QuerySnapshot> seen;
    auto reg = store->listen(CollectionReference("feed"), [&](const QuerySnapshot &s) { seen.append(s); });
    clock.runDue();
    run(other->set(DocumentReference("feed/p1"), {{"title", "hello"}}));
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(run(store->get(DocumentReference("feed/p1"))).data["title"].toString(), "hello")
        << "reads see it at once";
    clock.runDue(); // no poll interval passed: the read noticed the change
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(changesOf(seen[1]), (QList<ChangeView>{{Type::Added, "p1", -1, 0}}));
}

TEST_F(DocumentStoreTest, AListenerThatWritesFromItsCallbackIsHandledInOrder) {
    const DocumentReference a("chain/a");
    const DocumentReference b("chain/b");
    QList<qint64> bValues;
    auto regA = store->listen(a, [&](const DocumentSnapshot &s) {
        if (s.exists)
            qm::spawn(store->set(b, {{"copy", s.data["v"]}}));
    });
    auto regB = store->listen(b, [&](const DocumentSnapshot &s) {
        if (s.exists)
            bValues.append(s.data["copy"].toLongLong());
    });
    clock.runDue();
    run(store->set(a, {{"v", 1}}));
    run(store->set(a, {{"v", 2}}));
    EXPECT_EQ(bValues, (QList<qint64>{1, 2}));
}

TEST_F(DocumentStoreTest, AnInvalidQueryListenerReportsItsErrorAndStops) {
    QList<QString> errors;
    int snapshots = 0;
    auto reg = store->listen(
        CollectionReference("c").limitToLast(3), [&](const QuerySnapshot &) { ++snapshots; },
        [&](const DocumentStoreError &e) { errors.append(e.code()); });
    EXPECT_TRUE(errors.isEmpty());
    clock.runDue();
    EXPECT_EQ(errors, (QList<QString>{"invalid-argument"}));
    EXPECT_EQ(snapshots, 0);
    EXPECT_EQ(store->listenerCount(), 0);
}
