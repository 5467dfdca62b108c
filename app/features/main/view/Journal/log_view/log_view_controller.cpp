#include "features/main/view/Journal/log_view/log_view_controller.h"

#include "common/storage_prefs/chat_store.h"
#include "common/storage_prefs/storage_prefs.h"
#include "common/text/english_names.h"
#include "common/text/markdown_preview.h"
#include "common/text/time_text.h"
#include "core/screen_requests.h"
#include "core/shared_stream.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/question_suggestion_chat_controller.h"
#include "features/main/services/avatar_chat_helpers.h"
#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/desktop/haptics.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/avatar/social/block_service.h"
#include "services/chat/avatar_conversation_store.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace qm {

using platform::DocumentStore;

namespace {

const QString kTag = QStringLiteral("messages");

void note(const QString &line) { log::debug(kTag, line); }

// A stored text value: absent or null is none; anything but text is a wrong form.
std::optional<QString> storedText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error(std::string("\"") + key + "\" is not text");
    return value.toString();
}

QString firstText(const QVariantMap &map, const char *first, const char *second) {
    const std::optional<QString> a = storedText(map, first);
    if (a)
        return *a;
    return storedText(map, second).value_or(QString());
}

QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

// A character's "name", a scene's "title" (or its "name").
QString nameOfEntity(const QVariantMap &data) {
    const QVariant name = data.value(QStringLiteral("name"));
    const QVariant title = data.value(QStringLiteral("title"));
    if (name.typeId() == QMetaType::QString && !name.toString().trimmed().isEmpty())
        return name.toString();
    return title.typeId() == QMetaType::QString ? title.toString() : QString();
}

std::optional<QDateTime> isoTime(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return toDateTime(value);
    const QDateTime t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

LogViewController::NetworkCheck &networkCheck() {
    static LogViewController::NetworkCheck check;
    return check;
}

// The placeholder's letter: the first letter of the text as it reads (markup left out).
QString letterOf(const QString &text) {
    const QString plain = markdownToPreview(text).trimmed();
    return plain.isEmpty() ? QStringLiteral("?") : plain.left(1).toUpper();
}

int countOf(const QVariant &value) {
    const std::optional<qint64> n = truncatedNumber(value);
    return n ? int(*n) : 0;
}

// The entry of an avatar chat read from its own document: the participants tell the two
// sides; without another participant that has a name, the stored user1/user2 pair does.
QVariantMap avatarEntryOf(const QVariantMap &d, const QString &uid, int messages, const QString &preview) {
    const QVariant listed = d.value(QStringLiteral("participants"));
    if (listed.isValid() && !isNull(listed) && listed.typeId() != QMetaType::QVariantList)
        throw std::runtime_error("\"participants\" is not a list");
    std::optional<QVariantMap> mine;
    std::optional<QVariantMap> other;
    for (const QVariant &item : listed.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            throw std::runtime_error("a participant is not a map");
        QVariantMap participant = item.toMap();
        if (storedText(participant, "userId").value_or(QString()) == uid)
            mine = std::move(participant);
        else
            other = std::move(participant);
    }
    QString otherId, otherName, otherImage, myName, myImage;
    if (other && storedText(*other, "avatarName")) {
        otherId = storedText(*other, "userId").value_or(QString());
        otherName = storedText(*other, "avatarName").value_or(QString());
        otherImage = storedText(*other, "imageUrl").value_or(QString());
        if (mine) {
            myName = storedText(*mine, "avatarName").value_or(QString());
            myImage = storedText(*mine, "imageUrl").value_or(QString());
        }
    } else {
        const bool first = storedText(d, "user1Id").value_or(QString()) == uid;
        otherId = storedText(d, first ? "user2Id" : "user1Id").value_or(QString());
        otherName = storedText(d, first ? "avatar2Name" : "avatar1Name").value_or(QString());
        otherImage = storedText(d, first ? "avatar2ImageUrl" : "avatar1ImageUrl").value_or(QString());
        myName = storedText(d, first ? "avatar1Name" : "avatar2Name").value_or(QString());
        myImage = storedText(d, first ? "avatar1ImageUrl" : "avatar2ImageUrl").value_or(QString());
    }
    const auto stored = [&d](const char *key) { return storedText(d, key).value_or(QString()); };
    return {
        {QStringLiteral("id"), otherId},
        {QStringLiteral("type"), QStringLiteral("avatar")},
        {QStringLiteral("imageUrl"), otherImage},
        {QStringLiteral("otherAvatarName"), otherName},
        {QStringLiteral("name"), otherName},
        {QStringLiteral("myAvatarId"), mine ? storedText(*mine, "avatarId").value_or(QString()) : QString()},
        {QStringLiteral("myAvatarName"), myName},
        {QStringLiteral("myAvatarImageUrl"), myImage},
        {QStringLiteral("myUserId"), uid},
        {QStringLiteral("otherUserId"), otherId},
        {QStringLiteral("avatar1Name"), stored("avatar1Name")},
        {QStringLiteral("avatar1ImageUrl"), stored("avatar1ImageUrl")},
        {QStringLiteral("avatar2Name"), stored("avatar2Name")},
        {QStringLiteral("avatar2ImageUrl"), stored("avatar2ImageUrl")},
        {QStringLiteral("user1Id"), stored("user1Id")},
        {QStringLiteral("user2Id"), stored("user2Id")},
        {QStringLiteral("title"), stored("title")},
        {QStringLiteral("messageCount"), messages},
        {QStringLiteral("lastMessage"), preview},
    };
}

} // namespace

// ---- rules --------------------------------------------------------------------------

bool LogViewController::syncIsDue(const std::optional<QString> &stamp, const QDateTime &now) {
    if (!stamp)
        return true;
    const QDateTime last = QDateTime::fromString(stamp->trimmed(), Qt::ISODateWithMs);
    if (!last.isValid())
        throw std::runtime_error("the sync stamp is not a time");
    const qint64 seconds = last.secsTo(now);
    // Whole minutes, rounded down (towards zero for a stamp in the future).
    const qint64 minutes = seconds / 60;
    return minutes > kSyncMinutes;
}

bool LogViewController::hasContentChanged(const QList<LogRow> &before, const QList<LogRow> &after) {
    if (before.size() != after.size())
        return true;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i].key != after[i].key)
            return true;
        if (before[i].message.has_value() != after[i].message.has_value())
            return true;
        if (before[i].message && before[i].message->content != after[i].message->content)
            return true;
    }
    return false;
}

