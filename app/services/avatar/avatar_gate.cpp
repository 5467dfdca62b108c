#include "services/avatar/avatar_gate.h"

#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/user_document.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/avatar/avatar_pointer_healing.h"

#include <QPointer>

namespace qm {

namespace {
QString g_confirmedUid;

void gateLog(const QString &message) { log::print(QStringLiteral("[AvatarGate]") + message); }

// A pointer of another kind than a map cannot be judged: the check fails and the
// person is let through.
bool pointsAtPicturedAvatar(const QVariantMap &data) {
    const QVariant pointer = data.value(QString::fromLatin1(UserDocument::kCurrentAvatar));
    if (isNull(pointer))
        return false;
    if (!isMap(pointer))
        throw UserDocumentFieldError("currentAvatar is not a map");
    const QVariantMap map = pointer.toMap();
    return !readString(map, "id").isEmpty() && !readString(map, "imageUrl").isEmpty();
}
// Once per sign-in service: whenever nobody is signed in, or someone other than the
// verified account, the verified account is forgotten.
void wireAuthListenerOnce() {
    static QPointer<platform::AuthService> wiredTo;
    platform::AuthService *auth = &platform::Platform::instance().auth();
    if (wiredTo == auth)
        return;
    wiredTo = auth;
    QObject::connect(auth, &platform::AuthService::authStateChanged, auth,
                     [](const std::optional<platform::AuthUser> &user) {
                         if (!user || user->uid != g_confirmedUid)
                             g_confirmedUid.clear();
                     });
}

void markVerified(const QString &uid) {
    g_confirmedUid = uid;
    try {
        platform::Platform::instance().preferences().setBool(QStringLiteral("onboardingComplete"), true);
    } catch (...) {
    }
}

// The whole screen stack is replaced by the avatar flow; its screens register the
// first-time flow controller when they open.
void redirectToAvatarFlow(bool pending) {
    try {
        screens::startOverAt(QString::fromLatin1(pending ? "AvatarConfirmationScreen" : "FirstTimeUserFlow"));
    } catch (const std::exception &e) {
        gateLog(QStringLiteral(" could not open the avatar flow: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QString AvatarGate::confirmedUid() { return g_confirmedUid; }

void AvatarGate::invalidate() {
    verifiedAvatarId.clear();
    g_confirmedUid.clear();
    try {
        platform::Platform::instance().preferences().remove(QStringLiteral("onboardingComplete"));
    } catch (...) {
    }
}

QCoro::Task<bool> AvatarGate::ensureAvatar() {
    wireAuthListenerOnce();
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return false;
    if (g_confirmedUid == user->uid)
        co_return true;
    const QString uid = user->uid;
    bool owns = false;
    bool pending = false;
    QString failure;
    try {
        const auto ref = platform::DocumentStore::doc(UserDocument::path(uid));
        const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(ref);
        const QVariantMap data = snap.data;
        owns = pointsAtPicturedAvatar(data);
        if (!owns) {
            std::optional<QVariantMap> known;
            if (snap.exists)
                known = data;
            owns = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, known);
        }
        if (!owns) {
            const auto task = UserDocument::pendingAvatarTask(data);
            pending = task && !task->executionId.isEmpty();
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        gateLog(QStringLiteral(" check failed, allowing through (no cache): ") + failure);
        co_return true;
    }
    if (owns) {
        markVerified(uid);
        co_return true;
    }
    gateLog(QStringLiteral(" missing avatar for ") + uid + QStringLiteral(" (pendingTask=") +
            QString::fromLatin1(pending ? "true" : "false") + QStringLiteral("), redirecting to avatar flow"));
    redirectToAvatarFlow(pending);
    co_return false;
}

} // namespace qm
