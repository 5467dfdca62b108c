#pragma once
// The two fixed contract tables that give the agent, the approval engine, the request
// cards, the activity board and the approval settings one vocabulary: the activity
// table (board groups, statuses, questions, card words, general words, limits...) and
// the permissions table (approval modes, action classes, tool classes, reasons, the
// outside-words rules and the intent check settings).
//
// Both are data: JSON resources beside this header (activity_table.json and
// permissions_table.json), read on first use and kept, in their stated order, for the
// life of the process; they never change. A resource that cannot be read stops the
// program with a message naming it (contract_json.h). Every accessor is a pure lookup
// along a fixed path of keys with a stated default.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// One value of a contract table: a map (entries in their order), a list, a text, a
// whole number, a real number or a boolean. `none` stands for a missing entry.
class ContractValue {
public:
    enum class Kind { none, map, list, text, integer, real, boolean };
    using Entry = std::pair<QString, ContractValue>;

    ContractValue() = default;
    ContractValue(const char *text) : m_kind(Kind::text), m_text(QString::fromUtf8(text)) {}
    ContractValue(const QString &text) : m_kind(Kind::text), m_text(text) {}
    ContractValue(int number) : m_kind(Kind::integer), m_integer(number) {}
    ContractValue(qint64 number) : m_kind(Kind::integer), m_integer(number) {}
    ContractValue(double number) : m_kind(Kind::real), m_real(number) {}
    ContractValue(bool flag) : m_kind(Kind::boolean), m_boolean(flag) {}

    static ContractValue map(std::vector<Entry> entries);
    static ContractValue list(std::vector<ContractValue> items);
    // A list of texts.
    static ContractValue texts(const QStringList &items);

    Kind kind() const { return m_kind; }
    bool isNone() const { return m_kind == Kind::none; }
    bool isMap() const { return m_kind == Kind::map; }
    bool isList() const { return m_kind == Kind::list; }
    bool isText() const { return m_kind == Kind::text; }
    bool isNumber() const { return m_kind == Kind::integer || m_kind == Kind::real; }

    // The entry under key of a map; a missing entry (or a value that is not a map).
    const ContractValue &at(const QString &key) const;
    bool contains(const QString &key) const;
    const std::vector<Entry> &entries() const { return m_entries; }
    const std::vector<ContractValue> &items() const { return m_items; }

    // The text form: a text as it is, a number in decimal, a boolean "true"/"false",
    // empty for anything else.
    QString toText() const;
    // A number truncated toward zero (0 for anything else).
    qint64 toWhole() const;
    double toReal() const;
    bool toBool() const { return m_kind == Kind::boolean && m_boolean; }
    // As a decoded value (QVariantMap / QVariantList / leaves; a map loses its order).
    QVariant toVariant() const;

private:
    Kind m_kind = Kind::none;
    QString m_text;
    qint64 m_integer = 0;
    double m_real = 0;
    bool m_boolean = false;
    std::vector<Entry> m_entries;
    std::vector<ContractValue> m_items;
};

// A status's label (placeholders not filled) and tone ("neutral" when missing).
// Reads as its label where a text is expected.
struct ContractStatus {
    QString label;
    QString tone;
    operator QString() const { return label; }
};

// A card kind's button words.
struct CardWords {
    QString yes;
    QString no;
    bool operator==(const CardWords &) const = default;
};

class Contract {
public:
    static const ContractValue &activityTable();
    static const ContractValue &permissionsTable();

    // Over the activity table.
    static QString question(const QString &group, const QString &key, const QVariantMap &values = {});
    static QString reviewQuestion(const QString &key, const QVariantMap &values = {});
    static QString word(const QString &key, const QVariantMap &values = {});
    static ContractStatus status(const QString &key);
    static QString inTurn();
    static qint64 limit(const QString &key, qint64 fallback);
    static std::optional<double> limitValue();
    static QString requestKindLabel(const QString &kind);
    static QString platformLabel(const QString &id);
    static QString editorNoun(const QString &kind);
    static QString interactionCardKey(const QString &kind);
    static std::optional<CardWords> cardWords(const QString &cardKind);

    // Over the permissions table.
    static QString intentEndpoint();
    static QString intentReplyEndpoint();
    static qint64 intentMaxMessages();
    static qint64 intentMaxActionChars();
    static std::chrono::seconds intentTimeout();
    static QVariantMap intent();
    static QString modeField();
    static QVariantMap settings();
    static QString settingsSection();
    static QString modeLabel(const QString &modeWord);
    static QString modeDescription(const QString &modeWord);
    static QString taintResultFlag();
    static QVariantMap taint();
    static QStringList taintNameFragments();
    static QSet<QString> taintTools();
    static QString reason(const QString &key);
    static bool isNamedSpend(const QString &toolName);

    // Helpers shared with the tables' other readers.
    static QString fillWords(const QString &text, const QVariantMap &values);
    static QVariantMap mapOf(const QVariant &value);
    static QStringList listOf(const QVariant &value);
    // The value at a path of keys; a missing step reads as an empty map.
    static const ContractValue &at(const ContractValue &table, const QStringList &path);

    // Test seam: stands in for the built-in "words", "statuses" (key to label) and the
    // media-making tools until restoreDefaults(). Product code never calls it.
    static void setTables(const QVariantMap &words, const QVariantMap &statuses, const QStringList &namedSpend = {});
    static void restoreDefaults();
};

} // namespace qm
