// The home controller's current avatar: memory, the cold-start copy in the settings
// box, the stored per-user copy, and the cloud pointer merged with the avatar's own
// document; switching, and the live pointer on the shared user-document stream.

#include "features/main/controller/home_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "features/main/controller/global_data.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatar/user_doc_stream.h"
#include "services/journal/quillmere_api_service.h"

namespace qm {

namespace {

// The avatar lines carry their own "[AVATAR]" or "[INIT]" tag.
void avatarLog(const QString &m) { log::debug(m); }

// The keys whose change makes the avatar a new one for the screens that show it.
const char *const kCoreKeys[] = {"id", "name", "imageUrl", "coverImageUrl", "description", "cacheVersion", "updatedAt"};

QString coreText(const QVariantMap &map, const QString &key) {
    const QVariant v = map.value(key);
    return isNull(v) ? QString() : textForm(v);
}

platform::SettingsBox *openBox() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    return box.isOpen() ? &box : nullptr;
}

bool nonBlankText(const QVariant &v) { return v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty(); }

} // namespace

HomeController::HomeController(QObject *parent) : QObject(parent), m_uid(currentAccountId()) {
    m_journalText.setText(GlobalData::composerText);
    connect(&m_journalText, &TextEditingController::valueChanged, this, [this] {
        if (GlobalData::composerText != m_journalText.text())
            GlobalData::composerText = m_journalText.text();
        Q_EMIT composerTextChanged();
    });
    CurrentAvatarService::installHomeSwitch([](QVariantMap avatar) -> std::optional<QCoro::Task<bool>> {
        const auto home = Services::instance().tryFind<HomeController>();
        if (!home)
            return std::nullopt;
        return home->setCurrentAvatar(std::move(avatar));
    });
    listenToAvatarChanges();
}

HomeController::~HomeController() {
    *m_alive = false;
    ++m_avatarRequestGeneration;
    if (m_lifecycleToken)
        screens::removeLifecycleHandler(m_lifecycleToken);
    disconnect(m_privacyWorker);
    m_avatarSubscription.reset();
    if (m_dictation)
        m_dictation->discard();
}

bool HomeController::isOpenFor(const QString &uid) const {
    return *m_alive && !uid.isEmpty() && currentAccountId() == uid && uid == m_uid;
}

void HomeController::notifyListeners() { Q_EMIT changed(); }

// ---- the listener --------------------------------------------------------------

void HomeController::listenToAvatarChanges() {
    if (m_uid.isEmpty())
        return;
    m_avatarSubscription.reset();
    spawn(CurrentAvatarService::primeAvatarCount());
    if (const auto latest = UserDocStream::latestData())
        applyUserDoc(*latest);
    m_avatarSubscription = UserDocStream::watch();
    connect(m_avatarSubscription.get(), &UserDocWatch::document, this,
            [this](const QVariantMap &data, bool exists, bool cached) {
                // A snapshot that arrives after another person signed in is not theirs.
                if (currentAccountId() == m_uid)
                    applyUserDoc(data, exists, cached);
            });
}

void HomeController::applyUserDoc(const QVariantMap &data, bool exists, bool fromCache) {
    if (!exists && fromCache)
        return;
    const QVariant pointer = data.value(QStringLiteral("currentAvatar"));
    if (!exists || isNull(pointer)) {
        ++m_avatarRequestGeneration;
        m_avatarFetch.reset();
        const bool had = m_currentAvatar.has_value();
        m_currentAvatar.reset();
        spawn(StoragePrefs::clearCurrentAvatarCache(m_uid));
        if (auto *box = openBox())
            box->remove(QString::fromLatin1(kColdStartAvatarKey));
        if (had) {
            ++m_avatarVersion;
            Q_EMIT avatarChanged();
            notifyListeners();
        }
        return;
    }
    const auto avatar = coerceCurrentAvatar(pointer);
    if (!avatar) {
        avatarLog(QStringLiteral("[AVATAR] currentAvatar exists but could not be parsed"));
        return;
    }
    // An unversioned pointer is stamped first, so each of its snapshots is a new look.
    QVariantMap stamped = withAvatarCacheVersion(*avatar);
    if (!avatarCoreChanged(m_currentAvatar, stamped))
        return;
    ++m_avatarRequestGeneration;
    m_avatarFetch.reset();
    const QString before = m_currentAvatar ? coreText(*m_currentAvatar, QStringLiteral("id")) : QString();
    const bool idChanged = before != coreText(*avatar, QStringLiteral("id"));
    // A new look may keep its address: the pictures decoded so far go.
    screens::clearDecodedImages();
    adoptAvatar(std::move(stamped), idChanged);
}

