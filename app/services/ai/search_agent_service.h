#pragma once
// The agent chat's client for the backend calls it makes outside a local turn:
// turn control for a turn that the backend holds or that runs on another of the
// person's devices (steer it, stop it, stop the tasks it delegated), the catalogue
// of models, and the chat's starter questions ("openers") drawn from the person's
// latest journal entries or from one analysed entry.
//
// Every call is quiet on failure: it gives a neutral result (false, 0, an unreached
// stop result, none or fallback questions) and never throws to the caller.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// The answer to a stop request.
struct TurnStopResult {
    bool reached = false;   // the backend answered with status 200
    bool cancelled = false; // the backend says it cancelled the turn
    QString state;          // the turn's state as the backend reports it
    QString device;         // the device that ran the turn, when named

    static TurnStopResult unreached() { return {}; }
    // Reads a 200 answer's decoded body.
    static TurnStopResult fromBody(const QVariant &decoded);
    bool operator==(const TurnStopResult &) const = default;
};

// A set of starter questions.
struct AgentOpeners {
    QStringList questions;
    bool personalized = false;
    QString fingerprint;
    bool operator==(const AgentOpeners &) const = default;
};

class RateLimitException : public std::runtime_error {
public:
    RateLimitException(const QString &message, int statusCode);
    QString message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    // "RateLimitException: " and the message.
    QString toString() const;

private:
    QString m_message;
    int m_statusCode;
};

class SearchAgentService {
public:
    static constexpr qint64 kTurnControlTimeoutMs = 6000;
    static constexpr qint64 kModelsTimeoutMs = 12000;
    static constexpr qint64 kQuestionsTimeoutMs = 45000;
    static constexpr const char *kOpenersKeyPrefix = "agent_openers_";

    // Reads the current avatar's journal entries (maps).
    using JournalReader = std::function<QCoro::Task<QVariantList>()>;

    SearchAgentService();
    // Readers of the locally cached journal and of the full journal (tests put their
    // own; by default the journal store's readers).
    SearchAgentService(JournalReader cacheOnly, JournalReader full);

    // ---- turn control ----
    QCoro::Task<bool> steerRunningTurn(QString conversationId, QString message);
    QCoro::Task<TurnStopResult> requestTurnStop(std::optional<QString> conversationId, std::optional<QString> runId);
    static QVariantMap cancelBody(const std::optional<QString> &conversationId, const std::optional<QString> &runId);
    QCoro::Task<bool> cancelRunningTurn(QString conversationId);
    QCoro::Task<qint64> stopDelegatedTasks(QString conversationId);

    // ---- models ----
    QCoro::Task<std::optional<QVariantMap>> fetchModels();
    // The catalogue, or why there is none in the person's words (the answer's own
    // sentence, else the failure's).
    struct ModelCatalogue {
        std::optional<QVariantMap> catalogue;
        QString problem;
    };
    QCoro::Task<ModelCatalogue> fetchModelCatalogue();

    // ---- openers ----
    static const QStringList &genericOpeners();
    static bool isGenericSet(const QStringList &questions);
    // "empty", or the count, ":" and the first entry's "id".
    static QString journalFingerprint(const QVariantList &entries);
    // The newest five readable entries for openers.
    QCoro::Task<QVariantList> recentJournalForOpeners();
    // None when the journal has not changed since lastFingerprint.
    QCoro::Task<std::optional<AgentOpeners>> generateJournalQuestions(std::optional<QString> agentBrief,
                                                                      QString agentName,
                                                                      std::optional<QString> lastFingerprint,
                                                                      QString scope);
    static QString openersKey(const QString &scope, const QString &agentId);
    static std::optional<AgentOpeners> readCachedOpeners(const QString &scope, const QString &agentId);
    static void writeCachedOpeners(const QString &scope, const QString &agentId, const AgentOpeners &openers);
    static void clearCachedOpeners();

    QCoro::Task<QStringList> generateAnalysisQuestions(QString analysis, std::optional<QVariantList> energies,
                                                       std::optional<QStringList> emotions, QString journalEntry,
                                                       std::optional<QStringList> tags, std::optional<QString> title,
                                                       std::optional<QString> userId);
    static QStringList analysisFallbackQuestions(const std::optional<QVariantList> &energies,
                                                 const std::optional<QStringList> &emotions);

    // Forgets that the full journal read for openers was tried (tests only).
    static void resetFullJournalMarkForTests();

private:
    JournalReader m_cacheOnly;
    JournalReader m_full;
};

} // namespace qm
