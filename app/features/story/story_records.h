#pragma once
// The value types of stories: the two kinds, one message of a thread with its status,
// the moves the storyteller offers and the score of the person's move, a thread's
// settings, the seven energies with their words and colours, and the two failures of
// story calls. Messages are read from every form they come in (stored documents,
// cache entries, the older local chat store, a finished turn's reply) by fromStored.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm::story {

enum class StoryKind { character, scenario };
QString kindText(StoryKind kind);
std::optional<StoryKind> kindFromText(const QString &text);

enum class StoryMessageStatus { sending, sent, failed };

class StoryEnergy {
public:
    // The seven keys in their fixed order.
    static const QStringList &keys();
    static std::optional<QString> normalize(const QVariant &value);
    static QString label(const QString &key);
    static QColor tint(const QString &key);
};

struct StoryMove {
    QString energy;
    QString text;
    static std::optional<StoryMove> fromMap(const QVariant &value);
    QVariantMap toMap() const;
    bool operator==(const StoryMove &) const = default;
};

struct StoryMoveResult {
    QString energy;
    double score = 0;
    static std::optional<StoryMoveResult> fromMap(const QVariant &value);
    QVariantMap toMap() const;
    bool operator==(const StoryMoveResult &) const = default;
};

struct StorySettings {
    bool life = true;
    QString intensity = QStringLiteral("honest");
    QString direction;
    static StorySettings fromMap(const QVariant &value);
    QVariantMap toMap() const;
    bool operator==(const StorySettings &) const = default;
};

struct StoryMessage {
    QString id;
    bool isUser = false;
    QString content;
    QDateTime time;
    QList<StoryMove> choices;
    std::optional<StoryMoveResult> result;
    StoryMessageStatus status = StoryMessageStatus::sent;
    std::optional<QString> chosen;

    static std::optional<StoryMessage> fromStored(const QString &id, const QVariantMap &map);
    QVariantMap toCache() const;
    // A copy with any of the result, the status and the time replaced; nothing else changes.
    StoryMessage copyWith(std::optional<std::optional<StoryMoveResult>> result = std::nullopt,
                          std::optional<StoryMessageStatus> status = std::nullopt,
                          std::optional<QDateTime> time = std::nullopt) const;
    StoryMessage withResult(std::optional<StoryMoveResult> r) const;
    StoryMessage withStatus(StoryMessageStatus s) const;
    StoryMessage withTime(const QDateTime &t) const;
    bool operator==(const StoryMessage &) const = default;

    // A stored time: a date and time, a store time stamp, or ISO-8601 text; none otherwise.
    static std::optional<QDateTime> timeOf(const QVariant &value);
};

class StoryTurnError : public std::runtime_error {
public:
    StoryTurnError(QString code, QString detail)
        : std::runtime_error(detail.toStdString()), m_code(std::move(code)), m_detail(std::move(detail)) {}
    const QString &code() const { return m_code; }
    const QString &detail() const { return m_detail; }

private:
    QString m_code;
    QString m_detail;
};

class StoryEditError : public std::runtime_error {
public:
    explicit StoryEditError(QString message, QStringList people = {})
        : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_people(std::move(people)) {}
    const QString &message() const { return m_message; }
    const QStringList &people() const { return m_people; }

private:
    QString m_message;
    QStringList m_people;
};

struct StoryThreadEntry {
    std::optional<QDateTime> at;
    QString id;
    QString preview;
};

struct CachedThread {
    bool hasOlder = false;
    QList<StoryMessage> messages;
};

struct VisibilityOutcome {
    std::optional<QString> error;
    bool ok = false;
    QStringList people;
};

} // namespace qm::story
