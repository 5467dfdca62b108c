#include "services/privacy/journal_privacy_service.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/privacy/local_sign_in_check.h"

#include <QGuiApplication>

#include <algorithm>

namespace qm {

namespace {

const QString kPrivacyTag = QStringLiteral("JournalPrivacy");

const QString kNoScreenLock =
    QStringLiteral("This device has no screen lock. Add a screen lock to protect your journal.");
const QString kCheckUnavailable = QStringLiteral("Biometric unlock is unavailable on this device.");

QSet<QString> readIdSet(const QVariant &value) {
    QSet<QString> out;
    if (!isList(value))
        return out;
    for (const QVariant &v : value.toList()) {
        const QString id = v.toString();
        if (!id.isEmpty())
            out.insert(id);
    }
    return out;
}

QVariantList sortedList(const QSet<QString> &ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    QVariantList out;
    for (const QString &id : list)
        out.append(id);
    return out;
}

} // namespace

std::shared_ptr<JournalPrivacyService> JournalPrivacyService::registered() {
    if (auto existing = Services::instance().tryFind<JournalPrivacyService>())
        return existing;
    auto service = Services::instance().put(std::make_shared<JournalPrivacyService>());
    spawn(service->start());
    return service;
}

JournalPrivacyService::JournalPrivacyService(QObject *parent) : QObject(parent) {}

JournalPrivacyService::~JournalPrivacyService() { close(); }

QStringList JournalPrivacyService::hiddenIdList() const {
    QStringList list(m_hiddenIds.begin(), m_hiddenIds.end());
    list.sort();
    return list;
}

QCoro::Task<void> JournalPrivacyService::start() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appStateConnection =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
                switch (s) {
                case Qt::ApplicationActive:
                    onLifecycle(Lifecycle::Resumed);
                    break;
                case Qt::ApplicationHidden:
                case Qt::ApplicationSuspended:
                    onLifecycle(Lifecycle::Paused);
                    break;
                default:
                    onLifecycle(Lifecycle::Inactive);
                    break;
                }
            });
    }
    co_await platform::Platform::instance().settings().open();
    auto &auth = platform::Platform::instance().auth();
    const auto user = auth.currentUser();
    m_uid = user ? user->uid : QString();
    hydrate();
    m_authConnection =
        connect(&auth, &platform::AuthService::authStateChanged, this,
                [this](const std::optional<platform::AuthUser> &u) { onAccountChanged(u ? u->uid : QString()); });
    co_await pull();
}

void JournalPrivacyService::close() {
    disconnect(m_appStateConnection);
    disconnect(m_authConnection);
}

void JournalPrivacyService::onAccountChanged(const QString &uid) {
    if (uid == m_uid)
        return;
    m_uid = uid;
    m_firstPullDone = false;
    m_pendingLegacy.clear();
    hydrate();
    spawn(pull());
}

void JournalPrivacyService::hydrate() {
    auto &box = platform::Platform::instance().settings();
    if (m_uid.isEmpty() || !box.isOpen()) {
        m_lockEnabled = true;
        m_hiddenIds.clear();
        m_legacyAdopted.clear();
    } else {
        const QVariant lock = box.get(lockKey(m_uid));
        m_lockEnabled = lock.typeId() == QMetaType::Bool ? lock.toBool() : true;
        m_hiddenIds = readIdSet(box.get(hiddenKey(m_uid)));
        m_legacyAdopted = readIdSet(box.get(adoptedKey(m_uid)));
    }
    m_unlocked = false;
    m_revealHidden = false;
    m_backgroundSinceMs.reset();
    raiseVersion();
}

void JournalPrivacyService::raiseVersion() {
    ++m_version;
    Q_EMIT versionChanged();
}

