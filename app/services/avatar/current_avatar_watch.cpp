#include "services/avatar/current_avatar_watch.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/user_doc_stream.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <functional>

namespace qm {

namespace {

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// Avatar counts seen this run, by uid.
QHash<QString, int> &knownAvatarCounts() {
    static QHash<QString, int> counts;
    return counts;
}

// The settings-box key of an account's last known number of avatars.
QString avatarCountKey(const QString &uid) {
    return QString::fromUtf8(CurrentAvatarService::kAvatarCountKeyPrefix) + uid;
}

void rememberAvatarCount(const QString &uid, int count) {
    if (knownAvatarCounts().contains(uid) && knownAvatarCounts().value(uid) == count)
        return;
    knownAvatarCounts().insert(uid, count);
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (!box.isOpen())
        return;
    try {
        box.put(avatarCountKey(uid), count);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("avatar"), QStringLiteral("avatar count: ") + QString::fromUtf8(e.what()));
    }
}

// Public pictures read for the avatar list, by avatar id: (address, elapsed ms when read).
QHash<QString, std::pair<QString, qint64>> &globalImageUrls() {
    static QHash<QString, std::pair<QString, qint64>> urls;
    return urls;
}

CurrentAvatarService::HomeSwitch &homeSwitch() {
    static CurrentAvatarService::HomeSwitch fn;
    return fn;
}

CurrentAvatarService::CacheRefresh &cacheRefresh() {
    static CurrentAvatarService::CacheRefresh fn;
    return fn;
}

std::optional<Completer<void>> &primingTask() {
    static std::optional<Completer<void>> task;
    return task;
}

// Fills the missing pictures from the public avatar documents, then hands the list
// on unless the watch went away meanwhile.
QCoro::Task<void> fillPicturesAndEmit(QPointer<AvatarListWatch> watch, QList<AvatarOption> list,
                                      std::function<void(const QList<AvatarOption> &)> emitList) {
    for (AvatarOption &option : list) {
        if (!option.imageUrl.isEmpty())
            continue;
        const qint64 now = Clock::instance().elapsedMs();
        const auto known = globalImageUrls().constFind(option.id);
        if (known != globalImageUrls().cend() && now - known->second < CurrentAvatarService::kPictureReuseMs) {
            option.imageUrl = known->first;
            continue;
        }
        try {
            const platform::DocumentReference ref(QString::fromUtf8("avatars/") + option.id);
            const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(ref);
            if (snap.exists)
                option.imageUrl = readString(snap.data, {"imageUrl", "photoUrl"}).trimmed();
            if (!option.imageUrl.isEmpty())
                globalImageUrls().insert(option.id, {option.imageUrl, Clock::instance().elapsedMs()});
        } catch (const std::exception &e) {
            log::debug(QString::fromUtf8("avatar"), QString::fromUtf8("public avatar: ") + QString::fromUtf8(e.what()));
        }
        if (!watch)
            co_return;
    }
    if (watch)
        emitList(list);
}

} // namespace

// ---- AvatarOption -------------------------------------------------------------

AvatarOption AvatarOption::fromMap(const QVariantMap &map) {
    return AvatarOption{stringText(map.value(QStringLiteral("id"))), stringText(map.value(QStringLiteral("name"))),
                        stringText(map.value(QStringLiteral("imageUrl"))),
                        stringText(map.value(QStringLiteral("description")))};
}

AvatarOption AvatarOption::fromDoc(const QString &id, const QVariantMap &data) {
    auto text = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            const QVariant v = data.value(QString::fromLatin1(key));
            if (!isNull(v))
                return scalarText(v).trimmed();
        }
        return QString();
    };
    AvatarOption option;
    option.id = id.trimmed();
    option.name = text({"name", "username"});
    if (option.name.isEmpty() && isNull(data.value(QStringLiteral("name"))) &&
        isNull(data.value(QStringLiteral("username"))))
        option.name = option.id;
    option.imageUrl = text({"imageUrl", "photoUrl"});
    option.description = text({"description"});
    return option;
}

QVariantMap AvatarOption::toCurrentAvatarMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("imageUrl"), imageUrl},
            {QStringLiteral("description"), description}};
}

