#include "services/loops/run_protocol_client.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/contract/failure.h"
#include "services/loops/run_report_outbox.h"

#include <QDateTime>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace qm {

namespace {

const QString kRunProtocolTag = QStringLiteral("run-protocol");
const QString kLostClaimMessage = QStringLiteral("The claim reply was lost in transit; nothing ran.");

void runProtocolLog(const QString &message) { log::debug(kRunProtocolTag, message); }

QString runProtocolText(const QVariantMap &map, const char *key) {
    return scalarText(map.value(QString::fromLatin1(key)));
}

bool runProtocolIsTrue(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString runProtocolPath(const QString &cardId, const QString &verb) {
    return QStringLiteral("/api/v1/loops/") + QString::fromLatin1(QUrl::toPercentEncoding(cardId, "!~*'()")) +
           QStringLiteral("/run/") + verb;
}

// The card of the account, straight from the document store, which on this computer
// is the store itself (it keeps no cache in front of it).
QCoro::Task<std::optional<QVariantMap>> runProtocolStoreCard(QString accountId, QString cardId) {
    const QString path = QStringLiteral("users/") + accountId + QStringLiteral("/loops/") + cardId;
    auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
    const platform::DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    co_return QVariantMap(snapshot.data);
}

QCoro::Task<void> runProtocolReadInto(RunProtocolClient::CardReader reader, QString accountId, QString cardId,
                                      Completer<std::optional<QVariantMap>> done) {
    try {
        auto reading = reader(accountId, cardId);
        std::optional<QVariantMap> card = co_await std::move(reading);
        done.complete(std::move(card));
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

// Times of the card's run: ISO text or a stored time.
std::optional<QDateTime> runProtocolTime(const QVariant &value) { return toDateTime(value); }

} // namespace

// ---- replies ------------------------------------------------------------------------

QString RunClaim::claimId() const { return runProtocolText(reply, "claim_id"); }
QString RunClaim::prompt() const { return runProtocolText(reply, "prompt"); }
QString RunClaim::conversationId() const { return runProtocolText(reply, "conversation_id"); }
QVariantMap RunClaim::loop() const { return mapOf(reply.value(QStringLiteral("loop"))); }
bool RunClaim::editorResults() const { return runProtocolIsTrue(reply, "editor_results"); }

QList<RunHistoryTurn> RunClaim::history() const {
    QList<RunHistoryTurn> turns;
    for (const QVariant &element : listOf(reply.value(QStringLiteral("history")))) {
        if (!isMap(element))
            continue;
        const QVariantMap turn = mapOf(element);
        const QVariant role = turn.value(QStringLiteral("role"));
        turns.append({isNull(role) ? QStringLiteral("user") : scalarText(role),
                      scalarText(turn.value(QStringLiteral("content")))});
    }
    return turns;
}

bool ClaimResult::isNotForMe() const {
    static const QStringList notForMe{QStringLiteral("cannot_do"), QStringLiteral("cannot_open_editors"),
                                      QStringLiteral("needs_person")};
    return answer == RunAsk::refused && notForMe.contains(reason);
}

RunBeat RunBeat::fromReply(const QVariantMap &reply) {
    RunBeat beat;
    beat.current = runProtocolIsTrue(reply, "current");
    beat.stop = runProtocolIsTrue(reply, "stop");
    for (const QVariant &note : listOf(reply.value(QStringLiteral("notes")))) {
        const QString text = scalarText(note).trimmed();
        if (!text.isEmpty())
            beat.notes.append(text);
    }
    beat.status = runProtocolText(reply, "status").trimmed();
    return beat;
}

// ---- requests -------------------------------------------------------------------------

bool RunProtocolClient::isTransientStatus(int status) {
    return status == 401 || status == 403 || status == 408 || status == 429;
}

RunAsk RunProtocolClient::noAnswerOrRefusal(const PostResult &result) {
    switch (result.kind) {
    case PostResult::Kind::Reply:
        return RunAsk::refused;
    case PostResult::Kind::Status:
        return isTransientStatus(result.status) ? RunAsk::unreachable : RunAsk::refused;
    case PostResult::Kind::TimedOut:
    case PostResult::Kind::Nothing:
        break;
    }
    return RunAsk::unreachable;
}

QCoro::Task<RunProtocolClient::PostResult> RunProtocolClient::post(QString cardId, QString verb, QVariantMap body,
                                                                   QString accountId, bool markTimeout) {
    PostResult refusedHere;
    refusedHere.kind = PostResult::Kind::Status;
    refusedHere.status = 401;
    if (!accountId.isEmpty() && accountId != currentAccountId())
        co_return refusedHere;
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return refusedHere;
    // A failure to get the token fails the call.
    auto fetching = auth.idToken(false);
    const QString token = co_await std::move(fetching);
    if (token.isEmpty())
        co_return refusedHere;
    // The person may have switched accounts while the token was fetched.
    if (!accountId.isEmpty() && accountId != currentAccountId())
        co_return refusedHere;

    const HeaderMap headers{{QStringLiteral("Content-Type"), QString::fromLatin1(ApiClient::kJsonContentType)},
                            {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    PostResult result;
    try {
        auto sending = ApiClient::post(runProtocolPath(cardId, verb), body, headers, kRequestTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode >= 500) {
            runProtocolLog(verb + QLatin1Char(' ') + cardId + QStringLiteral(" failed: status ") +
                           QString::number(response.statusCode));
        } else if (response.statusCode != 200) {
            result.kind = PostResult::Kind::Status;
            result.status = response.statusCode;
        } else {
            const std::optional<QVariant> decoded = response.json();
            if (decoded && isMap(*decoded)) {
                result.kind = PostResult::Kind::Reply;
                result.reply = mapOf(*decoded);
            } else {
                runProtocolLog(verb + QLatin1Char(' ') + cardId +
                               QStringLiteral(" failed: the answer is not an object"));
            }
        }
    } catch (const ApiError &error) {
        if (error.kind() == ApiError::Kind::Timeout) {
            runProtocolLog(verb + QLatin1Char(' ') + cardId + QStringLiteral(" timed out: ") + error.message());
            if (markTimeout)
                result.kind = PostResult::Kind::TimedOut;
        } else {
            runProtocolLog(verb + QLatin1Char(' ') + cardId + QStringLiteral(" failed: ") + error.message());
        }
    }
    co_return result;
}

// ---- the four calls -------------------------------------------------------------------

QCoro::Task<ClaimResult> RunProtocolClient::claim(QString cardId, QVariantMap executor) {
    const QString accountId = currentAccountId();
    const QVariantMap body{{QStringLiteral("executor"), executor}};
    auto posting = post(cardId, QStringLiteral("claim"), body, accountId, true);
    const PostResult result = co_await std::move(posting);

    ClaimResult claimed;
    if (result.kind == PostResult::Kind::Reply && runProtocolIsTrue(result.reply, "claimed")) {
        claimed.answer = RunAsk::granted;
        claimed.claim = RunClaim{result.reply, accountId};
        co_return claimed;
    }
    if (result.kind == PostResult::Kind::TimedOut) {
        const QString executorId = runProtocolText(executor, "id");
        auto releasing = releaseLostClaim(cardId, executorId, accountId);
        co_await std::move(releasing);
        claimed.answer = RunAsk::unreachable;
        claimed.reason = QStringLiteral("timeout");
        co_return claimed;
    }
    QString reason = runProtocolText(result.reply, "reason");
    if (reason.isEmpty() && result.kind == PostResult::Kind::Status)
        reason = QString::number(result.status);
    if (reason.isEmpty())
        reason = QStringLiteral("network");
    claimed.answer = noAnswerOrRefusal(result);
    claimed.reason = reason;
    runProtocolLog(QStringLiteral("claim ") + cardId + QStringLiteral(" not granted: ") + reason);
    co_return claimed;
}

QCoro::Task<std::optional<RunBeat>> RunProtocolClient::beat(QString cardId, QString claimId, QString accountId) {
    if (!accountId.isEmpty() && accountId != currentAccountId()) {
        RunBeat stop;
        stop.current = false;
        stop.stop = true;
        co_return stop;
    }
    const QVariantMap body{{QStringLiteral("claim_id"), claimId}};
    auto posting = post(cardId, QStringLiteral("beat"), body, accountId);
    const PostResult result = co_await std::move(posting);
    if (result.kind != PostResult::Kind::Reply)
        co_return std::nullopt;
    co_return RunBeat::fromReply(result.reply);
}

QCoro::Task<std::optional<RunReport>> RunProtocolClient::report(QString cardId, QVariantMap body, QString accountId) {
    const QString account = accountId.isEmpty() ? currentAccountId() : accountId;
    if (account.isEmpty())
        co_return std::nullopt;
    m_outboxMayHold = true;
    ++m_reportsKept;
    auto keeping = RunReportOutbox::enqueue(account, cardId, body);
    const QString reportId = co_await std::move(keeping);

    static constexpr qint64 kPauses[] = {0, kSecondAttemptAfterMs, kThirdAttemptAfterMs};
    for (const qint64 pause : kPauses) {
        if (pause > 0)
            co_await delay(pause);
        auto posting = post(cardId, QStringLiteral("report"), body, account);
        const PostResult result = co_await std::move(posting);
        if (result.kind == PostResult::Kind::Reply) {
            settled(body);
            auto acknowledging = RunReportOutbox::acknowledge(account, reportId);
            co_await std::move(acknowledging);
            RunReport accepted;
            accepted.transitioned = runProtocolIsTrue(result.reply, "transitioned");
            accepted.status = runProtocolText(result.reply, "status");
            co_return accepted;
        }
        if (result.kind == PostResult::Kind::Status) {
            runProtocolLog(QStringLiteral("report ") + reportId + QStringLiteral(" rejected with ") +
                           QString::number(result.status));
            if (!isTransientStatus(result.status)) {
                settled(body);
                auto acknowledging = RunReportOutbox::acknowledge(account, reportId);
                co_await std::move(acknowledging);
            }
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<RunAsk> RunProtocolClient::reclaim(QString cardId, QString claimId) {
    const QVariantMap body{{QStringLiteral("claim_id"), claimId.trimmed()}};
    auto posting = post(cardId, QStringLiteral("reclaim"), body);
    const PostResult result = co_await std::move(posting);
    if (result.kind == PostResult::Kind::Reply && runProtocolIsTrue(result.reply, "reclaimed"))
        co_return RunAsk::granted;
    co_return noAnswerOrRefusal(result);
}

// ---- a claim whose answer was lost ----------------------------------------------------

QCoro::Task<std::optional<QVariantMap>> RunProtocolClient::readCard(QString accountId, QString cardId) {
    CardReader reader = m_readCard ? m_readCard : CardReader(&runProtocolStoreCard);
    Completer<std::optional<QVariantMap>> done;
    const Clock::TimerId limit = Clock::instance().schedule(
        kCardReadTimeoutMs, [done]() mutable { done.completeError(std::runtime_error("the card read timed out")); });
    spawn(runProtocolReadInto(std::move(reader), accountId, cardId, done));
    std::exception_ptr failure;
    std::optional<QVariantMap> card;
    try {
        card = co_await done;
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(limit);
    if (failure)
        std::rethrow_exception(failure);
    co_return card;
}

QCoro::Task<void> RunProtocolClient::releaseLostClaim(QString cardId, QString executorId, QString accountId) {
    if (accountId.isEmpty() || executorId.isEmpty())
        co_return;
    QVariantMap run;
    for (int look = 0; look < 2; ++look) {
        const qint64 wait = look == 0 ? kLostClaimFirstLookMs : kLostClaimSecondLookMs;
        co_await delay(wait);
        if (currentAccountId() != accountId)
            co_return;
        std::optional<QVariantMap> card;
        QString failure;
        try {
            auto reading = readCard(accountId, cardId);
            card = co_await std::move(reading);
        } catch (...) {
            failure = log::describe(std::current_exception());
        }
        if (!failure.isEmpty()) {
            runProtocolLog(QStringLiteral("lost claim ") + cardId + QStringLiteral(": card unreadable (") + failure +
                           QLatin1Char(')'));
            co_return;
        }
        if (!card || !isMap(card->value(QStringLiteral("run"))))
            co_return;
        run = mapOf(card->value(QStringLiteral("run")));
        if (runProtocolText(run, "status") != QStringLiteral("queued"))
            break;
        if (look == 1)
            co_return;
    }

    const QString claimId = runProtocolText(run, "claim_id");
    const std::optional<QDateTime> startedAt = runProtocolTime(run.value(QStringLiteral("started_at")));
    const bool fresh = startedAt && startedAt->toUTC().msecsTo(Clock::instance().now().toUTC()) < kLostClaimFreshMs;
    if (runProtocolText(run, "status") != QStringLiteral("running") || claimId.isEmpty() || !fresh ||
        runProtocolText(run, "executor_device") != executorId)
        co_return;

    runProtocolLog(QStringLiteral("claim ") + cardId + QStringLiteral(" was granted as ") + claimId +
                   QStringLiteral(" but its answer was lost; handing it back"));
    auto reporting = handBack(cardId, claimId, kLostClaimMessage, accountId);
    co_await std::move(reporting);
}

QCoro::Task<std::optional<RunReport>> RunProtocolClient::handBack(QString cardId, QString claimId, QString reason,
                                                                  QString accountId) {
    const QVariantMap body{{QStringLiteral("claim_id"), claimId},
                           {QStringLiteral("outcome"), QStringLiteral("interrupted")},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("error"), QString()},
                           {QStringLiteral("failure"),
                            Failure{QStringLiteral("transient"), true, reason, std::nullopt, std::nullopt}.toJson()}};
    auto reporting = report(std::move(cardId), body, std::move(accountId));
    const std::optional<RunReport> answer = co_await std::move(reporting);
    co_return answer;
}

void RunProtocolClient::settled(const QVariantMap &body) {
    const QString claim = runProtocolText(body, "claim_id");
    if (!claim.isEmpty())
        m_settled.insert(claim);
}

QCoro::Task<QSet<QString>> RunProtocolClient::claimsInOutbox() {
    QSet<QString> claims;
    const QString accountId = currentAccountId();
    if (accountId.isEmpty())
        co_return claims;
    auto reading = RunReportOutbox::entries(accountId);
    const QVariantList entries = co_await std::move(reading);
    for (const QVariant &entry : entries) {
        const QString claim = runProtocolText(mapOf(mapOf(entry).value(QStringLiteral("body"))), "claim_id");
        if (!claim.isEmpty())
            claims.insert(claim);
    }
    co_return claims;
}

// ---- the outbox ---------------------------------------------------------------------

QCoro::Task<void> RunProtocolClient::settleOutbox() { return RunReportOutbox::settle(); }

QCoro::Task<void> RunProtocolClient::migrateLegacy(QString accountId) {
    const qint64 now = Clock::instance().elapsedMs();
    const auto last = m_legacyLook.constFind(accountId);
    if (last != m_legacyLook.constEnd() && now - *last < kLegacyLookEveryMs)
        co_return;
    m_legacyLook.insert(accountId, now);

    auto reading = RunReportOutbox::legacyEntries();
    const QVariantList entries = co_await std::move(reading);
    QVariantList collected;
    for (const QVariant &element : entries) {
        if (currentAccountId() != accountId)
            co_return;
        const QVariantMap entry = mapOf(element);
        const QString cardId = runProtocolText(entry, "loop_id");
        const QString claimId =
            scalarText(mapOf(entry.value(QStringLiteral("body"))).value(QStringLiteral("claim_id")));
        if (cardId.isEmpty() || cardId.contains(QLatin1Char('/')) || claimId.isEmpty())
            continue;
        auto readingCard = readCard(accountId, cardId);
        const std::optional<QVariantMap> card = co_await std::move(readingCard);
        if (!card)
            continue;
        const QVariantMap run = mapOf(card->value(QStringLiteral("run")));
        if (runProtocolText(run, "claim_id") == claimId || runProtocolText(run, "reported_claim_id") == claimId ||
            mapOf(run.value(QStringLiteral("reply_slots"))).contains(claimId))
            collected.append(entry);
    }
    if (collected.isEmpty() || currentAccountId() != accountId)
        co_return;
    auto adopting = RunReportOutbox::adoptLegacy(accountId, collected);
    co_await std::move(adopting);
}

QCoro::Task<void> RunProtocolClient::flushOutbox() {
    if (m_flushing)
        co_return;
    m_flushing = true;
    // The flush outlives a client that goes away while it waits (a test's own client):
    // it then stops at its next step and touches nothing of it.
    const std::shared_ptr<bool> alive = m_alive;
    struct FlushFlag {
        std::shared_ptr<bool> alive;
        bool *flag;
        ~FlushFlag() {
            if (*alive)
                *flag = false;
        }
    } const clearing{alive, &m_flushing};

    const QString accountId = currentAccountId();
    if (accountId.isEmpty())
        co_return;
    QString failure;
    try {
        auto migrating = migrateLegacy(accountId);
        co_await std::move(migrating);
    } catch (...) {
        failure = log::describe(std::current_exception());
    }
    if (!*alive)
        co_return;
    if (!failure.isEmpty())
        runProtocolLog(QStringLiteral("legacy reports retained: ") + failure);

    bool left = !failure.isEmpty();
    const quint64 keptBefore = m_reportsKept;
    try {
        auto reading = RunReportOutbox::entries(accountId);
        const QVariantList entries = co_await std::move(reading);
        QStringList settled;
        for (const QVariant &element : entries) {
            if (!*alive)
                co_return;
            if (currentAccountId() != accountId)
                break;
            const QVariantMap entry = mapOf(element);
            auto posting = post(runProtocolText(entry, "loop_id"), QStringLiteral("report"),
                                mapOf(entry.value(QStringLiteral("body"))), accountId);
            const PostResult result = co_await std::move(posting);
            if (!*alive)
                co_return;
            if (result.kind == PostResult::Kind::Status)
                runProtocolLog(QStringLiteral("report ") + runProtocolText(entry, "report_id") +
                               QStringLiteral(" rejected with ") + QString::number(result.status));
            const bool stop = result.kind == PostResult::Kind::Nothing || result.kind == PostResult::Kind::TimedOut ||
                              (result.kind == PostResult::Kind::Status && isTransientStatus(result.status));
            if (stop)
                break;
            this->settled(mapOf(entry.value(QStringLiteral("body"))));
            settled.append(runProtocolText(entry, "report_id"));
        }
        left = left || settled.size() < entries.size();
        if (!settled.isEmpty()) {
            auto removing = RunReportOutbox::removeSettled(accountId, settled);
            co_await std::move(removing);
        }
    } catch (...) {
        left = true;
        failure = log::describe(std::current_exception());
        runProtocolLog(QStringLiteral("outbox flush failed: ") + failure);
    }
    if (!*alive)
        co_return;
    m_outboxMayHold = left || m_reportsKept != keptBefore || currentAccountId() != accountId;
}

} // namespace qm
