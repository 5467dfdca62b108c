// Queries: operators, the order of value types, ordering, cursors, limits,
// collection groups and counts.
#include "store_fixture.h"

#include "platform/documents/stored_form.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::i64;

namespace {

class QueryTest : public DocumentStoreTest {
protected:
    void seed(const QString &collection, const QList<QPair<QString, QVariantMap>> &docs) {
        auto batch = store->batch();
        for (const auto &[id, data] : docs)
            batch.set(CollectionReference(collection).doc(id), data);
        run(batch.commit());
    }
};

} // namespace

TEST_F(QueryTest, WhereOperatorsMatchLikeTheCloudStore) {
    seed("items", {
                      {"a", {{"n", 1}, {"tags", QVariantList{"x", "y"}}, {"s", "apple"}}},
                      {"b", {{"n", 2.5}, {"tags", QVariantList{"y"}}, {"s", "banana"}, {"flag", true}}},
                      {"c", {{"n", 3}, {"tags", QVariantList{}}, {"s", "cherry"}, {"opt", QVariant()}}},
                      {"d", {{"n", "3"}, {"s", "date"}}},
                      {"e", {{"s", "elder"}}},
                      {"f", {{"n", QVariant()}, {"tags", QVariantList{"z", "x"}}}},
                      {"g", {{"n", -1}, {"nested", QVariantMap{{"k", 5}}}, {"s", "grape"}}},
                  });
    const CollectionReference items("items");
    struct Case {
        const char *name;
        Query query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"== matches the same type only", items.where("n", "==", 3), {"c"}},
        {"== with a double", items.where("n", "==", 2.5), {"b"}},
        {"== treats 1.0 and 1 alike", items.where("n", "==", 1.0), {"a"}},
        {"== null matches null, not missing", items.where("n", "==", QVariant()), {"f"}},
        {"!= skips null and missing, orders by the field", items.where("n", "!=", 3), {"g", "a", "b", "d"}},
        {"< compares numbers only", items.where("n", "<", 3), {"g", "a", "b"}},
        {"<= includes the bound", items.where("n", "<=", 3), {"g", "a", "b", "c"}},
        {"> across int and double", items.where("n", ">", 1), {"b", "c"}},
        {">= on text matches text only", items.where("n", ">=", "3"), {"d"}},
        {"in with mixed types", items.where("n", "in", QVariantList{1, "3", QVariant()}), {"a", "d", "f"}},
        {"not-in skips null and missing", items.where("n", "not-in", QVariantList{1, 3}), {"g", "b", "d"}},
        {"array-contains", items.where("tags", "array-contains", "x"), {"a", "f"}},
        {"array-contains-any", items.where("tags", "array-contains-any", QVariantList{"z", "y"}), {"a", "b", "f"}},
        {"nested field path", items.where("nested.k", "==", 5), {"g"}},
        {"explicit null field", items.where("opt", "==", QVariant()), {"c"}},
        {"range on text", items.where("s", ">=", "c").where("s", "<", "e"), {"c", "d"}},
        {"!= on a field only one document has", items.where("flag", "!=", true), {}},
        {"document id equality", items.where(kDocumentIdField, "==", "b"), {"b"}},
        {"document id in", items.where(kDocumentIdField, "in", QVariantList{"a", "items/c"}), {"a", "c"}},
        {"document id range", items.where(kDocumentIdField, ">", "e"), {"f", "g"}},
        {"two filters combine", items.where("n", ">", 0).where("tags", "array-contains", "y"), {"a", "b"}},
        {"FilterOp overload", items.where("s", FilterOp::Equal, "grape"), {"g"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(run(store->query(c.query))), c.expected);
        EXPECT_EQ(run(store->count(c.query)), c.expected.size());
    }
}

