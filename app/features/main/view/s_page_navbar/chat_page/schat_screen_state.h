#pragma once
// The chat screen's state: which conversation it shows (an avatar-to-avatar thread or
// the default chat; character and scene chats go to the story screen), the opening
// from the route's arguments, the live messages, paging, presence and read receipts
// of an avatar thread, the sending path with its optimistic message, replies, and the
// rows of the message list as the view draws them (newest first, the list is drawn
// from the bottom up).
//
// The screen's QML (SchatScreen.qml) makes one per shown screen, hands it the route's
// arguments with begin() and calls dispose() when it goes.

#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "foundation/clock.h"
#include "models/avatar_card.h"
#include "models/chat_message.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarChatService;
class StreamSubscription;

class SchatScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::SchatBotController *controller READ controllerObject CONSTANT)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY stateChanged)
    Q_PROPERTY(bool isAvatarMode READ isAvatarMode NOTIFY stateChanged)
    Q_PROPERTY(bool redirected READ redirected NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap otherAvatar READ otherAvatarMap NOTIFY avatarsChanged)
    Q_PROPERTY(QVariantMap myAvatar READ myAvatarMap NOTIFY avatarsChanged)
    Q_PROPERTY(QString speakingAs READ speakingAs NOTIFY avatarsChanged)
    Q_PROPERTY(bool isTyping READ isTyping NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMoreMessages READ hasMoreMessages NOTIFY stateChanged)
    Q_PROPERTY(bool inputBusy READ inputBusy WRITE setInputBusy NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap replyingTo READ replyingToMap NOTIFY replyChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool showPreparing READ showPreparing NOTIFY preparingChanged)
    Q_PROPERTY(QString highlightedMessageId READ highlightedMessageId NOTIFY rowsChanged)
    Q_PROPERTY(QString jumpTargetId READ jumpTargetId NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(bool isPublicMode READ isPublicMode NOTIFY modeChanged)

public:
    static constexpr const char *kWrongAvatarTitle = "Wrong Avatar";
    static constexpr const char *kWrongAvatarMessage =
        "This conversation belongs to a different avatar. Please switch to the correct avatar first.";
    static constexpr const char *kNotSent = "Message not sent. Check your connection and try again.";
    static constexpr const char *kTooFarBack = "That message is too far back to jump to";
    static constexpr qint64 kHeartbeatMs = 5'000;
    static constexpr int kMaxJumpPages = 5;
    static constexpr qint64 kHighlightMs = 1'400;
    static constexpr int kControllerWaits = 50;
    static constexpr qint64 kControllerWaitMs = 100;

    explicit SchatScreenState(QObject *parent = nullptr);
    ~SchatScreenState() override;

    // ---- the opening and closing ----
    // The route's arguments: a text (the default chat's first message) or a map.
    Q_INVOKABLE void begin(const QVariant &arguments);
    Q_INVOKABLE void dispose();
    // The person leaves by the back button, gesture or a pop: in an avatar chat the
    // heartbeat and the live messages stop first.
    Q_INVOKABLE void leaving();
    // Whether the screen is the top route (the heartbeat asks; true until told).
    Q_INVOKABLE void setScreenOnTop(bool onTop) { m_screenOnTop = onTop; }

    // ---- sending ----
    // The one entry of every send: the text as typed and the attachments (maps of
    // MessageAttachment, or MessageAttachment values).
    Q_INVOKABLE void send(const QString &text, const QVariantList &attachments = {});
    QCoro::Task<void> handleMessageSend(QString text, QList<MessageAttachment> attachments);
    Q_INVOKABLE void startReply(const QString &messageId);
    Q_INVOKABLE void cancelReply();
    Q_INVOKABLE void jumpToMessage(const QString &messageId);
    QCoro::Task<void> jumpTo(QString messageId);
    // The list scrolled: distance in pixels from its oldest end.
    Q_INVOKABLE void onScroll(qreal distanceFromOldest);
    // The person toggles public and private mode.
    Q_INVOKABLE void toggleMode();
    // Opens an attachment's address when it is http, https or the application's own
    // storage; answers whether it was handed to the system.
    Q_INVOKABLE bool openAttachment(const QString &url);
    static bool attachmentOpens(const QString &url);

    // ---- what the view reads ----
    SchatBotController *controllerObject() const { return m_controller.get(); }
    std::shared_ptr<SchatBotController> controller() const { return m_controller; }
    bool isInitializing() const { return m_isInitializing; }
    bool isAvatarMode() const { return m_isAvatarMode; }
    bool redirected() const { return m_redirected; }
    QVariantMap otherAvatarMap() const;
    QVariantMap myAvatarMap() const;
    QString speakingAs() const;
    bool isTyping() const { return m_isTyping; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMoreMessages() const { return m_hasMoreMessages; }
    bool inputBusy() const { return m_inputBusy; }
    void setInputBusy(bool busy);
    QVariantMap replyingToMap() const;
    QVariantList rows() const { return m_rows; }
    bool showPreparing() const;
    QString highlightedMessageId() const { return m_highlightedMessageId.value_or(QString()); }
    QString jumpTargetId() const { return m_jumpTargetKey.value_or(QString()); }
    QVariantMap snack() const { return m_snack; }
    bool isPublicMode() const;

    // ---- state, for the view's helpers and tests ----
    const std::optional<QString> &conversationId() const { return m_conversationId; }
    const std::optional<AvatarCard> &otherAvatar() const { return m_otherAvatar; }
    const std::optional<AvatarCard> &myAvatar() const { return m_myAvatar; }
    const QSet<QString> &processedMessageIds() const { return m_processedMessageIds; }
    const std::optional<QDateTime> &otherReadAt() const { return m_otherReadAt; }
    const std::optional<QDateTime> &clearedAt() const { return m_clearedAt; }
    const std::optional<Message> &replyingTo() const { return m_replyingTo; }
    bool heartbeatRunning() const { return m_heartbeatTimer && m_heartbeatTimer->isActive(); }
    bool messageListenerRunning() const { return m_avatarMessagesSub != nullptr; }
    // Completes when every task this screen started has ended.
    QCoro::Task<void> settled();

    // ---- list rules ----
    static QString canonicalAvatarId(const QVariant &value);
    static QString dayLabel(const QString &timeText, const QDateTime &now);
    static bool showsDayDivider(const QList<Message> &messages, qsizetype index);
    static bool sameRun(const Message *earlier, const Message *later);
    QString computeMessageRole(const std::optional<QString> &senderAvatarId) const;

    // ---- the avatar thread ----
    QCoro::Task<void> loadConversationFromLocal(QString conversationId);
    QCoro::Task<void> loadAvatarConversationFromFirestore(QString conversationId);
    QCoro::Task<void> initializeAvatarFromConversation(QString conversationId, QVariantMap conversation);
    // Once the thread is known to be this avatar's: its people, its messages, the read
    // receipt, then the live listener.
    QCoro::Task<void> openAvatarThread(QString conversationId, QVariantMap entry);
    QCoro::Task<void> loadAvatarMessagesFromFirestore(QString conversationId);
    void startAvatarMessagesListener(const QString &conversationId);
    void stopAvatarMessagesListener();
    void startConversationListener(const QString &conversationId);
    void handleAvatarMessagesSnapshot(const platform::QuerySnapshot &snapshot, const QString &uid);
    void handleConversationSnapshot(const platform::DocumentSnapshot &snapshot, const QString &uid,
                                    const QString &conversationId);
    QCoro::Task<void> loadMoreAvatarMessages();
    void startActiveConversationHeartbeat(const QString &conversationId);
    void stopActiveConversationHeartbeat();
    QCoro::Task<void> startAvatarChat(AvatarCard other);
    QCoro::Task<void> sendMessageAndUpdateData(QString text, QList<MessageAttachment> attachments);

Q_SIGNALS:
    void stateChanged();
    void avatarsChanged();
    void replyChanged();
    void rowsChanged();
    // The messages or the controller's loading changed (showPreparing reads both).
    void preparingChanged();
    void snackChanged();
    void modeChanged();
    // The view closes the screen (a wrong avatar, a story redirect).
    void closeRequested();
    // The view opens the story screen with these arguments, in place of this one.
    void storyRequested(const QVariantMap &arguments);
    // The list glides to its newest end (when within 300 px of it, unless forced).
    void scrollToNewestRequested(bool force);
    // The list brings a row into view (its message id) at about this fraction of its
    // length from the newest end.
    void scrollToMessageRequested(const QString &messageId, qreal fraction);

private:
    bool mounted() const { return !m_disposed; }
    void track(QCoro::Task<void> &&task);
    void showSnack(const QString &message, const QString &title, const QString &tone, int durationMs,
                   bool floating = false);
    void redrawMessages();
    void sortAndRebuild();
    void rebuildRows();
    std::optional<QString> signedInUid() const;
    QCoro::Task<std::optional<QVariantMap>> fetchConversationMetadata(QString conversationId, QString uid);
    void saveToLocal();
    QCoro::Task<bool> avatarMatches(QVariantMap entry);
    void redirectToStory(const QVariantMap &arguments);
    QCoro::Task<void> initializeEverything();
    // Waits while the chat controller is still loading its start-up data (at most 5 s).
    QCoro::Task<void> ensureControllerInitialized();
    // The chat data's start step (reads the signed-in person's user document).
    QCoro::Task<void> initializeData();
    // An open conversation's id goes back into the chat controller.
    void restoreSessionState();
    void startChatWithSelection();
    QCoro::Task<void> sendInitialMessage(QString text);

    std::shared_ptr<SchatBotController> m_controller;
    std::unique_ptr<AvatarChatService> m_chatService;
    bool m_isInitializing = true;
    bool m_isAvatarMode = false;
    bool m_redirected = false;
    bool m_startWithAvatar = false;
    bool m_isTyping = false;
    bool m_isLoadingMore = false;
    bool m_hasMoreMessages = true;
    bool m_inputBusy = false;
    bool m_disposed = false;
    bool m_began = false;
    bool m_screenOnTop = true;
    std::optional<QString> m_conversationId;
    QString m_initialMessage;
    std::optional<AvatarCard> m_otherAvatar;
    std::optional<AvatarCard> m_myAvatar;
    std::optional<platform::DocumentSnapshot> m_oldestMessageDoc;
    std::optional<QDateTime> m_otherReadAt;
    std::optional<QDateTime> m_clearedAt;
    QSet<QString> m_processedMessageIds;
    std::optional<Message> m_replyingTo;
    std::unique_ptr<platform::ListenerRegistration> m_avatarMessagesSub;
    std::shared_ptr<StreamSubscription> m_conversationSub;
    std::unique_ptr<Timer> m_heartbeatTimer;
    std::unique_ptr<Timer> m_highlightTimer;
    std::optional<QString> m_activeConversationId;
    std::optional<QString> m_jumpTargetKey;
    std::optional<QString> m_highlightedMessageId;
    QVariantList m_rows;
    // The list's rows are worked out again only for messages whose row changed; times
    // are read once.
    struct CachedRow {
        size_t key = 0;
        QVariantMap row;
    };
    QHash<QString, CachedRow> m_rowCache;
    QHash<QString, std::optional<QDateTime>> m_timeCache;
    QDate m_rowCacheDay;
    std::optional<QDateTime> cachedTime(const QString &timeText);
    bool dayChangesAt(const QList<Message> &messages, qsizetype index);
    QVariantMap m_snack;
    int m_snackSerial = 0;
    int m_running = 0;
    QList<std::function<void()>> m_settledWaiters;
    QMetaObject::Connection m_loadingWorker;
};

} // namespace qm
