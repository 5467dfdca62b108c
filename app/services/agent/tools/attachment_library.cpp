#include "services/agent/tools/attachment_library.h"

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

QSet<QString> &registeredPaths() {
    static QSet<QString> paths;
    return paths;
}

QCoro::Task<void> sendRegistration(QString path, QVariantMap body) {
    bool accepted = false;
    try {
        platform::AuthService &auth = platform::Platform::instance().auth();
        if (!auth.currentUser())
            co_return; // nothing sent; the path stays remembered
        const QString token = co_await auth.idToken();
        QNetworkRequest request(
            QUrl(EnvConfig::websiteBaseUrl() + QString::fromLatin1(AttachmentLibrary::kRegisterPath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait wait(net::manager().post(request, json::encode(body)));
        const net::WaitEnd end = co_await wait.wait(AttachmentLibrary::kTimeoutMs);
        if (end == net::WaitEnd::Finished && wait.reply()) {
            const int status = wait.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            accepted = status > 0 && status < 300;
        }
    } catch (...) {
        accepted = false;
    }
    if (!accepted)
        registeredPaths().remove(path);
}

} // namespace

void AttachmentLibrary::registerUpload(qint64 bytes, const QString &kind, const QString &contentType,
                                       const QString &name, const QString &storagePath, const QString &url) {
    const QString path = storagePath.trimmed();
    const QString address = url.trimmed();
    if (path.isEmpty() || address.isEmpty() || registeredPaths().contains(path))
        return;
    registeredPaths().insert(path);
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
    spawn(sendRegistration(path, body));
}

bool AttachmentLibrary::isRegistered(const QString &storagePath) {
    return registeredPaths().contains(storagePath.trimmed());
}

void AttachmentLibrary::resetForTests() { registeredPaths().clear(); }

} // namespace qm
