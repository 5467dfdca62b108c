#include "secure_store.h"

#include "encrypted_file_secure_store.h"
#include "foundation/diagnostics.h"
#include "keychain_secure_store.h"
#include "platform/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

namespace qm::platform {

QString SecureStore::defaultFolder() { return QDir(productLocalDir()).filePath(QStringLiteral("secure")); }
QString SecureStore::installationFolder() {
    return QDir(productLocalDir()).filePath(QStringLiteral("secure-installation"));
}

bool SecureStore::secretServiceAvailable(const QDBusConnection &bus) {
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface)
        return false;
    const QDBusReply<bool> reply = iface->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    return reply.isValid() && reply.value();
}

std::unique_ptr<SecureStore> SecureStore::createDefault(const QString &folder) {
    if (secretServiceAvailable(QDBusConnection::sessionBus())) {
        qm::log::debug(QStringLiteral("secure-store"), QStringLiteral("using the session keyring"));
        return std::make_unique<KeychainSecureStore>(folder);
    }
    qm::log::debug(QStringLiteral("secure-store"),
                   QStringLiteral("no Secret Service on the session bus; using the encrypted file"));
    return std::make_unique<EncryptedFileSecureStore>(folder);
}

} // namespace qm::platform
