#include "foundation/values.h"

#include "foundation/json_size.h"
#include "foundation/ordered_map.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qm;

TEST(JsonTest, DecodesScalarsObjectsAndKeepsLargeIntegers) {
    EXPECT_EQ(json::decode("42")->toLongLong(), 42);
    EXPECT_EQ(json::decode("\"x\"")->toString(), QStringLiteral("x"));
    EXPECT_TRUE(json::decode("null")->isNull());
    auto m = json::decodeMap(R"({"big": 9007199254740993, "f": 1.5, "l": [1, "a", null], "o": {"k": true}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value("big").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(m->value("big").typeId(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(m->value("f").toDouble(), 1.5);
    EXPECT_EQ(m->value("l").toList().size(), 3);
    EXPECT_TRUE(m->value("o").toMap().value("k").toBool());
}

TEST(JsonTest, BadInputReportsAnErrorWithoutThrowing) {
    json::DecodeError err;
    EXPECT_FALSE(json::decode("{\"a\":", &err));
    EXPECT_FALSE(err.message.isEmpty());
    EXPECT_FALSE(json::decodeMap("[1,2]", &err));
    EXPECT_EQ(err.message, QStringLiteral("expected a JSON object"));
    EXPECT_FALSE(json::decode("", &err));
    // An array or object after white space parses as it is; what follows it is an error.
    ASSERT_TRUE(json::decode(" \n[1, {\"k\": null}]\t"));
    EXPECT_EQ(json::decode(" \n[1, {\"k\": null}]\t")->toList().size(), 2);
    EXPECT_FALSE(json::decode("{\"a\": 1} x", &err));
    EXPECT_FALSE(json::decode("[1] [2]", &err));
    err = {};
    EXPECT_FALSE(json::decode("{\"a\": x}", &err));
    EXPECT_EQ(err.offset, 6) << err.message.toStdString();
}

TEST(JsonTest, EncodesTimesBytesAndNonFiniteNumbers) {
    QVariantMap m;
    m["t"] = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8), Qt::UTC);
    m["b"] = QByteArray("hi");
    m["nan"] = std::nan("");
    m["n"] = QVariant();
    EXPECT_EQ(json::encode(m), QByteArray(R"({"b":"aGk=","n":null,"nan":null,"t":"2026-03-04T05:06:07.008Z"})"));
    EXPECT_EQ(json::encode(QVariant(true)), QByteArray("true"));
    EXPECT_EQ(json::encode(QVariant(QStringLiteral("a\"b"))), QByteArray(R"("a\"b")"));
}

TEST(JsonTest, RoundTripKeepsShape) {
    const QByteArray text = R"({"a":[1,2.5,"x",{"b":null}],"c":false})";
    EXPECT_EQ(json::encode(*json::decode(text)), text);
}

// The compact bytes QJsonDocument writes for a value, as json::encode always wrote them.
QByteArray throughDocument(const QVariant &value) {
    const QJsonValue jv = json::toJsonValue(value);
    if (jv.isObject())
        return QJsonDocument(jv.toObject()).toJson(QJsonDocument::Compact);
    if (jv.isArray())
        return QJsonDocument(jv.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{jv}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

TEST(JsonTest, EncodingWritesTheBytesQJsonDocumentWritesForEveryKindOfValue) {
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE42));
    // 16 Ki characters is where a long text is cut to be escaped.
    const QString a16k = QString(16 * 1024 - 1, QLatin1Char('a'));
    QString veryLong;
    while (veryLong.size() < 3 * 1024 * 1024)
        veryLong += QStringLiteral("Words, \"quoted\", café 東京 🙂\n\t");
    const struct {
        const char *name;
        QVariant value;
    } cases[]{
        {"empty map", QVariantMap()},
        {"empty list", QVariantList()},
        {"empty text", QString()},
        {"null", QVariant()},
        {"ascii", QStringLiteral("plain")},
        {"printable ASCII with a slash and DEL", QString(QStringLiteral("a/b~ {}[]") + QChar(0x7f))},
        {"escapes", QString(QStringLiteral("\"\\/\b\f\n\r\t") + QChar(0x01) + QChar(0x1f) + QChar(0x7f))},
        {"outside the basic plane", QStringLiteral("🙂😀𝄞🚀")},
        {"lone halves", QVariantList{high, low, QStringLiteral("a") + high + QStringLiteral("b"), low + high}},
        {"a pair across the stretch", a16k + high + low + QStringLiteral("tail")},
        {"a lone half at the stretch's end", a16k + high + QStringLiteral("x")},
        {"numbers, flags and times", QVariantMap{{"i", qint64(-7)},
                                                 {"big", std::numeric_limits<qint64>::max()},
                                                 {"u", quint64(18446744073709551615ULL)},
                                                 {"d", 0.1},
                                                 {"e", 1e300},
                                                 {"nan", std::nan("")},
                                                 {"b", true},
                                                 {"t", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)},
                                                 {"bytes", QByteArray("\x01\x02")},
                                                 {"strings", QVariant(QStringList{"a", "b"})},
                                                 {"hash", QVariant(QVariantHash{{"z", 1}, {"a", 2}})}}},
        {"keys that need escapes and keys beyond ASCII",
         QVariantMap{{"q\"uote", 1}, {"é", 2}, {"\xef\xbd\x81", 3}, {"🙂", 4}, {"z", 5}}},
        {"nested", QVariantMap{{"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}},
                                                         QVariantMap{{"content", veryLong}, {"role", "assistant"}}}},
                               {"n", QVariant()},
                               {"empty", QVariantMap()}}},
        {"very long", veryLong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = throughDocument(c.value);
        EXPECT_TRUE(json::encode(c.value) == expected) << json::encode(c.value).left(300).toStdString();
        QByteArray into("prefix:");
        json::encodeInto(into, c.value);
        EXPECT_TRUE(into == "prefix:" + expected);
    }
}

