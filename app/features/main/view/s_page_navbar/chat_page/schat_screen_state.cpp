#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"

#include "common/storage_prefs/chat_store.h"
#include "common/text/time_text.h"
#include "core/screen_requests.h"
#include "core/shared_stream.h"
#include "features/main/controller/basic_question_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/services/avatar_chat_helpers.h"
#include "features/main/view/s_page_navbar/chat_components/chat_message_text.h"
#include "features/main/view/s_page_navbar/chat_page/message_handler.h"
#include "features/main/view/s_page_navbar/chat_page_widgets/chat_page_widgets_controller.h"
#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/desktop/haptics.h"
#include "platform/platform.h"
#include "services/chat/avatar_chat_service.h"
#include "services/chat/avatar_conversation_store.h"

#include <QDesktopServices>
#include <QJSValue>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace qm {

using platform::DocumentChange;
using platform::DocumentSnapshot;
using platform::QuerySnapshot;

namespace {

void screenLog(const QString &message) { log::debug(QStringLiteral("SchatScreen"), message); }

QString errorText(std::exception_ptr error) { return log::describe(error); }

std::optional<QString> nonEmpty(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    const QString text = scalarText(value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

AvatarCard cardOf(const QString &id, const QString &name, const QString &imageUrl, const QString &userId) {
    AvatarCard card;
    card.id = id;
    card.name = name;
    card.imageUrl = imageUrl;
    card.userId = userId;
    return card;
}

AvatarCard cardFromMap(const QVariantMap &map) {
    AvatarCard card =
        cardOf(scalarText(map.value(QStringLiteral("id"))), scalarText(map.value(QStringLiteral("name"))),
               scalarText(map.value(QStringLiteral("imageUrl"))), scalarText(map.value(QStringLiteral("userId"))));
    card.description = scalarText(map.value(QStringLiteral("description")));
    return card;
}

QVariantMap mapOfCard(const std::optional<AvatarCard> &card) {
    if (!card)
        return {};
    return {{QStringLiteral("id"), card->id},
            {QStringLiteral("name"), card->name},
            {QStringLiteral("imageUrl"), card->imageUrl.value_or(QString())},
            {QStringLiteral("description"), card->description.value_or(QString())},
            {QStringLiteral("userId"), card->userId}};
}

std::optional<QDateTime> parseTime(const QString &text) {
    const QString trimmed = text.trimmed();
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

QString entryText(const QVariantMap &map, const char *key) { return scalarText(map.value(QString::fromLatin1(key))); }

// The presence of a kept message among the shown ones, by id or else by time, content
// and sender.
bool sameMessage(const Message &shown, const Message &loaded) {
    if (shown.id && loaded.id)
        return *shown.id == *loaded.id;
    return shown.time == loaded.time && shown.content == loaded.content && shown.senderId == loaded.senderId;
}

} // namespace

SchatScreenState::SchatScreenState(QObject *parent)
    : QObject(parent), m_chatService(std::make_unique<AvatarChatService>()) {
    m_controller = SchatBotController::findOrCreate();
    // The controller's start-up load can end with no message shown: the preparing view
    // gives way to the list then too, not only when rows change.
    connect(m_controller.get(), &SchatBotController::isLoadingChanged, this, &SchatScreenState::preparingChanged);
    connect(&ChatModeController::instance(), &ChatModeController::changed, this, &SchatScreenState::modeChanged);
}

bool SchatScreenState::isPublicMode() const { return ChatModeController::instance().isPublicMode(); }

SchatScreenState::~SchatScreenState() { dispose(); }

void SchatScreenState::track(QCoro::Task<void> &&task) {
    ++m_running;
    QPointer<SchatScreenState> self(this);
    spawn([](QCoro::Task<void> work, QPointer<SchatScreenState> self) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (...) {
            screenLog(QStringLiteral("A chat step failed: ") + errorText(std::current_exception()));
        }
        if (self) {
            --self->m_running;
            if (self->m_running == 0) {
                const auto waiters = std::exchange(self->m_settledWaiters, {});
                for (const auto &waiter : waiters)
                    waiter();
            }
        }
    }(std::move(task), self));
}

QCoro::Task<void> SchatScreenState::settled() {
    QPointer<SchatScreenState> self(this);
    while (self && self->m_running > 0) {
        Completer<void> done;
        self->m_settledWaiters.append([done]() mutable { done.complete(); });
        co_await done;
    }
}

std::optional<QString> SchatScreenState::signedInUid() const {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

void SchatScreenState::showSnack(const QString &message, const QString &title, const QString &tone, int durationMs,
                                 bool floating) {
    if (!mounted())
        return;
    ++m_snackSerial;
    m_snack = {{QStringLiteral("message"), message},   {QStringLiteral("title"), title},
               {QStringLiteral("tone"), tone},         {QStringLiteral("durationMs"), durationMs},
               {QStringLiteral("floating"), floating}, {QStringLiteral("serial"), m_snackSerial}};
    Q_EMIT snackChanged();
}

// ---- the opening --------------------------------------------------------------------

QString SchatScreenState::canonicalAvatarId(const QVariant &value) {
    return isNull(value) ? QString() : scalarText(value).trimmed();
}

void SchatScreenState::begin(const QVariant &given) {
    if (m_began)
        return;
    m_began = true;
    // QML hands a script object over as it is.
    const QVariant arguments =
        given.userType() == qMetaTypeId<QJSValue>() ? given.value<QJSValue>().toVariant() : given;
    const QVariantMap map = isMap(arguments) ? mapOf(arguments) : QVariantMap();
    if (isMap(arguments)) {
        const bool story =
            isMap(map.value(QStringLiteral("character"))) || isMap(map.value(QStringLiteral("scenario"))) ||
            nonEmpty(map.value(QStringLiteral("characterId"))) || nonEmpty(map.value(QStringLiteral("scenarioId")));
        if (story) {
            redirectToStory(map);
            return;
        }
    }
    m_controller->clearConversationState();
    m_processedMessageIds.clear();

    QPointer<SchatScreenState> self(this);
    m_loadingWorker = connect(m_controller.get(), &SchatBotController::isLoadingChanged, this, [this] {
        if (!m_controller->isLoading() && m_isTyping && mounted()) {
            m_isTyping = false;
            rebuildRows();
            Q_EMIT stateChanged();
        }
    });
    track(initializeEverything());
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->mounted())
                self->startChatWithSelection();
        },
        Qt::QueuedConnection);