TEST_F(QueryTest, OrderingFollowsTheTypeOrderAndSkipsDocumentsWithoutTheField) {
    const QDateTime t(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    seed("values", {
                       {"k_map", {{"v", QVariantMap{{"k", 1}}}}},
                       {"j_array", {{"v", QVariantList{1}}}},
                       {"i_ref", {{"v", QVariant::fromValue(DocumentReference("a/b"))}}},
                       {"h_bytes", {{"v", QByteArray("b")}}},
                       {"g_text_b", {{"v", "b"}}},
                       {"f_text_A", {{"v", "A"}}},
                       {"e_time", {{"v", t}}},
                       {"d_ten", {{"v", 10}}},
                       {"c_half", {{"v", 2.5}}},
                       {"b_minus", {{"v", -5}}},
                       {"a_true", {{"v", true}}},
                       {"z_false", {{"v", false}}},
                       {"y_null", {{"v", QVariant()}}},
                       {"x_missing", {{"other", 1}}},
                   });
    const QStringList ascending = {"y_null",   "z_false",  "a_true",  "b_minus", "c_half",  "d_ten", "e_time",
                                   "f_text_A", "g_text_b", "h_bytes", "i_ref",   "j_array", "k_map"};
    EXPECT_EQ(ids(run(store->query(CollectionReference("values").orderBy("v")))), ascending);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(ids(run(store->query(CollectionReference("values").orderBy("v", true)))), descending);
    // Without an ordering every document is there, by id.
    EXPECT_EQ(run(store->count(CollectionReference("values"))), 14);
    EXPECT_EQ(ids(run(store->query(CollectionReference("values")))).first(), "a_true");
}

TEST_F(QueryTest, SeveralOrderByClausesWithTiesBrokenByDocumentId) {
    seed("people", {
                       {"p1", {{"group", "b"}, {"rank", 1}}},
                       {"p2", {{"group", "a"}, {"rank", 1}}},
                       {"p3", {{"group", "a"}, {"rank", 3}}},
                       {"p4", {{"group", "b"}, {"rank", 1}}},
                       {"p5", {{"group", "a"}}},
                   });
    const CollectionReference people("people");
    EXPECT_EQ(ids(run(store->query(people.orderBy("group").orderBy("rank", true)))),
              (QStringList{"p3", "p2", "p4", "p1"}));
    // The name tie-break takes the direction of the last clause.
    EXPECT_EQ(ids(run(store->query(people.orderBy("rank", true)))), (QStringList{"p3", "p4", "p2", "p1"}));
    EXPECT_EQ(ids(run(store->query(people.orderBy(kDocumentIdField, true).limit(2)))), (QStringList{"p5", "p4"}));
}

TEST_F(QueryTest, PagesWithLimitAndStartAfterWalkTheWholeResult) {
    QList<QPair<QString, QVariantMap>> docs;
    for (int i = 1; i <= 7; ++i)
        docs.append({QStringLiteral("d%1").arg(8 - i), {{"rank", i}}});
    docs.append({"unranked", {{"title", "x"}}});
    seed("feed", docs);

    const Query base = CollectionReference("feed").orderBy("rank");
    QStringList seen;
    QList<int> pageSizes;
    QuerySnapshot page = run(store->query(base.limit(3)));
    while (!page.empty()) {
        pageSizes.append(page.size());
        for (const auto &d : page.documents)
            seen.append(QString::number(d.data["rank"].toLongLong()));
        page = run(store->query(base.startAfter(page.documents.last()).limit(3)));
    }
    EXPECT_EQ(pageSizes, (QList<int>{3, 3, 1}));
    EXPECT_EQ(seen, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));

    auto ranks = [&](const Query &q) {
        QList<qint64> out;
        for (const auto &d : run(store->query(q)).documents)
            out.append(d.data["rank"].toLongLong());
        return out;
    };
    EXPECT_EQ(ranks(base.startAfter({3}).limit(2)), (QList<qint64>{4, 5}));
    EXPECT_EQ(ranks(base.startAt({3}).endAt({5})), (QList<qint64>{3, 4, 5}));
    EXPECT_EQ(ranks(base.startAfter({3}).endBefore({5})), (QList<qint64>{4}));
    EXPECT_EQ(ranks(base.limitToLast(2)), (QList<qint64>{6, 7}));
    EXPECT_EQ(ranks(CollectionReference("feed").orderBy("rank", true).startAfter({6})), (QList<qint64>{5, 4, 3, 2, 1}));
    // Document-id cursor values after the field values.
    EXPECT_EQ(ranks(base.startAt({4, "d4"})), (QList<qint64>{4, 5, 6, 7}));
    EXPECT_EQ(ranks(base.startAfter({4, "d4"})), (QList<qint64>{5, 6, 7}));
    // A count is the size of the same result, cursors and limits included.
    EXPECT_EQ(run(store->count(base.limit(4))), 4);
    EXPECT_EQ(run(store->count(base.limit(10))), 7);
    EXPECT_EQ(run(store->count(base.startAfter({3}))), 4);
    EXPECT_EQ(run(store->count(base.startAfter({3}).limitToLast(2))), 2);
    EXPECT_EQ(run(store->count(base.startAt({3}).endBefore({5}))), 2);
}

