#include "services/local/computers/node_auto_join.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/log_folder.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/local/local_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qm {

namespace {

bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

bool hasDeadWords(const QString &text) {
    static const QRegularExpression dead(QStringLiteral("TOKEN_EXPIRED|INVALID_REFRESH_TOKEN|USER_DISABLED|"
                                                        "USER_NOT_FOUND|no longer valid|rejected this token|"
                                                        "needs re-pairing"),
                                         QRegularExpression::CaseInsensitiveOption);
    return dead.match(text).hasMatch();
}

QCoro::Task<QString> idTokenWithin(bool fresh, qint64 timeoutMs) {
    auto &auth = platform::Platform::instance().auth();
    Completer<std::optional<QString>> outcome;
    spawn([](Completer<std::optional<QString>> done, platform::AuthService *source, bool refresh) -> QCoro::Task<void> {
        try {
            auto asking = source->idToken(refresh);
            const QString token = co_await std::move(asking);
            done.complete(std::optional<QString>(token));
        } catch (...) {
            done.completeError(std::current_exception());
        }
    }(outcome, &auth, fresh));
    Clock::instance().schedule(timeoutMs, [outcome]() mutable { outcome.complete(std::nullopt); });
    const std::optional<QString> token = co_await outcome;
    if (!token)
        throw std::runtime_error("the sign-in token did not come within 30 s");
    co_return *token;
}

QCoro::Task<void> discard(QCoro::Task<bool> attempt) { co_await std::move(attempt); }

} // namespace

NodeAutoJoin &NodeAutoJoin::instance() {
    return StaticService<NodeAutoJoin>::instance([] { return new NodeAutoJoin(); });
}

NodeAutoJoin::NodeAutoJoin() : m_retry(new Timer(this)), m_tick(new Timer(this)) {
    connect(m_retry, &Timer::timeout, this, [this] { spawn(discard(tryJoin())); });
    connect(m_tick, &Timer::timeout, this, [this] {
        if (!retryPending() && !m_unsupported)
            spawn(discard(tryJoin()));
    });
}

NodeAutoJoin::~NodeAutoJoin() = default;

void NodeAutoJoin::start() {
    if (m_started)
        return;
    m_started = true;
    m_signIns.follow(platform::Platform::instance().auth(), this,
                     [this](const std::optional<platform::AuthUser> &user) {
                         // An attempt under way was the last person's: it ends unheard.
                         forgetAttemptUnderWay();
                         m_attempt = 0;
                         m_unsupported = false;
                         if (user) {
                             spawn(discard(tryJoin()));
                         } else {
                             cancelRetry();
                         }
                     });
    m_tick->startPeriodic(kTickMs);
    if (platform::Platform::instance().auth().currentUser())
        spawn(discard(tryJoin()));
}

void NodeAutoJoin::forgetAttemptUnderWay() {
    ++m_round;
    m_busy = false;
}

void NodeAutoJoin::resetForTests() {
    forgetAttemptUnderWay();
    m_signIns.stop();
    m_retry->stop();
    m_tick->stop();
    m_started = false;
    m_busy = false;
    m_unsupported = false;
    m_attempt = 0;
    m_forceFreshToken = false;
    m_lastRepair.reset();
}

bool NodeAutoJoin::retryPending() const { return m_retry->isActive(); }

bool NodeAutoJoin::needsRepair(const QVariantMap &status) {
    const QVariantMap credential = mapOf(status.value(QStringLiteral("credential")));
    if (!isTrue(credential.value(QStringLiteral("paired"))))
        return true;
    if (isTrue(status.value(QStringLiteral("needsRepair"))) || isTrue(credential.value(QStringLiteral("needsRepair"))))
        return true;
    const QVariant valid = credential.value(QStringLiteral("valid"));
    if (valid.typeId() == QMetaType::Bool && !valid.toBool())
        return true;
    if (credential.contains(QStringLiteral("valid")))
        return false;
    return status.value(QStringLiteral("state")).toString() == QLatin1String("idle") &&
           hasDeadWords(scalarText(status.value(QStringLiteral("lastError"))));
}

QString NodeAutoJoin::nextStep(const QVariantMap &status) {
    if (needsRepair(status))
        return QStringLiteral("pair");
    const QString state = status.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("online"))
        return QStringLiteral("done");
    if (state == QLatin1String("idle"))
        return QStringLiteral("reconnect");
    return QStringLiteral("wait");
}

QString NodeAutoJoin::logPath() { return platform::productLogDir() + QStringLiteral("/mesh.log"); }

void NodeAutoJoin::note(const QString &text) {
    const QString path = logPath();
    if (path.isEmpty())
        return;
    // The log lies in the product folder, which is the person's alone.
    if (!platform::makePrivateFolder(QFileInfo(path).absolutePath()) || !platform::makePrivateFile(path))
        return;
    QFile file(path);
    const bool tooBig = file.exists() && file.size() > kLogLimitBytes;
    if (!file.open(QIODevice::WriteOnly | (tooBig ? QIODevice::Truncate : QIODevice::Append)))
        return;
    const QString stamp = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
    file.write((stamp + QStringLiteral("  ") + text + QLatin1Char('\n')).toUtf8());
}

