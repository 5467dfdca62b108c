// Documents written and read back: value types, merges, sentinels and bad input.
#include "store_fixture.h"

#include "platform/documents/document_values.h"
#include "platform/documents/stored_form.h"

#include <QTimeZone>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace qm::platform;
using qm::test::DocumentStoreTest;
using qm::test::i64;

namespace {

using Write = std::function<QCoro::Task<void>(DocumentStore &, const DocumentReference &)>;

Write setWith(QVariantMap data, SetOptions options = {}) {
    return [data, options](DocumentStore &s, const DocumentReference &d) { return s.set(d, data, options); };
}

Write updateWith(QVariantMap fields) {
    return [fields](DocumentStore &s, const DocumentReference &d) { return s.update(d, fields); };
}

struct WriteCase {
    const char *name;
    std::optional<QVariantMap> before;
    Write write;
    QVariantMap after;
};

} // namespace

TEST_F(DocumentStoreTest, EveryValueTypeSurvivesARoundTripThroughTheFile) {
    const QDateTime when(QDate(2025, 6, 1), QTime(14, 30, 15, 250), QTimeZone(7200));
    const QByteArray bytes("\x00\x01\xff'", 4);
    const QVariantMap data{
        {"null", QVariant()},
        {"yes", true},
        {"no", false},
        {"small", 7},
        {"big", i64(std::numeric_limits<qint64>::max())},
        {"negative", i64(std::numeric_limits<qint64>::min())},
        {"double", 2.5},
        {"whole_double", 3.0},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"time", when},
        {"text", QStringLiteral("h\u00e9llo \u2713 \U0001D11E")},
        {"empty", QString()},
        {"bytes", bytes},
        {"ref", QVariant::fromValue(DocumentReference("users/u2"))},
        {"list", QVariantList{1, "two", QVariantList{3.5}, QVariantMap{{"k", false}}}},
        {"map", QVariantMap{{"inner", QVariantMap{{"deep", i64(1)}}}}},
        {"sql", "'); DROP TABLE documents; --"},
    };
    const DocumentReference doc("users/o'brien/journal_entries/2026-1-02\"x");
    run(store->set(doc, data));

    // A second store on the file reads what the first wrote.
    auto other = openAnother();
    const DocumentSnapshot snap = run(other->get(doc));
    ASSERT_TRUE(snap.exists);
    EXPECT_EQ(snap.id, "2026-1-02\"x");
    EXPECT_EQ(snap.path, doc.path());
    EXPECT_FALSE(snap.fromCache());
    const QVariantMap &got = snap.data;
    EXPECT_EQ(got.size(), data.size());

    EXPECT_FALSE(got["null"].isValid());
    EXPECT_TRUE(got.contains("null"));
    EXPECT_EQ(got["yes"].metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(got["yes"].toBool());
    EXPECT_FALSE(got["no"].toBool());
    EXPECT_EQ(got["small"].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(got["small"].toLongLong(), 7);
    EXPECT_EQ(got["big"].toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(got["negative"].toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(got["double"].metaType().id(), QMetaType::Double);
    EXPECT_EQ(got["whole_double"].metaType().id(), QMetaType::Double);
    EXPECT_EQ(got["whole_double"].toDouble(), 3.0);
    EXPECT_TRUE(std::isnan(got["nan"].toDouble()));
    EXPECT_TRUE(std::isinf(got["infinity"].toDouble()));
    EXPECT_EQ(got["time"].metaType().id(), QMetaType::QDateTime);
    EXPECT_EQ(got["time"].toDateTime(), when);
    EXPECT_EQ(got["time"].toDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(got["time"].toDateTime().toString(Qt::ISODateWithMs), "2025-06-01T12:30:15.250Z");
    EXPECT_EQ(got["text"].toString(), data["text"].toString());
    EXPECT_EQ(got["empty"].metaType().id(), QMetaType::QString);
    EXPECT_EQ(got["empty"].toString(), "");
    EXPECT_EQ(got["bytes"].metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(got["bytes"].toByteArray(), bytes);
    EXPECT_EQ(got["ref"].value<DocumentReference>().path(), "users/u2");
    const QVariantList list = got["list"].toList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_EQ(list[2].toList().value(0).toDouble(), 3.5);
    EXPECT_EQ(list[3].toMap()["k"].metaType().id(), QMetaType::Bool);
    EXPECT_EQ(got["map"].toMap()["inner"].toMap()["deep"].toLongLong(), 1);
    EXPECT_EQ(got["sql"].toString(), data["sql"].toString());

    // A field read straight from the stored form is the field of the decoded data,
    // for every type, nested or missing; damaged bytes fail as decoding does.
    const QByteArray stored = docstore::encodeData(data);
    const QVariantMap decoded = docstore::decodeData(stored);
    QList<docstore::FieldPath> paths;
    for (const QString &key : data.keys())
        paths.append({key});
    paths.append({{"map", "inner", "deep"},
                  {"map", "inner"},
                  {"map", "missing"},
                  {"list", "0"},
                  {"text", "x"},
                  {"nothing"},
                  {"map", "inner", "deep", "deeper"}});
    for (const docstore::FieldPath &path : paths) {
        const std::optional<QVariant> want = docstore::getField(decoded, path);
        const std::optional<QVariant> read = docstore::readField(stored, path);
        ASSERT_EQ(read.has_value(), want.has_value()) << path.join('.').toStdString();
        if (want) {
            EXPECT_EQ(docstore::compareValues(*read, *want), 0) << path.join('.').toStdString();
        }
    }
    EXPECT_EQ(codeOfCall([&] { docstore::readField(stored.left(stored.size() - 3), {"yes"}); }), "internal");
    EXPECT_EQ(codeOfCall([&] { docstore::readField(QByteArray("\x07", 1), {"sql"}); }), "internal");
}

namespace {

// A stored form put together by hand: the format byte, then values as the store writes
// them (big-endian numbers, UTF-16 big-endian strings behind their length in bytes).
struct Form {
    QByteArray bytes = QByteArray(1, '\x01');
    Form &tag(char t) { return bytes.append(t), *this; }
    Form &count(quint32 n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((n >> shift) & 0xFF));
        return *this;
    }
    Form &text(const QString &t) {
        count(quint32(t.size() * 2));
        bytes.append(StoredFormReader::nameForm(t));
        return *this;
    }
};

// Lists inside lists, depth deep, under one field.
QVariantMap nested(int depth) {
    QVariant value = i64(1);
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return {{"x", value}};
}

} // namespace

TEST_F(DocumentStoreTest, AStoredFormReadInPlaceGivesWhatDecodingGivesAndItsCheckFailsExactlyWhenDecodingDoes) {
    const QVariantMap data{
        {"count", i64(-42)},
        {"ratio", 2.5},
        {"yes", true},
        {"no", false},
        {"nothing", QVariant()},
        {"text", QStringLiteral("caf\u00e9 \U0001F3B5")},
        {"empty", QString()},
        {"when", QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)},
        {"bytes", QByteArray("\x00\xff", 2)},
        {"ref", QVariant::fromValue(DocumentReference("users/u2"))},
        {"list", QVariantList{i64(1), "two", QVariantList{3.5}, QVariantMap{{"k", true}}}},
        {"map", QVariantMap{{"inner", QVariantMap{{"deep", i64(1)}}}}},
    };
    const QByteArray form = docstore::encodeData(data);
    const QVariantMap decoded = docstore::decodeData(form);
    ASSERT_EQ(decoded.keys(), data.keys());

    // Every entry in the stored order, each decoded as the whole document decodes it;
    // then the same walk passing over all but the list, read element by element.
    {
        StoredFormReader reader(form);
        ASSERT_EQ(reader.next(), StoredFormReader::Kind::Map);
        const quint32 entries = reader.openMap();
        ASSERT_EQ(entries, quint32(decoded.size()));
        for (auto it = decoded.cbegin(); it != decoded.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(reader.name(), QByteArrayView(StoredFormReader::nameForm(it.key())));
            const QVariant value = reader.value();
            EXPECT_EQ(value.metaType(), it.value().metaType());
            EXPECT_EQ(docstore::compareValues(value, it.value()), 0);
        }
    }
    {
        StoredFormReader reader(form);
        QVariantList list;
        for (quint32 i = 0, n = reader.openMap(); i < n; ++i) {
            if (reader.name() != QByteArrayView(StoredFormReader::nameForm(u"list"))) {
                reader.skip();
                continue;
            }
            ASSERT_EQ(reader.next(), StoredFormReader::Kind::Array);
            for (quint32 e = 0, m = reader.openArray(); e < m; ++e)
                list << reader.value();
            reader.close();
        }
        EXPECT_EQ(list, data["list"].toList());
    }

    // Damage: the check and decoding fail together, and pass together.
    QList<std::pair<std::string, QByteArray>> forms = {
        {"sound", form},
        {"no bytes", QByteArray()},
        {"another format", QByteArray("\x02") + form.mid(1)},
        {"a list at the top", Form().tag(9).count(0).bytes},
        {"an unknown kind", Form().tag(10).count(1).text("a").tag(11).bytes},
        {"a text of an odd length", Form().tag(10).count(1).text("a").tag(6).count(3).bytes + "abc"},
        {"a name of an odd length", Form().tag(10).count(1).count(1).bytes + "a" + QByteArray(1, '\0')},
        {"an empty reference", Form().tag(10).count(1).text("r").tag(8).text("").bytes},
        {"a reference to no document", Form().tag(10).count(1).text("r").tag(8).text("users").bytes},
        {"a null text", Form().tag(10).count(1).text("t").tag(6).count(0xFFFFFFFFu).bytes},
        {"more entries than bytes", Form().tag(10).count(0x7FFFFFFF).bytes},
        {"nested 99 deep", docstore::encodeData(nested(99))},
        {"nested 100 deep", docstore::encodeData(nested(100))},
    };
    for (qsizetype cut = 1; cut < form.size(); cut += 7)
        forms.append({"cut to " + std::to_string(cut), form.left(cut)});
    int failed = 0;
    for (const auto &[what, bytes] : forms) {
        SCOPED_TRACE(what);
        const QString decoding = codeOfCall([&] { docstore::decodeData(bytes); });
        EXPECT_EQ(codeOfCall([&] { docstore::checkForm(bytes); }), decoding);
        EXPECT_TRUE(decoding == "ok" || decoding == "internal") << decoding.toStdString();
        failed += decoding != "ok";
    }
    EXPECT_EQ(codeOfCall([&] { docstore::decodeData(form); }), "ok");
    EXPECT_EQ(codeOfCall([&] { docstore::decodeData(docstore::encodeData(nested(99))); }), "ok");
    EXPECT_EQ(codeOfCall([&] { docstore::decodeData(docstore::encodeData(nested(100))); }), "internal");
    EXPECT_EQ(codeOfCall([&] {
                  StoredFormReader reader{QByteArray("\x02\x0a", 2)};
                  reader.skip();
              }),
              "internal");
    EXPECT_GE(failed, forms.size() - 4);
}

TEST_F(DocumentStoreTest, SetReplacesMergeCombinesAndMergeFieldsWritesOnlyTheListedFields) {
    const std::vector<WriteCase> cases = {
        {"set replaces the document", QVariantMap{{"a", 1}, {"b", 2}}, setWith({{"c", 3}}), {{"c", i64(3)}}},
        {"set creates a missing document", std::nullopt, setWith({{"a", 1}}), {{"a", i64(1)}}},
        {"merge combines nested maps",
         QVariantMap{{"a", QVariantMap{{"x", 1}, {"y", 2}}}, {"b", 1}},
         setWith({{"a", QVariantMap{{"y", 3}, {"z", 4}}}}, SetOptions::mergeAll()),
         {{"a", QVariantMap{{"x", i64(1)}, {"y", i64(3)}, {"z", i64(4)}}}, {"b", i64(1)}}},
        {"merge on a missing document creates it",
         std::nullopt,
         setWith({{"a", QVariantMap{{"x", 1}}}}, SetOptions::mergeAll()),
         {{"a", QVariantMap{{"x", i64(1)}}}}},
        {"merge replaces a non-map with a map",
         QVariantMap{{"a", 1}},
         setWith({{"a", QVariantMap{{"x", 1}}}}, SetOptions::mergeAll()),
         {{"a", QVariantMap{{"x", i64(1)}}}}},
        {"merge of an empty map empties the field",
         QVariantMap{{"a", QVariantMap{{"x", 1}}}},
         setWith({{"a", QVariantMap()}}, SetOptions::mergeAll()),
         {{"a", QVariantMap()}}},
        {"merge replaces lists whole",
         QVariantMap{{"l", QVariantList{1, 2}}},
         setWith({{"l", QVariantList{3}}}, SetOptions::mergeAll()),
         {{"l", QVariantList{i64(3)}}}},
        {"merge removes a field marked for deletion",
         QVariantMap{{"a", 1}, {"b", 2}},
         setWith({{"a", FieldValue::deleteField()}}, SetOptions::mergeAll()),
         {{"b", i64(2)}}},
        {"mergeFields writes only the listed paths",
         QVariantMap{{"a", 1}, {"b", 2}, {"m", QVariantMap{{"x", 1}, {"y", 1}}}},
         setWith({{"a", 10}, {"b", 20}, {"m", QVariantMap{{"x", 5}}}}, SetOptions::fields({"a", "m.x"})),
         {{"a", i64(10)}, {"b", i64(2)}, {"m", QVariantMap{{"x", i64(5)}, {"y", i64(1)}}}}},
        {"mergeFields replaces a listed map whole",
         QVariantMap{{"m", QVariantMap{{"x", 1}, {"y", 1}}}},
         setWith({{"m", QVariantMap{{"x", 5}}}}, SetOptions::fields({"m"})),
         {{"m", QVariantMap{{"x", i64(5)}}}}},
        {"mergeFields deletes a listed field",
         QVariantMap{{"a", 1}, {"b", 2}},
         setWith({{"a", FieldValue::deleteField()}, {"b", FieldValue::deleteField()}}, SetOptions::fields({"a"})),
         {{"b", i64(2)}}},
        {"update changes dotted paths and keeps the rest",
         QVariantMap{{"m", QVariantMap{{"x", 1}, {"y", 2}}}},
         updateWith({{"m.x", 5}, {"m.z.w", true}}),
         {{"m", QVariantMap{{"x", i64(5)}, {"y", i64(2)}, {"z", QVariantMap{{"w", true}}}}}}},
        {"update with a map value replaces that map",
         QVariantMap{{"m", QVariantMap{{"x", 1}, {"y", 2}}}},
         updateWith({{"m", QVariantMap{{"z", 1}}}}),
         {{"m", QVariantMap{{"z", i64(1)}}}}},
        {"update deletes a nested field",
         QVariantMap{{"m", QVariantMap{{"x", 1}, {"y", 2}}}},
         updateWith({{"m.x", FieldValue::deleteField()}}),
         {{"m", QVariantMap{{"y", i64(2)}}}}},
    };
    int n = 0;
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentReference doc(QStringLiteral("merge/case%1").arg(++n));
        if (c.before)
            run(store->set(doc, *c.before));
        run(c.write(*store, doc));
        EXPECT_EQ(dataOf(doc.path()), c.after);
    }
}

TEST_F(DocumentStoreTest, SentinelsResolveAgainstTheStoredValues) {
    const QDateTime now = clock.now();
    const std::vector<WriteCase> cases = {
        {"increment adds integers",
         QVariantMap{{"n", 5}},
         updateWith({{"n", FieldValue::increment(2)}}),
         {{"n", i64(7)}}},
        {"increment by a double gives a double",
         QVariantMap{{"n", 5}},
         updateWith({{"n", FieldValue::increment(0.5)}}),
         {{"n", 5.5}}},
        {"increment of a double",
         QVariantMap{{"n", 1.25}},
         updateWith({{"n", FieldValue::increment(1)}}),
         {{"n", 2.25}}},
        {"increment of a missing field starts at zero",
         QVariantMap{},
         updateWith({{"n", FieldValue::increment(3)}}),
         {{"n", i64(3)}}},
        {"increment of text starts at zero",
         QVariantMap{{"n", "x"}},
         updateWith({{"n", FieldValue::increment(-2)}}),
         {{"n", i64(-2)}}},
        {"increment saturates",
         QVariantMap{{"n", i64(std::numeric_limits<qint64>::max())}},
         updateWith({{"n", FieldValue::increment(1)}}),
         {{"n", i64(std::numeric_limits<qint64>::max())}}},
        {"increment in a merge",
         QVariantMap{{"n", 5}, {"k", 1}},
         setWith({{"n", FieldValue::increment(1)}}, SetOptions::mergeAll()),
         {{"n", i64(6)}, {"k", i64(1)}}},
        {"increment in a plain set counts from zero",
         QVariantMap{{"n", 5}},
         setWith({{"n", FieldValue::increment(1)}}),
         {{"n", i64(1)}}},
        {"nested increment through a dotted update",
         QVariantMap{{"c", QVariantMap{{"likes", 4}}}},
         updateWith({{"c.likes", FieldValue::increment(1)}}),
         {{"c", QVariantMap{{"likes", i64(5)}}}}},
        {"array union appends what is missing",
         QVariantMap{{"a", QVariantList{1, 2}}},
         updateWith({{"a", FieldValue::arrayUnion({2, 3, 3, 1.0})}}),
         {{"a", QVariantList{i64(1), i64(2), i64(3)}}}},
        {"array union of a non-array",
         QVariantMap{{"a", "x"}},
         updateWith({{"a", FieldValue::arrayUnion({"y"})}}),
         {{"a", QVariantList{"y"}}}},
        {"array remove drops every occurrence",
         QVariantMap{{"a", QVariantList{1, 2, 1, 3}}},
         updateWith({{"a", FieldValue::arrayRemove({1, 9})}}),
         {{"a", QVariantList{i64(2), i64(3)}}}},
        {"array remove of a missing field",
         QVariantMap{},
         updateWith({{"a", FieldValue::arrayRemove({1})}}),
         {{"a", QVariantList()}}},
        {"array union of maps compares by value",
         QVariantMap{{"a", QVariantList{QVariantMap{{"k", 1}}}}},
         setWith({{"a", FieldValue::arrayUnion({QVariantMap{{"k", 1}}, QVariantMap{{"k", 2}}})}},
                 SetOptions::mergeAll()),
         {{"a", QVariantList{QVariantMap{{"k", i64(1)}}, QVariantMap{{"k", i64(2)}}}}}},
        {"server time in a nested merge",
         std::nullopt,
         setWith({{"meta", QVariantMap{{"at", FieldValue::serverTimestamp()}}}}, SetOptions::mergeAll()),
         {{"meta", QVariantMap{{"at", now}}}}},
        {"server time in an update",
         QVariantMap{{"a", 1}},
         updateWith({{"updated_at", FieldValue::serverTimestamp()}}),
         {{"a", i64(1)}, {"updated_at", now}}},
        {"delete in an update",
         QVariantMap{{"a", 1}, {"b", 2}},
         updateWith({{"a", FieldValue::deleteField()}}),
         {{"b", i64(2)}}},
        {"mergeFields keeps only listed transforms",
         QVariantMap{{"n", 1}, {"m", 1}},
         setWith({{"n", FieldValue::increment(1)}, {"m", FieldValue::increment(1)}}, SetOptions::fields({"n"})),
         {{"n", i64(2)}, {"m", i64(1)}}},
    };
    int n = 0;
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentReference doc(QStringLiteral("sentinels/case%1").arg(++n));
        if (c.before)
            run(store->set(doc, *c.before));
        run(c.write(*store, doc));
        EXPECT_EQ(dataOf(doc.path()), c.after);
    }
}

TEST_F(DocumentStoreTest, ServerTimestampsComeFromTheVirtualClock) {
    const DocumentReference doc("users/u1/Conversations/c1");
    run(store->set(doc, {{"created_at", FieldValue::serverTimestamp()}}));
    clock.advance(90'000);
    run(store->set(doc, {{"updated_at", FieldValue::serverTimestamp()}}, SetOptions::mergeAll()));
    const QVariantMap data = dataOf(doc.path());
    EXPECT_EQ(data["created_at"].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(data["updated_at"].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 1, 30), QTimeZone::utc()));
    EXPECT_EQ(data["updated_at"].toDateTime().timeSpec(), Qt::UTC);
}

TEST_F(DocumentStoreTest, BadWritesFailClearlyAndLeaveTheDocumentAsItWas) {
    const DocumentReference doc("bad/doc");
    const QVariantMap original{{"a", 1}, {"m", QVariantMap{{"x", 1}}}};
    run(store->set(doc, original));
    const QVariantMap stored = dataOf(doc.path());

    struct Case {
        const char *name;
        Write write;
        const char *code;
    };
    const std::vector<Case> cases = {
        {"delete in a plain set", setWith({{"a", FieldValue::deleteField()}}), "invalid-argument"},
        {"mergeFields naming a missing field", setWith({{"a", 2}}, SetOptions::fields({"zzz"})), "invalid-argument"},
        {"sentinel inside an array", setWith({{"l", QVariantList{FieldValue::serverTimestamp()}}}), "invalid-argument"},
        {"unsupported value type", setWith({{"u", QUrl("https://example.com")}}), "invalid-argument"},
        {"unsupported value deep inside", updateWith({{"m.x", QVariantList{QVariantMap{{"u", QUrl("x:y")}}}}}),
         "invalid-argument"},
        {"empty field name", setWith({{"", 1}}), "invalid-argument"},
        {"field and its sub-field together", updateWith({{"m", 1}, {"m.x", 2}}), "invalid-argument"},
        {"empty segment in a field path", updateWith({{"m..x", 1}}), "invalid-argument"},
        {"nested delete in an update value", updateWith({{"m", QVariantMap{{"x", FieldValue::deleteField()}}}}),
         "invalid-argument"},
        {"invalid date-time", setWith({{"t", QDateTime()}}), "invalid-argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.write(*store, doc)), c.code);
        EXPECT_EQ(dataOf(doc.path()), stored);
    }
}

TEST_F(DocumentStoreTest, UpdateOfAMissingDocumentFailsWithNotFound) {
    const DocumentReference doc("users/u1/journal_entries/none");
    EXPECT_EQ(codeOf(store->update(doc, {{"a", 1}})), "not-found");
    EXPECT_FALSE(exists(doc.path()));
    run(store->remove(doc)); // deleting a missing document is fine
    EXPECT_FALSE(exists(doc.path()));
}

TEST_F(DocumentStoreTest, DeletingADocumentKeepsItsSubCollections) {
    const DocumentReference user("users/u1");
    const DocumentReference entry = user.collection("journal_entries").doc("2026-1-02");
    run(store->set(user, {{"name", "Ann"}}));
    run(store->set(entry, {{"entries", QVariantList{}}}));
    run(store->remove(user));
    EXPECT_FALSE(exists(user.path()));
    EXPECT_TRUE(exists(entry.path()));
    EXPECT_EQ(run(store->count(CollectionReference("users/u1/journal_entries"))), 1);
}

TEST_F(DocumentStoreTest, AddWritesADocumentUnderANewRandomId) {
    const CollectionReference messages("users/u1/Conversations/c1/Messages");
    const DocumentReference a = run(store->add(messages, {{"content", "hi"}}));
    const DocumentReference b = run(store->add(messages, {{"content", "there"}}));
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.parent().path(), messages.path());
    EXPECT_EQ(dataOf(a.path())["content"].toString(), "hi");
    EXPECT_EQ(run(store->count(messages)), 2);
}
