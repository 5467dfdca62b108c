#include "services/storage/storage_usage_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"

#include <QMetaType>

#include <cmath>
#include <exception>

namespace qm {

namespace {

void storageNote(const QString &line) { log::debug(QStringLiteral("storage"), line); }

qint64 cleanupCount(const QVariant &value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? static_cast<qint64>(std::trunc(number)) : 0;
}

} // namespace

QCoro::Task<std::optional<StorageUsage>> StorageUsageService::fetch() {
    try {
        auto asking = ApiClient::get(QString::fromLatin1(kUsagePath), HeaderMap(), kFetchTimeoutMs);
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode != 200) {
            storageNote(QStringLiteral("storage usage -> HTTP ") + QString::number(response.statusCode));
            co_return std::nullopt;
        }
        const QVariant usage = response.jsonMap().value(QStringLiteral("usage"));
        if (usage.typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        co_return StorageUsage::fromJson(usage.toMap());
    } catch (const std::exception &error) {
        storageNote(QStringLiteral("storage usage failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<StorageCleanupResult>> StorageUsageService::cleanup() {
    try {
        auto deleting = ApiClient::del(QString::fromLatin1(kCleanupPath), kCleanupTimeoutMs);
        const ApiResponse response = co_await std::move(deleting);
        if (response.statusCode != 200) {
            storageNote(QStringLiteral("storage cleanup failed: ") + QString::number(response.statusCode) +
                        QLatin1Char(' ') + response.text());
            co_return std::nullopt;
        }
        const QVariantMap reply = response.jsonMap();
        StorageCleanupResult result;
        result.deletedCount = cleanupCount(reply.value(QStringLiteral("deleted_count")));
        result.freedBytes = cleanupCount(reply.value(QStringLiteral("freed_bytes")));
        co_return result;
    } catch (const std::exception &error) {
        storageNote(QStringLiteral("storage cleanup failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace qm
