#include "services/agent/contract/contract_json.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace qm;

namespace {

QStringList orderedKeys(const ContractValue &map) {
    QStringList keys;
    for (const auto &entry : map.entries())
        keys.append(entry.first);
    return keys;
}

ContractValue parsed(const char *text) {
    QString error;
    const std::optional<ContractValue> value = parseContractJson(QByteArray(text), &error);
    EXPECT_TRUE(value.has_value()) << text << ": " << error.toStdString();
    return value.value_or(ContractValue());
}

} // namespace

TEST(ContractJson, ObjectsKeepTheirOrder) {
    const ContractValue value = parsed(R"({"z": 1, "a": {"y": true, "b": false}, "m": []})");
    ASSERT_TRUE(value.isMap());
    EXPECT_EQ(orderedKeys(value), QStringList({"z", "a", "m"}));
    EXPECT_EQ(orderedKeys(value.at("a")), QStringList({"y", "b"}));
    EXPECT_TRUE(value.at("m").isList());
    EXPECT_TRUE(value.at("m").items().empty());
}

TEST(ContractJson, ValuesOfEachKind) {
    struct Case {
        const char *text;
        ContractValue::Kind kind;
        QString asText;
    };
    const Case cases[] = {
        {"7", ContractValue::Kind::integer, "7"},
        {"-12", ContractValue::Kind::integer, "-12"},
        {"0", ContractValue::Kind::integer, "0"},
        {"9007199254740993", ContractValue::Kind::integer, "9007199254740993"},
        {"0.4", ContractValue::Kind::real, "0.4"},
        {"1.0", ContractValue::Kind::real, "1"},
        {"2e3", ContractValue::Kind::real, "2000"},
        {"-1.5E-1", ContractValue::Kind::real, "-0.15"},
        {"true", ContractValue::Kind::boolean, "true"},
        {" false ", ContractValue::Kind::boolean, "false"},
        {R"("plain")", ContractValue::Kind::text, "plain"},
        {R"("Stopping…")", ContractValue::Kind::text, QString::fromUtf8("Stopping…")},
        {R"("say \"hi\" \\ \/ \t\n\r\b\f")", ContractValue::Kind::text, "say \"hi\" \\ / \t\n\r\b\f"},
        {R"("\u00e9\u2026")", ContractValue::Kind::text, QString::fromUtf8("é…")},
        {R"("\ud83d\ude00")", ContractValue::Kind::text, QString::fromUtf8("😀")},
        {R"("")", ContractValue::Kind::text, ""},
    };
    for (const Case &c : cases) {
        const ContractValue value = parsed(c.text);
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        EXPECT_EQ(value.toText(), c.asText) << c.text;
    }
    EXPECT_EQ(parsed("9007199254740993").toWhole(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(parsed("0.4").toReal(), 0.4);
}

TEST(ContractJson, FaultsAreRefusedWithTheirPlace) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"", "line 1, column 1: the text ends where a value is expected"},
        {"{\"a\": 1,\n \"a\": 2}", "line 2, column 2: the key \"a\" appears twice in one object"},
        {R"({"a": null})", "line 1, column 7: null has no meaning in a table"},
        {R"({"a": 1} x)", "line 1, column 10: unexpected text after the value"},
        {R"({"a" 1})", "line 1, column 6: expected ':' after a key"},
        {R"({a: 1})", "line 1, column 2: expected a key in double quotes"},
        {R"({"a": 1,})", "line 1, column 9: expected a key in double quotes"},
        {R"([1, 2)", "line 1, column 6: expected ',' or ']' in an array"},
        {R"({"a": 1 "b": 2})", "line 1, column 9: expected ',' or '}' in an object"},
        {R"(["open)", "line 1, column 7: the text ends inside a string"},
        {"[\"tab\there\"]", "line 1, column 6: a control character inside a string"},
        {R"(["\x"])", "line 1, column 4: an unknown escape in a string"},
        {R"(["\u12"])", "line 1, column 5: \\u needs four hex digits"},
        {R"(["\ud83d"])", "line 1, column 9: a lone high surrogate"},
        {R"(["\ude00"])", "line 1, column 9: a lone low surrogate"},
        {"[\"\xff\"]", "line 1, column 4: a string is not valid UTF-8"},
        {"[01]", "line 1, column 3: expected ',' or ']' in an array"},
        {"[1.]", "line 1, column 4: expected a digit after '.'"},
        {"[1e]", "line 1, column 4: expected a digit in the exponent"},
        {"[-]", "line 1, column 3: expected a digit"},
        {"[99999999999999999999]", "line 1, column 2: a whole number out of range"},
        {"[tru]", "line 1, column 2: expected a value"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(parseContractJson(QByteArray(c.text), &error).has_value()) << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(ContractJson, TheTablesAreResourcesOfTheLibrary) {
    for (const char *path : {kActivityTableResource, kPermissionsTableResource}) {
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        QString error;
        const std::optional<ContractValue> table = parseContractJson(file.readAll(), &error);
        ASSERT_TRUE(table.has_value()) << path << ": " << error.toStdString();
        EXPECT_TRUE(table->isMap()) << path;
        EXPECT_EQ(table->at("version").toWhole(), 1) << path;
        EXPECT_EQ(loadContractTable(QString::fromLatin1(path)).entries().size(), table->entries().size()) << path;
    }
}

TEST(ContractJsonDeathTest, AMissingOrBrokenTableStopsTheProgramNamingTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(loadContractTable(":/qt/qml/Quillmere/no_such_table.json"),
                 "contract table :/qt/qml/Quillmere/no_such_table.json cannot be read");

    QTemporaryDir dir;
    const QString broken = dir.filePath("broken_table.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\": 1,\n \"words\": {\"stop\": \"Stop\",}}\n");
    file.close();
    EXPECT_DEATH(loadContractTable(broken), "broken_table.json is not valid JSON: line 2, column 27");

    const QString list = dir.filePath("list_table.json");
    QFile listFile(list);
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write("[1, 2]");
    listFile.close();
    EXPECT_DEATH(loadContractTable(list), "list_table.json does not hold a JSON object");
}
