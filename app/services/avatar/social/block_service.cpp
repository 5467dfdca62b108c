#include "services/avatar/social/block_service.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"

#include <QUrl>

namespace qm {

BlockService &BlockService::instance() { return StaticService<BlockService>::instance(); }

void BlockService::resetInstanceForTests() { StaticService<BlockService>::resetInstanceForTests(); }

QVariantList BlockService::reportReasons() {
    const char *const rows[][2] = {
        {"spam", "Spam or scam"},   {"harassment", "Harassment or bullying"}, {"sexual", "Sexual content"},
        {"hate", "Hate speech"},    {"violence", "Violence or threats"},      {"self_harm", "Self-harm or suicide"},
        {"other", "Something else"}};
    QVariantList out;
    for (const auto &row : rows)
        out.append(QVariantMap{{QStringLiteral("code"), QString::fromLatin1(row[0])},
                               {QStringLiteral("label"), QString::fromLatin1(row[1])}});
    return out;
}

void BlockService::takeReply(const QByteArray &body) {
    const std::optional<QVariantMap> decoded = json::decodeMap(body);
    if (!decoded)
        throw std::runtime_error("the block list is not an object");
    QSet<QString> next;
    for (const QVariant &id : decoded->value(QStringLiteral("hidden")).toList())
        next.insert(scalarText(id));
    m_hidden = next;
    m_loadedAtMs = Clock::instance().elapsedMs();
    Q_EMIT hiddenChanged();
}

QCoro::Task<void> BlockService::load(bool force) {
    if (!force && m_loadedAtMs && Clock::instance().elapsedMs() - *m_loadedAtMs < kFreshMs)
        co_return;
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), {}, kListTimeoutMs);
        const ApiResponse reply = co_await std::move(asking);
        if (reply.statusCode != 200)
            co_return;
        takeReply(reply.body);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("BlockService"),
                   QStringLiteral("[BlockService] load failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QVariantList> BlockService::blockedPeople() {
    auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), {}, kListTimeoutMs);
    const ApiResponse reply = co_await std::move(asking);
    if (reply.statusCode != 200)
        throw std::runtime_error(QStringLiteral("blocks %1").arg(reply.statusCode).toStdString());
    takeReply(reply.body);
    QVariantList out;
    for (const QVariant &entry :
         json::decodeMap(reply.body).value_or(QVariantMap()).value(QStringLiteral("blocked")).toList()) {
        if (!isMap(entry))
            throw std::runtime_error("a blocked person is not an object");
        out.append(entry.toMap());
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> BlockService::blockAvatar(QString avatarId) {
    auto asking = ApiClient::post(QStringLiteral("/api/v1/blocks"), {{QStringLiteral("avatarId"), avatarId}}, {},
                                  kBlockTimeoutMs);
    const ApiResponse reply = co_await std::move(asking);
    if (reply.statusCode != 200)
        co_return std::nullopt;
    const QVariant blocked = json::decodeMap(reply.body).value_or(QVariantMap()).value(QStringLiteral("blocked"));
    if (isNull(blocked))
        co_return std::nullopt;
    const QString id = scalarText(blocked);
    if (!id.isEmpty()) {
        QSet<QString> next = m_hidden;
        next.insert(id);
        m_hidden = next;
        Q_EMIT hiddenChanged();
    }
    co_return id;
}

QCoro::Task<bool> BlockService::unblock(QString accountId) {
    auto asking =
        ApiClient::del(QStringLiteral("/api/v1/blocks/") + QString::fromUtf8(QUrl::toPercentEncoding(accountId)));
    const ApiResponse reply = co_await std::move(asking);
    if (reply.statusCode != 200)
        co_return false;
    auto reloading = load(true);
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<bool> BlockService::reportProfile(QString avatarId, QString reason) {
    auto asking = ApiClient::post(QStringLiteral("/api/v1/blocks/report"),
                                  {{QStringLiteral("avatarId"), avatarId}, {QStringLiteral("reason"), reason}}, {},
                                  kBlockTimeoutMs);
    const ApiResponse reply = co_await std::move(asking);
    co_return reply.statusCode == 200;
}

bool BlockService::isHidden(const std::optional<QString> &accountId) const {
    return accountId && !accountId->isEmpty() && m_hidden.contains(*accountId);
}

} // namespace qm
