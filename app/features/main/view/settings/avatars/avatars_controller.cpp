#include "features/main/view/settings/avatars/avatars_controller.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatars/avatar_calls.h"
#include "services/avatars/avatar_documents.h"
#include "widgets/toast/qm_toast.h"

#include <QPointer>

namespace qm {

namespace {

using platform::DocumentStore;

} // namespace

AvatarsController::AvatarsController(QObject *parent) : QObject(parent) {}

QVariantList AvatarsController::avatars() const {
    QVariantList list;
    for (const QVariantMap &entry : m_avatars)
        list << entry;
    return list;
}

void AvatarsController::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AvatarsController::showToast(bool error, const QString &message) {
    m_lastToast = message;
    Q_EMIT lastToastChanged();
    if (error)
        QmToast::instance().showErrorToast(message);
    else
        QmToast::instance().showSuccessToast(message);
}

void AvatarsController::load() { spawn(loadAvatars()); }

void AvatarsController::select(int index) { spawn(selectAvatar(index)); }

void AvatarsController::openAvatarDetailScreen(int index) {
    if (index >= 0 && index < m_avatars.size())
        Q_EMIT editorRequested(m_avatars.at(index));
}

QCoro::Task<void> AvatarsController::loadAvatars() {
    QPointer<AvatarsController> self(this);
    setLoading(true);
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::state(QStringLiteral("Sign in to see your avatars."));
        DocumentStore &store = platform::Platform::instance().documents();
        const platform::Query ordered =
            DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/avatars"))
                .orderBy(QStringLiteral("createdAt"));
        const platform::QuerySnapshot own = co_await store.query(ordered);
        QList<QVariantMap> entries;
        for (const platform::DocumentSnapshot &doc : own.documents) {
            try {
                auto reading = store.get(DocumentStore::doc(avatar_documents::publicPath(doc.id)));
                const platform::DocumentSnapshot shared = co_await std::move(reading);
                entries << avatar_documents::listEntry(doc.id, doc.data, shared.exists ? shared.data : QVariantMap());
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("[avatars] an avatar left out of this load: ") + QString::fromUtf8(e.what()));
            }
        }
        const platform::DocumentSnapshot user = co_await store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
        QString current;
        if (user.exists && user.data.value(QStringLiteral("currentAvatar")).typeId() == QMetaType::QVariantMap)
            current = user.data.value(QStringLiteral("currentAvatar")).toMap().value(QStringLiteral("id")).toString();
        try {
            auto reading = store.get(DocumentStore::doc(QStringLiteral("avatar_automation_subscriptions/") + uid));
            const platform::DocumentSnapshot automation = co_await std::move(reading);
            avatar_documents::mergeAutomation(entries, automation.exists ? std::optional<QVariantMap>(automation.data)
                                                                         : std::nullopt);
        } catch (const std::exception &) {
            for (QVariantMap &entry : entries) {
                if (!entry.contains(QStringLiteral("isAutomationEnabled")))
                    entry.insert(QStringLiteral("isAutomationEnabled"), false);
            }
        }
        if (!self)
            co_return;
        m_avatars = entries;
        const bool currentChanged = m_currentAvatarId != current;
        m_currentAvatarId = current;
        Q_EMIT avatarsChanged();
        if (currentChanged)
            Q_EMIT currentAvatarIdChanged();
        setLoading(false);
        co_return;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    showToast(true, QStringLiteral("Error loading avatars: ") + failure);
    setLoading(false);
}

QCoro::Task<void> AvatarsController::selectAvatar(int index) {
    QPointer<AvatarsController> self(this);
    if (index < 0 || index >= m_avatars.size()) {
        showToast(true, QStringLiteral("Invalid avatar selection"));
        co_return;
    }
    const QVariantMap entry = m_avatars.at(index);
    const QString id = entry.value(QStringLiteral("id")).toString();
    if (id.isEmpty()) {
        showToast(true, QStringLiteral("Avatar ID is missing"));
        co_return;
    }
    const QString before = m_currentAvatarId;
    setCurrentAvatarId(id);
    QString failure;
    try {
        if (!entry.contains(QStringLiteral("id")) || !entry.contains(QStringLiteral("name")) ||
            !entry.contains(QStringLiteral("imageUrl")))
            throw AvatarFailure::exception(QStringLiteral("Selected avatar is missing required fields"));
        AvatarOption option;
        option.id = id;
        option.name = entry.value(QStringLiteral("name")).toString();
        option.imageUrl = entry.value(QStringLiteral("imageUrl")).toString();
        option.description = entry.value(QStringLiteral("description")).toString();
        const bool switched = co_await CurrentAvatarService::switchTo(option);
        if (!switched)
            throw AvatarFailure::exception(QStringLiteral("Could not save the selected avatar"));
        if (self)
            showToast(false, QStringLiteral("Avatar selected successfully"));
        co_return;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    setCurrentAvatarId(before);
    showToast(true, QStringLiteral("Error selecting avatar: ") + failure);
    co_await loadAvatars();
}

void AvatarsController::appendEntryIfMissing(const QVariantMap &entry) {
    const QString id = entry.value(QStringLiteral("id")).toString();
    for (const QVariantMap &known : m_avatars) {
        if (known.value(QStringLiteral("id")).toString() == id)
            return;
    }
    m_avatars << entry;
    Q_EMIT avatarsChanged();
}

void AvatarsController::setCurrentAvatarId(const QString &id) {
    if (m_currentAvatarId == id)
        return;
    m_currentAvatarId = id;
    Q_EMIT currentAvatarIdChanged();
}

} // namespace qm
