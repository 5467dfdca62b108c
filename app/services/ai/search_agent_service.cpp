#include "services/ai/search_agent_service.h"

#include "core/failure_words.h"
#include "models/agent/search_agent_stream_readers.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/journal_analysis.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

using events::isTrue;

bool g_fullJournalTried = false;

QString u(const char *text) { return QString::fromUtf8(text); }

bool hasToken(const HeaderMap &headers) {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 && !it.value().isEmpty())
            return true;
    }
    return false;
}

// The first three "questions" of a 200 answer; throws when they are not a list of texts.
QStringList questionsOf(const ApiResponse &response) {
    const std::optional<QVariant> decoded = response.json();
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the answer is not an object");
    const QVariant raw = decoded->toMap().value(u("questions"));
    if (raw.typeId() != QMetaType::QVariantList)
        throw std::runtime_error("the answer has no list of questions");
    QStringList out;
    for (const QVariant &q : raw.toList()) {
        if (q.typeId() != QMetaType::QString)
            throw std::runtime_error("a question is not text");
        if (out.size() < 3)
            out.append(q.toString());
    }
    return out;
}

[[noreturn]] void throwForStatus(const ApiResponse &response, const char *what) {
    if (response.statusCode == 429)
        throw RateLimitException(u("Rate limit reached, please try after sometime."), 429);
    throw std::runtime_error(
        (u(what) + QString::number(response.statusCode) + u(" - ") + response.text()).toStdString());
}