void HomeController::adoptAvatar(std::optional<QVariantMap> avatar, bool reloadEntries) {
    m_currentAvatar = std::move(avatar);
    if (m_currentAvatar) {
        cacheAvatar(*m_currentAvatar, m_uid);
        persistAvatarColdStartToGetStorage(*m_currentAvatar);
    }
    ++m_avatarVersion;
    Q_EMIT avatarChanged();
    notifyListeners();
    // Once the journal was shown, another avatar brings its own entries and usual energy.
    if (reloadEntries && (m_loadGeneration > 0 || m_initialised))
        spawn(entriesThenUsualEnergy(m_uid));
}

QCoro::Task<void> HomeController::entriesThenUsualEnergy(QString uid) {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading = getAllEntries();
    co_await std::move(loading);
    if (!*alive || !isOpenFor(uid))
        co_return;
    auto energy = loadUsualEnergy();
    co_await std::move(energy);
}

void HomeController::cacheAvatar(const QVariantMap &avatar, const QString &uid) {
    const QString name = stringText(avatar.value(QStringLiteral("name"))).trimmed();
    if (!name.isEmpty())
        spawn(StoragePrefs::cacheCurrentAvatarName(name, uid));
    spawn(StoragePrefs::cacheCurrentAvatarMap(avatar, uid));
}

// ---- the cold-start copy -------------------------------------------------------

void HomeController::persistAvatarColdStartToGetStorage(const QVariantMap &avatar) {
    if (avatar.isEmpty())
        return;
    try {
        if (auto *box = openBox())
            box->put(QString::fromLatin1(kColdStartAvatarKey), StoragePrefs::toJsonSafeMap(avatar));
    } catch (const std::exception &e) {
        avatarLog(QStringLiteral("[INIT] Cold-start avatar persist failed: ") + QString::fromUtf8(e.what()));
    }
}