    if (arguments.typeId() == QMetaType::QString) {
        m_initialMessage = arguments.toString();
    } else {
        if (map.value(QStringLiteral("initialMessage")).typeId() == QMetaType::QString)
            m_initialMessage = map.value(QStringLiteral("initialMessage")).toString();
        if (const auto id = nonEmpty(map.value(QStringLiteral("conversationId")))) {
            m_conversationId = *id;
            m_controller->conversationId = *id;
        }
        const QVariant avatar = map.value(QStringLiteral("avatar"));
        if (isMap(avatar)) {
            m_otherAvatar = cardFromMap(mapOf(avatar));
            m_startWithAvatar = readBool(map, "startWithAvatar");
            m_isAvatarMode = true;
        } else if (map.value(QStringLiteral("isAvatarMode")) == QVariant(true)) {
            m_isAvatarMode = true;
            const QString name = entryText(map, "otherAvatarName");
            if (!name.isEmpty()) {
                QString id = entryText(map, "otherAvatarId");
                if (id.isEmpty())
                    id = m_conversationId.value_or(QString());
                m_otherAvatar = cardOf(id, name, entryText(map, "otherAvatarImageUrl"), entryText(map, "otherUserId"));
            }
        }
    }
    if (m_conversationId)
        track(loadConversationFromLocal(*m_conversationId));
    rebuildRows();
    Q_EMIT stateChanged();
    Q_EMIT avatarsChanged();
}

void SchatScreenState::redirectToStory(const QVariantMap &arguments) {
    m_redirected = true;
    QVariantMap story;
    if (isMap(arguments.value(QStringLiteral("character"))))
        story.insert(QStringLiteral("character"), arguments.value(QStringLiteral("character")));
    if (isMap(arguments.value(QStringLiteral("scenario"))))
        story.insert(QStringLiteral("scenario"), arguments.value(QStringLiteral("scenario")));
    for (const char *key : {"characterId", "scenarioId", "conversationId"}) {
        if (const auto value = nonEmpty(arguments.value(QString::fromLatin1(key))))
            story.insert(QString::fromLatin1(key), *value);
    }
    // The story screen reads a card's own id; only ids that were given travel as ids.
    Q_EMIT stateChanged();
    QPointer<SchatScreenState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, story] {
            if (self && self->mounted())
                Q_EMIT self->storyRequested(story);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> SchatScreenState::initializeEverything() {
    QPointer<SchatScreenState> self(this);
    try {
        ChatModeController::instance().initializeMode();
        auto ensuring = ensureControllerInitialized();
        co_await std::move(ensuring);
        if (!self)
            co_return;
        auto loading = initializeData();
        co_await std::move(loading);
        if (!self)
            co_return;
        restoreSessionState();
    } catch (...) {
        screenLog(QStringLiteral("The chat's start failed: ") + errorText(std::current_exception()));
    }
    if (self && self->mounted()) {
        self->m_isInitializing = false;
        Q_EMIT self->stateChanged();
    }
}

QCoro::Task<void> SchatScreenState::ensureControllerInitialized() {
    // A controller still loading its start-up data is given up to 5 s.
    const std::shared_ptr<SchatBotController> controller = m_controller;
    for (int wait = 0; wait < kControllerWaits && controller->isLoading(); ++wait)
        co_await delay(kControllerWaitMs);
}

QCoro::Task<void> SchatScreenState::initializeData() {
    // The person's user document is only warmed into the cache; a failed read is logged
    // there and the opening goes on.
    co_await ChatDataManager::instance().initializeData();
}

void SchatScreenState::restoreSessionState() {
    if (m_conversationId)
        m_controller->conversationId = *m_conversationId;
}

void SchatScreenState::startChatWithSelection() {
    if (!m_isAvatarMode || !m_otherAvatar) {
        if (!m_initialMessage.isEmpty()) {
            const QString text = std::exchange(m_initialMessage, QString());
            track(sendInitialMessage(text));
        }
        return;
    }
    if (m_startWithAvatar) {
        m_startWithAvatar = false;
        track(startAvatarChat(*m_otherAvatar));
    }
}

QCoro::Task<void> SchatScreenState::sendInitialMessage(QString text) {
    // The text handed in waits for the controller's start-up load (as the opening does,
    // at most 5 s) rather than being dropped by the send guard.
    QPointer<SchatScreenState> self(this);
    const std::shared_ptr<SchatBotController> controller = m_controller;
    for (int wait = 0; wait < kControllerWaits && controller->isLoading(); ++wait)
        co_await delay(kControllerWaitMs);
    if (!self || !self->mounted())
        co_return;
    co_await handleMessageSend(text, {});
}

QCoro::Task<bool> SchatScreenState::avatarMatches(QVariantMap entry) {
    QPointer<SchatScreenState> self(this);
    std::optional<QVariantMap> current;
    try {
        const std::shared_ptr<HomeController> home = Services::instance().get<HomeController>();
        current = co_await home->getCurrentAvatar();
    } catch (...) {
        screenLog(QStringLiteral("No current avatar to check the chat against: ") +
                  errorText(std::current_exception()));
        co_return false;
    }
    if (!self)
        co_return false;
    const QString mine = canonicalAvatarId(current ? current->value(QStringLiteral("id")) : QVariant());
    if (mine == canonicalAvatarId(entry.value(QStringLiteral("avatar1Id"))) ||
        mine == canonicalAvatarId(entry.value(QStringLiteral("avatar2Id"))))
        co_return true;
    showSnack(QString::fromLatin1(kWrongAvatarMessage), QString::fromLatin1(kWrongAvatarTitle), QStringLiteral("error"),
              3000);
    Q_EMIT closeRequested();
    co_return false;
}

QCoro::Task<void> SchatScreenState::loadConversationFromLocal(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    m_controller->conversationId = conversationId;
    const QVariantMap all = StoragePrefs::readAllConversationsLocal(*uid);
    const QVariant stored = all.value(conversationId);
    if (!isMap(stored)) {
        if (m_isAvatarMode)
            co_await loadAvatarConversationFromFirestore(conversationId);
        co_return;
    }
    const QVariantMap entry = stored.toMap();
    if (m_isAvatarMode || entryText(entry, "type") == QLatin1String("avatar")) {
        const bool matches = co_await avatarMatches(entry);
        if (!self || !matches)
            co_return;
        m_isAvatarMode = true;
        Q_EMIT stateChanged();
        co_await openAvatarThread(conversationId, entry);
        co_return;
    }
    const QString characterId = entryText(entry, "characterId");
    const QString scenarioId = entryText(entry, "scenarioId");
    if (!characterId.isEmpty() || !scenarioId.isEmpty()) {
        QVariantMap story{{QStringLiteral("conversationId"), conversationId}};
        if (!characterId.isEmpty())
            story.insert(QStringLiteral("characterId"), characterId);
        else
            story.insert(QStringLiteral("scenarioId"), scenarioId);
        redirectToStory(story);
        co_return;
    }
    if (!entry.contains(QStringLiteral("messages")))
        co_return;
    QList<Message> kept;
    QSet<QString> ids;
    QSet<QString> keys;
    for (const QVariant &value : listOf(entry.value(QStringLiteral("messages")))) {
        if (!isMap(value))
            continue;
        Message message;
        try {
            message = Message::fromMap(value.toMap());
        } catch (const std::exception &) {
            continue; // one unreadable stored message does not hide the others
        }
        const QString lowered = message.content.trimmed().toLower();
        if (message.messageType == QStringLiteral("options") || lowered == QLatin1String("choose your response:") ||
            lowered == QLatin1String("choose your response"))
            continue;
        const QString key =
            message.content + QLatin1Char('_') + message.time + QLatin1Char('_') + message.senderId.value_or(QString());
        const bool seenId = message.id && ids.contains(*message.id);
        const bool seenKey = keys.contains(key);
        if (message.id)
            ids.insert(*message.id);
        keys.insert(key);
        if (seenId || seenKey)
            continue;
        kept.append(message);
    }
    m_controller->messages = kept;
    m_controller->rebuildHistory();
    m_controller->update();
    redrawMessages();
}

QCoro::Task<std::optional<QVariantMap>> SchatScreenState::fetchConversationMetadata(QString conversationId,
                                                                                    QString uid) {
    QPointer<SchatScreenState> self(this);
    const std::optional<QString> avatarId = m_myAvatar ? std::optional<QString>(m_myAvatar->id) : std::nullopt;
    const std::optional<AvatarConversationMetadata> metadata =
        co_await fetchAvatarConversationMetadata(conversationId, uid, avatarId);
    if (!metadata)
        co_return std::nullopt;
    if (self)
        self->m_clearedAt = metadata->clearedAt;
    co_return metadata->entry;
}

QCoro::Task<void> SchatScreenState::loadAvatarConversationFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    m_controller->conversationId = conversationId;
    const std::optional<QVariantMap> entry = co_await fetchConversationMetadata(conversationId, *uid);
    if (!self || !entry)
        co_return;
    const bool matches = co_await avatarMatches(*entry);
    if (!self || !matches)
        co_return;
    co_await openAvatarThread(conversationId, *entry);
}