qint64 entryTimeMs(const QVariantMap &entry) {
    const QVariant date = entry.value(u("date"));
    if (!date.isValid() || date.isNull())
        return -1;
    QDateTime t;
    if (date.typeId() == QMetaType::QDateTime)
        t = date.toDateTime();
    else
        t = QDateTime::fromString(date.toString().trimmed(), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

QCoro::Task<QVariantList> defaultCacheOnly() {
    QVariantList entries = co_await StoragePrefs::readJournalByAvatarCacheOnly();
    co_return entries;
}

QCoro::Task<QVariantList> defaultFull() {
    QVariantList entries = co_await StoragePrefs::readJournalByAvatar();
    co_return entries;
}

} // namespace

// ---- records ----------------------------------------------------------------------

TurnStopResult TurnStopResult::fromBody(const QVariant &decoded) {
    TurnStopResult out;
    out.reached = true;
    if (decoded.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap body = decoded.toMap();
    const QVariant cancelled = body.value(QStringLiteral("cancelled"));
    out.cancelled = cancelled.typeId() == QMetaType::Bool && cancelled.toBool();
    const QVariant state = body.value(QStringLiteral("state"));
    out.state = state.isNull() ? QString() : state.toString().trimmed();
    if (out.state.isEmpty())
        out.state = out.cancelled ? QStringLiteral("stopped") : QStringLiteral("not_running");
    const QVariant device = body.value(QStringLiteral("device"));
    out.device = device.isNull() ? QString() : device.toString().trimmed();
    return out;
}

RateLimitException::RateLimitException(const QString &message, int statusCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_statusCode(statusCode) {}

QString RateLimitException::toString() const { return QStringLiteral("RateLimitException: ") + m_message; }

// ---- the service ------------------------------------------------------------------

SearchAgentService::SearchAgentService() : SearchAgentService(&defaultCacheOnly, &defaultFull) {}

SearchAgentService::SearchAgentService(JournalReader cacheOnly, JournalReader full)
    : m_cacheOnly(cacheOnly ? std::move(cacheOnly) : JournalReader(&defaultCacheOnly)),
      m_full(full ? std::move(full) : JournalReader(&defaultFull)) {}

QCoro::Task<bool> SearchAgentService::steerRunningTurn(QString conversationId, QString message) {
    const QString text = message.trimmed();
    if (text.isEmpty())
        co_return false;
    try {
        const HeaderMap headers = co_await ApiClient::getAuthHeaders();
        if (!hasToken(headers))
            co_return false;
        QVariantMap body{{u("message"), text}};
        if (!conversationId.isEmpty())
            body.insert(u("conversation_id"), conversationId);
        const ApiResponse response = co_await ApiClient::post(u("/api/agent/steer"), body, {}, kTurnControlTimeoutMs);
        if (response.statusCode != 200)
            co_return false;
        const std::optional<QVariant> decoded = response.json();
        co_return decoded && decoded->typeId() == QMetaType::QVariantMap &&isTrue(decoded->toMap().value(u("steered")));
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("steer failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QVariantMap SearchAgentService::cancelBody(const std::optional<QString> &conversationId,
                                           const std::optional<QString> &runId) {
    QVariantMap body{{QStringLiteral("scope"), QStringLiteral("turn")}, {QStringLiteral("stop_delegated"), true}};
    const QString conversation = conversationId.value_or(QString()).trimmed();
    if (!conversation.isEmpty())
        body.insert(QStringLiteral("conversation_id"), conversation);
    const QString run = runId.value_or(QString()).trimmed();
    if (!run.isEmpty())
        body.insert(QStringLiteral("run_id"), run);
    return body;
}

QCoro::Task<TurnStopResult> SearchAgentService::requestTurnStop(std::optional<QString> conversationId,
                                                                std::optional<QString> runId) {
    try {
        const HeaderMap headers = co_await ApiClient::getAuthHeaders();
        if (!hasToken(headers))
            co_return TurnStopResult::unreached();
        const QVariantMap body = cancelBody(conversationId, runId);
        const ApiResponse response = co_await ApiClient::post(u("/api/agent/cancel"), body, {}, kTurnControlTimeoutMs);
        if (response.statusCode != 200)
            co_return TurnStopResult::unreached();
        const std::optional<QVariant> decoded = response.json();
        if (!decoded)
            co_return TurnStopResult::unreached();
        co_return TurnStopResult::fromBody(*decoded);
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("stop request failed: ") + QString::fromUtf8(e.what()));
        co_return TurnStopResult::unreached();
    }
}

QCoro::Task<bool> SearchAgentService::cancelRunningTurn(QString conversationId) {
    const TurnStopResult result = co_await requestTurnStop(conversationId, std::nullopt);
    co_return result.cancelled;
}

QCoro::Task<qint64> SearchAgentService::stopDelegatedTasks(QString conversationId) {
    try {
        const HeaderMap headers = co_await ApiClient::getAuthHeaders();
        if (!hasToken(headers))
            co_return 0;
        QVariantMap body;
        if (!conversationId.isEmpty())
            body.insert(u("conversation_id"), conversationId);
        const ApiResponse response =
            co_await ApiClient::post(u("/api/ai-agent/tasks/stop"), body, {}, kTurnControlTimeoutMs);
        if (response.statusCode != 200)
            co_return 0;
        const std::optional<QVariant> decoded = response.json();
        if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
            co_return 0;
        const QVariant stopped = decoded->toMap().value(u("stopped"));
        if (stopped.typeId() == QMetaType::LongLong || stopped.typeId() == QMetaType::Int ||
            stopped.typeId() == QMetaType::ULongLong || stopped.typeId() == QMetaType::UInt)
            co_return stopped.toLongLong();
        co_return 0;
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("stopping delegated tasks failed: ") + QString::fromUtf8(e.what()));
        co_return 0;
    }
}

QCoro::Task<std::optional<QVariantMap>> SearchAgentService::fetchModels() {
    auto fetching = fetchModelCatalogue();
    ModelCatalogue answer = co_await std::move(fetching);
    co_return std::move(answer.catalogue);
}

QCoro::Task<SearchAgentService::ModelCatalogue> SearchAgentService::fetchModelCatalogue() {
    ModelCatalogue out;
    try {
        const HeaderMap accept{{u("Accept"), u("application/json")}};
        const ApiResponse response = co_await ApiClient::get(u("/api/ai-agent/models"), accept, kModelsTimeoutMs);
        if (response.statusCode != 200) {
            const QString detail = FailureWords::shownDetail(response.body);
            out.problem = detail.isEmpty() ? FailureWords::of(response) : detail;
            co_return out;
        }
        const std::optional<QVariant> decoded = response.json();
        if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
            out.problem = u("The list of models could not be read. Try again in a moment.");
            co_return out;
        }
        out.catalogue = decoded->toMap();
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("model catalogue failed: ") + QString::fromUtf8(e.what()));
        out.problem = FailureWords::reasonOf(e);
    }
    co_return out;
}

// ---- openers ----------------------------------------------------------------------

const QStringList &SearchAgentService::genericOpeners() {
    static const QStringList openers = {QStringLiteral("What real-life pattern is holding me back right now?"),
                                        QStringLiteral("What should I post next to improve my viral odds?"),
                                        QStringLiteral("What should I learn next to level up faster?")};
    return openers;
}

bool SearchAgentService::isGenericSet(const QStringList &questions) {
    if (questions.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (questions.at(i).trimmed() != genericOpeners().at(i))
            return false;
    }
    return true;
}

QString SearchAgentService::journalFingerprint(const QVariantList &entries) {
    if (entries.isEmpty())
        return QStringLiteral("empty");
    const QVariant id = entries.first().toMap().value(QStringLiteral("id"));
    return QString::number(entries.size()) + QLatin1Char(':') + (id.isNull() ? QString() : id.toString());
}

void SearchAgentService::resetFullJournalMarkForTests() { g_fullJournalTried = false; }

QCoro::Task<QVariantList> SearchAgentService::recentJournalForOpeners() {
    QVariantList entries;
    try {
        auto cached = m_cacheOnly();
        entries = co_await std::move(cached);
    } catch (const std::exception &) {
        entries.clear();
    }
    if (entries.isEmpty() && !g_fullJournalTried) {
        g_fullJournalTried = true;
        try {
            auto full = m_full();
            entries = co_await std::move(full);
        } catch (const std::exception &) {
            entries.clear();
        }
    }
    QList<QPair<qint64, QVariantMap>> timed;
    for (const QVariant &e : entries) {
        const QVariantMap entry = e.toMap();
        if (isTrue(entry.value(u("encrypted"))))
            continue;
        timed.append({entryTimeMs(entry), entry});
    }
    std::stable_sort(
        timed.begin(), timed.end(),
        [](const QPair<qint64, QVariantMap> &a, const QPair<qint64, QVariantMap> &b) { return a.first > b.first; });
    QVariantList out;
    for (const auto &t : timed) {
        if (out.size() == 5)
            break;
        out.append(t.second);
    }
    co_return out;
}

QCoro::Task<std::optional<AgentOpeners>>
SearchAgentService::generateJournalQuestions(std::optional<QString> agentBrief, QString agentName,
                                             std::optional<QString> lastFingerprint, QString scope) {
    const QVariantList recent = co_await recentJournalForOpeners();
    const QString fingerprint = journalFingerprint(recent);
    if (lastFingerprint && *lastFingerprint == fingerprint)
        co_return std::nullopt;
    try {
        QVariantList context;
        for (const QVariant &e : recent) {
            try {
                const Analysis entry = Analysis::fromJson(e.toMap());
                const QString text = entry.entry.value_or(QString()).trimmed();
                if (text.isEmpty())
                    continue;
                const QDateTime when = entry.date.value_or(Clock::instance().now());
                context.append(QVariantMap{{u("content"), text}, {u("date"), isoString(when)}});
            } catch (const std::exception &) {
                continue; // an unreadable entry is skipped
            }
        }
        QVariantMap body{{u("journalContext"), QString::fromUtf8(json::encode(context))}, {u("count"), 3}};
        if (!agentName.isEmpty())
            body.insert(u("agentName"), agentName);
        if (agentBrief && !agentBrief->isEmpty())
            body.insert(u("agentBrief"), *agentBrief);
        const HeaderMap extra{{u("user-id"), scope}};
        const ApiResponse response =
            co_await ApiClient::post(u("/api/journal-questions/generate-questions"), body, extra, kQuestionsTimeoutMs);
        if (response.statusCode != 200)
            throwForStatus(response, "Failed to generate questions: ");
        const QStringList questions = questionsOf(response);
        const QVariant flag = response.jsonMap().value(u("personalized"));
        const bool personalized =
            flag.typeId() == QMetaType::Bool ? flag.toBool() : (!isGenericSet(questions) && !context.isEmpty());
        co_return AgentOpeners{questions, personalized, fingerprint};
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("openers fell back: ") + QString::fromUtf8(e.what()));
        co_return AgentOpeners{genericOpeners(), false, fingerprint};
    }
}

