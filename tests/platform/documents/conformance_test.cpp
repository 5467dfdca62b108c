// The document store's contract, the same tests on every engine: the embedded
// SqliteDocumentStore on a file of its own, FirestoreDocumentStore on the Cloud
// Firestore emulator (started once for the suite by scripts/cloud-emulators; each case
// in a project of its own), and the same with its local cache (CachedDocumentStore). Where the engines are known to
// differ, a case says so and checks each engine's own answer (the folder's README lists the differences).

#include "platform/documents/firestore/cache/cached_document_store.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "support/cloud_emulators.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace qm::test {
namespace {

using platform::CollectionReference;
using platform::DocumentChange;
using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::DocumentStoreError;
using platform::FieldValue;
using platform::Query;
using platform::QuerySnapshot;
using platform::SetOptions;
using platform::Transaction;

enum class Engine { Embedded, Firestore, Cached };

QVariant n64(qint64 v) { return QVariant::fromValue<qint64>(v); }

// The data as JSON, for a failure's message.
std::string show(const QVariantMap &data) {
    return QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact).toStdString();
}

class DocumentStoreContract : public StoreTest, public ::testing::WithParamInterface<Engine> {
protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() { emulators().reset(); }

    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (GetParam() == Engine::Embedded) {
            store = std::make_unique<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("firestore")));
            return;
        }
        if (!emulators())
            emulators() = std::make_unique<CloudEmulators>(CloudEmulators::Options{false, {}});
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        platform::FirestoreOptions options;
        options.projectId = CloudEmulators::freshProjectId(QStringLiteral("demo-contract"));
        options.host = emulators()->firestoreHost();
        options.emulator = true;
        options.idToken = [] { return QStringLiteral("owner"); }; // the emulator's rule-free access
        options.reconnectDelayMs = 100;
        auto engine = std::make_unique<platform::FirestoreDocumentStore>(options);
        if (GetParam() == Engine::Cached)
            store = std::make_unique<platform::CachedDocumentStore>(
                std::move(engine), platform::CachedStoreOptions{dir.filePath(QStringLiteral("cache")), 1000, 60000});
        else
            store = std::move(engine);
        // Real calls: virtual time moves only after a quiet spell, and the wait is real.
        awaitOptions.realTimeoutMs = 30000;
    }

    void TearDown() override {
        store.reset();
        StoreTest::TearDown();
    }

    // The engine answers (on its own or under the cache).
    bool firestore() const { return GetParam() != Engine::Embedded; }

    template <class T>
    QString codeOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const DocumentStoreError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }
    template <class F>
    QString codeOfCall(F &&fn) {
        try {
            fn();
        } catch (const DocumentStoreError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    DocumentSnapshot read(const QString &path) { return run(store->get(DocumentReference(path))); }
    void write(const QString &path, const QVariantMap &data, SetOptions options = {}) {
        run(store->set(DocumentReference(path), data, options));
    }

    static QStringList ids(const QuerySnapshot &snapshot) {
        QStringList out;
        for (const auto &d : snapshot.documents)
            out.append(d.id);
        return out;
    }

    // Waits in real time until pred holds, letting the virtual clock run timers that
    // fall due within a second (the embedded store tells its listeners on a timer).
    bool hear(const std::function<bool()> &pred, int realTimeoutMs = 20000) {
        QDeadlineTimer deadline(realTimeoutMs);
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            processEventsFor(5);
            const qint64 next = clock.msUntilNextTimer();
            if (next >= 0 && next <= 1000)
                clock.advance(next);
        }
        return true;
    }
    // Lets a moment pass in which nothing should be heard.
    void quietMoment() {
        hear([] { return false; }, 500);
    }

    std::unique_ptr<DocumentStore> store;
};

// ---- documents ---------------------------------------------------------------