QCoro::Task<void> SchatScreenState::openAvatarThread(QString conversationId, QVariantMap entry) {
    QPointer<SchatScreenState> self(this);
    co_await initializeAvatarFromConversation(conversationId, entry);
    if (!self)
        co_return;
    co_await loadAvatarMessagesFromFirestore(conversationId);
    if (!self)
        co_return;
    co_await AvatarChatHelpers::markConversationAsRead(conversationId);
    if (!self || !mounted())
        co_return;
    startAvatarMessagesListener(conversationId);
    m_controller->update();
    redrawMessages();
}

QCoro::Task<void> SchatScreenState::initializeAvatarFromConversation(QString conversationId, QVariantMap m) {
    QPointer<SchatScreenState> self(this);
    const std::optional<QString> signedIn = signedInUid();
    if (!signedIn)
        co_return;
    const QString uid = *signedIn;
    const bool viewerIsSecond = entryText(m, "user2Id") == uid;
    QString otherId = entryText(m, viewerIsSecond ? "avatar1Id" : "avatar2Id");
    QString otherName = entryText(m, viewerIsSecond ? "avatar1Name" : "avatar2Name");
    QString otherImage = entryText(m, viewerIsSecond ? "avatar1ImageUrl" : "avatar2ImageUrl");
    QString otherUser = entryText(m, viewerIsSecond ? "user1Id" : "user2Id");
    if (!otherName.isEmpty()) {
        m_otherAvatar = cardOf(otherId.isEmpty() ? conversationId : otherId, otherName, otherImage, otherUser);
        Q_EMIT avatarsChanged();
    }
    const std::optional<AvatarCard> mine = co_await m_chatService->getCurrentUserAvatar();
    if (!self)
        co_return;
    m_myAvatar = mine;
    Q_EMIT avatarsChanged();

    if (m_otherAvatar && m_myAvatar && m_otherAvatar->id.trimmed() == m_myAvatar->id.trimmed()) {
        const bool wasFirst = m_otherAvatar->id.trimmed() == canonicalAvatarId(m.value(QStringLiteral("avatar1Id")));
        const QString id = canonicalAvatarId(m.value(QString::fromLatin1(wasFirst ? "avatar2Id" : "avatar1Id")));
        const QString name = entryText(m, wasFirst ? "avatar2Name" : "avatar1Name");
        const QString image = entryText(m, wasFirst ? "avatar2ImageUrl" : "avatar1ImageUrl");
        if (!name.isEmpty() && id != m_myAvatar->id.trimmed()) {
            m_otherAvatar = cardOf(id, name, image, uid);
            otherId = id;
            otherUser = uid;
            Q_EMIT avatarsChanged();
        }
    }

    if (!m_otherAvatar || otherId.isEmpty() || otherUser.isEmpty()) {
        std::optional<QVariantMap> entry;
        try {
            entry = co_await fetchConversationMetadata(conversationId, uid);
        } catch (...) {
            screenLog(QStringLiteral("The thread could not be read: ") + errorText(std::current_exception()));
        }
        if (!self)
            co_return;
        if (entry) {
            const QVariantMap &e = *entry;
            if (entryText(e, "user2Id") == uid) {
                otherId = entryText(e, "avatar1Id");
                otherName = entryText(e, "avatar1Name");
                otherImage = entryText(e, "avatar1ImageUrl");
                otherUser = entryText(e, "user1Id");
            } else if (entryText(e, "user1Id") == uid) {
                otherId = entryText(e, "avatar2Id");
                otherName = entryText(e, "avatar2Name");
                otherImage = entryText(e, "avatar2ImageUrl");
                otherUser = entryText(e, "user2Id");
            }
            if (!m_otherAvatar && !otherName.isEmpty()) {
                m_otherAvatar = cardOf(otherId.isEmpty() ? conversationId : otherId, otherName, otherImage, otherUser);
                Q_EMIT avatarsChanged();
            }
            // Older threads name their sides only in a list of participants.
            const QVariantList participants = e.value(QStringLiteral("participants")).toList();
            if ((otherId.isEmpty() || otherUser.isEmpty()) && participants.size() > 1) {
                for (const QVariant &item : participants) {
                    const QVariantMap participant = mapOf(item);
                    const QString user = entryText(participant, "userId");
                    if (user.isEmpty() || user == uid)
                        continue;
                    QString name = entryText(participant, "avatarName");
                    if (name.isEmpty())
                        name = entryText(participant, "name");
                    QString avatarId = entryText(participant, "avatarId");
                    if (avatarId.isEmpty())
                        avatarId = entryText(participant, "id");
                    if (!m_otherAvatar && !name.isEmpty()) {
                        m_otherAvatar = cardOf(avatarId.isEmpty() ? conversationId : avatarId, name,
                                               entryText(participant, "imageUrl"), user);
                        Q_EMIT avatarsChanged();
                    }
                    otherUser = user;
                    otherId = avatarId;
                    break;
                }
            }
            // The last clue: a message the other side sent carries its avatar's name.
            if (!m_otherAvatar && m_myAvatar) {
                std::optional<DocumentSnapshot> theirs;
                try {
                    const QuerySnapshot found = co_await platform::Platform::instance().documents().query(
                        AvatarConversationStore::messages(conversationId)
                            .where(QStringLiteral("senderUserId"), platform::FilterOp::NotEqual, uid)
                            .limit(1));
                    if (!found.documents.isEmpty())
                        theirs = found.documents.first();
                } catch (...) {
                    screenLog(QStringLiteral("The thread's messages could not be read: ") +
                              errorText(std::current_exception()));
                }
                if (!self)
                    co_return;
                if (theirs) {
                    const QString name = entryText(theirs->data, "senderAvatarName");
                    if (!name.isEmpty()) {
                        const QString sender = entryText(theirs->data, "senderUserId");
                        m_otherAvatar = cardOf(sender.isEmpty() ? conversationId : sender, name,
                                               entryText(theirs->data, "senderAvatarImageUrl"), sender);
                        Q_EMIT avatarsChanged();
                    }
                }
            }
        }
    }

    if (m_otherAvatar && !otherId.isEmpty() && !otherUser.isEmpty() && LiveAvatarNames::isUsableId(otherId)) {
        try {
            const DocumentSnapshot doc = co_await platform::Platform::instance().documents().get(
                platform::DocumentReference(QStringLiteral("avatars/") + otherId));
            if (!self)
                co_return;
            if (doc.exists) {
                const AvatarCard full = AvatarCard::fromFirestore(doc);
                if (!full.name.isEmpty()) {
                    m_otherAvatar = full;
                    Q_EMIT avatarsChanged();
                }
            }
        } catch (...) {
            // The basic card stays.
        }
    }
    if (!self)
        co_return;
    if (m_otherAvatar) {
        startActiveConversationHeartbeat(conversationId);
        co_return;
    }
    const QString title = entryText(m, "title");
    if (title.contains(QLatin1Char('&'))) {
        QStringList parts = title.split(QLatin1Char('&'));
        for (QString &part : parts)
            part = part.trimmed();
        const QString ownName = m_myAvatar ? m_myAvatar->name : QString();
        QString name;
        for (const QString &part : std::as_const(parts)) {
            if (part != ownName) {
                name = part;
                break;
            }
        }
        if (name.isEmpty())
            name = parts.isEmpty() || parts.last().isEmpty() ? QStringLiteral("Avatar") : parts.last();
        m_otherAvatar = cardOf(conversationId, name, entryText(m, "image"), QString());
        Q_EMIT avatarsChanged();
    }
}

