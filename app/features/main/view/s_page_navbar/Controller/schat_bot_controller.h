#pragma once
// The controller behind every chat screen: the messages it shows (oldest first) with a
// plain-map copy of them, the message input's text, the flags that say a send or the
// start-up load is running, the conversation stored messages go to, and the actions
// that run once when a send ends.
//
// One instance lives in the dependency container (findOrCreate); the chat screens, the
// conversation list and the notification service share it and clear its conversation
// state before a conversation opens. In the default chat a send stores the person's
// message and tells them to pick a character or a scene; avatar chats send through the
// backend themselves and use the controller only as the holder of messages and flags.

#include "models/chat_message.h"
#include "services/local/dictation/dictation_session.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SchatBotController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen's controller comes from SchatScreenState.controller")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isTyping READ isTyping NOTIFY isTypingChanged)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY updated)

public:
    static constexpr const char *kNoChatTitle = "No Chat Selected";
    static constexpr const char *kNoChatMessage = "Please select a character or scene to chat with.";

    explicit SchatBotController(QObject *parent = nullptr);
    ~SchatBotController() override;

    // The registered controller, or a new one registered (not permanent) and started
    // with the route's argument.
    static std::shared_ptr<SchatBotController> findOrCreate(const QVariant &routeArgument = {});

    // ---- state the chat screen works on ----
    QList<Message> messages;
    QVariantList chatHistory;
    QList<std::function<void()>> postResponseCallbacks;
    std::optional<QString> conversationId;

    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading);
    bool isTyping() const { return m_isTyping; }
    void setTyping(bool typing);
    QString messageText() const { return m_messageController.text(); }
    void setMessageText(const QString &text);
    // The message input's text, shared with its dictation.
    TextEditingController *messageController() { return &m_messageController; }
    int messageCount() const { return int(messages.size()); }

    // The redraw notice of the views built on the controller.
    void update() { Q_EMIT updated(); }
    // Rebuilds chatHistory from messages.
    void rebuildHistory();
    // The plain map of a shown message in chatHistory.
    static QVariantMap historyEntry(const Message &message);

    // Forgets the conversation id and empties messages, history and saved keys; no
    // redraw notice.
    void clearConversationState();
    // Appends the person's message (role "user", sender "user", now, a fresh id),
    // redraws and answers it.
    Message addUserMessage(const QString &text);
    Q_INVOKABLE void requestInputFocus() { Q_EMIT inputFocusRequested(); }

    // The start-up: the route's text is sent, the start-up data loads (isLoading set
    // meanwhile) and the home controller's current avatar is reloaded.
    void onInit(const QVariant &routeArgument);
    QCoro::Task<void> loadInitialChatData();

    QCoro::Task<void> sendMessage(QString text);
    // Stores the message and tells the person to pick a character or a scene; always
    // answers nothing.
    QCoro::Task<std::optional<QString>> sendMessageWithResult(QString text);
    // A new "New Chat" conversation, locally and in the cloud; fails with "User not
    // logged in" without an account.
    QCoro::Task<QString> startNewConversation();
    // Stores one message; writes for one user and conversation run one after another.
    QCoro::Task<void> updateChatHistory(Message message);

    // The store map of a message (for tests as much as for updateChatHistory).
    static QVariantMap storeMessageMap(const Message &message, const QString &conversationId, const QString &uid,
                                       const QString &displayName);

Q_SIGNALS:
    void updated();
    void isLoadingChanged();
    void isTypingChanged();
    void messageTextChanged();
    void inputFocusRequested();

private:
    QCoro::Task<void> saveMessageToStorage(Message message);
    // A text route argument is the first question, sent at once.
    void initializeFirstQuestion(const QVariant &routeArgument);
    // The home controller (made when missing) reloads the current avatar.
    static QCoro::Task<void> preloadAvatarProfile();
    void runPostResponseCallbacks();

    bool m_isLoading = false;
    bool m_isTyping = false;
    TextEditingController m_messageController;
    QSet<QString> m_savedMessageKeys;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