TEST_P(DocumentStoreContract, EveryKindOfValueRoundTripsAtAnyDepth) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    const QVariantMap data{
        {QStringLiteral("none"), QVariant::fromValue(nullptr)},
        {QStringLiteral("yes"), true},
        {QStringLiteral("count"), n64(-9007199254740993LL)},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("when"), when},
        {QStringLiteral("text"), QStringLiteral("žluťoučký kůň 🐎")},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("ref"), QVariant::fromValue(DocumentReference(QStringLiteral("users/u1/journal_entries/d1")))},
        {QStringLiteral("list"),
         QVariantList{n64(1), QStringLiteral("two"), QVariantMap{{QStringLiteral("in"), n64(3)}}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("deep"), n64(7)}}},
                                            {QStringLiteral("odd key.with dot"), QStringLiteral("kept")}}},
        {QStringLiteral("empty"), QVariantMap()},
    };
    const QString path = QStringLiteral("users/u1/a/b/c/d/e/f");
    write(path, data);
    const DocumentSnapshot snapshot = read(path);
    ASSERT_TRUE(snapshot.exists);
    EXPECT_EQ(snapshot.id, QStringLiteral("f"));
    EXPECT_EQ(snapshot.path, path);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // Null reads back as the invalid QVariant.
        const QVariant expected = it.key() == QLatin1String("none") ? QVariant() : it.value();
        EXPECT_EQ(snapshot.data.value(it.key()), expected) << it.key().toStdString();
    }
    EXPECT_EQ(snapshot.data.value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(snapshot.data.value(QStringLiteral("ratio")).typeId(), QMetaType::Double);
    EXPECT_EQ(snapshot.data.size(), data.size());
    // The parent documents of a deep one do not exist.
    EXPECT_FALSE(read(QStringLiteral("users/u1/a/b")).exists);
}

// A difference: the engine holds no array directly inside an array; the embedded store
// does (and the program's data may already hold such lists, so it keeps taking them).
TEST_P(DocumentStoreContract, AnArrayInsideAnArrayIsTheEnginesOnlyRefusal) {
    const QVariantMap data{{QStringLiteral("grid"), QVariantList{QVariantList{n64(1), n64(2)}, QVariantList{n64(3)}}}};
    const QString code = codeOf(store->set(DocumentReference(QStringLiteral("things/grid")), data));
    if (firestore()) {
        EXPECT_EQ(code, QStringLiteral("invalid-argument"));
        EXPECT_FALSE(read(QStringLiteral("things/grid")).exists);
    } else {
        EXPECT_EQ(code, QStringLiteral("ok"));
        EXPECT_EQ(read(QStringLiteral("things/grid")).data, data);
    }
}

TEST_P(DocumentStoreContract, MissingDocumentsReadAsMissingAndDeleteQuietly) {
    const DocumentSnapshot missing = read(QStringLiteral("things/none"));
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.id, QStringLiteral("none"));
    EXPECT_TRUE(missing.data.isEmpty());
    EXPECT_EQ(codeOf(store->remove(DocumentReference(QStringLiteral("things/none")))), QStringLiteral("ok"));
    write(QStringLiteral("things/one"), {{QStringLiteral("a"), n64(1)}});
    run(store->remove(DocumentReference(QStringLiteral("things/one"))));
    EXPECT_FALSE(read(QStringLiteral("things/one")).exists);
}

TEST_P(DocumentStoreContract, SetReplacesUpdateChangesFieldPathsAndNeedsTheDocument) {
    const QString path = QStringLiteral("things/t");
    EXPECT_EQ(codeOf(store->update(DocumentReference(path), {{QStringLiteral("a"), n64(1)}})),
              QStringLiteral("not-found"));
    EXPECT_FALSE(read(path).exists);

    write(path, {{QStringLiteral("a"), n64(1)},
                 {QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), n64(1)}, {QStringLiteral("y"), n64(2)}}}});
    write(path, {{QStringLiteral("b"), n64(2)}});
    EXPECT_EQ(read(path).data, (QVariantMap{{QStringLiteral("b"), n64(2)}}));

    write(path, {{QStringLiteral("b"), n64(2)},
                 {QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), n64(1)}, {QStringLiteral("y"), n64(2)}}}});
    run(store->update(DocumentReference(path), {{QStringLiteral("m.x"), n64(10)},
                                                {QStringLiteral("m.z.deep"), QStringLiteral("new")},
                                                {QStringLiteral("b"), FieldValue::deleteField()}}));
    const QVariantMap updated = read(path).data;
    EXPECT_EQ(updated, (QVariantMap{{QStringLiteral("m"),
                                     QVariantMap{{QStringLiteral("x"), n64(10)},
                                                 {QStringLiteral("y"), n64(2)},
                                                 {QStringLiteral("z"),
                                                  QVariantMap{{QStringLiteral("deep"), QStringLiteral("new")}}}}}}))
        << show(updated);
}