// ---- live messages and paging -------------------------------------------------------

QString SchatScreenState::computeMessageRole(const std::optional<QString> &senderAvatarId) const {
    if (!senderAvatarId)
        return QStringLiteral("assistant");
    if (m_myAvatar && *senderAvatarId == m_myAvatar->id)
        return QStringLiteral("user");
    return QStringLiteral("assistant");
}

void SchatScreenState::sortAndRebuild() {
    QList<Message> &messages = m_controller->messages;
    auto byTime = [](const Message &a, const Message &b) { return a.time < b.time; };
    // A message that arrives newest keeps the order and the history as they are.
    if (std::is_sorted(messages.cbegin(), messages.cend(), byTime) &&
        m_controller->chatHistory.size() == messages.size())
        return;
    std::stable_sort(messages.begin(), messages.end(), byTime);
    m_controller->rebuildHistory();
}

void SchatScreenState::saveToLocal() {
    if (!m_conversationId)
        return;
    const std::optional<QString> avatarId = m_myAvatar ? std::optional<QString>(m_myAvatar->id) : std::nullopt;
    track(saveAvatarConversationToLocal(*m_conversationId, m_controller->messages, avatarId));
}

QCoro::Task<void> SchatScreenState::loadAvatarMessagesFromFirestore(QString conversationId) {
    QPointer<SchatScreenState> self(this);
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    try {
        co_await fetchConversationMetadata(conversationId, *uid);
        if (!self)
            co_return;
        const QuerySnapshot page = co_await platform::Platform::instance().documents().query(
            AvatarConversationStore::newestMessages(conversationId, m_clearedAt));
        if (!self)
            co_return;
        m_oldestMessageDoc =
            page.documents.isEmpty() ? std::nullopt : std::optional<DocumentSnapshot>(page.documents.last());
        m_hasMoreMessages = page.documents.size() >= AvatarConversationStore::kPageSize;
        if (page.documents.isEmpty()) {
            Q_EMIT stateChanged();
            co_return;
        }
        auto roleForSender = [this](const std::optional<QString> &sender) { return computeMessageRole(sender); };
        QList<Message> &shown = m_controller->messages;
        for (auto it = page.documents.crbegin(); it != page.documents.crend(); ++it) {
            const Message loaded = AvatarConversationStore::messageFrom(*it, roleForSender);
            const auto match =
                std::find_if(shown.begin(), shown.end(), [&](const Message &m) { return sameMessage(m, loaded); });
            if (match != shown.end())
                *match = loaded;
            else
                shown.append(loaded);
        }
        sortAndRebuild();
        QSet<QString> ids;
        for (const Message &message : std::as_const(shown)) {
            if (message.id)
                ids.insert(*message.id);
        }
        for (const DocumentSnapshot &doc : page.documents)
            ids.insert(doc.id);
        m_processedMessageIds = ids;
        m_controller->update();
        redrawMessages();
        Q_EMIT stateChanged();
        saveToLocal();
    } catch (...) {
        screenLog(QStringLiteral("The newest messages could not be loaded: ") + errorText(std::current_exception()));
    }
}

void SchatScreenState::startAvatarMessagesListener(const QString &conversationId) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        return;
    m_avatarMessagesSub.reset();
    startConversationListener(conversationId);
    QPointer<SchatScreenState> self(this);
    const QString user = *uid;
    auto onNext = [self, user](const QuerySnapshot &snapshot) {
        if (!self)
            return;
        try {
            self->handleAvatarMessagesSnapshot(snapshot, user);
        } catch (...) {
            reportUncaught(std::current_exception());
        }
    };
    auto onError = [](const platform::DocumentStoreError &error) {
        screenLog(QStringLiteral("The live messages stopped: ") + QString::fromUtf8(error.what()));
    };
    m_avatarMessagesSub =
        std::make_unique<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
            AvatarConversationStore::newestMessages(conversationId, m_clearedAt), onNext, onError));
}

void SchatScreenState::stopAvatarMessagesListener() {
    m_avatarMessagesSub.reset();
    m_processedMessageIds.clear();
}