QString SearchAgentService::openersKey(const QString &scope, const QString &agentId) {
    return QString::fromLatin1(kOpenersKeyPrefix) + scope + QLatin1Char('_') + agentId;
}

std::optional<AgentOpeners> SearchAgentService::readCachedOpeners(const QString &scope, const QString &agentId) {
    try {
        const std::optional<QString> stored =
            platform::Platform::instance().preferences().getString(openersKey(scope, agentId));
        if (!stored || stored->isEmpty())
            return std::nullopt;
        const std::optional<QVariant> decoded = json::decode(stored->toUtf8());
        if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap value = decoded->toMap();
        QStringList questions;
        for (const QVariant &q : value.value(QStringLiteral("questions")).toList()) {
            const QString text = q.toString();
            if (!text.trimmed().isEmpty())
                questions.append(text);
        }
        if (questions.isEmpty())
            return std::nullopt;
        const QVariant fp = value.value(QStringLiteral("fingerprint"));
        return AgentOpeners{questions, true, fp.isNull() ? QString() : fp.toString()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void SearchAgentService::writeCachedOpeners(const QString &scope, const QString &agentId, const AgentOpeners &openers) {
    if (!openers.personalized || openers.questions.isEmpty())
        return;
    try {
        const QVariantMap value{{QStringLiteral("questions"), openers.questions},
                                {QStringLiteral("fingerprint"), openers.fingerprint},
                                {QStringLiteral("generatedAt"), isoString(Clock::instance().now())}};
        platform::Platform::instance().preferences().setString(openersKey(scope, agentId),
                                                               QString::fromUtf8(json::encode(value)));
    } catch (const std::exception &) {
    }
}

void SearchAgentService::clearCachedOpeners() {
    try {
        auto &prefs = platform::Platform::instance().preferences();
        for (const QString &key : prefs.keys()) {
            if (key.startsWith(QLatin1String(kOpenersKeyPrefix)))
                prefs.remove(key);
        }
    } catch (const std::exception &) {
    }
}

QStringList SearchAgentService::analysisFallbackQuestions(const std::optional<QVariantList> &energies,
                                                          const std::optional<QStringList> &emotions) {
    QString first;
    if (emotions && !emotions->isEmpty()) {
        first = QStringLiteral("What is this ") + emotions->first().toLower() +
                QStringLiteral(" pattern trying to tell me right now?");
    } else if (energies && !energies->isEmpty() && energies->first().toMap().contains(QStringLiteral("name"))) {
        static const QRegularExpression chakra(QStringLiteral("\\bchakras?\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        QString name = energies->first().toMap().value(QStringLiteral("name")).toString();
        name.replace(chakra, QStringLiteral("energy"));
        name.replace(spaces, QStringLiteral(" "));
        name = name.trimmed();
        if (name.isEmpty())
            name = QStringLiteral("energy pattern");
        first = QStringLiteral("How is my ") + name + QStringLiteral(" affecting decisions in my daily life?");
    } else {
        first = QStringLiteral("What real-life pattern is this analysis showing me right now?");
    }
    return {first, QStringLiteral("How can I turn this insight into my next viral post angle?"),
            QStringLiteral("What should I learn next to grow faster from this stage?")};
}

QCoro::Task<QStringList> SearchAgentService::generateAnalysisQuestions(
    QString analysis, std::optional<QVariantList> energies, std::optional<QStringList> emotions, QString journalEntry,
    std::optional<QStringList> tags, std::optional<QString> title, std::optional<QString> userId) {
    try {
        QVariantMap body{{u("journal_entry"), journalEntry},
                         {u("analysis"), analysis},
                         {u("count"), 3},
                         {u("title"), title ? QVariant(*title) : QVariant()}};
        if (emotions)
            body.insert(u("emotions"), *emotions);
        if (tags)
            body.insert(u("tags"), *tags);
        if (energies)
            body.insert(u("chakras"), *energies);
        HeaderMap extra;
        if (userId)
            extra.insert(u("user-id"), *userId);
        const ApiResponse response = co_await ApiClient::post(u("/api/journal-questions/generate-analysis-questions"),
                                                              body, extra, kQuestionsTimeoutMs);
        if (response.statusCode != 200)
            throwForStatus(response, "Failed to generate analysis questions: ");
        co_return questionsOf(response);
    } catch (const std::exception &e) {
        log::debug(u("agent"), u("analysis questions fell back: ") + QString::fromUtf8(e.what()));
        co_return analysisFallbackQuestions(energies, emotions);
    }
}

} // namespace qm