TEST_P(DocumentStoreContract, MergeKeepsWhatTheDataDoesNotNameAndMergeFieldsWriteOnlyThose) {
    const QString path = QStringLiteral("things/m");
    write(path, {{QStringLiteral("keep"), n64(1)},
                 {QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), n64(1)}, {QStringLiteral("y"), n64(2)}}}});
    write(path,
          {{QStringLiteral("m"),
            QVariantMap{{QStringLiteral("y"), n64(20)}, {QStringLiteral("x"), FieldValue::deleteField()}}},
           {QStringLiteral("added"), true}},
          SetOptions::mergeAll());
    const QVariantMap merged = read(path).data;
    EXPECT_EQ(merged, (QVariantMap{{QStringLiteral("keep"), n64(1)},
                                   {QStringLiteral("added"), true},
                                   {QStringLiteral("m"), QVariantMap{{QStringLiteral("y"), n64(20)}}}}))
        << show(merged);
    write(path, {{QStringLiteral("keep"), n64(2)}, {QStringLiteral("ignored"), n64(3)}},
          SetOptions::fields({QStringLiteral("keep")}));
    const QVariantMap after = read(path).data;
    EXPECT_EQ(after.value(QStringLiteral("keep")), n64(2));
    EXPECT_FALSE(after.contains(QStringLiteral("ignored")));
    EXPECT_TRUE(after.contains(QStringLiteral("added")));
    // A merge creates a missing document.
    write(QStringLiteral("things/new"), {{QStringLiteral("a"), n64(1)}}, SetOptions::mergeAll());
    EXPECT_TRUE(read(QStringLiteral("things/new")).exists);
    // deleteField in a plain set is refused.
    EXPECT_EQ(codeOf(store->set(DocumentReference(path), {{QStringLiteral("a"), FieldValue::deleteField()}})),
              QStringLiteral("invalid-argument"));
}