void SchatScreenState::handleAvatarMessagesSnapshot(const QuerySnapshot &snapshot, const QString &uid) {
    if (!mounted() || !m_isAvatarMode)
        return;
    bool changed = false;
    QList<Message> &shown = m_controller->messages;
    const QDateTime now = Clock::instance().now();
    auto roleForSender = [this](const std::optional<QString> &sender) { return computeMessageRole(sender); };
    for (const DocumentChange &change : snapshot.docChanges) {
        if (change.type != DocumentChange::Type::Added)
            continue;
        const DocumentSnapshot &doc = change.document;
        if (!doc.exists || m_processedMessageIds.contains(doc.id))
            continue;
        if (std::any_of(shown.cbegin(), shown.cend(), [&](const Message &m) { return m.id == doc.id; })) {
            m_processedMessageIds.insert(doc.id);
            continue;
        }
        const QString content = readString(doc.data, "content");
        const std::optional<QDateTime> createdAt = AvatarConversationStore::readTime(doc.data);
        const QString timeText = chatTimeText(createdAt ? *createdAt : now);
        const std::optional<QString> sender = isNull(doc.data.value(QStringLiteral("senderUserId")))
                                                  ? std::nullopt
                                                  : std::optional<QString>(readString(doc.data, "senderUserId"));
        const auto local = std::find_if(shown.begin(), shown.end(), [&](const Message &m) {
            return !m.id && m.senderId == sender && m.content == content;
        });
        if (local != shown.end()) {
            const std::optional<QDateTime> localTime = parseTime(local->time);
            const bool close = localTime && createdAt &&
                               std::abs((createdAt->toMSecsSinceEpoch() - localTime->toMSecsSinceEpoch()) / 1000) <= 4;
            if (local->time == timeText || close) {
                local->id = doc.id;
                m_processedMessageIds.insert(doc.id);
                continue;
            }
        }
        if (sender == uid) {
            const bool alreadyShown = std::any_of(shown.cbegin(), shown.cend(), [&](const Message &m) {
                if (m.senderId != uid || m.content != content)
                    return false;
                const std::optional<QDateTime> time = parseTime(m.time);
                return time && (now.toMSecsSinceEpoch() - time->toMSecsSinceEpoch()) / 1000 < 5;
            });
            if (alreadyShown) {
                m_processedMessageIds.insert(doc.id);
                continue;
            }
        }
        m_processedMessageIds.insert(doc.id);
        const Message message = AvatarConversationStore::messageFrom(doc, roleForSender);
        shown.append(message);
        m_controller->chatHistory.append(SchatBotController::historyEntry(message));
        spawn(AvatarChatHelpers::noteConversationActivity());
        changed = true;
    }
    if (!changed)
        return;
    sortAndRebuild();
    m_controller->update();
    redrawMessages();
    Q_EMIT scrollToNewestRequested(false);
    saveToLocal();
}

void SchatScreenState::startConversationListener(const QString &conversationId) {
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        return;
    m_conversationSub.reset();
    QPointer<SchatScreenState> self(this);
    const QString user = *uid;
    StreamHandlers<DocumentSnapshot> handlers;
    handlers.onValue = [self, user, conversationId](const DocumentSnapshot &snapshot) {
        if (self)
            self->handleConversationSnapshot(snapshot, user, conversationId);
    };
    handlers.onError = [](std::exception_ptr error) {
        screenLog(QStringLiteral("The thread listener stopped: ") + errorText(error));
    };
    m_conversationSub =
        std::make_shared<StreamSubscription>(AvatarConversationStore::watchConversation(conversationId)(handlers));
}

void SchatScreenState::handleConversationSnapshot(const DocumentSnapshot &snapshot, const QString &uid,
                                                  const QString &conversationId) {
    if (!mounted() || signedInUid() != uid || m_conversationId != conversationId || !snapshot.exists)
        return;
    const std::optional<QString> avatarId = m_myAvatar ? std::optional<QString>(m_myAvatar->id) : std::nullopt;
    const std::optional<AvatarConversationView> view =
        AvatarConversationView::from(conversationId, snapshot.data, uid, avatarId);
    if (!view)
        return;
    const bool otherRenamed = m_otherAvatar && m_otherAvatar->name != view->otherAvatarName;
    const bool myRenamed = m_myAvatar && m_myAvatar->name != view->myAvatarName;
    if (otherRenamed || myRenamed) {
        if (m_otherAvatar && !view->otherAvatarName.isEmpty())
            m_otherAvatar = m_otherAvatar->copyWith(view->otherAvatarName);
        if (m_myAvatar && !view->myAvatarName.isEmpty())
            m_myAvatar->name = view->myAvatarName;
        Q_EMIT avatarsChanged();
    }
    if (view->otherReadAt && view->otherReadAt != m_otherReadAt) {
        m_otherReadAt = view->otherReadAt;
        redrawMessages();
    }
    m_clearedAt = view->clearedAt;
}

void SchatScreenState::onScroll(qreal distanceFromOldest) {
    if (m_isAvatarMode && !m_isLoadingMore && m_hasMoreMessages && distanceFromOldest < 100)
        track(loadMoreAvatarMessages());
}

QCoro::Task<void> SchatScreenState::loadMoreAvatarMessages() {
    QPointer<SchatScreenState> self(this);
    if (!m_conversationId)
        co_return;
    const QString conversationId = *m_conversationId;
    m_isLoadingMore = true;
    rebuildRows();
    Q_EMIT stateChanged();
    try {
        if (signedInUid()) {
            if (!m_oldestMessageDoc) {
                m_hasMoreMessages = false;
            } else {
                const QuerySnapshot page = co_await platform::Platform::instance().documents().query(
                    AvatarConversationStore::olderMessages(conversationId, m_clearedAt, *m_oldestMessageDoc));
                if (!self)
                    co_return;
                if (page.documents.isEmpty()) {
                    m_hasMoreMessages = false;
                } else {
                    if (page.documents.size() < AvatarConversationStore::kPageSize)
                        m_hasMoreMessages = false;
                    m_oldestMessageDoc = page.documents.last();
                    auto roleForSender = [this](const std::optional<QString> &sender) {
                        return computeMessageRole(sender);
                    };
                    QList<Message> &shown = m_controller->messages;
                    for (auto it = page.documents.crbegin(); it != page.documents.crend(); ++it) {
                        const Message loaded = AvatarConversationStore::messageFrom(*it, roleForSender);
                        if (std::none_of(shown.cbegin(), shown.cend(),
                                         [&](const Message &m) { return m.id && m.id == loaded.id; }))
                            shown.append(loaded);
                    }
                    sortAndRebuild();
                    for (const DocumentSnapshot &doc : page.documents)
                        m_processedMessageIds.insert(doc.id);
                    m_controller->update();
                }
            }
        }
    } catch (...) {
        screenLog(QStringLiteral("Older messages could not be loaded: ") + errorText(std::current_exception()));
    }
    if (self && self->mounted()) {
        self->m_isLoadingMore = false;
        self->rebuildRows();
        Q_EMIT self->stateChanged();
    }
}

// ---- presence -----------------------------------------------------------------------

