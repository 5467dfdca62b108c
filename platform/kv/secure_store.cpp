#include "secure_store.h"

#include "encrypted_file_secure_store.h"
#include "foundation/diagnostics.h"
#include "json_store_file.h"
#include "keychain_secure_store.h"
#include "placed_secure_store.h"
#include "platform/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

#include <algorithm>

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
    const bool keyring = secretServiceAvailable(QDBusConnection::sessionBus());
    auto store = std::make_unique<PlacedSecureStore>(folder, keyring);
    if (store->usesFile())
        qm::log::debug(QStringLiteral("secure-store"),
                       keyring ? QStringLiteral("the secrets are kept in the encrypted file; the keyring gets a copy")
                               : QStringLiteral("using the encrypted file"));
    else
        qm::log::debug(QStringLiteral("secure-store"), QStringLiteral("using the session keyring"));
    SecureStoreChoice::instance().note(folder, !store->usesFile());
    return store;
}

// ---- SecureStoreChoice -------------------------------------------------------

namespace {
QString markerIn(const QString &folder) {
    return QDir(folder).filePath(QString::fromLatin1(SecureStoreChoice::kToldMarker));
}
} // namespace

SecureStoreChoice &SecureStoreChoice::instance() {
    static auto *choice = new SecureStoreChoice();
    return *choice;
}

// The folders whose OK counts for this run: its own file stores, and this computer's
// two (the person's and the installation's), whichever of them a start makes first.
QStringList SecureStoreChoice::ackFolders() const {
    QStringList folders = m_fallbackFolders;
    for (const QString &known : {SecureStore::defaultFolder(), SecureStore::installationFolder()}) {
        if (!folders.contains(known))
            folders << known;
    }
    return folders;
}

void SecureStoreChoice::note(const QString &folder, bool keyring) {
    const QString place = folder.isEmpty() ? SecureStore::defaultFolder() : folder;
    if (keyring) {
        // The keyring answers again: a later fallback is news, for every store.
        for (const QString &known : {place, SecureStore::defaultFolder(), SecureStore::installationFolder()})
            QFile::remove(markerIn(known));
        return;
    }
    if (!m_fallbackFolders.contains(place))
        m_fallbackFolders << place;
    // The person's own store is the one named, whichever store this start made first.
    const bool named = m_fallbackFolder.isEmpty() || place == SecureStore::defaultFolder();
    if (!named || m_fallbackFolder == place)
        return;
    m_fallbackFolder = place;
    Q_EMIT changed();
}

bool SecureStoreChoice::untold() const {
    if (!fallbackInUse())
        return false;
    const QStringList folders = ackFolders();
    return std::none_of(folders.begin(), folders.end(),
                        [](const QString &folder) { return QFile::exists(markerIn(folder)); });
}

void SecureStoreChoice::acknowledge() {
    if (!untold())
        return;
    // Beside every file store of this run (the person's and the installation's), so that
    // whichever a later start chooses first, the OK is found.
    for (const QString &folder : std::as_const(m_fallbackFolders)) {
        const QString error = kv::writeFileAtomically(
            markerIn(folder), "The person was told that the secrets are kept in the encrypted file here.\n");
        if (!error.isEmpty())
            qm::log::debug(QStringLiteral("secure-store"),
                           QStringLiteral("could not keep the fallback acknowledgement: ") + error);
    }
    Q_EMIT changed();
}

void SecureStoreChoice::resetForTests() {
    m_fallbackFolder.clear();
    m_fallbackFolders.clear();
    Q_EMIT changed();
}

} // namespace qm::platform