QCoro::Task<void> JournalPrivacyService::pull() {
    const QString uid = m_uid;
    const quint64 generation = ++m_pullGeneration;
    if (uid.isEmpty()) {
        m_firstPullDone = true;
        co_return;
    }
    try {
        const auto ref = platform::DocumentStore::doc(cloudPath(uid));
        const auto snap = co_await platform::Platform::instance().documents().get(ref);
        if (generation == m_pullGeneration && uid == m_uid && snap.exists) {
            const QVariant updatedAt = snap.data.value(QString::fromUtf8("updatedAt"));
            const QVariant lock = snap.data.value(QString::fromUtf8("lockEnabled"));
            const bool typesOk = (isNull(updatedAt) || toInt(updatedAt).has_value()) &&
                                 (isNull(lock) || lock.typeId() == QMetaType::Bool);
            if (typesOk && updatedAt.typeId() != QMetaType::QString) {
                const qint64 remote = isNull(updatedAt) ? 0 : *toInt(updatedAt);
                auto &box = platform::Platform::instance().settings();
                const qint64 local = toInt(box.get(stampKey(uid))).value_or(0);
                if (local < remote) {
                    if (!isNull(lock))
                        m_lockEnabled = lock.toBool();
                    m_hiddenIds = readIdSet(snap.data.value(QString::fromUtf8("hiddenEntryIds")));
                    m_legacyAdopted = readIdSet(snap.data.value(QString::fromUtf8("legacyAdoptedIds")));
                    write(remote);
                    raiseVersion();
                }
            }
        }
    } catch (const std::exception &e) {
        log::devLog(kPrivacyTag, QString::fromUtf8("privacy pull failed: ") + QString::fromUtf8(e.what()));
    }
    if (generation == m_pullGeneration && uid == m_uid) {
        m_firstPullDone = true;
        drain();
    }
}

void JournalPrivacyService::write(std::optional<qint64> remoteStamp) {
    if (m_uid.isEmpty())
        return;
    const qint64 stamp = remoteStamp ? *remoteStamp : Clock::instance().nowMs();
    try {
        auto &box = platform::Platform::instance().settings();
        box.put(lockKey(m_uid), m_lockEnabled);
        box.put(hiddenKey(m_uid), sortedList(m_hiddenIds));
        box.put(adoptedKey(m_uid), sortedList(m_legacyAdopted));
        box.put(stampKey(m_uid), stamp);
    } catch (const std::exception &e) {
        log::devLog(kPrivacyTag, QString::fromUtf8("privacy local write failed: ") + QString::fromUtf8(e.what()));
    }
    if (remoteStamp)
        return;
    QVariantMap data;
    data.insert(QStringLiteral("lockEnabled"), m_lockEnabled);
    data.insert(QStringLiteral("hiddenEntryIds"), sortedList(m_hiddenIds));
    data.insert(QStringLiteral("legacyAdoptedIds"), sortedList(m_legacyAdopted));
    data.insert(QStringLiteral("updatedAt"), stamp);
    data.insert(QStringLiteral("updatedAtServer"), platform::FieldValue::serverTimestamp());
    spawn(writeCloud(m_uid, data));
}

QCoro::Task<void> JournalPrivacyService::writeCloud(QString uid, QVariantMap data) {
    try {
        co_await platform::Platform::instance().documents().set(platform::DocumentStore::doc(cloudPath(uid)), data,
                                                                platform::SetOptions::mergeAll());
    } catch (const std::exception &e) {
        log::devLog(kPrivacyTag, QString::fromUtf8("privacy cloud write failed: ") + QString::fromUtf8(e.what()));
    }
}

void JournalPrivacyService::adoptLegacyHidden(const QStringList &ids) {
    if (m_uid.isEmpty())
        return;
    for (const QString &id : ids)
        if (!id.isEmpty())
            m_pendingLegacy.insert(id);
    drain();
}

void JournalPrivacyService::drain() {
    if (!m_firstPullDone || m_pendingLegacy.isEmpty())
        return;
    QSet<QString> fresh;
    for (const QString &id : std::as_const(m_pendingLegacy))
        if (!m_legacyAdopted.contains(id))
            fresh.insert(id);
    m_pendingLegacy.clear();
    if (fresh.isEmpty())
        return;
    m_legacyAdopted.unite(fresh);
    m_hiddenIds.unite(fresh);
    write();
    raiseVersion();
}

bool JournalPrivacyService::isEntryHidden(const QString &id) const { return !id.isEmpty() && m_hiddenIds.contains(id); }

QCoro::Task<bool> JournalPrivacyService::setEntryHidden(QString id, bool hide) {
    if (id.isEmpty())
        co_return false;
    if (m_hiddenIds.contains(id) == hide)
        co_return true;
    if (!hide) {
        const bool ok = co_await authenticate(QString::fromUtf8("Reveal this entry"));
        if (!ok)
            co_return false;
        m_hiddenIds.remove(id);
    } else {
        m_hiddenIds.insert(id);
        m_legacyAdopted.insert(id);
    }
    write();
    raiseVersion();
    co_return true;
}

