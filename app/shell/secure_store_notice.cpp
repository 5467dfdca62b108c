#include "secure_store_notice.h"

#include "platform/kv/secure_store.h"

#include <QDir>
#include <QQmlEngine>

namespace qm {

using platform::SecureStoreChoice;

SecureStoreNotice &SecureStoreNotice::instance() {
    static auto *notice = new SecureStoreNotice();
    return *notice;
}

SecureStoreNotice *SecureStoreNotice::create(QQmlEngine *, QJSEngine *) {
    SecureStoreNotice *notice = &instance();
    QQmlEngine::setObjectOwnership(notice, QQmlEngine::CppOwnership);
    return notice;
}

SecureStoreNotice::SecureStoreNotice() {
    connect(&SecureStoreChoice::instance(), &SecureStoreChoice::changed, this, &SecureStoreNotice::changed);
}

bool SecureStoreNotice::shown() const { return SecureStoreChoice::instance().untold(); }

QString SecureStoreNotice::title() const { return QStringLiteral("Your keys are kept in an encrypted file"); }

QString SecureStoreNotice::text() const {
    const QString folder = SecureStoreChoice::instance().fallbackFolder();
    if (folder.isEmpty())
        return {};
    return QStringLiteral("No keyring answers on this desktop, so Quillmere keeps your keys in an encrypted file "
                          "in %1 (your sign-in stays in a file only your account can read). Start your desktop's "
                          "keyring (GNOME Keyring or KWallet) to keep the keys there instead.")
        .arg(QDir::toNativeSeparators(folder));
}

void SecureStoreNotice::dismiss() { SecureStoreChoice::instance().acknowledge(); }

} // namespace qm
