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

// The picture of one avatar from its public document: reused for 10 minutes once
// read; empty when the document has none or cannot be read.
QCoro::Task<QString> publicPicture(QString avatarId) {
    const auto known = globalImageUrls().constFind(avatarId);
    if (known != globalImageUrls().cend() &&
        Clock::instance().elapsedMs() - known->second < CurrentAvatarService::kPictureReuseMs)
        co_return known->first;
    QString address;
    try {
        const platform::DocumentReference ref(QString::fromUtf8("avatars/") + avatarId);
        auto reading = platform::Platform::instance().documents().get(ref);
        const platform::DocumentSnapshot snap = co_await std::move(reading);
        if (snap.exists)
            address = readString(snap.data, {"imageUrl", "photoUrl"}).trimmed();
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("avatar"), QString::fromUtf8("public avatar: ") + QString::fromUtf8(e.what()));
    }
    if (!address.isEmpty())
        globalImageUrls().insert(avatarId, {address, Clock::instance().elapsedMs()});
    co_return address;
}

// Fills the missing pictures of list, reading the public documents all at once.
QCoro::Task<QList<AvatarOption>> withPublicPictures(QList<AvatarOption> list) {
    std::vector<std::pair<qsizetype, QCoro::Task<QString>>> reads;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).imageUrl.isEmpty())
            reads.emplace_back(i, publicPicture(list.at(i).id));
    }
    for (auto &[index, read] : reads) {
        const QString address = co_await std::move(read);
        if (!address.isEmpty())
            list[index].imageUrl = address;
    }
    co_return list;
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

// Turns the changes into lists one after the other, in the order they came.
QCoro::Task<void> AvatarListWatch::drain(QPointer<AvatarListWatch> watch) {
    if (!watch || watch->m_draining)
        co_return;
    watch->m_draining = true;
    while (watch && !watch->m_pending.isEmpty()) {
        Change change = watch->m_pending.takeFirst();
        if (change.error) {
            Q_EMIT watch->failed(*change.error);
            continue;
        }
        auto filling = withPublicPictures(std::move(change.list));
        QList<AvatarOption> list = co_await std::move(filling);
        if (!watch)
            co_return;
        std::stable_sort(list.begin(), list.end(), [](const AvatarOption &a, const AvatarOption &b) {
            return a.name.toLower() < b.name.toLower();
        });
        rememberAvatarCount(watch->m_uid, static_cast<int>(list.size()));
        Q_EMIT watch->avatars(list);
    }
    if (watch)
        watch->m_draining = false;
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
        [self](const platform::QuerySnapshot &snap) {
            if (!self)
                return;
            QList<AvatarOption> list;
            for (const platform::DocumentSnapshot &doc : snap.documents) {
                list.append(AvatarOption::fromDoc(doc.id, doc.data));
            }
            self->m_pending.append({std::move(list), std::nullopt});
            spawn(AvatarListWatch::drain(self));
        },
        [self](const platform::DocumentStoreError &error) {
            log::debug(QStringLiteral("avatar"), QStringLiteral("avatar list: ") + error.message());
            if (!self)
                return;
            self->m_pending.append({{}, error.message()});
            spawn(AvatarListWatch::drain(self));
        });
    return watch;
}

std::unique_ptr<CurrentAvatarIdWatch> CurrentAvatarService::watchCurrentAvatarId() {
    std::unique_ptr<CurrentAvatarIdWatch> watch(new CurrentAvatarIdWatch);
    CurrentAvatarIdWatch *self = watch.get();
    if (signedInUid().isEmpty()) {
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
    watch->m_doc = UserDocStream::watch();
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
    // Only a stored whole number counts; a text such as "3" is not a count.
    const QVariant value = box.get(avatarCountKey(uid));
    if (!isWholeNumber(value))
        return std::nullopt;
    const std::optional<qint64> stored = toInt(value);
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
