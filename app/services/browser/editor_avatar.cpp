#include "services/browser/editor_avatar.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"
#include "services/browser/agent_chrome.h"

#include <optional>

namespace qm {

namespace {

struct OwnNamesCache {
    QString account;
    qint64 readAtMs = 0;
    QStringList names;
    bool filled = false;
};

OwnNamesCache &ownNamesCache() {
    static OwnNamesCache cache;
    return cache;
}

QString signedInAccount() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// The trimmed "name" of one avatar document; empty when it has none.
QCoro::Task<QString> nameIn(QString path) {
    const platform::DocumentReference ref = platform::DocumentStore::doc(path);
    auto reading = platform::Platform::instance().documents().get(ref);
    const platform::DocumentSnapshot snap = co_await std::move(reading);
    if (!snap.exists)
        co_return QString();
    co_return scalarText(snap.data.value(QStringLiteral("name"))).trimmed();
}

} // namespace

QCoro::Task<QString> editorAvatarName(QVariantMap arguments) {
    const QString given = scalarText(arguments.value(QStringLiteral("avatar_name"))).trimmed();
    if (!given.isEmpty())
        co_return given;
    const QString avatarId = scalarText(arguments.value(QStringLiteral("avatar_id"))).trimmed();
    auto lookup = AgentChrome::instance().avatarNameOf(avatarId);
    const QString name = co_await std::move(lookup);
    co_return name;
}

QCoro::Task<QString> AgentChrome::avatarNameOf(QString avatarId) {
    QString id = avatarId.trimmed();
    if (id.isEmpty()) {
        auto asking = CurrentAvatarService::currentAvatarId();
        const std::optional<QString> current = co_await std::move(asking);
        id = current.value_or(QString()).trimmed();
    }
    if (id.isEmpty())
        co_return QString();
    try {
        const QString account = signedInAccount();
        if (!account.isEmpty()) {
            auto own = nameIn(QStringLiteral("users/") + account + QStringLiteral("/avatars/") + id);
            const QString name = co_await std::move(own);
            if (!name.isEmpty())
                co_return name;
        }
        auto shared = nameIn(QStringLiteral("avatars/") + id);
        const QString name = co_await std::move(shared);
        if (!name.isEmpty())
            co_return name;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("editor-avatar"),
                   QStringLiteral("avatar read failed: ") + QString::fromUtf8(e.what()));
    }
    // An avatar's name given where its id was expected.
    auto listing = ownAvatarNames();
    const QStringList names = co_await std::move(listing);
    co_return ownAvatarNamed(id, names);
}

QString ownAvatarNamed(const QString &name, const QStringList &names) {
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return QString();
    for (const QString &listed : names) {
        if (listed.trimmed().toLower() == key)
            return listed.trimmed();
    }
    return QString();
}

QCoro::Task<QStringList> ownAvatarNames() {
    const QString account = signedInAccount();
    if (account.isEmpty())
        co_return QStringList();
    OwnNamesCache &cache = ownNamesCache();
    const qint64 now = Clock::instance().elapsedMs();
    if (cache.filled && cache.account == account && now - cache.readAtMs < kOwnAvatarNamesCacheMs)
        co_return QStringList(cache.names);
    try {
        const platform::CollectionReference avatars =
            platform::DocumentStore::collection(QStringLiteral("users/") + account + QStringLiteral("/avatars"));
        auto reading = platform::Platform::instance().documents().query(avatars);
        const platform::QuerySnapshot snap = co_await std::move(reading);
        QStringList names;
        for (const platform::DocumentSnapshot &doc : snap.documents) {
            const QString name = scalarText(doc.data.value(QStringLiteral("name"))).trimmed();
            if (!name.isEmpty())
                names.append(name);
        }
        OwnNamesCache &fresh = ownNamesCache();
        fresh.account = account;
        fresh.readAtMs = Clock::instance().elapsedMs();
        fresh.names = names;
        fresh.filled = true;
        co_return names;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("editor-avatar"),
                   QStringLiteral("avatar list failed: ") + QString::fromUtf8(e.what()));
    }
    co_return QStringList();
}

void forgetOwnAvatarNames() { ownNamesCache() = OwnNamesCache(); }

} // namespace qm