QVariantList AvatarOption::toList(const QList<AvatarOption> &options) {
    QVariantList out;
    out.reserve(options.size());
    for (const AvatarOption &option : options)
        out.append(option.toCurrentAvatarMap());
    return out;
}

// ---- watches ------------------------------------------------------------------

struct AvatarListWatch::Listener {
    platform::ListenerRegistration registration;
};

AvatarListWatch::~AvatarListWatch() = default;
CurrentAvatarIdWatch::~CurrentAvatarIdWatch() = default;

QCoro::Task<void> AvatarListWatch::publish(QList<AvatarOption> list, quint64 generation) {
    QPointer<AvatarListWatch> self(this);
    // A newer list that arrived meanwhile wins.
    std::function<void(const QList<AvatarOption> &)> emitList = [self, generation](const QList<AvatarOption> &l) {
        if (self && self->m_generation == generation)
            Q_EMIT self->avatars(l);
    };
    co_await fillPicturesAndEmit(self, std::move(list), std::move(emitList));
}

// ---- CurrentAvatarService: avatars and switching --------------------------------

std::unique_ptr<AvatarListWatch> CurrentAvatarService::watchAvatars() {
    std::unique_ptr<AvatarListWatch> watch(new AvatarListWatch);
    watch->m_uid = signedInUid();
    QPointer<AvatarListWatch> self(watch.get());
    if (watch->m_uid.isEmpty()) {
        // One empty list, delivered after the caller has connected.
        QMetaObject::invokeMethod(
            watch.get(),
            [self] {
                if (self)
                    Q_EMIT self->avatars({});
            },
            Qt::QueuedConnection);
        return watch;
    }
    const QString uid = watch->m_uid;
    watch->m_listener = std::make_unique<AvatarListWatch::Listener>();
    watch->m_listener->registration = platform::Platform::instance().documents().listen(
        platform::CollectionReference(QStringLiteral("users/%1/avatars").arg(uid)),
        [self, uid](const platform::QuerySnapshot &snap) {
            if (!self)
                return;
            QList<AvatarOption> list;
            for (const platform::DocumentSnapshot &doc : snap.documents) {
                AvatarOption option = AvatarOption::fromMap(doc.data);
                option.id = doc.id;
                if (option.imageUrl.isEmpty())
                    option.imageUrl = stringText(doc.data.value(QStringLiteral("photoUrl")));
                list.append(option);
            }
            std::stable_sort(list.begin(), list.end(), [](const AvatarOption &a, const AvatarOption &b) {
                return a.name.toLower() < b.name.toLower();
            });
            rememberAvatarCount(uid, static_cast<int>(list.size()));
            const quint64 generation = ++self->m_generation;
            spawn(self->publish(list, generation));
        },
        [](const platform::DocumentStoreError &error) {
            log::debug(QStringLiteral("avatar"), QStringLiteral("avatar list: ") + error.message());
        });
    return watch;
}

std::unique_ptr<CurrentAvatarIdWatch> CurrentAvatarService::watchCurrentAvatarId() {
    std::unique_ptr<CurrentAvatarIdWatch> watch(new CurrentAvatarIdWatch);
    watch->m_doc = UserDocStream::watch();
    CurrentAvatarIdWatch *self = watch.get();
    if (watch->m_doc->uid().isEmpty()) {
        QPointer<CurrentAvatarIdWatch> guard(self);
        QMetaObject::invokeMethod(
            self,
            [guard] {
                if (guard)
                    Q_EMIT guard->currentId(QString());
            },
            Qt::QueuedConnection);
        return watch;
    }
    QObject::connect(watch->m_doc.get(), &UserDocWatch::snapshot, self, [self](const QVariantMap &data) {
        const QString id = currentAvatarIdOf(data);
        if (self->m_last && *self->m_last == id)
            return;
        self->m_last = id;
        Q_EMIT self->currentId(id);
    });
    return watch;
}

QString CurrentAvatarService::currentAvatarIdOf(const QVariantMap &userDoc) {
    const QVariant value = userDoc.value(QStringLiteral("currentAvatar"));
    // A map's "id" is read as text whatever it holds (an id stored as a number too).
    if (isMap(value))
        return scalarText(value.toMap().value(QStringLiteral("id"))).trimmed();
    return stringText(value).trimmed();
}

