#include "services/agent/profiles/agent_context_client.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QUrl>

#include <exception>

namespace qm {

namespace {
void note(const QString &message) { log::devLog(QStringLiteral("agent_context"), message); }

// Why a read gives the fallback instead of a text.
struct NoText : std::exception {
    const char *what() const noexcept override { return "no context text"; }
};
} // namespace

AgentContextClient::AgentContextClient() = default;

AgentContextClient::~AgentContextClient() = default;

AgentContextClient &AgentContextClient::instance() {
    return StaticService<AgentContextClient>::instance([] { return new AgentContextClient(); });
}

QString AgentContextClient::key(const QString &agentId) {
    const QString id = agentId.trimmed();
    return id.isEmpty() ? QStringLiteral("primary") : id;
}

QString AgentContextClient::slot(const QString &userId, const QString &agentKey) {
    return userId + QLatin1Char('\n') + agentKey;
}

QString AgentContextClient::signedInUserId() {
    try {
        if (const auto user = platform::Platform::instance().auth().currentUser())
            return user->uid;
    } catch (const std::exception &) {
    }
    return {};
}

void AgentContextClient::followSignOut() {
    m_signIns.follow(platform::Platform::instance().auth(), this,
                     [this](const std::optional<platform::AuthUser> &user) {
                         if (!user)
                             clearAll();
                     });
}

void AgentContextClient::clearAll() {
    m_cache.clear();
    m_inFlight.clear();
    ++m_generation;
}

QString AgentContextClient::fallback(const QString &slotKey) const { return m_cache.value(slotKey).text; }

QString AgentContextClient::cached(const QString &agentId) const {
    const QString userId = signedInUserId();
    if (userId.isEmpty())
        return {};
    return fallback(slot(userId, key(agentId)));
}

QCoro::Task<QString> AgentContextClient::load(QString agentId) {
    ++m_loads;
    const QString agentKey = key(agentId);
    followSignOut();
    const QString userId = signedInUserId();
    if (userId.isEmpty())
        co_return QString();
    const QString slotKey = slot(userId, agentKey);

    const auto kept = m_cache.constFind(slotKey);
    if (kept != m_cache.constEnd() && Clock::instance().nowUs() - kept->atUs < kFreshForUs)
        co_return QString(kept->text);

    if (const auto running = m_inFlight.value(slotKey)) {
        const Completer<QString> shared = *running;
        co_return co_await shared;
    }

    auto done = std::make_shared<Completer<QString>>();
    m_inFlight.insert(slotKey, done);
    spawn(runFetch(userId, agentKey, done));
    const Completer<QString> mine = *done;
    co_return co_await mine;
}

QCoro::Task<void> AgentContextClient::runFetch(QString userId, QString agentKey,
                                               std::shared_ptr<Completer<QString>> done) {
    const QString slotKey = slot(userId, agentKey);
    QString text;
    try {
        auto reading = fetch(userId, agentKey);
        text = co_await std::move(reading);
    } catch (...) {
        text = fallback(slotKey);
    }
    if (m_inFlight.value(slotKey) == done)
        m_inFlight.remove(slotKey);
    done->complete(text);
}

QCoro::Task<QString> AgentContextClient::fetch(QString userId, QString agentKey) {
    const quint64 generation = m_generation;
    const QString slotKey = slot(userId, agentKey);
    QString token;
    try {
        auto asking = platform::Platform::instance().auth().idToken();
        token = co_await std::move(asking);
    } catch (const std::exception &e) {
        note(QString::fromUtf8("no ID token: ") + QString::fromUtf8(e.what()));
        co_return fallback(slotKey);
    }
    if (token.isEmpty() || signedInUserId() != userId)
        co_return fallback(slotKey);

    const QString path = QString::fromLatin1(kPath) + QString::fromUtf8("?agent_id=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(agentKey));
    HeaderMap headers;
    headers.insert(QString::fromUtf8("Authorization"), QString::fromUtf8("Bearer ") + token);
    try {
        auto getting = ApiClient::get(path, headers, kTimeoutMs);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200)
            throw NoText();
        const auto decoded = json::decode(response.body);
        if (!decoded)
            throw NoText();
        QString text;
        if (decoded->typeId() == QMetaType::QVariantMap) {
            const QVariant value = decoded->toMap().value(QString::fromUtf8("text"));
            if (value.isValid() && !value.isNull()) {
                if (value.typeId() != QMetaType::QString)
                    throw NoText();
                text = value.toString();
            }
        }
        // A read that outlived its account's session is not kept.
        if (generation == m_generation && signedInUserId() == userId)
            m_cache.insert(slotKey, Entry{Clock::instance().nowUs(), text});
        co_return text;
    } catch (const std::exception &e) {
        note(QString::fromUtf8("read failed: ") + QString::fromUtf8(e.what()));
    }
    co_return fallback(slotKey);
}

} // namespace qm