TEST(JsonTest, TheMeasuredSizeIsNeverLessThanTheBytesWrittenAndExactForPlainText) {
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE42));
    QString veryLong;
    while (veryLong.size() < 1024 * 1024)
        veryLong += QStringLiteral("Words, \"quoted\", café 東京 🙂\n\t");
    const struct {
        const char *name;
        QVariant value;
        bool exact;
    } cases[]{
        {"null", QVariant(), true},
        {"empty text", QString(), true},
        {"empty map and list", QVariantMap{{"m", QVariantMap()}, {"l", QVariantList()}}, true},
        {"plain ASCII", QStringLiteral("plain words / and ~{}[]"), true},
        {"DEL", QString(QChar(0x7f)), true},
        {"short escapes", QStringLiteral("\"\\\b\f\n\r\t"), true},
        {"control characters", QString(QChar(0x01)) + QChar(0x1f), true},
        {"two and three bytes of UTF-8", QStringLiteral("café 東京") + QChar(0xfeff) + QChar(0x2028) + QChar(0xffff),
         true},
        {"outside the basic plane", QStringLiteral("🙂😀𝄞🚀"), true},
        {"lone halves", QVariantList{high, low, QStringLiteral("a") + high + QStringLiteral("b"), low + high}, false},
        {"lists and maps of texts",
         QVariantMap{{"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}},
                     {"strings", QStringList{"a", "b"}},
                     {"hash", QVariantHash{{"z", "1"}, {"a", "2"}}},
                     {"é", "beyond ASCII"}},
         true},
        {"numbers and flags",
         QVariantList{qint64(-7), std::numeric_limits<qint64>::min(), quint64(18446744073709551615ULL), 0.1,
                      -2.2250738585072014e-308, 1e300, std::nan(""), true, false},
         false},
        {"times and bytes",
         QVariantList{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC), QByteArray("\x01\x02\xff")}, true},
        {"ordered members", QVariant::fromValue(OrderedMap(QVariantMap{{"b", "x"}, {"a", QVariantList{"y"}}})), true},
        {"very long", veryLong, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray written;
        json::encodeInto(written, c.value);
        const qsizetype measured = json::encodedSizeAtMost(c.value);
        if (c.exact)
            EXPECT_EQ(measured, written.size()) << written.left(200).toStdString();
        else
            EXPECT_GE(measured, written.size()) << written.left(200).toStdString();
    }
}

TEST(JsonTest, TheRecordsOfOneTextHoldEachMemberNameOnce) {
    // A year of journal entries repeats the same names in every record: the maps share
    // one copy of each name, and their values are their own.
    const auto decoded = json::decode(R"([{"title": "a", "mood": {"name": "calm"}},
                                          {"title": "b", "mood": {"name": "low"}}])");
    ASSERT_TRUE(decoded);
    const QVariantList list = decoded->toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap first = list.at(0).toMap();
    const QVariantMap second = list.at(1).toMap();
    EXPECT_EQ(first.value("title"), "a");
    EXPECT_EQ(second.value("title"), "b");
    EXPECT_EQ(second.value("mood").toMap().value("name"), "low");
    EXPECT_EQ(first.firstKey().constData(), second.firstKey().constData());
    EXPECT_EQ(first.value("mood").toMap().firstKey().constData(), second.value("mood").toMap().firstKey().constData());
    EXPECT_NE(first.value("title").toString().constData(), second.value("title").toString().constData());
}