QString LogViewController::shortTime(const std::optional<QDateTime> &time, const QDateTime &now) {
    if (!time || !time->isValid())
        return {};
    const QDateTime local = time->toLocalTime();
    const QDateTime here = now.toLocalTime();
    if (local.date() == here.date()) {
        const int hour = local.time().hour();
        const int h12 = hour % 12 == 0 ? 12 : hour % 12;
        return QStringLiteral("%1:%2 %3")
            .arg(h12)
            .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
            .arg(hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
    }
    const qint64 days = local.msecsTo(here) / (24LL * 3600 * 1000);
    if (days < 7)
        return englishDayName(local.date().dayOfWeek(), QLocale::ShortFormat);
    return QStringLiteral("%1 %2").arg(englishMonthName(local.date().month(), true)).arg(local.date().day());
}

QHash<QString, QString> LogViewController::imageCacheFrom(const QString &text) {
    QHash<QString, QString> out;
    if (text.isEmpty())
        return out;
    // The form is id=location pairs joined by "&", percent-encoded. A text that is not
    // that form (or whose escapes do not decode) gives an empty cache.
    for (const QString &pair : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString rawKey = eq < 0 ? pair : pair.left(eq);
        const QString rawValue = eq < 0 ? QString() : pair.mid(eq + 1);
        const QByteArray keyBytes = QByteArray::fromPercentEncoding(rawKey.toUtf8().replace('+', ' '));
        const QByteArray valueBytes = QByteArray::fromPercentEncoding(rawValue.toUtf8().replace('+', ' '));
        const QString key = QString::fromUtf8(keyBytes);
        const QString value = QString::fromUtf8(valueBytes);
        if (key.toUtf8() != keyBytes || value.toUtf8() != valueBytes) {
            note(QStringLiteral("a picture cache is not readable; it is left empty"));
            return {};
        }
        out.insert(key, value);
    }
    return out;
}

QString LogViewController::badgeText(int unread) {
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

// ---- the controller ---------------------------------------------------------------

void LogViewController::setNetworkCheck(NetworkCheck check) { networkCheck() = std::move(check); }

LogViewController::LogViewController(QObject *parent) : QObject(parent) {
    QuestionSuggestionChatController::registerNew(this);
    m_homeController = Services::instance().tryFind<HomeController>();
    m_avatarClear = [](QString conversationId) {
        return AvatarChatHelpers::clearConversation(std::move(conversationId));
    };
}

LogViewController::~LogViewController() {
    *m_alive = false;
    dispose();
}

QString LogViewController::uid() const {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

bool LogViewController::listenersRunning() const {
    return m_allConversationsSubscription.has_value() || m_avatarConversationsSubscription != nullptr;
}

void LogViewController::begin() {
    m_shown = true;
    m_lifecycleToken = screens::installLifecycleHandler([this](const QString &state) {
        if (state == QLatin1String("resumed"))
            resumed();
    });
    const auto alive = m_alive;
    auto blocks = [](LogViewController *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto awaiting1 = BlockService::instance().load();
        co_await std::move(awaiting1);
        if (*alive && self->m_shown)
            self->redraw();
    };
    spawn(blocks(this, alive));
    auto first = [](LogViewController *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        co_await self->initializeDataLoading();
        if (*alive && self->m_shown)
            co_await self->followUp();
    };
    spawn(first(this, alive));
    initializeEntries();
}

void LogViewController::resumed() {
    if (!m_shown)
        return;
    spawn(loadChatHistory(false));
    initializeEntries();
}

void LogViewController::initializeEntries() {
    const auto alive = m_alive;
    Clock::instance().schedule(0, [this, alive] {
        if (!*alive || !m_shown)
            return;
        if (const auto home = m_homeController) {
            home->refreshListeners();
            home->setShowcaseValue();
        }
    });
}

void LogViewController::dispose() {
    if (!m_shown)
        return;
    m_shown = false;
    if (m_lifecycleToken) {
        screens::removeLifecycleHandler(m_lifecycleToken);
        m_lifecycleToken = 0;
    }
    if (m_allConversationsSubscription) {
        m_allConversationsSubscription->remove();
        m_allConversationsSubscription.reset();
    }
    m_avatarConversationsSubscription.reset();
}

void LogViewController::refresh() {
    // One refresh per pull: a pull that goes on while one runs starts no second load.
    if (m_refreshing)
        return;
    m_refreshing = true;
    redraw();
    auto run = [](LogViewController *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto loading = self->loadChatHistory(true);
        co_await std::move(loading);
        if (!*alive)
            co_return;
        // A forced load pulls in the background; the indicator stays until that ends.
        auto pulling = self->backgroundDone();
        co_await std::move(pulling);
        if (!*alive)
            co_return;
        self->m_refreshing = false;
        if (self->m_shown)
            self->redraw();
    };
    spawn(run(this, m_alive));
}

QCoro::Task<void> LogViewController::initializeDataLoading() {
    m_loadingNotifier = true;
    redraw();
    auto awaiting2 = loadChatHistory(false);
    co_await std::move(awaiting2);
    // A pull the load left running keeps isLoading, and so the view's spinner, until it ends.
    m_loadingNotifier = false;
    if (m_shown)
        redraw();
}

void LogViewController::endLoad() {
    m_loadInProgress = false;
    m_loadingNotifier = false;
    m_isLoading = false;
    m_isLoadingMore = false;
    if (m_shown)
        redraw();
}

QCoro::Task<void> LogViewController::loadChatHistory(bool forceSync) {
    if (m_loadInProgress)
        co_return;
    const auto alive = m_alive;
    m_loadInProgress = true;
    if (m_chatHistory.isEmpty()) {
        m_loadingNotifier = true;
        m_isLoading = true;
        redraw();
    }
    try {
        const QString id = uid();
        if (id.isEmpty()) {
            m_chatHistory.clear();
            endLoad();
            co_return;
        }
        if (m_chatHistory.isEmpty()) {
            auto awaiting3 = loadCachedChatHistoryImmediately(id, false, true);
            co_await std::move(awaiting3);
        }
        if (!*alive)
            co_return;
        if (forceSync) {
            spawn(backgroundSyncChatHistory(id, true));
            co_return;
        }
        const NetworkCheck check = networkCheck();
        auto probing = check ? check() : StoragePrefs::isNetworkAvailable();
        const bool online = co_await std::move(probing);
        if (!*alive)
            co_return;
        if (!online) {
            endLoad();
            co_return;
        }
        const std::optional<QString> stamp =
            platform::Platform::instance().preferences().getString(StoragePrefs::chatSyncKey(id));
        if (!syncIsDue(stamp, Clock::instance().now())) {
            endLoad();
            co_return;
        }
        spawn(backgroundSyncChatHistory(id, false));
    } catch (const std::exception &e) {
        note(QStringLiteral("the list was not loaded: ") + QString::fromUtf8(e.what()));
        if (*alive)
            endLoad();
    }
}

QCoro::Task<void> LogViewController::backgroundSyncChatHistory(QString id, bool force) {
    const auto alive = m_alive;
    m_backgroundRunning = true;
    try {
        auto awaiting4 = StoragePrefs::sync_conversations(force, id);
        co_await std::move(awaiting4);
        platform::Platform::instance().preferences().setString(
            StoragePrefs::chatSyncKey(id), Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs));
        if (*alive) {
            auto awaiting5 = loadCachedChatHistoryImmediately(id, true, false);
            co_await std::move(awaiting5);
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("the pull failed: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    m_backgroundRunning = false;
    endLoad();
    for (auto &waiter : std::exchange(m_backgroundWaiters, {}))
        waiter();
}

QCoro::Task<void> LogViewController::backgroundDone() {
    if (!m_backgroundRunning && !m_loadInProgress)
        co_return;
    Completer<bool> done;
    m_backgroundWaiters.append([done]() mutable { done.complete(true); });
    co_await done;
}

QCoro::Task<std::optional<bool>> LogViewController::exists(QString collection, QString id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    QHash<QString, bool> &cache =
        collection == QLatin1String("characters") ? m_characterExistsCache : m_scenarioExistsCache;
    if (const auto it = cache.constFind(trimmed); it != cache.constEnd())
        co_return *it;
    const auto alive = m_alive;
    try {
        auto reading =
            platform::Platform::instance().documents().get(DocumentStore::doc(collection + QLatin1Char('/') + trimmed));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!*alive)
            co_return std::nullopt;
        (collection == QLatin1String("characters") ? m_characterExistsCache : m_scenarioExistsCache)
            .insert(trimmed, snapshot.exists);
        if (snapshot.exists)
            m_entityNames.insert(collection + QLatin1Char('/') + trimmed, nameOfEntity(snapshot.data));
        co_return snapshot.exists;
    } catch (const std::exception &e) {
        // Not known: the chat stays listed, and the next parse asks again.
        note(QStringLiteral("could not check %1/%2: %3").arg(collection, trimmed, QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> LogViewController::doesCharacterExist(QString id) {
    auto checking = exists(QStringLiteral("characters"), std::move(id));
    const std::optional<bool> found = co_await std::move(checking);
    co_return found;
}

QCoro::Task<std::optional<bool>> LogViewController::doesScenarioExist(QString id) {
    auto checking = exists(QStringLiteral("scenarios"), std::move(id));
    const std::optional<bool> found = co_await std::move(checking);
    co_return found;
}

QCoro::Task<QString> LogViewController::entityName(QString collection, QString id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        co_return QString();
    const QString key = collection + QLatin1Char('/') + trimmed;
    if (const auto it = m_entityNames.constFind(key); it != m_entityNames.constEnd())
        co_return *it;
    const auto alive = m_alive;
    try {
        auto reading = platform::Platform::instance().documents().get(DocumentStore::doc(key));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!*alive || !snapshot.exists)
            co_return QString();
        const QString name = nameOfEntity(snapshot.data);
        m_entityNames.insert(key, name);
        co_return name;
    } catch (const std::exception &e) {
        note(QStringLiteral("could not read %1: %2").arg(key, QString::fromUtf8(e.what())));
        co_return QString();
    }
}

QCoro::Task<void> LogViewController::loadCachedChatHistoryImmediately(QString id, bool updateOnly,
                                                                      bool skipRemoteValidation) {
    const auto alive = m_alive;
    const QVariantMap stored = StoragePrefs::readAllConversationsLocal(id);
    struct Item {
        QString key;
        QDateTime time;
    };
    QList<Item> order;
    order.reserve(stored.size());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QVariantMap data = mapOf(it.value());
        const std::optional<QDateTime> t =
            isoTime(isMap(it.value()) ? data.value(QStringLiteral("lastUpdated")) : QVariant());
        order.append({it.key(), t.value_or(epoch())});
    }
    std::stable_sort(order.begin(), order.end(), [](const Item &a, const Item &b) { return a.time > b.time; });

    QList<LogRow> parsed;
    QSet<QString> seenCharacters;
    QSet<QString> seenScenarios;
    const QString now = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
    for (const Item &item : order) {
        const QVariant value = stored.value(item.key);
        if (!isMap(value))
            continue;
        try {
            const QVariantMap data = value.toMap();
            const QString type = scalarText(data.value(QStringLiteral("type")));
            const QVariant messagesValue = data.value(QStringLiteral("messages"));
            const QVariantList messages = isList(messagesValue) ? messagesValue.toList() : QVariantList();
            const QString preview = firstText(data, "last_message_preview", "lastMessage");
            const QString role = storedText(data, "last_message").value_or(QStringLiteral("user"));
            const std::optional<QString> timeText =
                storedText(data, "lastUpdated") ? storedText(data, "lastUpdated") : storedText(data, "updated_at");

            auto rowMessage = [&](const QString &sender) -> std::optional<Message> {
                if (!preview.isEmpty()) {
                    Message m;
                    m.content = preview;
                    m.role = role;
                    m.senderId = sender;
                    m.time = timeText.value_or(now);
                    return m;
                }
                if (messages.isEmpty())
                    return std::nullopt;
                // The newest by its time text (the first of equal ones).
                qsizetype newest = -1;
                QString newestTime;
                for (qsizetype i = 0; i < messages.size(); ++i) {
                    const QVariant t = mapOf(messages[i]).value(QStringLiteral("time"));
                    if (t.isValid() && !isNull(t) && t.typeId() != QMetaType::QString)
                        throw std::runtime_error("a message time is not text");
                    const QString text = t.toString();
                    if (newest < 0 || text > newestTime) {
                        newest = i;
                        newestTime = text;
                    }
                }
                return Message::fromMap(mapOf(messages[newest]));
            };

            if (type == QLatin1String("avatar")) {
                const QString name1 = firstText(data, "avatar1Name", "avatar1Id");
                const QString name2 = firstText(data, "avatar2Name", "avatar2Id");
                const QString picture1 = storedText(data, "avatar1ImageUrl").value_or(QString());
                const QString picture2 = storedText(data, "avatar2ImageUrl").value_or(QString());
                QString myName, myPicture, otherName, otherPicture, otherUser, myAvatarId;
                bool myAvatarFound = false;
                for (const QVariant &p : listOf(data.value(QStringLiteral("participants")))) {
                    if (!isMap(p))
                        continue;
                    const QVariantMap participant = p.toMap();
                    const QString pid = scalarText(participant.value(QStringLiteral("userId")));
                    if (pid == id) {
                        myName = scalarText(participant.value(QStringLiteral("avatarName")));
                        myPicture = scalarText(participant.value(QStringLiteral("imageUrl")));
                        if (!myAvatarFound) {
                            myAvatarId = scalarText(participant.value(QStringLiteral("avatarId")));
                            myAvatarFound = true;
                        }
                    } else {
                        otherUser = pid;
                        otherName = scalarText(participant.value(QStringLiteral("avatarName")));
                        otherPicture = scalarText(participant.value(QStringLiteral("imageUrl")));
                    }
                }
                if (myName.isEmpty() && otherName.isEmpty()) {
                    const QString user1 = storedText(data, "user1Id").value_or(QString());
                    const QString user2 = storedText(data, "user2Id").value_or(QString());
                    if (user1 == id) {
                        otherUser = user2;
                        myName = name1, myPicture = picture1, otherName = name2, otherPicture = picture2;
                    } else if (user2 == id) {
                        otherUser = user1;
                        myName = name2, myPicture = picture2, otherName = name1, otherPicture = picture1;
                    } else {
                        myName = name1, myPicture = picture1, otherName = name2, otherPicture = picture2;
                    }
                }
                const bool deleted = otherName.trimmed().isEmpty() || otherUser.trimmed().isEmpty();
                const std::optional<QString> title = storedText(data, "title");
                m_conversationMetadata.insert(
                    item.key,
                    QVariantMap{
                        {QStringLiteral("type"), QStringLiteral("avatar")},
                        {QStringLiteral("id"), otherUser},
                        {QStringLiteral("title"), title.value_or(QStringLiteral("Avatar Chat"))},
                        {QStringLiteral("name"), otherName.isEmpty() ? QStringLiteral("Deleted Avatar") : otherName},
                        {QStringLiteral("otherAvatarName"), otherName},
                        {QStringLiteral("imageUrl"), otherPicture},
                        {QStringLiteral("myAvatarId"), myAvatarId},
                        {QStringLiteral("myAvatarName"), myName},
                        {QStringLiteral("myAvatarImageUrl"), myPicture},
                        {QStringLiteral("avatar1Name"), name1},
                        {QStringLiteral("avatar2Name"), name2},
                        {QStringLiteral("avatar1ImageUrl"), picture1},
                        {QStringLiteral("avatar2ImageUrl"), picture2},
                        {QStringLiteral("otherUserId"), otherUser},
                        {QStringLiteral("myUserId"), id},
                        {QStringLiteral("isDeleted"), deleted},
                    });
                parsed.append({item.key, rowMessage(role == QLatin1String("user") ? id : otherUser)});
                continue;
            }

            if (messages.isEmpty() && preview.isEmpty())
                continue;
            const std::optional<QString> characterId = storedText(data, "characterId");
            const std::optional<QString> scenarioId = storedText(data, "scenarioId");
            const bool hasCharacter = characterId && !characterId->trimmed().isEmpty();
            const bool hasScenario = scenarioId && !scenarioId->trimmed().isEmpty();
            bool deleted = !hasCharacter && !hasScenario;
            if (!skipRemoteValidation) {
                if (hasCharacter) {
                    auto awaiting6 = doesCharacterExist(*characterId);
                    const std::optional<bool> found = co_await std::move(awaiting6);
                    if (!*alive)
                        co_return;
                    if (found == false)
                        deleted = true;
                }
                if (hasScenario) {
                    auto awaiting7 = doesScenarioExist(*scenarioId);
                    const std::optional<bool> found = co_await std::move(awaiting7);
                    if (!*alive)
                        co_return;
                    if (found == false)
                        deleted = true;
                }
            }
            if ((characterId && seenCharacters.contains(*characterId)) ||
                (scenarioId && seenScenarios.contains(*scenarioId)))
                continue;
            if (characterId)
                seenCharacters.insert(*characterId);
            if (scenarioId)
                seenScenarios.insert(*scenarioId);
            const QString sender = role == QLatin1String("user") ? id
                                   : characterId                 ? *characterId
                                   : scenarioId                  ? *scenarioId
                                                                 : QStringLiteral("assistant");
            const std::optional<Message> message = rowMessage(sender);
            const auto known = m_conversationMetadata.constFind(item.key);
            const bool keep = known != m_conversationMetadata.constEnd() &&
                              !known->value(QStringLiteral("isDeleted")).toBool() && !deleted;
            if (!keep) {
                const bool scene = hasScenario;
                QString name =
                    scene ? firstText(data, "scenarioName", "title") : firstText(data, "characterName", "title");
                if (name.isEmpty())
                    name = m_entityNames.value(scene ? QStringLiteral("scenarios/") + *scenarioId
                                                     : QStringLiteral("characters/") + characterId.value_or(QString()));
                m_conversationMetadata.insert(
                    item.key,
                    QVariantMap{
                        {QStringLiteral("id"), scene ? *scenarioId : characterId.value_or(QString())},
                        {QStringLiteral("type"), scene ? QStringLiteral("scenario") : QStringLiteral("character")},
                        {QStringLiteral("imageUrl"),
                         storedText(data, scene ? "scenarioImageUrl" : "characterImageUrl").value_or(QString())},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("title"), storedText(data, "title").value_or(QString())},
                        {QStringLiteral("isDeleted"), deleted},
                    });
            }
            parsed.append({item.key, message});
        } catch (const std::exception &e) {
            // One chat of the wrong form is left out; the others are still listed.
            note(QStringLiteral("stored chat %1 skipped: %2").arg(item.key, QString::fromUtf8(e.what())));
        }
    }
    if (!*alive || !m_shown)
        co_return;
    if (!updateOnly || m_chatHistory.isEmpty() || hasContentChanged(m_chatHistory, parsed)) {
        m_chatHistory = parsed;
        m_isLoading = false;
        m_isLoadingMore = false;
        redraw();
    }
}

// ---- counts and listeners --------------------------------------------------------------

void LogViewController::readCounts(const QString &key, const QVariantMap &data, Counts &into) {
    const int unread = countOf(data.value(QStringLiteral("unreadCount")));
    const int messages = countOf(data.value(QStringLiteral("messageCount")));
    // The preview, or the last message where the preview is absent or null.
    const QVariant stored = data.value(QStringLiteral("last_message_preview"));
    const QString preview = stored.isValid() && !isNull(stored) ? stringText(stored)
                                                                : stringText(data.value(QStringLiteral("lastMessage")));
    std::optional<QDateTime> time = isoTime(data.value(QStringLiteral("lastUpdated")));
    if (!time)
        time = toDateTime(data.value(QStringLiteral("updated_at")));
    if (!preview.isEmpty())
        into.previewByConversation.insert(key, preview);
    if (time)
        into.lastActivityByConversation.insert(key, time->toLocalTime());
    if (messages > 0)
        into.messageCountByConversation.insert(key, messages);
    if (unread >= 1)
        into.unreadByConversation.insert(key, unread);
    else
        into.unreadByConversation.remove(key);
}

void LogViewController::startAllConversationsListener() {
    const QString id = uid();
    if (id.isEmpty())
        return;
    if (m_allConversationsSubscription)
        m_allConversationsSubscription->remove();
    m_latestAllSnapshot.reset();
    const auto alive = m_alive;
    m_allConversationsSubscription = platform::Platform::instance().documents().listen(
        DocumentStore::collection(QStringLiteral("users/") + id + QStringLiteral("/Conversations"))
            .limit(kListenerLimit),
        [this, alive](const platform::QuerySnapshot &snapshot) {
            if (!*alive)
                return;
            m_latestAllSnapshot = snapshot;
            for (auto &waiter : std::exchange(m_firstAllSnapshot, {}))
                waiter();
            handleAllConversationsSnapshot(snapshot);
        },
        [](const platform::DocumentStoreError &e) { note(QStringLiteral("conversations listener: ") + e.message()); });
}

void LogViewController::handleAllConversationsSnapshot(const platform::QuerySnapshot &snapshot) {
    if (!m_shown)
        return;
    if (m_skipFirstAllSnapshot) {
        m_skipFirstAllSnapshot = false;
        return;
    }
    if (m_chatHistory.isEmpty() && m_isLoading)
        return;
    QSet<QString> listed;
    for (const LogRow &row : m_chatHistory)
        listed.insert(row.key);
    bool fresh = false;
    bool changedAny = false;
    for (const platform::DocumentChange &change : snapshot.docChanges) {
        const QString key = change.document.id;
        if (change.document.data.isEmpty())
            continue;
        readCounts(key, change.document.data, m_counts);
        if (change.type == platform::DocumentChange::Type::Added && !listed.contains(key))
            fresh = true;
        else if (change.type != platform::DocumentChange::Type::Removed)
            changedAny = true;
    }
    if (fresh) {
        if (m_loadInProgress || (m_loadingNotifier && m_chatHistory.isEmpty()))
            return;
        spawn(loadChatHistory(true));
        return;
    }
    if (changedAny) {
        std::stable_sort(m_chatHistory.begin(), m_chatHistory.end(), [this](const LogRow &a, const LogRow &b) {
            return m_counts.lastActivityByConversation.value(a.key, epoch()) >
                   m_counts.lastActivityByConversation.value(b.key, epoch());
        });
        redraw();
    }
}

QCoro::Task<std::optional<platform::QuerySnapshot>> LogViewController::latestConversationsSnapshot() {
    if (!m_allConversationsSubscription)
        co_return std::nullopt;
    if (m_latestAllSnapshot) {
        std::optional<platform::QuerySnapshot> latest = m_latestAllSnapshot;
        co_return latest;
    }
    const auto alive = m_alive;
    Completer<bool> first;
    m_firstAllSnapshot.append([first]() mutable { first.complete(true); });
    const qint64 timer = Clock::instance().schedule(kFirstSnapshotWaitMs, [first]() mutable { first.complete(false); });
    const bool came = co_await first;
    Clock::instance().cancel(timer);
    if (!*alive || !came)
        co_return std::nullopt;
    std::optional<platform::QuerySnapshot> latest = m_latestAllSnapshot;
    co_return latest;
}

QCoro::Task<void> LogViewController::loadUnreadCounts() {
    const QString id = uid();
    if (id.isEmpty())
        co_return;
    const auto alive = m_alive;
    try {
        std::optional<platform::QuerySnapshot> snapshot = co_await latestConversationsSnapshot();
        if (!*alive)
            co_return;
        if (!snapshot) {
            auto reading = platform::Platform::instance().documents().query(
                DocumentStore::collection(QStringLiteral("users/") + id + QStringLiteral("/Conversations"))
                    .limit(kListenerLimit));
            snapshot = co_await std::move(reading);
            if (!*alive)
                co_return;
        }
        Counts fresh;
        for (const platform::DocumentSnapshot &doc : snapshot->documents)
            readCounts(doc.id, doc.data, fresh);
        // Avatar chats get their counts from the inbox, not from this collection.
        for (auto it = m_counts.unreadByConversation.cbegin(); it != m_counts.unreadByConversation.cend(); ++it)
            if (m_knownAvatarConversations.contains(it.key()))
                fresh.unreadByConversation.insert(it.key(), it.value());
        m_counts = fresh;
    } catch (const std::exception &e) {
        note(QStringLiteral("counts not read: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> LogViewController::loadCurrentUserAvatar() {
    const auto alive = m_alive;
    // The current avatar, from the registered home controller's cache.
    const auto home = m_homeController;
    if (!home || !home->hasCurrentAvatar()) {
        note(QStringLiteral("no current avatar for the filter"));
        co_return;
    }
    try {
        const std::optional<QVariantMap> avatar = co_await home->getCurrentAvatar();
        if (!*alive)
            co_return;
        if (avatar)
            m_currentAvatarCard =
                QVariantMap{{QStringLiteral("id"), scalarText(avatar->value(QStringLiteral("id")))},
                            {QStringLiteral("name"), scalarText(avatar->value(QStringLiteral("name")))},
                            {QStringLiteral("imageUrl"), scalarText(avatar->value(QStringLiteral("imageUrl")))},
                            {QStringLiteral("userId"), uid()}};
    } catch (const std::exception &e) {
        note(QStringLiteral("no current avatar: ") + QString::fromUtf8(e.what()));
    }
}

void LogViewController::loadCharacterImageCache() {
    m_characterImageCache = imageCacheFrom(platform::Platform::instance()
                                               .preferences()
                                               .getString(QStringLiteral("character_image_cache_map"))
                                               .value_or(QString()));
}

void LogViewController::loadScenarioImageCache() {
    m_scenarioImageCache = imageCacheFrom(platform::Platform::instance()
                                              .preferences()
                                              .getString(QStringLiteral("scenario_image_cache_map"))
                                              .value_or(QString()));
}

QCoro::Task<void> LogViewController::preloadConversationMetadata() {
    if (uid().isEmpty() || m_chatHistory.isEmpty()) {
        m_entriesArmed = true;
        co_return;
    }
    // Entries of the first rows that lack a name.
    QList<QString> missing;
    for (qsizetype i = 0; i < std::min<qsizetype>(m_displayedCount, m_chatHistory.size()); ++i) {
        const QString key = m_chatHistory[i].key;
        if (scalarText(m_conversationMetadata.value(key).value(QStringLiteral("name"))).isEmpty())
            missing.append(key);
    }
    for (const QString &key : missing)
        m_entriesAsked.insert(key);
    m_entriesArmed = true;
    // All reads start at once; the chain goes on when the last one has answered.
    std::vector<QCoro::Task<void>> loads;
    for (const QString &key : missing)
        loads.push_back(loadConversationMetadata(key));
    for (QCoro::Task<void> &loading : loads)
        co_await std::move(loading);
}

void LogViewController::redraw() {
    Q_EMIT changed();
    loadShownEntries();
}

// Once the start has asked for the first rows' entries, every redraw asks for those its
// shown rows still lack: a card without an entry, and a row within the shown count whose
// entry has no name (hidden until one comes; rows "Load More" brings in included). Each
// conversation is asked for once while the list is open, so an entry that cannot be had
// (no document, no name) does not start a read at every redraw its answer makes.
void LogViewController::loadShownEntries() {
    if (!m_entriesArmed || !m_shown || uid().isEmpty())
        return;
    QList<QString> keys;
    for (qsizetype i = 0; i < std::min<qsizetype>(m_displayedCount, m_chatHistory.size()); ++i) {
        const QString &key = m_chatHistory[i].key;
        const auto it = m_conversationMetadata.constFind(key);
        if (it == m_conversationMetadata.constEnd() ||
            (!it->value(QStringLiteral("isDeleted")).toBool() &&
             scalarText(it->value(QStringLiteral("name"))).trimmed().isEmpty()))
            keys.append(key);
    }
    const QList<LogRow> visible = visibleRows();
    for (qsizetype i = 0; i < std::min<qsizetype>(m_displayedCount, visible.size()); ++i)
        if (!m_conversationMetadata.contains(visible[i].key))
            keys.append(visible[i].key);
    QList<QString> fresh;
    for (const QString &key : keys)
        if (!m_entriesAsked.contains(key)) {
            m_entriesAsked.insert(key);
            fresh.append(key);
        }
    for (const QString &key : fresh)
        spawn(loadConversationMetadata(key));
}

QCoro::Task<void> LogViewController::followUp() {
    const auto alive = m_alive;
    co_await loadCurrentUserAvatar();
    if (!*alive)
        co_return;
    // Both picture caches are local reads; an undecodable one is empty and the rest goes on.
    loadCharacterImageCache();
    loadScenarioImageCache();
    co_await preloadConversationMetadata();
    if (!*alive || !m_shown)
        co_return;
    startAllConversationsListener();
    co_await loadUnreadCounts();
    if (!*alive || !m_shown)
        co_return;
    startAvatarConversationsListener();
    redraw();
}

void LogViewController::startAvatarConversationsListener() {
    const QString id = uid();
    if (id.isEmpty())
        return;
    m_avatarConversationsSubscription.reset();
    m_knownAvatarConversations.clear();
    for (const LogRow &row : m_chatHistory)
        if (m_conversationMetadata.value(row.key).value(QStringLiteral("type")) == QLatin1String("avatar"))
            m_knownAvatarConversations.insert(row.key);
    const auto alive = m_alive;
    StreamHandlers<platform::QuerySnapshot> handlers;
    handlers.onValue = [this, alive, id](const platform::QuerySnapshot &snapshot) {
        if (*alive)
            spawn(handleAvatarConversationsSnapshot(snapshot, id));
    };
    handlers.onError = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            note(QStringLiteral("inbox listener: ") + QString::fromUtf8(e.what()));
        }
    };
    m_avatarConversationsSubscription =
        std::make_unique<StreamSubscription>(AvatarConversationStore::watchInbox(id)(std::move(handlers)));
}

QCoro::Task<void> LogViewController::handleAvatarConversationsSnapshot(platform::QuerySnapshot snapshot, QString id) {
    if (m_skipFirstAvatarSnapshot) {
        m_skipFirstAvatarSnapshot = false;
        co_return;
    }
    bool fresh = false;
    bool applied = false;
    for (const platform::DocumentSnapshot &doc : snapshot.documents) {
        const QString key = doc.id;
        if (!m_knownAvatarConversations.contains(key)) {
            m_knownAvatarConversations.insert(key);
            fresh = true;
        }
        const std::optional<AvatarConversationView> view = AvatarConversationView::from(key, doc.data, id);
        if (!view)
            continue;
        if (view->clearedAt && (!view->lastMessageAt || *view->lastMessageAt <= *view->clearedAt)) {
            // Cleared by the person at or after its last message: hidden (an entry
            // marked gone, so that its stored row does not come back as another kind).
            m_conversationMetadata.insert(key, QVariantMap{{QStringLiteral("type"), QStringLiteral("avatar")},
                                                           {QStringLiteral("isDeleted"), true}});
            m_counts.unreadByConversation.remove(key);
            applied = true;
            continue;
        }
        if (view->unreadCount >= 1)
            m_counts.unreadByConversation.insert(key, int(view->unreadCount));
        else
            m_counts.unreadByConversation.remove(key);
        QVariantList myAvatarIds{view->myAvatarId};
        if (view->otherUserId == id)
            myAvatarIds.append(view->otherAvatarId);
        m_conversationMetadata.insert(key, QVariantMap{
                                               {QStringLiteral("id"), view->otherUserId},
                                               {QStringLiteral("type"), QStringLiteral("avatar")},
                                               {QStringLiteral("imageUrl"), view->otherAvatarImageUrl},
                                               {QStringLiteral("otherAvatarName"), view->otherAvatarName},
                                               {QStringLiteral("name"), view->otherAvatarName},
                                               {QStringLiteral("myAvatarId"), view->myAvatarId},
                                               {QStringLiteral("myAvatarIds"), myAvatarIds},
                                               {QStringLiteral("myAvatarName"), view->myAvatarName},
                                               {QStringLiteral("myAvatarImageUrl"), view->myAvatarImageUrl},
                                               {QStringLiteral("myUserId"), id},
                                               {QStringLiteral("otherUserId"), view->otherUserId},
                                               {QStringLiteral("avatar1Name"), view->myAvatarName},
                                               {QStringLiteral("avatar1ImageUrl"), view->myAvatarImageUrl},
                                               {QStringLiteral("avatar2Name"), view->otherAvatarName},
                                               {QStringLiteral("avatar2ImageUrl"), view->otherAvatarImageUrl},
                                               {QStringLiteral("title"), view->title},
                                               {QStringLiteral("lastMessage"), view->lastMessagePreview},
                                               {QStringLiteral("messageCount"), view->messageCount},
                                           });
        if (!view->lastMessagePreview.isEmpty())
            m_counts.previewByConversation.insert(key, view->lastMessagePreview);
        if (view->messageCount > 0)
            m_counts.messageCountByConversation.insert(key, int(view->messageCount));
        if (const std::optional<QDateTime> at = view->lastMessageAt ? view->lastMessageAt : view->updatedAt)
            m_counts.lastActivityByConversation.insert(key, at->toLocalTime());
        applied = true;
    }
    if (!m_shown)
        co_return;
    if (fresh) {
        if (m_loadInProgress)
            co_return;
        auto loading = loadChatHistory(true);
        co_await std::move(loading);
    } else if (applied) {
        redraw();
    }
}

QCoro::Task<void> LogViewController::loadConversationMetadata(QString key) {
    if (m_conversationMetadata.value(key).value(QStringLiteral("type")) == QLatin1String("avatar") ||
        m_knownAvatarConversations.contains(key))
        co_return;
    const QString id = uid();
    if (id.isEmpty() || m_loadingEntries.contains(key))
        co_return;
    const auto alive = m_alive;
    m_loadingEntries.insert(key);
    try {
        auto reading = platform::Platform::instance().documents().get(
            DocumentStore::doc(QStringLiteral("users/") + id + QStringLiteral("/Conversations/") + key));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive)
            co_return;
        m_loadingEntries.remove(key);
        if (doc.exists && !doc.data.isEmpty()) {
            const QVariantMap &d = doc.data;
            const int messages = countOf(d.value(QStringLiteral("messageCount")));
            const QString preview = firstText(d, "last_message_preview", "lastMessage");
            const bool character =
                d.contains(QStringLiteral("characterId")) && !isNull(d.value(QStringLiteral("characterId")));
            const bool scene =
                d.contains(QStringLiteral("scenarioId")) && !isNull(d.value(QStringLiteral("scenarioId")));
            if (character || scene) {
                const char *idKey = character ? "characterId" : "scenarioId";
                QString name = firstText(d, character ? "characterName" : "scenarioName", "title");
                if (name.isEmpty()) {
                    // A story thread written without the name: the character's or scene's own.
                    auto naming = entityName(character ? QStringLiteral("characters") : QStringLiteral("scenarios"),
                                             storedText(d, idKey).value_or(QString()));
                    name = co_await std::move(naming);
                    if (!*alive)
                        co_return;
                }
                m_conversationMetadata.insert(
                    key,
                    QVariantMap{
                        {QStringLiteral("id"), storedText(d, idKey).value_or(QString())},
                        {QStringLiteral("type"), character ? QStringLiteral("character") : QStringLiteral("scenario")},
                        {QStringLiteral("imageUrl"),
                         storedText(d, character ? "characterImageUrl" : "scenarioImageUrl").value_or(QString())},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("messageCount"), messages},
                        {QStringLiteral("lastMessage"), preview},
                    });
            } else if (storedText(d, "type").value_or(QString()) == QLatin1String("avatar")) {
                m_conversationMetadata.insert(key, avatarEntryOf(d, id, messages, preview));
            }
        }
        if (m_shown)
            redraw();
    } catch (const std::exception &e) {
        if (*alive)
            m_loadingEntries.remove(key);
        note(QStringLiteral("entry of %1 not loaded: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

// ---- the view's facts ----------------------------------------------------------------

bool LogViewController::isForCurrentAvatar(const ConversationListEntry &entry) const {
    if (!m_currentAvatarCard)
        return true;
    const QString current = m_currentAvatarCard->value(QStringLiteral("id")).toString();
    QStringList ids;
    if (entry.contains(QStringLiteral("myAvatarIds")))
        for (const QVariant &v : listOf(entry.value(QStringLiteral("myAvatarIds"))))
            ids << scalarText(v);
    else
        ids << scalarText(entry.value(QStringLiteral("myAvatarId")));
    return ids.contains(current);
}

bool LogViewController::isAvatarConversation(const QString &key) const {
    return m_conversationMetadata.value(key).value(QStringLiteral("type")) == QLatin1String("avatar") ||
           m_knownAvatarConversations.contains(key);
}

QList<LogRow> LogViewController::visibleRows() const {
    QList<LogRow> out;
    for (const LogRow &row : m_chatHistory) {
        const auto it = m_conversationMetadata.constFind(row.key);
        if (it == m_conversationMetadata.constEnd()) {
            if (row.message)
                out.append(row);
            continue;
        }
        const QVariantMap &entry = *it;
        if (entry.value(QStringLiteral("isDeleted")).toBool())
            continue;
        const bool avatar = entry.value(QStringLiteral("type")) == QLatin1String("avatar");
        if (avatar && BlockService::instance().isHidden(scalarText(entry.value(QStringLiteral("otherUserId")))))
            continue;
        QString name = scalarText(entry.value(avatar ? QStringLiteral("otherAvatarName") : QStringLiteral("name")));
        if (avatar && !entry.contains(QStringLiteral("otherAvatarName")))
            name = scalarText(entry.value(QStringLiteral("name")));
        if (name.trimmed().isEmpty())
            continue;
        if (avatar && m_myAvatarFilter && !isForCurrentAvatar(entry))
            continue;
        out.append(row);
    }
    return out;
}

QVariantMap LogViewController::cardFacts(const LogRow &row) const {
    const ConversationListEntry entry = m_conversationMetadata.value(row.key);
    const QString type = scalarText(entry.value(QStringLiteral("type")));
    const bool avatar = type == QLatin1String("avatar");
    const bool scene = type == QLatin1String("scenario");
    const QString entryId = scalarText(entry.value(QStringLiteral("id")));
    QString characterId = !avatar && !scene ? entryId : QString();
    const QString sceneId = scene ? entryId : QString();
    if (row.message && characterId.isEmpty() && sceneId.isEmpty()) {
        // A row keeps one message: its sender names the character, else "assistant".
        const QString sender = row.message->senderId.value_or(QString());
        characterId = sender.isEmpty() ? QStringLiteral("assistant") : sender;
    }
    QString opening = row.message ? row.message->content : QString();
    if (avatar) {
        const QString other = scalarText(entry.value(QStringLiteral("otherAvatarName")));
        const QString title = scalarText(entry.value(QStringLiteral("title")));
        if (!other.isEmpty())
            opening = other;
        else if (!title.isEmpty())
            opening = title;
    }
    QString title = scalarText(entry.value(avatar ? QStringLiteral("otherAvatarName") : QStringLiteral("name")));
    if (title.trimmed().isEmpty())
        title = avatar               ? QStringLiteral("Avatar")
                : !sceneId.isEmpty() ? QStringLiteral("Scene")
                                     : QStringLiteral("Character");
    QString preview;
    if (m_counts.previewByConversation.contains(row.key))
        preview = m_counts.previewByConversation.value(row.key);
    else if (entry.contains(QStringLiteral("lastMessage")))
        preview = scalarText(entry.value(QStringLiteral("lastMessage")));
    else if (row.message)
        preview = row.message->content;
    preview = markdownToPreview(preview);
    std::optional<QDateTime> time;
    if (m_counts.lastActivityByConversation.contains(row.key))
        time = m_counts.lastActivityByConversation.value(row.key);
    else if (row.message) {
        const QDateTime t = QDateTime::fromString(row.message->time, Qt::ISODateWithMs);
        if (t.isValid())
            time = t;
    }
    const int unread = m_counts.unreadByConversation.value(row.key, 0);
    // The picture: the given address, else the cache's (a file when one is there). A
    // character or avatar without an id shows its letter, whatever address it carries.
    const QString pictureId = avatar ? entryId : scene ? sceneId : characterId;
    QString picture = scene || !pictureId.isEmpty() ? scalarText(entry.value(QStringLiteral("imageUrl"))) : QString();
    if (picture.isEmpty() && !pictureId.isEmpty()) {
        const QString cached = (scene ? m_scenarioImageCache : m_characterImageCache).value(pictureId);
        if (!cached.isEmpty())
            picture = QFileInfo::exists(cached) ? QUrl::fromLocalFile(cached).toString() : cached;
    }
    if (!picture.isEmpty() && !picture.startsWith(QLatin1String("http://")) &&
        !picture.startsWith(QLatin1String("https://")) && !picture.startsWith(QLatin1String("file:")))
        picture = QStringLiteral("qrc:/qt/qml/Quillmere/") + picture;
    return QVariantMap{
        {QStringLiteral("key"), row.key},
        {QStringLiteral("kind"), avatar  ? QStringLiteral("avatar")
                                 : scene ? QStringLiteral("scenario")
                                         : QStringLiteral("character")},
        {QStringLiteral("title"), title},
        {QStringLiteral("preview"), preview.trimmed().isEmpty() ? QStringLiteral("Say hello 👋") : preview},
        {QStringLiteral("time"), shortTime(time, Clock::instance().now())},
        {QStringLiteral("unread"), unread},
        {QStringLiteral("badge"), badgeText(unread)},
        {QStringLiteral("picture"), picture},
        {QStringLiteral("letter"), letterOf(opening)},
        {QStringLiteral("characterId"), characterId},
        {QStringLiteral("scenarioId"), sceneId},
        {QStringLiteral("avatarId"), avatar ? entryId : QString()},
    };
}

QVariantList LogViewController::rows() const {
    QVariantList out;
    const QList<LogRow> visible = visibleRows();
    for (qsizetype i = 0; i < std::min<qsizetype>(m_displayedCount, visible.size()); ++i)
        out.append(cardFacts(visible[i]));
    return out;
}

bool LogViewController::canLoadMore() const { return !m_isLoadingMore && m_displayedCount < visibleRows().size(); }

bool LogViewController::showFilterBar() const {
    if (!m_currentAvatarCard)
        return false;
    bool anyAvatar = false;
    bool anyOther = false;
    for (const LogRow &row : m_chatHistory) {
        const ConversationListEntry entry = m_conversationMetadata.value(row.key);
        if (entry.value(QStringLiteral("type")) != QLatin1String("avatar") ||
            entry.value(QStringLiteral("isDeleted")).toBool())
            continue;
        anyAvatar = true;
        if (!isForCurrentAvatar(entry))
            anyOther = true;
    }
    return anyAvatar && (anyOther || m_myAvatarFilter);
}

QString LogViewController::myAvatarChip() const {
    const QString name =
        m_currentAvatarCard ? m_currentAvatarCard->value(QStringLiteral("name")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("My avatar") : name;
}

void LogViewController::setMyAvatarFilter(bool on) {
    platform::haptics::selectionClick();
    m_myAvatarFilter = on;
    redraw();
}

void LogViewController::showChatCardActions(const QString &key, const QString &title) {
    platform::haptics::mediumImpact();
    Q_EMIT actionsRequested(key, title);
}

void LogViewController::loadMore() {
    m_isLoadingMore = true;
    m_displayedCount += kPageStep;
    redraw();
    const auto alive = m_alive;
    Clock::instance().schedule(kLoadMoreResetMs, [this, alive] {
        if (*alive && m_shown) {
            m_isLoadingMore = false;
            redraw();
        }
    });
}

// ---- actions ---------------------------------------------------------------------------

QVariantMap LogViewController::avatarChatArguments(const QString &key, const QVariantMap &facts) const {
    const ConversationListEntry entry = m_conversationMetadata.value(key);
    const QString other = scalarText(entry.value(QStringLiteral("otherAvatarName")));
    return QVariantMap{
        {QStringLiteral("conversationId"), key},
        {QStringLiteral("startWithCharacter"), false},
        {QStringLiteral("startWithScenario"), false},
        {QStringLiteral("isAvatarMode"), true},
        {QStringLiteral("isCharacterOrScenarioMode"), false},
        {QStringLiteral("otherAvatarName"), other.isEmpty() ? facts.value(QStringLiteral("title")).toString() : other},
        {QStringLiteral("otherAvatarImageUrl"), scalarText(entry.value(QStringLiteral("imageUrl")))},
        {QStringLiteral("otherUserId"), scalarText(entry.value(QStringLiteral("otherUserId")))},
        {QStringLiteral("otherAvatarId"), scalarText(entry.value(QStringLiteral("id")))},
    };
}

void LogViewController::openRow(const QString &key) {
    const auto it =
        std::find_if(m_chatHistory.cbegin(), m_chatHistory.cend(), [&](const LogRow &r) { return r.key == key; });
    if (it == m_chatHistory.cend())
        return;
    const QVariantMap facts = cardFacts(*it);
    const ConversationListEntry entry = m_conversationMetadata.value(key);
    const QString kind = facts.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("avatar") && !facts.value(QStringLiteral("avatarId")).toString().isEmpty()) {
        if (m_currentAvatarCard && !scalarText(entry.value(QStringLiteral("myAvatarId"))).isEmpty() &&
            !isForCurrentAvatar(entry)) {
            const QString myName = scalarText(entry.value(QStringLiteral("myAvatarName")));
            const QString other = scalarText(entry.value(QStringLiteral("otherAvatarName")));
            Q_EMIT mismatchRequested(QVariantMap{
                {QStringLiteral("key"), key},
                {QStringLiteral("avatarId"), scalarText(entry.value(QStringLiteral("myAvatarId")))},
                {QStringLiteral("avatarName"), myName.isEmpty() ? QStringLiteral("Avatar") : myName},
                {QStringLiteral("avatarImageUrl"), scalarText(entry.value(QStringLiteral("myAvatarImageUrl")))},
                {QStringLiteral("otherName"), other.isEmpty() ? QStringLiteral("Avatar") : other},
            });
            return;
        }
        if (m_counts.unreadByConversation.remove(key))
            redraw();
        m_countsOnReturn = true;
        Q_EMIT chatRequested(avatarChatArguments(key, facts));
        return;
    }
    const QString characterId = facts.value(QStringLiteral("characterId")).toString();
    const QString sceneId = facts.value(QStringLiteral("scenarioId")).toString();
    if (characterId.isEmpty() && sceneId.isEmpty()) {
        m_countsOnReturn = true;
        Q_EMIT chatRequested(QVariantMap{{QStringLiteral("conversationId"), key},
                                         {QStringLiteral("startWithCharacter"), false},
                                         {QStringLiteral("startWithScenario"), false}});
        return;
    }
    if (m_counts.unreadByConversation.contains(key))
        spawn(resetUnreadCount(key));
    QVariantMap story{{QStringLiteral("conversationId"), key}};
    if (!characterId.isEmpty())
        story.insert(QStringLiteral("characterId"), characterId);
    else
        story.insert(QStringLiteral("scenarioId"), sceneId);
    m_countsOnReturn = true;
    Q_EMIT storyRequested(story);
}

void LogViewController::returned() {
    if (std::exchange(m_countsOnReturn, false) && m_shown)
        spawn(loadUnreadCounts());
}

void LogViewController::setMismatchShown(bool shown) {
    if (shown)
        ++m_mismatchDialog;
    m_mismatchShown = shown;
}

void LogViewController::removeEverywhere(const QString &key) {
    m_chatHistory.removeIf([&](const LogRow &r) { return r.key == key; });
    m_conversationMetadata.remove(key);
    m_counts.unreadByConversation.remove(key);
    m_counts.messageCountByConversation.remove(key);
    m_counts.previewByConversation.remove(key);
    m_counts.lastActivityByConversation.remove(key);
    m_knownAvatarConversations.remove(key);
    redraw();
}

void LogViewController::deleteRow(const QString &key) { spawn(deleteConversation(key)); }

QCoro::Task<void> LogViewController::deleteConversation(QString key) {
    const QString id = uid();
    if (id.isEmpty())
        co_return;
    const auto alive = m_alive;
    const bool avatar = isAvatarConversation(key);
    removeEverywhere(key);
    try {
        auto awaiting9 = StoragePrefs::updateAllConversationsLocal(id, [key](QVariantMap &all) { all.remove(key); });
        co_await std::move(awaiting9);
    } catch (const std::exception &e) {
        note(QStringLiteral("local copy of %1 not removed: %2").arg(key, QString::fromUtf8(e.what())));
    }
    if (avatar) {
        try {
            auto awaiting10 = m_avatarClear(key);
            co_await std::move(awaiting10);
        } catch (const std::exception &e) {
            note(QStringLiteral("the clear of %1 failed: %2").arg(key, QString::fromUtf8(e.what())));
            if (*alive && m_shown)
                Q_EMIT snack(QString::fromLatin1(kDeleteFailed), 4000, true);
        }
        co_return;
    }
    auto &store = platform::Platform::instance().documents();
    const QString path = QStringLiteral("users/") + id + QStringLiteral("/Conversations/") + key;
    try {
        // Batches of 400 until the conversation holds no message.
        for (;;) {
            auto reading =
                store.query(DocumentStore::collection(path + QStringLiteral("/Messages")).limit(kDeleteBatch));
            const platform::QuerySnapshot page = co_await std::move(reading);
            if (page.empty())
                break;
            platform::WriteBatch batch = store.batch();
            for (const platform::DocumentSnapshot &doc : page.documents)
                batch.remove(doc.reference());
            co_await batch.commit();
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("messages of %1 not all deleted: %2").arg(key, QString::fromUtf8(e.what())));
    }
    try {
        auto awaiting11 = store.remove(DocumentStore::doc(path));
        co_await std::move(awaiting11);
    } catch (const std::exception &e) {
        note(QStringLiteral("conversation %1 not deleted: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> LogViewController::resetUnreadCount(QString key) {
    const QString id = uid();
    if (id.isEmpty())
        co_return;
    if (m_counts.unreadByConversation.remove(key))
        redraw();
    if (isAvatarConversation(key))
        co_return;
    try {
        const QVariantMap fields{{QStringLiteral("unreadCount"), 0}};
        auto updating = platform::Platform::instance().documents().update(
            DocumentStore::doc(QStringLiteral("users/") + id + QStringLiteral("/Conversations/") + key), fields);
        co_await std::move(updating);
    } catch (const std::exception &e) {
        note(QStringLiteral("unread count of %1 not reset: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

void LogViewController::switchAndOpen(const QString &key) {
    // The dialog this switch was pressed in: only while that one is still shown does a
    // failure close it and say so.
    const int dialog = m_mismatchShown ? m_mismatchDialog : 0;
    auto run = [](LogViewController *self, std::shared_ptr<bool> alive, QString key, int dialog) -> QCoro::Task<void> {
        try {
            auto awaiting12 = self->switchToAvatarAndNavigate(key);
            co_await std::move(awaiting12);
            if (*alive)
                Q_EMIT self->mismatchFinished(true);
        } catch (const std::exception &e) {
            note(QStringLiteral("avatar switch failed: ") + QString::fromUtf8(e.what()));
            if (*alive && self->m_shown && dialog != 0 && self->m_mismatchShown && self->m_mismatchDialog == dialog) {
                Q_EMIT self->mismatchFinished(false);
                Q_EMIT self->snack(QString::fromLatin1(kSwitchFailed), 4000, true);
            }
        }
    };
    spawn(run(this, m_alive, key, dialog));
}

QCoro::Task<void> LogViewController::switchToAvatarAndNavigate(QString key) {
    const QString id = uid();
    if (id.isEmpty())
        throw std::runtime_error("No user logged in");
    const auto alive = m_alive;
    const ConversationListEntry entry = m_conversationMetadata.value(key);
    const QString avatarId = scalarText(entry.value(QStringLiteral("myAvatarId")));
    auto reading = platform::Platform::instance().documents().get(
        DocumentStore::doc(QStringLiteral("users/") + id + QStringLiteral("/avatars/") + avatarId));
    const platform::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists)
        throw std::runtime_error("Conversation avatar is no longer available");
    QVariantMap avatar = doc.data;
    avatar.insert(QStringLiteral("id"), doc.id);
    const auto home = m_homeController;
    bool switched = false;
    try {
        if (home) {
            auto awaiting13 = home->setCurrentAvatar(avatar);
            switched = co_await std::move(awaiting13);
        }
    } catch (const std::exception &) {
        switched = false;
    }
    if (!switched)
        throw std::runtime_error("Could not switch to the conversation avatar");
    if (!*alive)
        co_return;
    m_currentAvatarCard =
        QVariantMap{{QStringLiteral("id"), doc.id},
                    {QStringLiteral("name"), scalarText(avatar.value(QStringLiteral("name")))},
                    {QStringLiteral("imageUrl"), scalarText(avatar.value(QStringLiteral("imageUrl")))},
                    {QStringLiteral("userId"), id}};
    m_counts.unreadByConversation.remove(key);
    redraw();
    if (!m_shown)
        co_return;
    const auto it =
        std::find_if(m_chatHistory.cbegin(), m_chatHistory.cend(), [&](const LogRow &r) { return r.key == key; });
    const QVariantMap facts = it == m_chatHistory.cend() ? QVariantMap() : cardFacts(*it);
    // Coming back from this chat does not read the counts again.
    m_countsOnReturn = false;
    Q_EMIT chatRequested(avatarChatArguments(key, facts));
}

} // namespace qm
