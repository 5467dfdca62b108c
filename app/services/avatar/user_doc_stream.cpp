#include "services/avatar/user_doc_stream.h"

#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

struct Latest {
    QString uid;
    QVariantMap data;
    bool known = false;
};

Latest &latest() {
    static Latest value;
    return value;
}

QString docStreamUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

} // namespace

struct UserDocWatch::Listener {
    platform::ListenerRegistration registration;
};

UserDocWatch::~UserDocWatch() = default;

std::unique_ptr<UserDocWatch> UserDocStream::watch() {
    std::unique_ptr<UserDocWatch> watch(new UserDocWatch);
    watch->m_uid = docStreamUid();
    if (watch->m_uid.isEmpty())
        return watch;
    watch->m_listener = std::make_unique<UserDocWatch::Listener>();
    UserDocWatch *self = watch.get();
    const QString uid = watch->m_uid;
    watch->m_listener->registration = platform::Platform::instance().documents().listen(
        platform::DocumentReference(QStringLiteral("users/") + uid),
        [self, uid](const platform::DocumentSnapshot &snap) {
            const QVariantMap data = snap.exists ? snap.data : QVariantMap();
            latest() = Latest{uid, data, true};
            Q_EMIT self->snapshot(data);
        },
        [self](const platform::DocumentStoreError &error) {
            log::debug(QStringLiteral("avatar"), QStringLiteral("user document: ") + error.message());
            Q_EMIT self->failed(error.message());
        });
    return watch;
}

std::optional<QVariantMap> UserDocStream::latestData() {
    const Latest &value = latest();
    const QString uid = docStreamUid();
    if (!value.known || uid.isEmpty() || value.uid != uid)
        return std::nullopt;
    return value.data;
}

void UserDocStream::forget() { latest() = Latest{}; }

} // namespace qm