TEST(OrderedMapTest, KeepsTheOrderItWasGivenWhenWrittenAndReadsAsAMap) {
    OrderedMap inner{{"z", 1}, {"a", QVariantList{true, QVariant()}}};
    OrderedMap outer{{"type", "stdio"}, {"command", "node"}, {"args", QVariantList{"x"}}};
    outer.insert("env", QVariant::fromValue(inner));
    outer.insert("type", "http"); // a present key keeps its place
    const QVariant held = QVariant::fromValue(outer);
    EXPECT_EQ(json::encode(held),
              QByteArray(R"({"type":"http","command":"node","args":["x"],"env":{"z":1,"a":[true,null]}})"));
    // Inside a sorted map and a list the order is kept too.
    EXPECT_EQ(
        json::encode(QVariantMap{{"b", QVariantList{held}}, {"a", 1}}),
        QByteArray(R"({"a":1,"b":[{"type":"http","command":"node","args":["x"],"env":{"z":1,"a":[true,null]}}]})"));
    // Readers take it for a map.
    EXPECT_TRUE(isMap(held));
    EXPECT_EQ(held.toMap().value("command"), "node");
    EXPECT_EQ(mapOf(held).keys(), QStringList({"args", "command", "env", "type"}));
    EXPECT_EQ(readString(mapOf(held), "type"), "http");
    outer.remove("command");
    EXPECT_EQ(outer.keys(), QStringList({"type", "args", "env"}));
}

TEST(OrderedMapTest, AKeyOrderAppliesToEveryMapOfAValue) {
    const QVariantMap answer{{"success", true},
                             {"items", QVariantList{QVariantMap{{"b", 1}, {"id", "x"}, {"a", 2}}}},
                             {"next", QVariantMap{{"z", 1}, {"name", "n"}}}};
    EXPECT_EQ(json::encode(inKeyOrder(answer, {"success", "items", "next", "id", "name"})),
              QByteArray(R"({"success":true,"items":[{"id":"x","a":2,"b":1}],"next":{"name":"n","z":1}})"));
}

TEST(OrderedMapTest, IndentedFormPutsEachMemberOnItsOwnLine) {
    const OrderedMap root{{"mcpServers", QVariant::fromValue(OrderedMap{{"b", QVariant::fromValue(OrderedMap{})},
                                                                        {"a", QVariantList{1, 2}}})},
                          {"empty", QVariantList{}}};
    EXPECT_EQ(json::encodeIndented(QVariant::fromValue(root), 2), QByteArray("{\n"
                                                                             "  \"mcpServers\": {\n"
                                                                             "    \"b\": {},\n"
                                                                             "    \"a\": [\n"
                                                                             "      1,\n"
                                                                             "      2\n"
                                                                             "    ]\n"
                                                                             "  },\n"
                                                                             "  \"empty\": []\n"
                                                                             "}\n"));
    // Without any ordered map, encode's indented form is Qt's own.
    EXPECT_EQ(json::encode(QVariantMap{{"a", 1}}, true), QByteArray("{\n    \"a\": 1\n}"));
}

TEST(OrderedMapTest, DecodingKeepsTheTextsOrderAtEveryDepth) {
    const QByteArray text = " { \"z\" : {\"y\":\"\\\"}\", \"x\": [ {\"q\":1 , \"p\":-2.5e1}, [] ,\"s\" ]},"
                            "\"a\":null,\"m\":{}, \"z2\" :true}";
    const std::optional<OrderedMap> read = json::decodeOrdered(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keys(), QStringList({"z", "a", "m", "z2"}));
    EXPECT_EQ(json::encode(QVariant::fromValue(*read)),
              QByteArray(R"({"z":{"y":"\"}","x":[{"q":1,"p":-25},[],"s"]},"a":null,"m":{},"z2":true})"));
    json::DecodeError error;
    EXPECT_FALSE(json::decodeOrdered("[1]", &error));
    EXPECT_FALSE(json::decodeOrdered("{\"a\":", &error));
}

struct ReaderCase {
    const char *name;
    QVariantMap map;
    QString text;
    qint64 whole;
    bool yes;
};