void JournalPrivacyService::undoHide(const QString &id) {
    if (id.isEmpty() || !m_hiddenIds.contains(id))
        return;
    m_hiddenIds.remove(id);
    write();
    raiseVersion();
}

QCoro::Task<bool> JournalPrivacyService::setRevealHidden(bool show) {
    if (m_revealHidden == show)
        co_return true;
    if (show) {
        const bool ok = co_await authenticate(QString::fromUtf8("Show your hidden entries"));
        if (!ok)
            co_return false;
    }
    m_revealHidden = show;
    raiseVersion();
    co_return true;
}

QCoro::Task<bool> JournalPrivacyService::setLockEnabled(bool on) {
    if (m_lockEnabled == on)
        co_return true;
    if (on) {
        const bool canCheck = co_await canAuthenticate();
        if (!canCheck) {
            screens::showErrorToast(QString::fromUtf8("Set up a screen lock first."));
            co_return false;
        }
        const bool confirmed = co_await authenticate(QString::fromUtf8("Confirm it is you to lock your journal"));
        if (!confirmed)
            co_return false;
        m_lockEnabled = true;
        m_unlocked = true;
    } else {
        const bool confirmed = co_await authenticate(QString::fromUtf8("Confirm it is you to unlock your journal"));
        if (!confirmed)
            co_return false;
        m_lockEnabled = false;
        m_unlocked = false;
    }
    write();
    raiseVersion();
    co_return true;
}

QCoro::Task<bool> JournalPrivacyService::unlockForReading() {
    if (!contentLocked())
        co_return true;
    const bool ok = co_await authenticate(QString::fromUtf8("Unlock your journal"));
    if (ok) {
        m_unlocked = true;
        raiseVersion();
    }
    co_return ok;
}

void JournalPrivacyService::lockNow() {
    if (!m_unlocked && !m_revealHidden)
        return;
    m_unlocked = false;
    m_revealHidden = false;
    raiseVersion();
}

QCoro::Task<bool> JournalPrivacyService::canAuthenticate() {
    try {
        co_return co_await LocalSignInCheck::instance().canAuthenticate();
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> JournalPrivacyService::authenticate(QString reason) {
    if (m_promptOpen)
        co_return false;
    m_promptOpen = true;
    bool result = false;
    try {
        const bool canCheck = co_await canAuthenticate();
        if (!canCheck) {
            // A computer without any check of its own cannot confirm anyone: the
            // person at it counts as confirmed, and is told once how to protect it.
            result = true;
            if (!m_noScreenLockSaid) {
                m_noScreenLockSaid = true;
                screens::showInfoToast(kNoScreenLock);
            }
        } else {
            const auto outcome = co_await LocalSignInCheck::instance().authenticate(reason);
            switch (outcome) {
            case LocalSignInCheck::Outcome::Confirmed:
                result = true;
                break;
            case LocalSignInCheck::Outcome::Refused:
                break;
            case LocalSignInCheck::Outcome::Unavailable:
                // The check could not be asked at all (no service or agent to show
                // it): nobody refused, so the journal opens and the person is told.
                screens::showInfoToast(kCheckUnavailable);
                result = true;
                break;
            case LocalSignInCheck::Outcome::Error:
                screens::showErrorToast(QString::fromUtf8("Could not verify it is you."));
                break;
            }
        }
    } catch (const std::exception &e) {
        log::devLog(kPrivacyTag, QString::fromUtf8("sign-in check failed: ") + QString::fromUtf8(e.what()));
    }
    m_promptOpen = false;
    m_backgroundSinceMs.reset();
    co_return result;
}

void JournalPrivacyService::onLifecycle(Lifecycle state) {
    switch (state) {
    case Lifecycle::Paused:
    case Lifecycle::Detached:
        if (!m_promptOpen)
            m_backgroundSinceMs = Clock::instance().elapsedMs();
        break;
    case Lifecycle::Resumed: {
        const auto since = m_backgroundSinceMs;
        m_backgroundSinceMs.reset();
        if (!since || m_promptOpen)
            break;
        if (Clock::instance().elapsedMs() - *since >= kRelockAfterMs)
            lockNow();
        break;
    }
    default:
        break;
    }
}

} // namespace qm