void CurrentAvatarService::forgetCounts() {
    knownAvatarCounts().clear();
    globalImageUrls().clear();
}

std::optional<int> CurrentAvatarService::knownAvatarCount() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return std::nullopt;
    if (knownAvatarCounts().contains(uid))
        return knownAvatarCounts().value(uid);
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (!box.isOpen())
        return std::nullopt;
    const auto stored = toInt(box.get(avatarCountKey(uid)));
    if (!stored)
        return std::nullopt;
    knownAvatarCounts().insert(uid, static_cast<int>(*stored));
    return static_cast<int>(*stored);
}

void CurrentAvatarService::installHomeSwitch(HomeSwitch fn) { homeSwitch() = std::move(fn); }

void CurrentAvatarService::installCacheRefresh(CacheRefresh fn) { cacheRefresh() = std::move(fn); }

QCoro::Task<void> CurrentAvatarService::refreshBackendCache(QString avatarId, QString accountId) {
    if (!cacheRefresh())
        co_return;
    auto refreshing = cacheRefresh()(avatarId, accountId);
    co_await std::move(refreshing);
}

std::optional<AvatarOption> CurrentAvatarService::pickHealAvatar(const QList<AvatarOption> &options,
                                                                 const QString &displayName) {
    if (options.isEmpty())
        return std::nullopt;
    QList<AvatarOption> sorted = options;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AvatarOption &a, const AvatarOption &b) { return a.name.toLower() < b.name.toLower(); });
    auto squeezed = [](const QString &text) {
        QString out;
        for (const QChar c : text.toLower()) {
            if (!c.isSpace())
                out.append(c);
        }
        return out;
    };
    const QString wanted = squeezed(displayName);
    if (!wanted.isEmpty()) {
        for (const AvatarOption &o : sorted) {
            if (squeezed(o.name) == wanted || o.id.toLower() == wanted)
                return o;
        }
    }
    for (const AvatarOption &o : sorted) {
        if (!o.imageUrl.isEmpty())
            return o;
    }
    return sorted.first();
}

QCoro::Task<void> CurrentAvatarService::primeAvatarCount() {
    const QString uid = signedInUid();
    if (uid.isEmpty() || knownAvatarCount())
        co_return;
    if (primingTask()) {
        const Completer<void> running = *primingTask();
        co_await running;
        co_return;
    }
    Completer<void> done;
    primingTask() = done;
    try {
        const auto all = platform::DocumentStore::collection(QStringLiteral("users/%1/avatars").arg(uid));
        const platform::QuerySnapshot snap = co_await platform::Platform::instance().documents().query(all);
        if (signedInUid() == uid)
            rememberAvatarCount(uid, snap.size());
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("avatar"), QStringLiteral("avatar count: ") + QString::fromUtf8(e.what()));
    }
    primingTask().reset();
    done.complete();
}

QCoro::Task<bool> CurrentAvatarService::switchTo(AvatarOption option) {
    const QString uid = signedInUid();
    if (uid.isEmpty() || option.id.trimmed().isEmpty())
        co_return false;
    if (homeSwitch()) {
        std::optional<QCoro::Task<bool>> switching = homeSwitch()(option.toCurrentAvatarMap());
        if (switching) {
            try {
                const bool switched = co_await std::move(*switching);
                co_return switched;
            } catch (const std::exception &e) {
                log::print(QStringLiteral("[AVATAR] switchTo: HomeController path failed, writing directly: ") +
                           QString::fromUtf8(e.what()));
            }
        }
    }
    try {
        std::function<bool()> isCurrent = [uid] { return signedInUid() == uid; };
        auto writing = selectOwnedAvatar(platform::Platform::instance().documents(), uid, option.id.trimmed(),
                                         std::move(isCurrent));
        co_await std::move(writing);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[AVATAR] switchTo: Firestore write failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    if (signedInUid() != uid)
        co_return false;
    try {
        auto refreshing = refreshBackendCache(option.id.trimmed(), uid);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[AVATAR] switchTo: server cache not updated: ") + QString::fromUtf8(e.what()));
    }
    co_return true;
}

} // namespace qm