void HomeController::primeAvatarColdStartFromGetStorage() {
    try {
        auto *box = openBox();
        if (!box || m_uid.isEmpty())
            return;
        if (box->get(QString::fromLatin1(kLastInitUidKey)).toString() != m_uid)
            return;
        const QVariant cached = box->get(QString::fromLatin1(kColdStartAvatarKey));
        if (isMap(cached) && !m_currentAvatar)
            m_currentAvatar = cached.toMap();
    } catch (const std::exception &e) {
        avatarLog(QStringLiteral("[INIT] Cold-start avatar prime failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- reading the avatar ----------------------------------------------------------

std::optional<QVariantMap> HomeController::coerceCurrentAvatar(const QVariant &value) {
    if (isMap(value))
        return value.toMap();
    if (value.typeId() == QMetaType::QString) {
        const QString id = value.toString().trimmed();
        if (!id.isEmpty())
            return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}};
    }
    return std::nullopt;
}

qint64 HomeController::safeAvatarCacheVersion(const QVariant &value) {
    if (isNull(value))
        return 0;
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toMSecsSinceEpoch();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? v : 0;
    }
    if (isNumber(value))
        return truncatedNumber(value).value_or(0);
    if (isMap(value)) {
        // A stored cloud timestamp: {"seconds", "nanoseconds"}.
        const QVariantMap m = value.toMap();
        if (m.contains(QStringLiteral("seconds")))
            return toInt(m.value(QStringLiteral("seconds"))).value_or(0) * 1000 +
                   toInt(m.value(QStringLiteral("nanoseconds"))).value_or(0) / 1'000'000;
    }
    return 0;
}

QVariantMap HomeController::withAvatarCacheVersion(QVariantMap avatar) {
    if (safeAvatarCacheVersion(avatar.value(QStringLiteral("cacheVersion"))) < 1)
        avatar.insert(QStringLiteral("cacheVersion"), Clock::instance().now().toMSecsSinceEpoch());
    return avatar;
}

bool HomeController::avatarCoreChanged(const std::optional<QVariantMap> &before, const QVariantMap &after) {
    if (!before)
        return true;
    for (const char *key : kCoreKeys) {
        const QString k = QString::fromLatin1(key);
        if (coreText(*before, k) != coreText(after, k))
            return true;
    }
    return false;
}

bool HomeController::hasCurrentAvatar() const {
    return m_currentAvatar && m_currentAvatar->contains(QStringLiteral("id")) &&
           !m_currentAvatar->value(QStringLiteral("id")).isNull();
}

std::optional<QString> HomeController::currentAvatarIdSync() const {
    if (!m_currentAvatar)
        return std::nullopt;
    const QVariant id = m_currentAvatar->value(QStringLiteral("id"));
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

QString HomeController::getCombinedUserId() const {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        return QString();
    // An avatar read for another account never scopes this one's data.
    const auto id = uid == m_uid ? currentAvatarIdSync() : std::nullopt;
    if (!id || id->trimmed().isEmpty())
        return uid;
    return uid + QLatin1Char('_') + id->trimmed();
}

std::optional<QString> HomeController::registeredCombinedUserId() {
    const auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        return std::nullopt;
    const QString id = home->getCombinedUserId().trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QCoro::Task<std::optional<QString>> HomeController::currentAvatarIdOfHome() {
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return std::nullopt;
    auto asking = home->getCurrentAvatar(false);
    const std::optional<QVariantMap> avatar = co_await std::move(asking);
    if (!avatar)
        co_return std::nullopt;
    const QString id = stringText(avatar->value(QStringLiteral("id")));
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

std::shared_ptr<HomeController> HomeController::findOrMakeHome() {
    auto &services = Services::instance();
    std::shared_ptr<HomeController> home = services.tryFind<HomeController>();
    if (!home) {
        home = std::make_shared<HomeController>();
        services.put(home);
    }
    return home;
}

QCoro::Task<std::optional<QString>> HomeController::combinedUserIdOfHome() {
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return std::nullopt;
    auto loading = home->getCurrentAvatar(false);
    const std::optional<QVariantMap> avatar = co_await std::move(loading);
    Q_UNUSED(avatar) // the combined id reads the avatar it loaded
    const QString id = home->getCombinedUserId().trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

QCoro::Task<std::optional<QVariantMap>> HomeController::getCurrentAvatar(bool forceReload) {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !isOpenFor(uid)) {
        avatarLog(QStringLiteral("[AVATAR] Cannot get avatar - user not authenticated"));
        co_return std::nullopt;
    }
    // A copy: QCoro moves from a member named in co_return.
    if (!forceReload && m_currentAvatar)
        co_return std::optional<QVariantMap>(m_currentAvatar);
    if (forceReload) {
        const int generation = ++m_avatarRequestGeneration;
        m_avatarFetch.reset();
        auto loading = fetchCurrentAvatarFromFirestore(generation, true);
        const std::optional<QVariantMap> loaded = co_await std::move(loading);
        co_return loaded;
    }
    auto locked = lockedGetCurrentAvatar(uid);
    const std::optional<QVariantMap> found = co_await std::move(locked);
    co_return found;
}

QCoro::Task<std::optional<QVariantMap>> HomeController::lockedGetCurrentAvatar(QString uid) {
    const std::shared_ptr<bool> alive = m_alive;
    while (m_avatarLock) {
        const std::shared_ptr<Completer<void>> held = m_avatarLock;
        co_await *held;
        if (!*alive)
            co_return std::nullopt;
    }
    auto lock = std::make_shared<Completer<void>>();
    m_avatarLock = lock;
    std::optional<QVariantMap> result;
    try {
        if (m_currentAvatar) {
            result = m_currentAvatar;
        } else {
            auto reading = StoragePrefs::getCachedCurrentAvatarMap();
            const std::optional<QVariantMap> stored = co_await std::move(reading);
            if (!*alive || !isOpenFor(uid)) {
                result = std::nullopt;
            } else if (m_currentAvatar) {
                result = m_currentAvatar;
            } else if (stored) {
                m_currentAvatar = stored;
                persistAvatarColdStartToGetStorage(*stored);
                Q_EMIT avatarChanged();
                result = stored;
            } else {
                std::shared_ptr<Completer<std::optional<QVariantMap>>> fetch = m_avatarFetch;
                if (!fetch) {
                    fetch = std::make_shared<Completer<std::optional<QVariantMap>>>();
                    m_avatarFetch = fetch;
                    const int generation = ++m_avatarRequestGeneration;
                    auto loading = fetchCurrentAvatarFromFirestore(generation, false);
                    const std::optional<QVariantMap> loaded = co_await std::move(loading);
                    fetch->complete(loaded);
                    if (*alive && m_avatarFetch == fetch)
                        m_avatarFetch.reset();
                }
                const std::optional<QVariantMap> shared = co_await *fetch;
                result = shared;
            }
        }
    } catch (const std::exception &e) {
        avatarLog(QStringLiteral("[AVATAR] Error getting current avatar: ") + QString::fromUtf8(e.what()));
        result = std::nullopt;
    }
    if (*alive && m_avatarLock == lock)
        m_avatarLock.reset();
    lock->complete();
    co_return result;
}

QCoro::Task<std::optional<QVariantMap>> HomeController::fetchCurrentAvatarFromFirestore(int generation, bool) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return std::nullopt;
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive || !isOpenFor(uid))
            co_return std::nullopt;
        if (doc.exists && doc.data.contains(QStringLiteral("currentAvatar"))) {
            const auto coerced = coerceCurrentAvatar(doc.data.value(QStringLiteral("currentAvatar")));
            if (!coerced) {
                avatarLog(QStringLiteral("[AVATAR] currentAvatar exists but could not be parsed"));
                co_return std::nullopt;
            }
            auto merging = mergeAvatarWithCanonicalDoc(*coerced);
            const QVariantMap merged = co_await std::move(merging);
            if (!*alive || !isOpenFor(uid))
                co_return std::nullopt;
            if (generation != m_avatarRequestGeneration) {
                avatarLog(QStringLiteral("[AVATAR] Discarding stale Firestore avatar result (epoch mismatch)"));
                co_return std::optional<QVariantMap>(m_currentAvatar);
            }
            const bool changed = avatarCoreChanged(m_currentAvatar, merged);
            m_currentAvatar = merged;
            cacheAvatar(merged, uid);
            persistAvatarColdStartToGetStorage(merged);
            if (changed)
                ++m_avatarVersion;
            Q_EMIT avatarChanged();
            co_return merged;
        }
        auto listing = getAvatars();
        const QVariantList avatars = co_await std::move(listing);
        if (!*alive || !isOpenFor(uid))
            co_return std::nullopt;
        if (avatars.isEmpty()) {
            avatarLog(QStringLiteral("[AVATAR] No avatars found for user"));
            co_return std::nullopt;
        }
        if (generation != m_avatarRequestGeneration) {
            avatarLog(QStringLiteral("[AVATAR] Skipping auto-select first avatar \u2014 stale fetch"));
            co_return std::optional<QVariantMap>(m_currentAvatar);
        }
        auto selecting = setCurrentAvatar(avatars.first().toMap());
        co_await std::move(selecting);
        if (!*alive)
            co_return std::nullopt;
        co_return std::optional<QVariantMap>(m_currentAvatar);
    } catch (const std::exception &e) {
        avatarLog(QStringLiteral("[AVATAR] Error getting current avatar: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<QVariantMap> HomeController::mergeAvatarWithCanonicalDoc(QVariantMap avatar) {
    QVariantMap out = avatar;
    const QVariant rawId = avatar.value(QStringLiteral("id"));
    const QString id = isNull(rawId) ? QString() : scalarText(rawId).trimmed();
    if (!id.isEmpty()) {
        try {
            auto reading = platform::Platform::instance().documents().get(
                platform::DocumentStore::doc(QStringLiteral("avatars/") + id));
            const platform::DocumentSnapshot doc = co_await std::move(reading);
            if (doc.exists && !doc.data.isEmpty()) {
                const QVariantMap &d = doc.data;
                for (const char *key : {"name", "imageUrl"}) {
                    const QString k = QString::fromLatin1(key);
                    if (d.contains(k) && !isNull(d.value(k)) && d.value(k).typeId() != QMetaType::QString)
                        throw std::runtime_error(std::string("\"") + key + "\" is not text");
                    if (nonBlankText(d.value(k)))
                        out.insert(k, d.value(k).toString());
                }
                const QVariant cover = d.contains(QStringLiteral("coverImageUrl"))
                                           ? d.value(QStringLiteral("coverImageUrl"))
                                           : d.value(QStringLiteral("cover_image_url"));
                if (nonBlankText(cover))
                    out.insert(QStringLiteral("coverImageUrl"), cover.toString());
                for (const char *key : {"description", "creative_brief"}) {
                    const QString k = QString::fromLatin1(key);
                    if (d.value(k).typeId() == QMetaType::QString)
                        out.insert(k, d.value(k));
                }
                if (isList(d.value(QStringLiteral("inspirationProfiles"))))
                    out.insert(QStringLiteral("inspirationProfiles"), d.value(QStringLiteral("inspirationProfiles")));
                const QVariant updated = d.value(QStringLiteral("updatedAt"));
                if (!isNull(updated)) {
                    out.insert(QStringLiteral("updatedAt"), updated);
                    const qint64 version = safeAvatarCacheVersion(updated);
                    if (version > 0)
                        out.insert(QStringLiteral("cacheVersion"), version);
                }
            }
        } catch (const std::exception &e) {
            avatarLog(QStringLiteral("[AVATAR] Failed canonical avatar merge for ") + id + QStringLiteral(": ") +
                      QString::fromUtf8(e.what()));
        }
    }
    co_return withAvatarCacheVersion(out);
}

QCoro::Task<QVariantList> HomeController::getAvatars() {
    const QString uid = currentAccountId();
    try {
        if (uid.isEmpty())
            throw std::runtime_error("nobody is signed in");
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists || !doc.data.contains(QStringLiteral("avatars")))
            co_return QVariantList();
        const QVariantList list = doc.data.value(QStringLiteral("avatars")).toList();
        for (const QVariant &v : list) {
            if (!isMap(v))
                throw std::runtime_error("an avatar is not a map");
        }
        co_return list;
    } catch (const std::exception &e) {
        avatarLog(QStringLiteral("Error getting avatars: ") + QString::fromUtf8(e.what()));
        co_return QVariantList();
    }
}

// ---- switching -------------------------------------------------------------------

void HomeController::switchAvatar(const QVariantMap &avatar) {
    auto switching = [](QCoro::Task<bool> task) -> QCoro::Task<void> { co_await std::move(task); };
    spawn(switching(setCurrentAvatar(avatar)));
}

QCoro::Task<bool> HomeController::setCurrentAvatar(QVariantMap avatar) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !isOpenFor(uid) || m_isSwitchingAvatar)
        co_return false;
    m_isSwitchingAvatar = true;
    ++m_avatarRequestGeneration;
    m_avatarFetch.reset();
    Q_EMIT avatarChanged();
    struct ClearSwitching {
        HomeController *home;
        std::shared_ptr<bool> alive;
        ~ClearSwitching() {
            if (*alive) {
                home->m_isSwitchingAvatar = false;
                Q_EMIT home->avatarChanged();
            }
        }
    };
    const ClearSwitching clear{this, alive};
    try {
        const QVariant rawId = avatar.value(QStringLiteral("id"));
        const QString id = isNull(rawId) ? QString() : scalarText(rawId);
        std::function<bool()> isCurrent = [alive, uid] { return *alive && currentAccountId() == uid; };
        auto selecting = selectOwnedAvatar(platform::Platform::instance().documents(), uid, id, std::move(isCurrent));
        const QVariantMap pointer = co_await std::move(selecting);
        if (!isOpenFor(uid))
            co_return false;
        m_currentAvatar = pointer;
        const QString name = stringText(pointer.value(QStringLiteral("name"))).trimmed();
        if (!name.isEmpty()) {
            auto naming = StoragePrefs::cacheCurrentAvatarName(name, uid);
            co_await std::move(naming);
            if (!isOpenFor(uid))
                co_return false;
        }
        auto caching = StoragePrefs::cacheCurrentAvatarMap(pointer, uid);
        co_await std::move(caching);
        if (!isOpenFor(uid))
            co_return false;
        persistAvatarColdStartToGetStorage(pointer);
        ++m_avatarVersion;
        Q_EMIT avatarChanged();
        notifyListeners();
        // The new avatar's picture may sit at the address of the old one.
        screens::clearDecodedImages();
        const QString newId = stringText(pointer.value(QStringLiteral("id")));
        if (!newId.isEmpty()) {
            auto refresh = [](QString avatarId, QString account) -> QCoro::Task<void> {
                try {
                    QuillmereApiService api;
                    auto updating = api.updateCurrentAvatarCache(avatarId, account);
                    co_await std::move(updating);
                } catch (const std::exception &e) {
                    avatarLog(QStringLiteral("Avatar cache refresh failed: ") + QString::fromUtf8(e.what()));
                }
            };
            spawn(refresh(newId, uid));
        }
        notifyListeners();
        spawn(getAllEntries());
        if (isOpenFor(uid)) {
            spawn(loadUsualEnergy());
            co_return true;
        }
        co_return false;
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error setting current avatar: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// ---- typed gates -------------------------------------------------------------------

std::optional<std::pair<FlowGateEvent, qsizetype>>
HomeController::pendingTypedGate(const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty() || messages.last().role != QLatin1String("assistant"))
        return std::nullopt;
    const QVariantList events = messages.last().streamingEvents.value_or(QVariantList());
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const QVariantMap map = events.at(i).toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        const FlowGateEvent gate = FlowGateEvent::fromJson(map);
        const QString status = gate.status.trimmed().toLower();
        if (gate.flow.trimmed() != QLatin1String("editor-review") ||
            !gate.approvalId.value_or(QString()).trimmed().isEmpty() ||
            gate.activityId.value_or(QString()).trimmed().isEmpty() ||
            (status != QLatin1String("pending") && status != QLatin1String("error")))
            return std::nullopt;
        return std::make_pair(gate, messages.size() - 1);
    }
    return std::nullopt;
}

AgentChatMessage HomeController::withGateStatus(const AgentChatMessage &message, const QString &status,
                                                const std::optional<QString> &selectedOption) {
    QVariantList events = message.streamingEvents.value_or(QVariantList());
    for (QVariant &e : events) {
        QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        auto settle = [&](QVariantMap &gate) {
            gate.insert(QStringLiteral("status"), status);
            if (selectedOption)
                gate.insert(QStringLiteral("selected_option"), *selectedOption);
        };
        if (isMap(map.value(QStringLiteral("gate")))) {
            QVariantMap gate = map.value(QStringLiteral("gate")).toMap();
            settle(gate);
            map.insert(QStringLiteral("gate"), gate);
        } else {
            settle(map);
        }
        e = map;
    }
    AgentChatMessage out = message;
    out.streamingEvents = events;
    return out;
}

} // namespace qm