void SchatScreenState::startActiveConversationHeartbeat(const QString &conversationId) {
    if (m_heartbeatTimer)
        m_heartbeatTimer->stop();
    m_activeConversationId = conversationId;
    spawn(AvatarChatHelpers::setActiveConversation(conversationId));
    m_heartbeatTimer = std::make_unique<Timer>();
    QPointer<SchatScreenState> self(this);
    connect(m_heartbeatTimer.get(), &Timer::timeout, this, [self, conversationId] {
        if (!self)
            return;
        if (self->m_isAvatarMode && self->m_conversationId == conversationId && self->mounted()) {
            spawn(AvatarChatHelpers::tickActiveConversation(conversationId, self->m_screenOnTop));
        } else if (self->m_heartbeatTimer) {
            self->m_heartbeatTimer->stop();
            self->m_heartbeatTimer.release()->deleteLater();
        }
    });
    m_heartbeatTimer->startPeriodic(kHeartbeatMs);
}

void SchatScreenState::stopActiveConversationHeartbeat() {
    if (m_heartbeatTimer) {
        m_heartbeatTimer->stop();
        m_heartbeatTimer.reset();
    }
    if (m_activeConversationId)
        spawn(AvatarChatHelpers::clearActiveConversation(*m_activeConversationId));
}

void SchatScreenState::leaving() {
    if (!m_isAvatarMode)
        return;
    stopActiveConversationHeartbeat();
    stopAvatarMessagesListener();
}

void SchatScreenState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_loadingWorker);
    m_avatarMessagesSub.reset();
    m_conversationSub.reset();
    if (m_heartbeatTimer) {
        m_heartbeatTimer->stop();
        m_heartbeatTimer.reset();
    }
    if (m_isAvatarMode && m_activeConversationId)
        spawn(AvatarChatHelpers::clearActiveConversation(*m_activeConversationId));
    m_highlightTimer.reset();
}

// ---- sending ------------------------------------------------------------------------

void SchatScreenState::setInputBusy(bool busy) {
    if (m_inputBusy == busy)
        return;
    m_inputBusy = busy;
    Q_EMIT stateChanged();
}

void SchatScreenState::send(const QString &text, const QVariantList &attachments) {
    QList<MessageAttachment> list;
    for (const QVariant &value : attachments) {
        if (isMap(value))
            list.append(MessageAttachment::fromMap(mapOf(value)));
    }
    track(handleMessageSend(text, list));
}

QCoro::Task<void> SchatScreenState::handleMessageSend(QString text, QList<MessageAttachment> attachments) {
    QPointer<SchatScreenState> self(this);
    const std::shared_ptr<SchatBotController> controller = m_controller;
    if (!m_isAvatarMode) {
        // The default chat goes through the shared send guard.
        auto sendAction = [self, text]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto sending = self->sendMessageAndUpdateData(text, {});
            co_await std::move(sending);
        };
        auto onText = [self](const QString &) {
            if (self && self->mounted())
                Q_EMIT self->stateChanged();
        };
        auto onSending = [self](bool sending) {
            if (!self || !self->mounted())
                return;
            self->m_isTyping = sending;
            self->rebuildRows();
            Q_EMIT self->stateChanged();
        };
        auto guarded =
            MessageHandler::instance().handleMessageSendForChat(text, controller, sendAction, onText, onSending);
        co_await std::move(guarded);
        co_return;
    }
    if ((text.trimmed().isEmpty() && attachments.isEmpty()) || controller->isLoading())
        co_return;
    try {
        co_await sendMessageAndUpdateData(text, attachments);
    } catch (...) {
        screenLog(QStringLiteral("The send failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> SchatScreenState::sendMessageAndUpdateData(QString text, QList<MessageAttachment> attachments) {
    QPointer<SchatScreenState> self(this);
    const std::shared_ptr<SchatBotController> controller = m_controller;
    auto removeTypingIndicator = [self] {
        if (self && self->mounted() && self->m_isTyping) {
            self->m_isTyping = false;
            self->rebuildRows();
            Q_EMIT self->stateChanged();
        }
    };
    controller->postResponseCallbacks.append(removeTypingIndicator);
    // The input hands over its text as it clears; a field left empty gets the text
    // back when the send is dropped or fails, so nothing the person typed is lost, and
    // what the person typed since is never cleared.
    if (controller->messageText() == text)
        controller->setMessageText(QString());
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        if (controller->messageText().isEmpty())
            controller->setMessageText(text);
        co_return;
    }

    if (!m_isAvatarMode) {
        try {
            if (!m_conversationId)
                m_conversationId = co_await controller->startNewConversation();
            if (!self)
                co_return;
            controller->conversationId = m_conversationId;
            const QString id = *m_conversationId;
            const QVariantMap all = StoragePrefs::readAllConversationsLocal(*uid);
            if (!all.contains(id)) {
                const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
                const QString displayName = user ? user->displayName : QString();
                const platform::DocumentReference ref(QStringLiteral("users/%1/Conversations/%2").arg(*uid, id));
                const QVariantList participants{QVariantMap{{QStringLiteral("id"), *uid},
                                                            {QStringLiteral("type"), QStringLiteral("user")},
                                                            {QStringLiteral("displayName"), displayName}}};
                const QVariantMap cloud{{QStringLiteral("conversationId"), id},
                                        {QStringLiteral("participants"), participants},
                                        {QStringLiteral("type"), QStringLiteral("chat")},
                                        {QStringLiteral("title"), QStringLiteral("Chat")},
                                        {QStringLiteral("created_at"), platform::FieldValue::serverTimestamp()},
                                        {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}};
                const platform::SetOptions merge = platform::SetOptions::mergeAll();
                co_await platform::Platform::instance().documents().set(ref, cloud, merge);
                const QString lastUpdated = isoString(Clock::instance().now().toUTC());
                const QVariantMap entry{{QStringLiteral("conversationId"), id},
                                        {QStringLiteral("messages"), QVariantList()},
                                        {QStringLiteral("lastUpdated"), lastUpdated},
                                        {QStringLiteral("title"), QStringLiteral("Chat")},
                                        {QStringLiteral("type"), QStringLiteral("chat")}};
                std::function<void(QVariantMap &)> add = [id, entry](QVariantMap &stored) {
                    if (!stored.contains(id))
                        stored.insert(id, entry);
                };
                co_await StoragePrefs::updateAllConversationsLocal(*uid, add);
            }
            co_await controller->sendMessageWithResult(text);
        } catch (...) {
            screenLog(QStringLiteral("The default chat's send failed: ") + errorText(std::current_exception()));
        }
        co_return;
    }

    // The avatar road.
    if (controller->isLoading()) {
        if (controller->messageText().isEmpty())
            controller->setMessageText(text);
        co_return;
    }
    if (attachments.isEmpty()) {
        const qsizetype from = std::max<qsizetype>(0, controller->messages.size() - 3);
        for (qsizetype i = from; i < controller->messages.size(); ++i) {
            const Message &recent = controller->messages.at(i);
            if (recent.content == text && recent.senderId == *uid)
                co_return;
        }
    }
    controller->setLoading(true);
    const std::optional<Message> replyTarget = m_replyingTo;
    if (replyTarget) {
        m_replyingTo.reset();
        Q_EMIT replyChanged();
    }
    const QString messageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_processedMessageIds.insert(messageId);
    Message optimistic;
    optimistic.id = messageId;
    optimistic.content = text;
    optimistic.role = QStringLiteral("user");
    optimistic.senderId = *uid;
    optimistic.senderDisplayName =
        m_myAvatar && !m_myAvatar->name.isEmpty() ? m_myAvatar->name : QStringLiteral("Unknown Avatar");
    optimistic.time = chatTimeNow();
    optimistic.attachments = attachments;
    if (replyTarget) {
        optimistic.replyToMessageId = replyTarget->id;
        optimistic.replyPreview = replyTarget->previewText();
        optimistic.replySenderName = replyTarget->senderDisplayName;
    }
    controller->messages.append(optimistic);
    controller->chatHistory.append(SchatBotController::historyEntry(optimistic));
    controller->update();
    redrawMessages();
    Q_EMIT scrollToNewestRequested(true);
    spawn(AvatarChatHelpers::noteConversationActivity());

    QVariantList attachmentMaps;
    for (const MessageAttachment &attachment : attachments)
        attachmentMaps.append(attachment.toMap());
    bool sent = false;
    try {
        if (!m_conversationId)
            throw std::runtime_error("No conversation to send to");
        QString avatarId;
        if (m_myAvatar)
            avatarId = m_myAvatar->id;
        std::optional<QString> replyId;
        if (replyTarget)
            replyId = replyTarget->id;
        const QString conversation = *m_conversationId;
        co_await AvatarChatHelpers::sendAvatarMessage(conversation, *uid, avatarId, text, messageId, attachmentMaps,
                                                      replyId);
        sent = true;
    } catch (...) {
        screenLog(QStringLiteral("The message was not sent: ") + errorText(std::current_exception()));
    }
    if (self && self->mounted()) {
        if (sent) {
            self->saveToLocal();
        } else {
            QList<Message> &shown = controller->messages;
            shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const Message &m) { return m.id == messageId; }),
                        shown.end());
            controller->rebuildHistory();
            self->m_processedMessageIds.remove(messageId);
            controller->update();
            self->redrawMessages();
            if (replyTarget && !self->m_replyingTo) {
                self->m_replyingTo = replyTarget;
                Q_EMIT self->replyChanged();
            }
            if (controller->messageText().isEmpty())
                controller->setMessageText(text);
            self->showSnack(QString::fromLatin1(kNotSent), QString(), QStringLiteral("error"), 4000);
        }
    }
    controller->setLoading(false);
    removeTypingIndicator();
}

