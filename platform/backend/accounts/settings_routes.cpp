#include "platform/backend/accounts/settings_routes.h"

#include "foundation/diagnostics.h"
#include "platform/backend/accounts/account_sweep.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <exception>

namespace qm::platform {

namespace {

void note(const QString &line) { log::debug(QStringLiteral("backend"), line); }

struct PersonObject {
    QString path;
    QString category;
};

// Every object under "<category>/<uid>/", at any depth.
QCoro::Task<QList<PersonObject>> personObjects(QString uid) {
    QList<PersonObject> found;
    if (uid.isEmpty())
        co_return found;
    ObjectStorage &storage = Platform::instance().storage();
    const ListResult top = co_await storage.list(QString());
    for (const QString &category : top.prefixes) {
        QStringList folders{category + QLatin1Char('/') + uid};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeFirst();
            const ListResult listed = co_await storage.list(folder);
            for (const QString &item : listed.items)
                found.append({item, category});
            folders.append(listed.prefixes);
        }
    }
    co_return found;
}

QCoro::Task<void> serveUsage(std::shared_ptr<HttpExchange> exchange, QString uid) {
    QVariantMap byCategory;
    try {
        byCategory = co_await SettingsRoutes::usageByCategory(uid);
    } catch (const std::exception &error) {
        exchange->respondError(500, QStringLiteral("The stored objects could not be read: ") +
                                        QString::fromUtf8(error.what()));
        co_return;
    }
    qint64 billed = 0;
    for (const QVariant &bytes : std::as_const(byCategory))
        billed += bytes.toLongLong();
    exchange->respondJson(200, {{QStringLiteral("usage"), QVariantMap{{QStringLiteral("billed_bytes"), billed},
                                                                      {QStringLiteral("by_category"), byCategory}}}});
}

QCoro::Task<void> serveAccountDeletion(std::shared_ptr<HttpExchange> exchange, QString uid) {
    AccountSweepResult swept;
    try {
        auto sweeping = AccountSweep::run(uid, Platform::instance().documents(), Platform::instance().storage());
        swept = co_await std::move(sweeping);
    } catch (const std::exception &error) {
        note(QStringLiteral("account deletion failed: ") + QString::fromUtf8(error.what()));
        exchange->respondJson(500, {{QStringLiteral("success"), false},
                                    {QStringLiteral("error"), QStringLiteral("The account's data could not be "
                                                                             "removed: ") +
                                                                  QString::fromUtf8(error.what())}});
        co_return;
    }
    note(QStringLiteral("account deletion: %1 documents and %2 objects removed, %3 documents of others changed")
             .arg(swept.deletedDocuments)
             .arg(swept.deletedObjects)
             .arg(swept.changedDocuments));
    exchange->respondJson(200, {{QStringLiteral("success"), true},
                                {QStringLiteral("deleted_documents"), swept.deletedDocuments},
                                {QStringLiteral("deleted_objects"), swept.deletedObjects}});
}

} // namespace

bool SettingsRoutes::handles(const QString &path) {
    return path == QLatin1String(kStorageUsage) || path == QLatin1String(kStorageCleanup) ||
           path == QLatin1String(kAccount);
}

QCoro::Task<QVariantMap> SettingsRoutes::usageByCategory(QString uid) {
    QHash<QString, qint64> sizes;
    ObjectStorage &storage = Platform::instance().storage();
    const QList<PersonObject> found = co_await personObjects(uid);
    for (const PersonObject &object : found) {
        const ObjectMetadata meta = co_await storage.metadata(object.path);
        sizes[object.category] += meta.size;
    }
    QVariantMap result;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        if (it.value() > 0)
            result.insert(it.key(), it.value());
    co_return result;
}

QCoro::Task<void> SettingsRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    const QByteArray wanted = path == QLatin1String(kStorageUsage) ? "GET" : "DELETE";
    if (request.method != wanted) {
        exchange->respondError(405, QStringLiteral("Use %1 for %2.").arg(QString::fromLatin1(wanted), path),
                               {{"Allow", wanted}});
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (path == QLatin1String(kStorageUsage)) {
        co_await serveUsage(exchange, uid);
    } else if (path == QLatin1String(kStorageCleanup)) {
        exchange->respondJson(200, {{QStringLiteral("deleted_count"), 0},
                                    {QStringLiteral("freed_bytes"), 0},
                                    {QStringLiteral("errors"), QVariantList()}});
    } else {
        co_await serveAccountDeletion(exchange, uid);
    }
}

} // namespace qm::platform