TEST_P(DocumentStoreContract, SentinelsResolveWhenTheWriteCommits) {
    const QString path = QStringLiteral("things/s");
    write(path, {{QStringLiteral("n"), n64(5)},
                 {QStringLiteral("f"), 1.5},
                 {QStringLiteral("tags"), QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}},
                 {QStringLiteral("text"), QStringLiteral("not a number")}});
    run(store->update(DocumentReference(path),
                      {{QStringLiteral("n"), FieldValue::increment(qint64(2))},
                       {QStringLiteral("f"), FieldValue::increment(1.0)},
                       {QStringLiteral("text"), FieldValue::increment(qint64(3))},
                       {QStringLiteral("fresh"), FieldValue::increment(qint64(4))},
                       {QStringLiteral("tags"), FieldValue::arrayRemove({QStringLiteral("a")})},
                       {QStringLiteral("when"), FieldValue::serverTimestamp()},
                       {QStringLiteral("list"), FieldValue::arrayUnion({n64(1), n64(1), n64(2)})}}));
    const QVariantMap data = read(path).data;
    EXPECT_EQ(data.value(QStringLiteral("n")), n64(7));
    EXPECT_EQ(data.value(QStringLiteral("n")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(data.value(QStringLiteral("f")), QVariant(2.5));
    EXPECT_EQ(data.value(QStringLiteral("text")), n64(3));
    EXPECT_EQ(data.value(QStringLiteral("fresh")), n64(4));
    EXPECT_EQ(data.value(QStringLiteral("tags")), QVariantList{QStringLiteral("b")});
    EXPECT_EQ(data.value(QStringLiteral("list")), (QVariantList{n64(1), n64(2)}));
    EXPECT_EQ(data.value(QStringLiteral("when")).typeId(), QMetaType::QDateTime);
    EXPECT_TRUE(data.value(QStringLiteral("when")).toDateTime().isValid());
    // Nested in a map of a plain set.
    write(QStringLiteral("things/nested"),
          {{QStringLiteral("m"), QVariantMap{{QStringLiteral("at"), FieldValue::serverTimestamp()}}}});
    EXPECT_EQ(read(QStringLiteral("things/nested")).get(QStringLiteral("m.at")).typeId(), QMetaType::QDateTime);
}

TEST_P(DocumentStoreContract, ABatchLandsWholeOrNotAtAll) {
    write(QStringLiteral("things/a"), {{QStringLiteral("v"), n64(1)}});
    auto failing = store->batch();
    failing.set(DocumentReference(QStringLiteral("things/b")), {{QStringLiteral("v"), n64(2)}});
    failing.update(DocumentReference(QStringLiteral("things/missing")), {{QStringLiteral("v"), n64(3)}});
    failing.remove(DocumentReference(QStringLiteral("things/a")));
    EXPECT_EQ(codeOf(failing.commit()), QStringLiteral("not-found"));
    EXPECT_FALSE(read(QStringLiteral("things/b")).exists);
    EXPECT_TRUE(read(QStringLiteral("things/a")).exists);

    auto batch = store->batch();
    batch.set(DocumentReference(QStringLiteral("things/b")), {{QStringLiteral("v"), n64(2)}});
    batch.update(DocumentReference(QStringLiteral("things/a")),
                 {{QStringLiteral("v"), FieldValue::increment(qint64(1))}});
    batch.remove(DocumentReference(QStringLiteral("things/c")));
    run(batch.commit());
    EXPECT_EQ(read(QStringLiteral("things/a")).data.value(QStringLiteral("v")), n64(2));
    EXPECT_TRUE(read(QStringLiteral("things/b")).exists);
    EXPECT_EQ(codeOf(batch.commit()), QStringLiteral("failed-precondition"));
}

TEST_P(DocumentStoreContract, ADocumentOverTheSizeLimitIsRefusedAndNothingChanges) {
    write(QStringLiteral("things/big"), {{QStringLiteral("v"), n64(1)}});
    const QString text(int(DocumentStore::kMaxDocumentBytes) + 16, QLatin1Char('x'));
    EXPECT_EQ(codeOf(store->set(DocumentReference(QStringLiteral("things/big")), {{QStringLiteral("v"), text}})),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(read(QStringLiteral("things/big")).data.value(QStringLiteral("v")), n64(1));
    // Well under the limit is taken. (The embedded store measures its stored form, where
    // text takes two bytes a character, the engine UTF-8: 900 KiB of ASCII text fits the
    // engine's limit and not the embedded store's.)
    const QString fits(400 * 1024, QLatin1Char('y'));
    write(QStringLiteral("things/big"), {{QStringLiteral("v"), fits}});
    EXPECT_EQ(read(QStringLiteral("things/big")).data.value(QStringLiteral("v")).toString().size(), fits.size());
}

// ---- queries -----------------------------------------------------------------

class DocumentStoreQueries : public DocumentStoreContract {
protected:
    void SetUp() override {
        DocumentStoreContract::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto batch = store->batch();
        const struct {
            const char *id;
            qint64 n;
            const char *colour;
            QVariantList tags;
        } rows[] = {
            {"a", 1, "red", {QStringLiteral("x")}},
            {"b", 2, "blue", {QStringLiteral("x"), QStringLiteral("y")}},
            {"c", 3, "red", {}},
            {"d", 4, "green", {QStringLiteral("y")}},
            {"e", 5, "blue", {QStringLiteral("z")}},
        };
        for (const auto &row : rows)
            batch.set(DocumentReference(QStringLiteral("shelves/s1/items/") + QLatin1String(row.id)),
                      {{QStringLiteral("n"), n64(row.n)},
                       {QStringLiteral("colour"), QLatin1String(row.colour)},
                       {QStringLiteral("tags"), row.tags}});
        batch.set(DocumentReference(QStringLiteral("shelves/s2/items/f")),
                  {{QStringLiteral("n"), n64(6)}, {QStringLiteral("colour"), QStringLiteral("red")}});
        batch.set(DocumentReference(QStringLiteral("items/g")),
                  {{QStringLiteral("n"), n64(7)}, {QStringLiteral("colour"), QStringLiteral("red")}});
        run(batch.commit());
    }
    QStringList idsOf(const Query &query) { return ids(run(store->query(query))); }
    CollectionReference items() const { return CollectionReference(QStringLiteral("shelves/s1/items")); }
};

TEST_P(DocumentStoreQueries, FiltersTakeTheDocumentsThatHold) {
    const struct {
        const char *field;
        const char *op;
        QVariant value;
        QStringList expected;
    } cases[] = {
        {"n", "==", n64(2), {"b"}},
        {"n", "!=", n64(2), {"a", "c", "d", "e"}},
        {"n", "<", n64(3), {"a", "b"}},
        {"n", "<=", n64(3), {"a", "b", "c"}},
        {"n", ">", n64(3), {"d", "e"}},
        {"n", ">=", n64(3), {"c", "d", "e"}},
        {"n", ">", 2.5, {"c", "d", "e"}},
        {"colour", "in", QVariantList{QStringLiteral("red"), QStringLiteral("green")}, {"a", "c", "d"}},
        {"colour", "not-in", QVariantList{QStringLiteral("red"), QStringLiteral("green")}, {"b", "e"}},
        {"tags", "array-contains", QStringLiteral("x"), {"a", "b"}},
        {"tags", "array-contains-any", QVariantList{QStringLiteral("y"), QStringLiteral("z")}, {"b", "d", "e"}},
        {"__name__", "==", QStringLiteral("c"), {"c"}},
        {"__name__", ">", QStringLiteral("shelves/s1/items/c"), {"d", "e"}},
        {"missing", "==", n64(1), {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(idsOf(items().where(QLatin1String(c.field), QLatin1String(c.op), c.value)), c.expected)
            << c.field << " " << c.op;
    }
    EXPECT_EQ(idsOf(items()
                        .where(QStringLiteral("colour"), QStringLiteral("=="), QStringLiteral("red"))
                        .where(QStringLiteral("n"), QStringLiteral(">"), n64(1))),
              QStringList{QStringLiteral("c")});
}

TEST_P(DocumentStoreQueries, OrderLimitsAndCursorsPage) {
    const Query byN = items().orderBy(QStringLiteral("n"), true);
    EXPECT_EQ(idsOf(byN), (QStringList{"e", "d", "c", "b", "a"}));
    EXPECT_EQ(idsOf(byN.limit(2)), (QStringList{"e", "d"}));
    EXPECT_EQ(idsOf(byN.limitToLast(2)), (QStringList{"b", "a"}));
    EXPECT_EQ(idsOf(byN.startAt({n64(4)})), (QStringList{"d", "c", "b", "a"}));
    EXPECT_EQ(idsOf(byN.startAfter({n64(4)}).endAt({n64(2)})), (QStringList{"c", "b"}));
    EXPECT_EQ(idsOf(byN.endBefore({n64(2)})), (QStringList{"e", "d", "c"}));
    EXPECT_EQ(idsOf(byN.startAfter({n64(4)}).limitToLast(1)), (QStringList{"a"}));
    EXPECT_EQ(idsOf(byN.endBefore({n64(2)}).limitToLast(2)), (QStringList{"d", "c"}));
    // A page after a snapshot, ordered by a field several documents share.
    const Query byColour = items().orderBy(QStringLiteral("colour"));
    EXPECT_EQ(idsOf(byColour), (QStringList{"b", "e", "d", "a", "c"}));
    const DocumentSnapshot e = read(QStringLiteral("shelves/s1/items/e"));
    EXPECT_EQ(idsOf(byColour.startAfter(e).limit(2)), (QStringList{"d", "a"}));
    EXPECT_EQ(idsOf(byColour.endAt(e)), (QStringList{"b", "e"}));
    // Without an explicit order an inequality orders by its field.
    EXPECT_EQ(idsOf(items().where(QStringLiteral("n"), QStringLiteral(">"), n64(3)).limit(1)), QStringList{"d"});
    EXPECT_EQ(codeOf(store->query(items().limitToLast(1))), QStringLiteral("invalid-argument"));
}

TEST_P(DocumentStoreContract, ValuesOfEveryKindSortInOneOrder) {
    const QList<std::pair<QString, QVariant>> values{
        {"k01", QVariant::fromValue(nullptr)},
        {"k02", false},
        {"k03", true},
        {"k04", std::numeric_limits<double>::quiet_NaN()},
        {"k05", -2.5},
        {"k06", n64(-1)},
        {"k07", n64(0)},
        {"k08", 0.5},
        {"k09", n64(3)},
        {"k10", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        {"k11", QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC)},
        {"k12", QStringLiteral("")},
        {"k13", QStringLiteral("B")},
        {"k14", QStringLiteral("a")},
        {"k15", QStringLiteral("é")},
        {"k16", QByteArray("\x00", 1)},
        {"k17", QByteArray("a")},
        {"k18", QVariant::fromValue(DocumentReference(QStringLiteral("a/b")))},
        {"k19", QVariant::fromValue(DocumentReference(QStringLiteral("a/b/c/d")))},
        {"k20", QVariantList{n64(1)}},
        {"k21", QVariantList{n64(1), n64(2)}},
        {"k22", QVariantMap{{QStringLiteral("a"), n64(1)}}},
    };
    auto batch = store->batch();
    // Written in reverse so that the order cannot come from the names alone.
    for (auto it = values.crbegin(); it != values.crend(); ++it)
        batch.set(DocumentReference(QStringLiteral("mixed/") + it->first), {{QStringLiteral("v"), it->second}});
    batch.set(DocumentReference(QStringLiteral("mixed/none")), {{QStringLiteral("other"), n64(1)}});
    run(batch.commit());
    QStringList expected;
    for (const auto &[id, value] : values)
        expected.append(id);
    const CollectionReference mixed(QStringLiteral("mixed"));
    EXPECT_EQ(ids(run(store->query(mixed.orderBy(QStringLiteral("v"))))), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(ids(run(store->query(mixed.orderBy(QStringLiteral("v"), true)))), expected);
    // An integer and a double of the same value are equal.
    EXPECT_EQ(ids(run(store->query(mixed.where(QStringLiteral("v"), QStringLiteral("=="), 3.0)))), QStringList{"k09"});
    EXPECT_EQ(
        ids(run(store->query(mixed.where(QStringLiteral("v"), QStringLiteral("=="), QVariant::fromValue(nullptr))))),
        QStringList{"k01"});
}

TEST_P(DocumentStoreQueries, CollectionGroupsAndCountsCoverEveryDepth) {
    const Query group = Query::collectionGroup(QStringLiteral("items"));
    EXPECT_EQ(idsOf(group.where(QStringLiteral("colour"), QStringLiteral("=="), QStringLiteral("red"))
                        .orderBy(QStringLiteral("n"))),
              (QStringList{"a", "c", "f", "g"}));
    EXPECT_EQ(run(store->count(group)), 7);
    EXPECT_EQ(run(store->count(items().where(QStringLiteral("n"), QStringLiteral(">"), n64(2)))), 3);
    EXPECT_EQ(run(store->count(items().limit(2))), 2);
    EXPECT_EQ(run(store->count(CollectionReference(QStringLiteral("nothing")))), 0);
    const QuerySnapshot all = run(store->query(items()));
    ASSERT_EQ(all.docChanges.size(), all.documents.size());
    for (int i = 0; i < all.docChanges.size(); ++i) {
        EXPECT_EQ(all.docChanges[i].type, DocumentChange::Type::Added);
        EXPECT_EQ(all.docChanges[i].newIndex, i);
    }
}

// ---- transactions ------------------------------------------------------------

TEST_P(DocumentStoreContract, ATransactionReadsThenWritesAtomically) {
    write(QStringLiteral("counters/c"), {{QStringLiteral("n"), n64(1)}});
    int runs = 0;
    run(store->runTransaction([&](Transaction &t) -> QCoro::Task<void> {
        ++runs;
        const DocumentSnapshot s = co_await t.get(DocumentReference(QStringLiteral("counters/c")));
        t.update(DocumentReference(QStringLiteral("counters/c")),
                 {{QStringLiteral("n"), s.data.value("n").toLongLong() + 1}});
        t.set(DocumentReference(QStringLiteral("counters/log")), {{QStringLiteral("seen"), s.data.value("n")}});
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(read(QStringLiteral("counters/c")).data.value(QStringLiteral("n")), n64(2));
    EXPECT_EQ(read(QStringLiteral("counters/log")).data.value(QStringLiteral("seen")), n64(1));

    // A failure inside ends it without a retry, and nothing lands.
    runs = 0;
    EXPECT_EQ(codeOf(store->runTransaction([&](Transaction &t) -> QCoro::Task<void> {
                  ++runs;
                  co_await t.get(DocumentReference(QStringLiteral("counters/c")));
                  t.set(DocumentReference(QStringLiteral("counters/c")), {{QStringLiteral("n"), n64(100)}});
                  throw DocumentStoreError::failedPrecondition(QStringLiteral("changed my mind"));
              })),
              QStringLiteral("failed-precondition"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(read(QStringLiteral("counters/c")).data.value(QStringLiteral("n")), n64(2));

    // Reads come before writes.
    EXPECT_EQ(codeOf(store->runTransaction([&](Transaction &t) -> QCoro::Task<void> {
                  t.set(DocumentReference(QStringLiteral("counters/x")), {{QStringLiteral("n"), n64(1)}});
                  co_await t.get(DocumentReference(QStringLiteral("counters/c")));
              })),
              QStringLiteral("invalid-argument"));
    EXPECT_FALSE(read(QStringLiteral("counters/x")).exists);
}

QCoro::Task<void> incrementIn(DocumentStore *store, QString path, int *runs) {
    platform::TransactionFunction fn = [path, runs](Transaction &t) -> QCoro::Task<void> {
        ++*runs;
        const DocumentSnapshot s = co_await t.get(DocumentReference(path));
        // Let the other transactions read before this one writes.
        co_await qm::delay(10);
        t.set(DocumentReference(path), {{QStringLiteral("n"), s.data.value("n").toLongLong() + 1}});
    };
    co_await store->runTransaction(std::move(fn));
}

QCoro::Task<void> allOf(std::vector<QCoro::Task<void>> tasks) {
    for (auto &task : tasks)
        co_await std::move(task);
}

TEST_P(DocumentStoreContract, ContendedTransactionsEachLandOnce) {
    write(QStringLiteral("counters/shared"), {{QStringLiteral("n"), n64(0)}});
    int runs = 0;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(incrementIn(store.get(), QStringLiteral("counters/shared"), &runs));
    run(allOf(std::move(tasks)));
    EXPECT_EQ(read(QStringLiteral("counters/shared")).data.value(QStringLiteral("n")), n64(3));
    EXPECT_GE(runs, 3);
}

// ---- listeners ---------------------------------------------------------------

TEST_P(DocumentStoreContract, ADocumentListenerHearsEachCommittedChange) {
    QList<DocumentSnapshot> heard;
    QString failed;
    auto registration = store->listen(
        DocumentReference(QStringLiteral("things/l")), [&](const DocumentSnapshot &s) { heard.append(s); },
        [&](const DocumentStoreError &e) { failed = e.code(); });
    EXPECT_TRUE(heard.isEmpty()); // never inside the call
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }, 20000));
    EXPECT_FALSE(heard[0].exists);
    write(QStringLiteral("things/l"), {{QStringLiteral("v"), n64(1)}});
    ASSERT_TRUE(hear([&] { return heard.size() == 2; }, 20000));
    EXPECT_EQ(heard[1].data.value(QStringLiteral("v")), n64(1));
    run(store->update(DocumentReference(QStringLiteral("things/l")), {{QStringLiteral("v"), n64(2)}}));
    ASSERT_TRUE(hear([&] { return heard.size() == 3; }, 20000));
    EXPECT_EQ(heard[2].data.value(QStringLiteral("v")), n64(2));
    // The same data written again is no change.
    run(store->set(DocumentReference(QStringLiteral("things/l")), {{QStringLiteral("v"), n64(2)}}));
    quietMoment();
    EXPECT_EQ(heard.size(), 3);
    run(store->remove(DocumentReference(QStringLiteral("things/l"))));
    ASSERT_TRUE(hear([&] { return heard.size() == 4; }, 20000));
    EXPECT_FALSE(heard[3].exists);
    EXPECT_FALSE(heard[3].metadata.hasPendingWrites);
    registration.remove();
    write(QStringLiteral("things/l"), {{QStringLiteral("v"), n64(3)}});
    quietMoment();
    EXPECT_EQ(heard.size(), 4);
    EXPECT_TRUE(failed.isEmpty());
}

TEST_P(DocumentStoreContract, AQueryListenerTellsAddedModifiedAndRemovedInOrder) {
    write(QStringLiteral("rows/b"), {{QStringLiteral("n"), n64(2)}});
    write(QStringLiteral("rows/d"), {{QStringLiteral("n"), n64(4)}});
    QList<QuerySnapshot> heard;
    auto registration = store->listen(CollectionReference(QStringLiteral("rows"))
                                          .where(QStringLiteral("n"), QStringLiteral("<"), n64(10))
                                          .orderBy(QStringLiteral("n")),
                                      [&](const QuerySnapshot &s) { heard.append(s); });
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }, 20000));
    EXPECT_EQ(ids(heard[0]), (QStringList{"b", "d"}));
    ASSERT_EQ(heard[0].docChanges.size(), 2);
    EXPECT_EQ(heard[0].docChanges[0].type, DocumentChange::Type::Added);

    write(QStringLiteral("rows/a"), {{QStringLiteral("n"), n64(1)}});
    ASSERT_TRUE(hear([&] { return heard.size() == 2; }, 20000));
    EXPECT_EQ(ids(heard[1]), (QStringList{"a", "b", "d"}));
    ASSERT_EQ(heard[1].docChanges.size(), 1);
    EXPECT_EQ(heard[1].docChanges[0].type, DocumentChange::Type::Added);
    EXPECT_EQ(heard[1].docChanges[0].newIndex, 0);

    run(store->update(DocumentReference(QStringLiteral("rows/b")), {{QStringLiteral("n"), n64(5)}}));
    ASSERT_TRUE(hear([&] { return heard.size() == 3; }, 20000));
    EXPECT_EQ(ids(heard[2]), (QStringList{"a", "d", "b"}));
    ASSERT_EQ(heard[2].docChanges.size(), 1);
    EXPECT_EQ(heard[2].docChanges[0].type, DocumentChange::Type::Modified);
    EXPECT_EQ(heard[2].docChanges[0].oldIndex, 1);
    EXPECT_EQ(heard[2].docChanges[0].newIndex, 2);

    // Out of the filter: removed.
    run(store->update(DocumentReference(QStringLiteral("rows/d")), {{QStringLiteral("n"), n64(40)}}));
    ASSERT_TRUE(hear([&] { return heard.size() == 4; }, 20000));
    EXPECT_EQ(ids(heard[3]), (QStringList{"a", "b"}));
    ASSERT_EQ(heard[3].docChanges.size(), 1);
    EXPECT_EQ(heard[3].docChanges[0].type, DocumentChange::Type::Removed);
    EXPECT_EQ(heard[3].docChanges[0].oldIndex, 1);

    // A write elsewhere, or of the same data, tells nothing.
    write(QStringLiteral("other/x"), {{QStringLiteral("n"), n64(1)}});
    write(QStringLiteral("rows/a"), {{QStringLiteral("n"), n64(1)}});
    quietMoment();
    EXPECT_EQ(heard.size(), 4);
    for (const QuerySnapshot &s : std::as_const(heard)) {
        EXPECT_FALSE(s.metadata.fromCache);
        EXPECT_FALSE(s.metadata.hasPendingWrites);
    }
}

TEST_P(DocumentStoreContract, ALimitedQueryListenerKeepsItsWindowFull) {
    QList<QuerySnapshot> heard;
    auto registration =
        store->listen(CollectionReference(QStringLiteral("window")).orderBy(QStringLiteral("n")).limit(2),
                      [&](const QuerySnapshot &s) { heard.append(s); });
    ASSERT_TRUE(hear([&] { return heard.size() == 1; }));
    EXPECT_TRUE(heard[0].empty());
    auto batch = store->batch();
    for (int n : {3, 1, 2})
        batch.set(DocumentReference(QStringLiteral("window/w%1").arg(n)), {{QStringLiteral("n"), n}});
    run(batch.commit());
    ASSERT_TRUE(hear([&] { return heard.size() == 2; }));
    EXPECT_EQ(ids(heard[1]), (QStringList{"w1", "w2"})); // one snapshot for the whole batch
    run(store->remove(DocumentReference(QStringLiteral("window/w1"))));
    ASSERT_TRUE(hear([&] { return heard.size() == 3 && heard[2].size() == 2; }));
    EXPECT_EQ(ids(heard[2]), (QStringList{"w2", "w3"}));
    QList<DocumentChange::Type> types;
    for (const DocumentChange &change : heard[2].docChanges)
        types.append(change.type);
    EXPECT_EQ(types, (QList<DocumentChange::Type>{DocumentChange::Type::Removed, DocumentChange::Type::Added}));
}

TEST_P(DocumentStoreContract, SubCollectionsOutliveTheirParentAndAddGivesANewId) {
    write(QStringLiteral("users/u9"), {{QStringLiteral("name"), QStringLiteral("n")}});
    write(QStringLiteral("users/u9/notes/a"), {{QStringLiteral("v"), n64(1)}});
    run(store->remove(DocumentReference(QStringLiteral("users/u9"))));
    EXPECT_FALSE(read(QStringLiteral("users/u9")).exists);
    EXPECT_TRUE(read(QStringLiteral("users/u9/notes/a")).exists);
    const DocumentReference added =
        run(store->add(CollectionReference(QStringLiteral("users/u9/notes")), {{QStringLiteral("v"), n64(2)}}));
    EXPECT_EQ(added.id().size(), 20);
    EXPECT_EQ(read(added.path()).data.value(QStringLiteral("v")), n64(2));
    EXPECT_EQ(run(store->count(CollectionReference(QStringLiteral("users/u9/notes")))), 2);
}

// A difference: the embedded store measures a document on its stored form, where text
// takes two bytes a character; the engine counts UTF-8. 600 KiB of ASCII text fits the
// engine's 1 MiB and not the embedded store's (which keeps its own measure).
TEST_P(DocumentStoreContract, TextOfSixHundredKibibytesFitsOnlyTheEngine) {
    const QString text(600 * 1024, QLatin1Char('t'));
    const QString code =
        codeOf(store->set(DocumentReference(QStringLiteral("things/text")), {{QStringLiteral("v"), text}}));
    EXPECT_EQ(code, firestore() ? QStringLiteral("ok") : QStringLiteral("invalid-argument"));
    EXPECT_EQ(read(QStringLiteral("things/text")).exists, firestore());
}

// ---- the store's life ------------------------------------------------------------

TEST_P(DocumentStoreContract, ATerminatedStoreRefusesEverything) {
    write(QStringLiteral("things/t"), {{QStringLiteral("v"), n64(1)}});
    EXPECT_EQ(codeOf(store->clearPersistence()), QStringLiteral("failed-precondition"));
    run(store->terminate());
    EXPECT_TRUE(store->isTerminated());
    EXPECT_EQ(codeOf(store->get(DocumentReference(QStringLiteral("things/t")))), QStringLiteral("failed-precondition"));
    EXPECT_EQ(codeOf(store->set(DocumentReference(QStringLiteral("things/t")), {})),
              QStringLiteral("failed-precondition"));
    EXPECT_EQ(codeOf(store->query(CollectionReference(QStringLiteral("things")))),
              QStringLiteral("failed-precondition"));
    EXPECT_EQ(codeOf(store->clearPersistence()), QStringLiteral("ok"));
}

std::string engineName(const ::testing::TestParamInfo<Engine> &info) {
    switch (info.param) {
    case Engine::Embedded:
        return "Embedded";
    case Engine::Firestore:
        return "Firestore";
    case Engine::Cached:
        return "Cached";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Engines, DocumentStoreContract,
                         ::testing::Values(Engine::Embedded, Engine::Firestore, Engine::Cached), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, DocumentStoreQueries,
                         ::testing::Values(Engine::Embedded, Engine::Firestore, Engine::Cached), engineName);

} // namespace
} // namespace qm::test