QCoro::Task<void> SchatScreenState::startAvatarChat(AvatarCard other) {
    QPointer<SchatScreenState> self(this);
    const std::shared_ptr<SchatBotController> controller = m_controller;
    try {
        const std::optional<AvatarCard> mine = co_await m_chatService->getCurrentUserAvatar();
        if (!self)
            co_return;
        m_myAvatar = mine;
        Q_EMIT avatarsChanged();
        if (!mine) {
            showSnack(QStringLiteral("Please set up your avatar first"), QStringLiteral("Error"),
                      QStringLiteral("error"), 3000);
            co_return;
        }
        const QVariantMap answer = co_await m_chatService->getOrCreateConversation(other);
        if (!self)
            co_return;
        if (answer.contains(QStringLiteral("error"))) {
            showSnack(answer.value(QStringLiteral("error")).toString(), QStringLiteral("Error"),
                      QStringLiteral("error"), 3000);
            co_return;
        }
        const QString id = answer.value(QStringLiteral("conversationId")).toString();
        m_conversationId = id;
        controller->conversationId = id;
        if (answer.value(QStringLiteral("isNew")).toBool()) {
            controller->messages.clear();
            controller->chatHistory.clear();
        } else {
            co_await loadAvatarMessagesFromFirestore(id);
            if (!self)
                co_return;
        }
        co_await m_chatService->updateOnlineStatus();
        if (!self)
            co_return;
        startActiveConversationHeartbeat(id);
        startAvatarMessagesListener(id);
        controller->setLoading(false);
        controller->update();
        redrawMessages();
    } catch (...) {
        controller->setLoading(false);
        controller->update();
        if (self)
            self->showSnack(QStringLiteral("Failed to start chat: ") + errorText(std::current_exception()),
                            QStringLiteral("Error"), QStringLiteral("error"), 3000);
    }
}

void SchatScreenState::startReply(const QString &messageId) {
    for (const Message &message : std::as_const(m_controller->messages)) {
        if (message.id == messageId) {
            m_replyingTo = message;
            Q_EMIT replyChanged();
            m_controller->requestInputFocus();
            return;
        }
    }
}

void SchatScreenState::cancelReply() {
    if (!m_replyingTo)
        return;
    m_replyingTo.reset();
    Q_EMIT replyChanged();
}

void SchatScreenState::toggleMode() {
    ChatModeController::instance().toggleMode();
    if (mounted())
        Q_EMIT stateChanged();
}

// ---- jumping to a quoted message ----------------------------------------------------

void SchatScreenState::jumpToMessage(const QString &messageId) { track(jumpTo(messageId)); }

QCoro::Task<void> SchatScreenState::jumpTo(QString messageId) {
    QPointer<SchatScreenState> self(this);
    auto position = [this, &messageId]() -> qsizetype {
        const QList<Message> &shown = m_controller->messages;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i).id == messageId)
                return i;
        }
        return -1;
    };
    qsizetype found = position();
    for (int page = 0; found < 0 && page < kMaxJumpPages && m_hasMoreMessages && !m_isLoadingMore; ++page) {
        co_await loadMoreAvatarMessages();
        if (!self || !mounted())
            co_return;
        found = position();
    }
    if (!self || !mounted())
        co_return;
    if (found < 0) {
        showSnack(QString::fromLatin1(kTooFarBack), QString(), QStringLiteral("info"), 2000, true);
        co_return;
    }
    m_jumpTargetKey = messageId;
    m_highlightedMessageId = messageId;
    m_highlightTimer = std::make_unique<Timer>();
    connect(m_highlightTimer.get(), &Timer::timeout, this, [self] {
        if (self && self->mounted()) {
            self->m_highlightedMessageId.reset();
            self->rebuildRows();
        }
    });
    m_highlightTimer->start(kHighlightMs);
    platform::haptics::selectionClick();
    rebuildRows();
    const qsizetype n = m_controller->messages.size();
    const qreal fraction = n <= 1 ? 0.0 : qreal(n - 1 - found) / qreal(n);
    Q_EMIT scrollToMessageRequested(messageId, fraction);
    m_jumpTargetKey.reset();
    rebuildRows();
}

