#include "foundation/values.h"

#include <gtest/gtest.h>

#include <QTimeZone>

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
