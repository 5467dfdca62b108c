#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"

#include "common/storage_prefs/chat_store.h"
#include "common/storage_prefs/storage_prefs.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QColor>
#include <QUuid>

#include <stdexcept>

namespace qm {

namespace {

void chatLog(const QString &message) { log::debug(QStringLiteral("SchatBot"), message); }

QString nowText() { return chatTimeNow(); }

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The class-wide write slots: one running write per user and conversation, the
// messages that arrive meanwhile wait in order behind it.
struct PendingWrite {
    QString userId;
    QString conversationId;
    QVariantMap messageMap;
};
QHash<QString, bool> &userUpdateInProgress() {
    static QHash<QString, bool> flags;
    return flags;
}
QHash<QString, QList<PendingWrite>> &pendingMessageQueue() {
    static QHash<QString, QList<PendingWrite>> queues;
    return queues;
}

QCoro::Task<bool> performAsyncStorageUpdate(QString conversationId, QVariantMap messageMap, QString uid) {
    try {
        co_await StoragePrefs::addMessageToConversation(conversationId, messageMap, uid);
        co_return true;
    } catch (const std::exception &error) {
        chatLog(QStringLiteral("Store write failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace

SchatBotController::SchatBotController(QObject *parent) : QObject(parent) {
    connect(&m_messageController, &TextEditingController::valueChanged, this, &SchatBotController::messageTextChanged);
}

SchatBotController::~SchatBotController() { *m_alive = false; }

std::shared_ptr<SchatBotController> SchatBotController::findOrCreate(const QVariant &routeArgument) {
    auto &services = Services::instance();
    if (auto found = services.tryFind<SchatBotController>())
        return found;
    auto controller = deletedLater(new SchatBotController());
    services.lazyPut<SchatBotController>([controller] { return controller; }, {}, false);
    controller->onInit(routeArgument);
    return controller;
}

void SchatBotController::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void SchatBotController::setTyping(bool typing) {
    if (m_isTyping == typing)
        return;
    m_isTyping = typing;
    Q_EMIT isTypingChanged();
}

void SchatBotController::setMessageText(const QString &text) {
    if (m_messageController.text() == text)
        return;
    m_messageController.setText(text);
}

QVariantMap SchatBotController::historyEntry(const Message &message) {
    QVariantMap entry{{QStringLiteral("content"), message.content},
                      {QStringLiteral("role"), message.role},
                      {QStringLiteral("time"), message.time},
                      {QStringLiteral("senderId"), message.senderId.value_or(QString())}};
    if (!message.attachments.isEmpty()) {
        QVariantList maps;
        for (const MessageAttachment &attachment : message.attachments)
            maps.append(attachment.toMap());
        entry.insert(QStringLiteral("attachments"), maps);
    }
    return entry;
}

void SchatBotController::rebuildHistory() {
    chatHistory.clear();
    chatHistory.reserve(messages.size());
    for (const Message &message : std::as_const(messages))
        chatHistory.append(historyEntry(message));
}

void SchatBotController::clearConversationState() {
    conversationId.reset();
    messages.clear();
    chatHistory.clear();
    m_savedMessageKeys.clear();
}

Message SchatBotController::addUserMessage(const QString &text) {
    Message message;
    message.content = text;
    message.role = QStringLiteral("user");
    message.senderId = QStringLiteral("user");
    message.time = nowText();
    message.id = QStringLiteral("local_") + newId();
    messages.append(message);
    update();
    return message;
}

void SchatBotController::onInit(const QVariant &routeArgument) {
    initializeFirstQuestion(routeArgument);
    spawn(loadInitialChatData());
    spawn(preloadAvatarProfile());
}

void SchatBotController::initializeFirstQuestion(const QVariant &routeArgument) {
    if (routeArgument.typeId() == QMetaType::QString)
        spawn(sendMessage(routeArgument.toString()));
}

QCoro::Task<void> SchatBotController::preloadAvatarProfile() {
    try {
        std::shared_ptr<HomeController> home = HomeController::findOrMakeHome();
        auto loading = home->getCurrentAvatar(true);
        co_await std::move(loading);
    } catch (const std::exception &error) {
        chatLog(QStringLiteral("Could not preload the avatar: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> SchatBotController::loadInitialChatData() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    setLoading(true);
    try {
        co_await platform::Platform::instance().documents().get(
            platform::DocumentReference(QStringLiteral("users/") + user->uid));
        co_await StoragePrefs::readJournalByAvatar();
    } catch (const std::exception &error) {
        chatLog(QStringLiteral("Start-up load failed: ") + QString::fromUtf8(error.what()));
    }
    if (*alive)
        setLoading(false);
}

QCoro::Task<void> SchatBotController::sendMessage(QString text) {
    if (text.trimmed().isEmpty())
        co_return;
    co_await sendMessageWithResult(text);
}

QCoro::Task<std::optional<QString>> SchatBotController::sendMessageWithResult(QString text) {
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    Message message;
    message.content = text;
    message.role = QStringLiteral("user");
    message.senderId = QStringLiteral("user");
    message.time = nowText();

    setLoading(true);
    chatHistory.append(QVariantMap{{QStringLiteral("content"), text},
                                   {QStringLiteral("role"), QStringLiteral("user")},
                                   {QStringLiteral("time"), message.time},
                                   {QStringLiteral("senderId"), QStringLiteral("user")}});
    spawn(saveMessageToStorage(message));
    setTyping(true);
    if (platform::Platform::instance().auth().currentUser()) {
        QColor orange(0xFF, 0x98, 0x00);
        orange.setAlphaF(0.6f);
        screens::showSnackbar(QString::fromLatin1(kNoChatMessage), QString::fromLatin1(kNoChatTitle), orange);
    } else {
        QColor red(0xF4, 0x43, 0x36);
        red.setAlphaF(0.6f);
        screens::showSnackbar(QStringLiteral("Something went wrong. Please try again."),
                              QStringLiteral("Connection Issue"), red);
    }
    setTyping(false);
    runPostResponseCallbacks();
    setLoading(false);
    runPostResponseCallbacks();
    co_return std::nullopt;
}

QCoro::Task<void> SchatBotController::saveMessageToStorage(Message message) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString key = message.role + QLatin1Char('_') + message.time;
    if (m_savedMessageKeys.contains(key))
        co_return;
    co_await updateChatHistory(message);
    if (*alive)
        m_savedMessageKeys.insert(key);
}

QVariantMap SchatBotController::storeMessageMap(const Message &message, const QString &conversationId,
                                                const QString &uid, const QString &displayName) {
    QVariant senderId;
    QString senderName = QStringLiteral("Assistant");
    if (message.role == QLatin1String("assistant")) {
        senderId = QStringLiteral("assistant");
    } else if (message.role == QLatin1String("user")) {
        senderId = uid;
        senderName = displayName.isEmpty() ? QStringLiteral("You") : displayName;
    }
    return {{QStringLiteral("content"), message.content}, {QStringLiteral("role"), message.role},
            {QStringLiteral("time"), message.time},       {QStringLiteral("conversationId"), conversationId},
            {QStringLiteral("sender_id"), senderId},      {QStringLiteral("sender_display_name"), senderName}};
}

QCoro::Task<void> SchatBotController::updateChatHistory(Message message) {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return;
        QString conversation;
        if (conversationId)
            conversation = *conversationId;
        else
            conversation = co_await startNewConversation();
        const QString key = user->uid + QLatin1Char('_') + conversation;
        const QVariantMap map = storeMessageMap(message, conversation, user->uid, user->displayName);
        if (userUpdateInProgress().value(key)) {
            pendingMessageQueue()[key].append(PendingWrite{user->uid, conversation, map});
            co_return;
        }
        userUpdateInProgress().insert(key, true);
        try {
            co_await performAsyncStorageUpdate(conversation, map, user->uid);
            while (!pendingMessageQueue().value(key).isEmpty()) {
                const PendingWrite next = pendingMessageQueue()[key].takeFirst();
                co_await performAsyncStorageUpdate(next.conversationId, next.messageMap, next.userId);
            }
        } catch (...) {
            userUpdateInProgress().remove(key);
            throw;
        }
        userUpdateInProgress().remove(key);
        pendingMessageQueue().remove(key);
    } catch (const std::exception &error) {
        chatLog(QStringLiteral("Could not store the message: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QString> SchatBotController::startNewConversation() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        throw std::runtime_error("User not logged in");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    conversationId = id;
    const QString lastUpdated = isoString(Clock::instance().now().toUTC());
    bool created = false;
    const QVariantMap entry{{QStringLiteral("conversationId"), id},
                            {QStringLiteral("messages"), QVariantList()},
                            {QStringLiteral("lastUpdated"), lastUpdated},
                            {QStringLiteral("title"), QStringLiteral("New Chat")},
                            {QStringLiteral("type"), QStringLiteral("chat")}};
    std::function<void(QVariantMap &)> add = [&created, id, entry](QVariantMap &all) {
        if (all.contains(id))
            return;
        all.insert(id, entry);
        created = true;
    };
    co_await StoragePrefs::updateAllConversationsLocal(user->uid, add);
    if (created) {
        try {
            const platform::DocumentReference ref(QStringLiteral("users/%1/Conversations/%2").arg(user->uid, id));
            const QVariantMap cloud{{QStringLiteral("conversationId"), id},
                                    {QStringLiteral("lastUpdated"), lastUpdated},
                                    {QStringLiteral("title"), QStringLiteral("New Chat")},
                                    {QStringLiteral("type"), QStringLiteral("chat")},
                                    {QStringLiteral("created_at"), platform::FieldValue::serverTimestamp()},
                                    {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}};
            co_await platform::Platform::instance().documents().set(ref, cloud);
        } catch (const std::exception &error) {
            chatLog(QStringLiteral("Cloud conversation not written: ") + QString::fromUtf8(error.what()));
        }
    }
    co_return id;
}

void SchatBotController::runPostResponseCallbacks() {
    const QList<std::function<void()>> callbacks = postResponseCallbacks;
    postResponseCallbacks.clear();
    for (const auto &callback : callbacks) {
        try {
            if (callback)
                callback();
        } catch (const std::exception &error) {
            chatLog(QStringLiteral("A post-response callback failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace qm