// ---- the list -----------------------------------------------------------------------

QString SchatScreenState::dayLabel(const QString &timeText, const QDateTime &now) {
    const std::optional<QDateTime> time = parseTime(timeText);
    if (!time)
        return {};
    const QDate date = time->toLocalTime().date();
    const QDateTime localNow = now.toLocalTime();
    if (date == localNow.date())
        return QStringLiteral("Today");
    if (date == localNow.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday");
    QString label = englishMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.day());
    if (date.year() != localNow.date().year())
        label += QStringLiteral(", ") + QString::number(date.year());
    return label;
}

bool SchatScreenState::showsDayDivider(const QList<Message> &messages, qsizetype index) {
    if (index < 0 || index >= messages.size())
        return false;
    if (index == 0)
        return true;
    const std::optional<QDateTime> before = parseTime(messages.at(index - 1).time);
    const std::optional<QDateTime> here = parseTime(messages.at(index).time);
    if (!before || !here)
        return false;
    return before->date() != here->date();
}

bool SchatScreenState::sameRun(const Message *earlier, const Message *later) {
    if (!earlier || !later)
        return false;
    return earlier->senderId == later->senderId && !later->replyToMessageId;
}

bool SchatScreenState::showPreparing() const { return m_controller->messages.isEmpty() && m_controller->isLoading(); }

QVariantMap SchatScreenState::otherAvatarMap() const { return mapOfCard(m_otherAvatar); }
QVariantMap SchatScreenState::myAvatarMap() const { return mapOfCard(m_myAvatar); }

QString SchatScreenState::speakingAs() const {
    const QString name = m_myAvatar ? m_myAvatar->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Avatar Chat") : QStringLiteral("You as ") + name;
}

QVariantMap SchatScreenState::replyingToMap() const {
    if (!m_replyingTo)
        return {};
    const QString name = m_replyingTo->senderDisplayName.value_or(QString()).trimmed();
    return {
        {QStringLiteral("id"), m_replyingTo->id.value_or(QString())},
        {QStringLiteral("label"), name.isEmpty() ? QStringLiteral("Replying") : QStringLiteral("Replying to ") + name},
        {QStringLiteral("preview"), m_replyingTo->previewText()}};
}

void SchatScreenState::redrawMessages() {
    if (!mounted())
        return;
    rebuildRows();
}

std::optional<QDateTime> SchatScreenState::cachedTime(const QString &timeText) {
    const auto found = m_timeCache.constFind(timeText);
    if (found != m_timeCache.constEnd())
        return *found;
    if (m_timeCache.size() > 20000)
        m_timeCache.clear();
    const std::optional<QDateTime> time = parseTime(timeText);
    m_timeCache.insert(timeText, time);
    return time;
}

bool SchatScreenState::dayChangesAt(const QList<Message> &messages, qsizetype index) {
    if (index < 0 || index >= messages.size())
        return false;
    if (index == 0)
        return true;
    const std::optional<QDateTime> before = cachedTime(messages.at(index - 1).time);
    const std::optional<QDateTime> here = cachedTime(messages.at(index).time);
    return before && here && before->date() != here->date();
}

void SchatScreenState::rebuildRows() {
    const QList<Message> &messages = m_controller->messages;
    const qsizetype n = messages.size();
    const QString uid = signedInUid().value_or(QString());
    const QDateTime now = Clock::instance().now();
    // Rows name today's and yesterday's dates: a new day starts them over.
    if (m_rowCacheDay != now.toLocalTime().date() || m_rowCache.size() > 4 * n + 64) {
        m_rowCache.clear();
        m_rowCacheDay = now.toLocalTime().date();
    }
    QVariantList rows;
    rows.reserve(n + 4);
    if (m_isTyping)
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("typing")},
                                {QStringLiteral("senderColumn"), !m_isAvatarMode}});
    const bool avatarShown = m_isAvatarMode && m_otherAvatar;
    if (avatarShown && n == 0)
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("prompt")}});
    const QString readAt = m_otherReadAt ? m_otherReadAt->toString(Qt::ISODateWithMs) : QString();
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype f = n - 1 - k;
        const Message &m = messages.at(f);
        const Message *p = f > 0 ? &messages.at(f - 1) : nullptr;
        const Message *q = f + 1 < n ? &messages.at(f + 1) : nullptr;
        const bool dayHere = dayChangesAt(messages, f);
        const bool first = !sameRun(p, &m) || dayHere;
        const bool last = !sameRun(&m, q) || dayChangesAt(messages, f + 1);
        const bool highlighted = m.id && m.id == m_highlightedMessageId;
        const bool jumpTarget = m.id && m.id == m_jumpTargetKey;
        const QString identity =
            m.id ? *m.id : m.time + QChar(0x1f) + m.content + QChar(0x1f) + m.senderId.value_or(QString());
        const int flags = int(first) | int(last) << 1 | int(highlighted) << 2 | int(jumpTarget) << 3 |
                          int(m_isAvatarMode) << 4 | int(dayHere) << 5;
        const size_t key =
            qHashMulti(size_t(flags), m.time, m.role, m.senderId.value_or(QString()), m.messageType.value_or(QString()),
                       m.replyToMessageId.value_or(QString()), m.replyPreview.value_or(QString()),
                       m.replySenderName.value_or(QString()), m.attachments.size(),
                       m.attachments.isEmpty() ? QString() : m.attachments.first().url, readAt, uid, m.content);
        const auto cached = m_rowCache.constFind(identity);
        if (cached != m_rowCache.constEnd() && cached->key == key) {
            rows.append(cached->row);
            continue;
        }
        ChatTileInput input;
        input.message = m;
        input.isAvatarChat = m_isAvatarMode;
        input.peerReadAt = m_otherReadAt;
        input.isFirstInRun = first;
        input.isLastInRun = last;
        input.isHighlighted = highlighted;
        input.signedInUid = uid;
        QVariantMap row = chatTileRow(input, now);
        if (m_isAvatarMode && dayHere)
            row.insert(QStringLiteral("dayLabel"), dayLabel(m.time, now));
        row.insert(QStringLiteral("isJumpTarget"), jumpTarget);
        m_rowCache.insert(identity, CachedRow{key, row});
        rows.append(row);
    }
    if (avatarShown && n > 0)
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("intro")}});
    if (m_isAvatarMode && m_isLoadingMore)
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("spinner")}});
    m_rows = rows;
    Q_EMIT rowsChanged();
    Q_EMIT preparingChanged();
}

bool SchatScreenState::attachmentOpens(const QString &url) { return chatAttachmentOpens(url); }

bool SchatScreenState::openAttachment(const QString &url) {
    if (!attachmentOpens(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed()));
}

} // namespace qm