TEST_F(QueryTest, CollectionGroupMatchesEveryCollectionWithThatIdAtAnyDepth) {
    run(store->set(DocumentReference("users/u1/likes/x"), {{"by", "u1"}}));
    run(store->set(DocumentReference("users/u2/likes/y"), {{"by", "u2"}}));
    run(store->set(DocumentReference("posts/p1/comments/c1/likes/z"), {{"by", "u3"}}));
    run(store->set(DocumentReference("likes/top"), {{"by", "u4"}}));
    run(store->set(DocumentReference("users/u1/notlikes/w"), {{"by", "u5"}}));
    run(store->set(DocumentReference("users/u1"), {{"name", "Ann"}}));

    const Query group = DocumentStore::collectionGroup("likes");
    EXPECT_EQ(ids(run(store->query(group))), (QStringList{"top", "z", "x", "y"}));
    EXPECT_EQ(run(store->count(group)), 4);
    EXPECT_EQ(ids(run(store->query(group.where("by", "in", QVariantList{"u2", "u3"})))), (QStringList{"z", "y"}));
    EXPECT_EQ(ids(run(store->query(group.where(kDocumentIdField, "==", "users/u1/likes/x")))), (QStringList{"x"}));
    EXPECT_EQ(ids(run(store->query(CollectionReference("users/u1/likes")))), (QStringList{"x"}));
    EXPECT_EQ(ids(run(store->query(CollectionReference("users")))), (QStringList{"u1"}));
}

TEST_F(QueryTest, InvalidQueriesFailWithInvalidArgument) {
    run(store->set(DocumentReference("c/a"), {{"n", 1}}));
    const CollectionReference c("c");
    struct Case {
        const char *name;
        Query query;
    };
    DocumentSnapshot missing;
    missing.path = "c/none";
    missing.id = "none";
    const std::vector<Case> cases = {
        {"in without a list", c.where("n", "in", 1)},
        {"in with an empty list", c.where("n", "in", QVariantList{})},
        {"in with 31 values", c.where("n", "in", QVariantList(31, 1))},
        {"range against null", c.where("n", ">", QVariant())},
        {"range against NaN", c.where("n", "<", std::numeric_limits<double>::quiet_NaN())},
        {"array-contains on the document id", c.where(kDocumentIdField, "array-contains", "a")},
        {"limitToLast without orderBy", c.limitToLast(2)},
        {"zero limit", c.limit(0)},
        {"cursor with more values than orderings", c.orderBy("n").startAt({1, "a", 3})},
        {"cursor at a missing document", c.orderBy("n").startAfter(missing)},
        {"group query with a bare document id", DocumentStore::collectionGroup("c").where(kDocumentIdField, "==", "a")},
        {"empty field path", c.where("", "==", 1)},
        {"empty segment in a field path", c.orderBy("a..b")},
        {"no collection", Query()},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(codeOf(store->query(cs.query)), "invalid-argument");
        EXPECT_EQ(codeOf(store->count(cs.query)), "invalid-argument");
    }
    EXPECT_EQ(codeOfCall([&] { c.where("n", "=", 1); }), "invalid-argument");
    EXPECT_EQ(codeOfCall([] { DocumentStore::collectionGroup("a/b"); }), "invalid-argument");
    EXPECT_EQ(codeOfCall([] { DocumentStore::collectionGroup(""); }), "invalid-argument");
}

TEST_F(QueryTest, CursorFromASnapshotLackingTheOrderFieldIsRejected) {
    run(store->set(DocumentReference("c/a"), {{"n", 1}}));
    run(store->set(DocumentReference("c/b"), {{"other", 1}}));
    const DocumentSnapshot b = run(store->get(DocumentReference("c/b")));
    EXPECT_EQ(codeOf(store->query(CollectionReference("c").orderBy("n").startAfter(b))), "invalid-argument");
}