void NodeAutoJoin::cancelRetry() { m_retry->stop(); }

void NodeAutoJoin::scheduleRetry() {
    cancelRetry();
    if (m_attempt >= static_cast<int>(kRetryScheduleMs.size()))
        return;
    const qint64 delayMs = kRetryScheduleMs[static_cast<std::size_t>(m_attempt)];
    ++m_attempt;
    m_retry->start(delayMs);
}

QCoro::Task<bool> NodeAutoJoin::repair() {
    cancelRetry();
    m_attempt = 0;
    m_unsupported = false;
    auto joining = tryJoin(true);
    co_return co_await std::move(joining);
}

QCoro::Task<bool> NodeAutoJoin::tryJoin(bool force) {
    if (m_busy)
        co_return false;
    m_busy = true;
    const quint64 round = m_round;
    bool joined = false;
    try {
        auto joining = join(force);
        joined = co_await std::move(joining);
    } catch (...) {
        if (round == m_round)
            m_busy = false;
        throw;
    }
    // An attempt of a round gone by leaves the busy mark to the one now under way.
    if (round == m_round)
        m_busy = false;
    co_return joined;
}

QCoro::Task<bool> NodeAutoJoin::join(bool force) {
    if (!platform::Platform::instance().auth().currentUser())
        co_return false;
    // After each answer: when the signed-in person changed meanwhile, the attempt ends
    // without a note, a retry or a change to what the next attempts read.
    const quint64 round = m_round;
    const QString reconnectWord = force ? QStringLiteral(" (Reconnect)") : QString();
    try {
        auto asking = LocalService::instance().invoke(QStringLiteral("link.status"), {}, 10'000);
        const QVariantMap status = co_await std::move(asking);
        if (round != m_round)
            co_return false;
        const QString step = nextStep(status);
        if (step == QLatin1String("done")) {
            m_attempt = 0;
            co_return true;
        }
        if (step == QLatin1String("wait")) {
            scheduleRetry();
            co_return false;
        }
        if (step == QLatin1String("reconnect")) {
            bool refusedAsBadRequest = false;
            try {
                auto reconnecting = LocalService::instance().invoke(QStringLiteral("link.reconnect"), {}, 20'000);
                co_await std::move(reconnecting);
            } catch (const LocalServiceException &e) {
                if (e.kind() != LocalServiceError::badRequest)
                    throw;
                refusedAsBadRequest = true;
            }
            if (round != m_round)
                co_return false;
            if (!refusedAsBadRequest) {
                note(QStringLiteral("reconnecting with the credential it has") + reconnectWord);
                scheduleRetry();
                co_return true;
            }
        }

        auto tokening = idTokenWithin(force || m_forceFreshToken, kTokenWaitMs);
        const QString token = co_await std::move(tokening);
        if (round != m_round)
            co_return false;
        if (token.isEmpty()) {
            note(QStringLiteral("no sign-in token to pair with; will try again"));
            scheduleRetry();
            co_return false;
        }
        const bool pairedBefore =
            isTrue(mapOf(status.value(QStringLiteral("credential"))).value(QStringLiteral("paired")));
        if (pairedBefore) {
            const qint64 now = Clock::instance().elapsedMs();
            if (!force && m_lastRepair && now - *m_lastRepair < kRepairGuardMs)
                co_return false;
            note(QStringLiteral("this computer's Quillmere credential no longer works: pairing again") + reconnectWord);
        }
        auto pairing = LocalService::instance().invoke(QStringLiteral("link.autopair"),
                                                       {{QStringLiteral("idToken"), token}}, 45'000);
        co_await std::move(pairing);
        if (round != m_round)
            co_return false;
        m_attempt = 0;
        m_forceFreshToken = false;
        if (pairedBefore)
            m_lastRepair = Clock::instance().elapsedMs();
        note(QStringLiteral("paired: this computer is on Quillmere"));
        co_return true;
    } catch (const LocalServiceException &e) {
        if (round != m_round)
            co_return false;
        if (e.kind() == LocalServiceError::unavailable) {
            if (m_attempt > 1)
                note(QStringLiteral("the local service is still not answering: ") + e.message());
        } else if (e.kind() == LocalServiceError::notSupported) {
            // Asking the same program again gets the same answer: wait for a sign-in,
            // the person's Reconnect or the next start instead of asking on a clock.
            note(QStringLiteral("could not join: ") + e.message());
            m_unsupported = true;
        } else {
            note(QStringLiteral("could not join: ") + e.message());
            m_forceFreshToken = true;
        }
    } catch (const std::exception &e) {
        if (round != m_round)
            co_return false;
        note(QStringLiteral("unexpected: ") + QString::fromUtf8(e.what()));
    }
    if (!m_unsupported)
        scheduleRetry();
    co_return false;
}

} // namespace qm
