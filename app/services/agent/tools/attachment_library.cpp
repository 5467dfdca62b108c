#include "services/agent/tools/attachment_library.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QUrl>

namespace qm {

namespace {

// Storage paths registered (or being registered) in this run, per account: a path
// announced for one person says nothing about the next one who signs in here.
QHash<QString, QSet<QString>> &registeredPaths() {
    static QHash<QString, QSet<QString>> paths;
    return paths;
}

QCoro::Task<void> sendRegistration(QString account, QString path, QVariantMap body) {
    bool keep = false;
    try {
        platform::AuthService &auth = platform::Platform::instance().auth();
        const auto user = auth.currentUser();
        if (!user || user->uid != account)
            co_return; // not sent for someone who is not signed in now
        const QString token = co_await auth.idToken();
        QNetworkRequest request(
            QUrl(EnvConfig::websiteBaseUrl() + QString::fromLatin1(AttachmentLibrary::kRegisterPath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait wait(net::manager().post(request, json::encode(body)));
        const net::WaitEnd end = co_await wait.wait(AttachmentLibrary::kTimeoutMs);
        if (end == net::WaitEnd::Finished && wait.reply()) {
            const int status = wait.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            keep = status > 0 && status <= 299;
        }
    } catch (...) {
        keep = false;
    }
    if (!keep) {
        auto found = registeredPaths().find(account);
        if (found != registeredPaths().end())
            found->remove(path);
    }
}

} // namespace

void AttachmentLibrary::registerUpload(qint64 bytes, const QString &kind, const QString &contentType,
                                       const QString &name, const QString &storagePath, const QString &url) {
    const QString path = storagePath.trimmed();
    const QString address = url.trimmed();
    if (path.isEmpty() || address.isEmpty())
        return;
    clearAtSignOut(QStringLiteral("attachment-library"), [] { registeredPaths().clear(); });
    const QString account = currentAccountId();
    if (account.isEmpty())
        return; // nobody to register it for; a later upload while signed in sends it
    QSet<QString> &done = registeredPaths()[account];
    if (done.contains(path))
        return;
    done.insert(path);
    QVariantMap body{{QStringLiteral("path"), path},
                     {QStringLiteral("url"), address},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("surface"), QStringLiteral("chat")}};
    if (!name.isEmpty())
        body.insert(QStringLiteral("name"), name);
    if (bytes > 0)
        body.insert(QStringLiteral("bytes"), bytes);
    if (!contentType.isEmpty())
        body.insert(QStringLiteral("mime"), contentType);
    spawn(sendRegistration(account, path, body));
}

bool AttachmentLibrary::isRegistered(const QString &storagePath) {
    return registeredPaths().value(currentAccountId()).contains(storagePath.trimmed());
}

void AttachmentLibrary::resetForTests() { registeredPaths().clear(); }

} // namespace qm