TEST_F(QueryTest, ACollectionReadBeforeIsReadAgainOnceAnythingWroteToIt) {
    seed("chats/a/messages", {{"m1", {{"n", i64(1)}}}, {"m2", {{"n", i64(2)}}}});
    seed("chats/b/messages", {{"m1", {{"n", i64(1)}}}});
    const Query a = CollectionReference("chats/a/messages").orderBy("n", true).limit(2);
    const Query group = DocumentStore::collectionGroup("messages").orderBy("n", true);
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m2", "m1"}));
    EXPECT_EQ(run(store->count(group)), 3);

    // A write elsewhere leaves the collection as read; a write into it is seen, also
    // through the collection group.
    run(store->set(DocumentReference("chats/b/messages/m2"), {{"n", i64(5)}}));
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m2", "m1"}));
    EXPECT_EQ(run(store->count(group)), 4);
    run(store->set(DocumentReference("chats/a/messages/m3"), {{"n", i64(3)}}));
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m3", "m2"}));
    run(store->update(DocumentReference("chats/a/messages/m1"), {{"n", i64(9)}}));
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m1", "m3"}));
    run(store->remove(DocumentReference("chats/a/messages/m1")));
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m3", "m2"}));

    // Another store on the same file (another process) writes: the next read sees it.
    auto other = openAnother();
    run(other->set(DocumentReference("chats/a/messages/m4"), {{"n", i64(4)}}));
    EXPECT_EQ(ids(run(store->query(a))), (QStringList{"m4", "m3"}));
    run(other->set(DocumentReference("chats/b/messages/m3"), {{"n", i64(7)}}));
    EXPECT_EQ(run(store->count(group)), 6);
    run(other->terminate());
}