TEST(ReaderTest, BothSpellingsAndFallbacks) {
    const QVariantMap m{{"thumbnail_url", QVariant()},
                        {"thumbnailUrl", "https://x/t.png"},
                        {"count", "12"},
                        {"ratio", 2.9},
                        {"flag", "TRUE"},
                        {"one", 1},
                        {"list", QVariantList{"a", 2, true, QVariant()}},
                        {"obj", QVariantMap{{"k", "v"}}}};
    // The null snake_case key is skipped and the camelCase one is read.
    EXPECT_EQ(readString(m, {"thumbnail_url", "thumbnailUrl"}), QStringLiteral("https://x/t.png"));
    EXPECT_EQ(readString(m, "missing", "def"), QStringLiteral("def"));
    EXPECT_EQ(readInt(m, "count"), 12);
    EXPECT_EQ(readInt(m, "ratio"), 2);
    EXPECT_EQ(readInt(m, "flag", -1), -1);
    EXPECT_DOUBLE_EQ(readDouble(m, "count"), 12.0);
    EXPECT_TRUE(readBool(m, "flag"));
    EXPECT_TRUE(readBool(m, "one"));
    EXPECT_TRUE(readBool(m, "missing", true));
    EXPECT_FALSE(readBool(m, "count", false)); // 12 is not a yes/no
    EXPECT_EQ(readStringList(m, "list"), QStringList({"a", "2"}));
    EXPECT_EQ(readMap(m, "obj").value("k").toString(), QStringLiteral("v"));
    EXPECT_TRUE(readMap(m, "list").isEmpty());
    EXPECT_TRUE(readList(m, "obj").isEmpty());
    EXPECT_EQ(readString(m, "ratio"), QStringLiteral("2.9"));
    EXPECT_EQ(readString(m, "one"), QStringLiteral("1"));

    // A number past what 64 bits hold is not a whole number to read, as a decimal or
    // as text; the largest that fit still are.
    const QVariantMap huge = *json::decodeMap(R"({"a":1e30,"b":-1e19,"c":"1e30","d":-9223372036854775808.0,
                                                  "e":9.2233720368547748e18})");
    EXPECT_EQ(readInt(huge, "a", -1), -1);
    EXPECT_EQ(readInt(huge, "b", -1), -1);
    EXPECT_EQ(readInt(huge, "c", -1), -1);
    EXPECT_EQ(readOptInt(huge, {"a", "c"}), std::nullopt);
    EXPECT_EQ(readInt(huge, "d"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(readInt(huge, "e"), 9223372036854774784LL);
}

TEST(ReaderTest, TimesFromTextNumbersAndDateTimes) {
    const QDateTime expected(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    const QVariantMap m{{"iso", "2026-12-16T10:00:00Z"},
                        {"offset", "2026-12-16T11:00:00+01:00"},
                        {"ms", expected.toMSecsSinceEpoch()},
                        {"dt", expected},
                        {"bad", "yesterday"}};
    for (const char *key : {"iso", "offset", "ms", "dt"}) {
        auto t = readDateTime(m, key);
        ASSERT_TRUE(t) << key;
        EXPECT_EQ(*t, expected) << key;
    }
    EXPECT_FALSE(readDateTime(m, "bad"));
    EXPECT_FALSE(readDateTime(m, "missing"));
    EXPECT_EQ(isoString(expected), QStringLiteral("2026-12-16T10:00:00.000Z"));
}

struct TextFormCase {
    const char *name;
    QVariant value;
    QString stringText;
    QString scalarText;
    QString textOrNumber;
    QString textForm;
    QString textOrJson;
};

TEST(TextFormTest, EachFormOfEachKindOfValue) {
    const QDateTime utc(QDate(2026, 3, 4), QTime(5, 6, 7, 8), Qt::UTC);
    const QDateTime plusOne(QDate(2026, 3, 4), QTime(6, 6, 7, 8), QTimeZone(3600));
    const std::vector<TextFormCase> cases{
        {"null", QVariant(), "", "", "", "", "null"},
        {"text", QStringLiteral("a b"), "a b", "a b", "a b", "a b", "a b"},
        {"empty text", QString(), "", "", "", "", ""},
        {"true", true, "", "true", "", "true", "true"},
        {"false", false, "", "false", "", "false", "false"},
        {"whole number", qint64(-12), "", "-12", "-12", "-12", "-12"},
        {"int", 7, "", "7", "7", "7", "7"},
        {"decimal", 2.5, "", "2.5", "2.5", "2.5", "2.5"},
        {"whole decimal", 3.0, "", "3", "3", "3", "3"},
        {"long decimal", 0.1 + 0.2, "", "0.30000000000000004", "0.3", "0.3", "0.30000000000000004"},
        {"not a number", std::nan(""), "", "nan", "", "nan", "null"},
        {"time in UTC", utc, "", "2026-03-04T05:06:07.008Z", "", "2026-03-04T05:06:07.008Z",
         "\"2026-03-04T05:06:07.008Z\""},
        {"time in another zone", plusOne, "", "2026-03-04T06:06:07.008+01:00", "", "2026-03-04T05:06:07.008Z",
         "\"2026-03-04T05:06:07.008Z\""},
        {"bytes", QByteArray("h\xc3\xa9"), "", "h\u00e9", "", "h\u00e9", "\"aMOp\""},
        {"map", QVariantMap{{"k", 1}, {"s", "x"}}, "", "", "", R"({"k":1,"s":"x"})", R"({"k":1,"s":"x"})"},
        {"empty map", QVariantMap{}, "", "", "", "{}", "{}"},
        {"hash", QVariantHash{{"k", true}}, "", "", "", R"({"k":true})", R"({"k":true})"},
        {"list", QVariantList{1, "a", QVariant()}, "", "", "", R"([1,"a",null])", R"([1,"a",null])"},
        {"text list of one", QStringList{"x"}, "", "x", "", R"(["x"])", R"(["x"])"},
        {"text list of two", QStringList{"x", "y"}, "", "", "", R"(["x","y"])", R"(["x","y"])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringText(c.value), c.stringText);
        EXPECT_EQ(scalarText(c.value), c.scalarText);
        EXPECT_EQ(textOrNumber(c.value), c.textOrNumber);
        EXPECT_EQ(textForm(c.value), c.textForm);
        EXPECT_EQ(textOrJson(c.value), c.textOrJson);
    }
}

struct DecimalCase {
    double value;
    QString digits15;
    QString shortest;
    QString digits17;
    QString pointOnWhole;
};

TEST(TextFormTest, DecimalForms) {
    const std::vector<DecimalCase> cases{
        {2.5, "2.5", "2.5", "2.5", "2.5"},
        {3.0, "3", "3", "3", "3.0"},
        {-40.0, "-40", "-40", "-40", "-40.0"},
        {0.1, "0.1", "0.1", "0.10000000000000001", "0.1"},
        {0.1 + 0.2, "0.3", "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
        {1e15, "1e+15", "1e+15", "1000000000000000", "1e+15"},
        {1e20, "1e+20", "1e+20", "1e+20", "1e+20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(textForm(c.value, DecimalForm::Digits15), c.digits15);
        EXPECT_EQ(textForm(c.value, DecimalForm::Shortest), c.shortest);
        EXPECT_EQ(textForm(c.value, DecimalForm::Digits17), c.digits17);
        EXPECT_EQ(textForm(c.value, DecimalForm::PointOnWhole), c.pointOnWhole);
    }
}

struct ShapeCase {
    const char *name;
    QVariant value;
    bool number;
    std::optional<qint64> truncated;
    int mapSize;  // -1: not a map (mapOf gives an empty map)
    int listSize; // -1: not a list (listOf gives an empty list)
};

TEST(ValueShapeTest, NumbersMapsAndLists) {
    const std::vector<ShapeCase> cases{
        {"null", QVariant(), false, std::nullopt, -1, -1},
        {"whole number", qint64(-7), true, -7, -1, -1},
        {"decimal", 2.9, true, 2, -1, -1},
        {"negative decimal", -2.9, true, -2, -1, -1},
        {"infinite decimal", std::numeric_limits<double>::infinity(), true, std::nullopt, -1, -1},
        {"decimal past 64 bits", 1e30, true, std::nullopt, -1, -1},
        {"decimal just past 64 bits", 9223372036854775808.0, true, std::nullopt, -1, -1},
        {"least 64-bit decimal", -9223372036854775808.0, true, std::numeric_limits<qint64>::min(), -1, -1},
        {"numeric text", QStringLiteral("12"), false, std::nullopt, -1, -1},
        {"flag", true, false, std::nullopt, -1, -1},
        {"map", QVariantMap{{"a", 1}}, false, std::nullopt, 1, -1},
        {"hash", QVariantHash{{"a", 1}, {"b", 2}}, false, std::nullopt, 2, -1},
        {"list", QVariantList{1, 2, 3}, false, std::nullopt, -1, 3},
        {"text list", QStringList{"x"}, false, std::nullopt, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNumber(c.value), c.number);
        EXPECT_EQ(truncatedNumber(c.value), c.truncated);
        EXPECT_EQ(isMap(c.value), c.mapSize >= 0);
        EXPECT_EQ(mapOf(c.value).size(), std::max(c.mapSize, 0));
        EXPECT_EQ(isList(c.value), c.listSize >= 0);
        EXPECT_EQ(listOf(c.value).size(), std::max(c.listSize, 0));
    }
}