TEST_F(QueryTest, AQueryByDocumentNameReadsOnlyTheDocumentsItReturns) {
    QList<QPair<QString, QVariantMap>> docs;
    for (int i = 0; i < 300; ++i)
        docs.append({QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')),
                     {{"n", i64(i)}, {"words", QStringLiteral("verse %1 ").arg(i).repeated(40)}}});
    seed("shelf", docs);
    seed("shelf/s001/notes", {{"x", {{"n", i64(1)}}}});
    const CollectionReference shelf("shelf");
    const auto names = [](int from, int to, int step = 1) {
        QStringList out;
        for (int i = from; step > 0 ? i <= to : i >= to; i += step)
            out.append(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')));
        return out;
    };
    struct Case {
        const char *name;
        Query query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"newest first", shelf.orderBy(kDocumentIdField, true).limit(4), names(299, 296, -1)},
        {"oldest first", shelf.orderBy(kDocumentIdField).limit(3), names(0, 2)},
        {"the default order", shelf.limit(2), names(0, 1)},
        {"the last ones", shelf.orderBy(kDocumentIdField).limitToLast(2), names(298, 299)},
        {"after a name", shelf.orderBy(kDocumentIdField, true).startAfter({"s150"}).limit(3), names(149, 147, -1)},
        {"between names", shelf.orderBy(kDocumentIdField).startAt({"s010"}).endBefore({"s013"}), names(10, 12)},
        {"a name range", shelf.where(kDocumentIdField, ">", "s296").limit(10), names(297, 299)},
        {"names in a list", shelf.where(kDocumentIdField, "in", QVariantList{"s007", "s100"}), {"s007", "s100"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = store->storedFormsRead();
        const QuerySnapshot result = run(store->query(c.query));
        EXPECT_EQ(ids(result), c.expected);
        EXPECT_EQ(store->storedFormsRead() - before, c.expected.size());
        for (const DocumentSnapshot &d : result.documents)
            EXPECT_EQ(d.data, docs.at(d.id.mid(1).toInt()).second);
        const qint64 counting = store->storedFormsRead();
        EXPECT_EQ(run(store->count(c.query)), c.expected.size());
        EXPECT_EQ(store->storedFormsRead(), counting);
    }

    // A query ordered by a field reads every candidate's field, and gives the same page.
    const qint64 before = store->storedFormsRead();
    EXPECT_EQ(ids(run(store->query(shelf.orderBy("n", true).limit(4)))), names(299, 296, -1));
    EXPECT_EQ(store->storedFormsRead() - before, 300);
    // The collection kept with its stored form serves the next query by name as well.
    const qint64 kept = store->storedFormsRead();
    EXPECT_EQ(ids(run(store->query(shelf.orderBy(kDocumentIdField, true).limit(2)))), names(299, 298, -1));
    EXPECT_EQ(store->storedFormsRead(), kept);

    // Writes of this store and of another on the same file are seen by the next query.
    run(store->set(shelf.doc("s999"), {{"n", i64(999)}}));
    EXPECT_EQ(ids(run(store->query(shelf.orderBy(kDocumentIdField, true).limit(2)))), (QStringList{"s999", "s299"}));
    auto other = openAnother();
    run(other->remove(shelf.doc("s999")));
    run(other->set(shelf.doc("s299"), {{"n", i64(-1)}}));
    const QuerySnapshot after = run(store->query(shelf.orderBy(kDocumentIdField, true).limit(2)));
    EXPECT_EQ(ids(after), names(299, 298, -1));
    EXPECT_EQ(after.documents.first().data, (QVariantMap{{"n", i64(-1)}}));
    run(other->terminate());
}

TEST_F(QueryTest, ManyLargeDocumentsDecodeAsTheyWereWrittenAndADamagedOneFailsTheQuery) {
    // Over a megabyte of stored forms: decoded on several threads.
    QList<QPair<QString, QVariantMap>> docs;
    for (int i = 0; i < 48; ++i)
        docs.append({QStringLiteral("day%1").arg(i, 2, 10, QLatin1Char('0')),
                     {{"n", i64(i)},
                      {"songs", QVariantList{QVariantMap{{"title", QStringLiteral("song %1").arg(i)},
                                                         {"lyrics", QStringLiteral("line %1 ").arg(i).repeated(1500)}},
                                             QVariantMap{{"title", "b-side"}, {"plays", i64(i * 2)}}}}}});
    seed("library", docs);
    const CollectionReference library("library");
    for (const Query &query :
         {Query(library.orderBy(kDocumentIdField, true).limit(40)), Query(library.orderBy("n", true).limit(40))}) {
        store = openAnother(); // nothing decoded before
        const QuerySnapshot result = run(store->query(query));
        ASSERT_EQ(result.size(), 40);
        for (int k = 0; k < 40; ++k) {
            EXPECT_EQ(result.documents[k].id, docs.at(47 - k).first);
            EXPECT_EQ(result.documents[k].data, docs.at(47 - k).second);
        }
    }

    const QString damagedPath = QStringLiteral("library/day30");
    const QString file = store->databasePath();
    store.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE documents SET data = substr(data, 1, length(data) - 9) "
                                          "WHERE path = 'library/day30'")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    store = openAnother();
    EXPECT_EQ(codeOf(store->query(library.orderBy(kDocumentIdField, true).limit(40))), "internal");
    EXPECT_EQ(codeOf(store->query(library.orderBy("n", true).limit(40))), "internal");
    // A listener handed stored forms fails on it as one handed decoded data does.
    for (const bool forms : {false, true}) {
        QStringList failures;
        int snapshots = 0;
        const auto onNext = [&](const QuerySnapshot &) { ++snapshots; };
        const auto onError = [&](const DocumentStoreError &e) { failures << e.code(); };
        const Query page = library.orderBy(kDocumentIdField, true).limit(40);
        auto reg = forms ? store->listenStoredForms(
                               page, [&](const StoredFormsSnapshot &) { ++snapshots; }, onError)
                         : store->listen(page, onNext, onError);
        clock.runDue();
        EXPECT_EQ(failures, QStringList{"internal"}) << forms;
        EXPECT_EQ(snapshots, 0) << forms;
    }
    // Pages without it read as before.
    EXPECT_EQ(ids(run(store->query(library.orderBy(kDocumentIdField, true).limit(3)))),
              (QStringList{"day47", "day46", "day45"}));
    EXPECT_EQ(run(store->query(library.orderBy(kDocumentIdField).limit(30))).documents.last().data, docs.at(29).second);
    EXPECT_EQ(codeOf(store->get(DocumentReference(damagedPath))), "internal");
}
