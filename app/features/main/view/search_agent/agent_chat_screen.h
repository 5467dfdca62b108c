#pragma once
// The agent chat screen's view-model: it holds no chat state of its own. It picks the
// body the screen shows from the controller's state (the opening view while a
// conversation opens, the start screen while nothing is sent or open, else the
// thread), guards and routes what the composer sends, carries the thread's list and
// its stream follower, chooses the start screen's questions, and turns the screen's
// taps into the controller's operations.

#include "features/main/view/search_agent/thread/agent_chat_thread.h"
#include "features/main/view/search_agent/thread/stream_follow.h"
#include "services/agent/runs/brake_continue_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace qm {

class SearchAgentController;

class AgentChatScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(QString initialQuery MEMBER m_initialQuery NOTIFY initialChanged)
    Q_PROPERTY(QString initialConversationId MEMBER m_initialConversationId NOTIFY initialChanged)
    Q_PROPERTY(QString initialUserMessage MEMBER m_initialUserMessage NOTIFY initialChanged)
    Q_PROPERTY(QString initialAssistantMessage MEMBER m_initialAssistantMessage NOTIFY initialChanged)
    Q_PROPERTY(QString contextTitle MEMBER m_contextTitle NOTIFY initialChanged)
    Q_PROPERTY(QVariantMap analysisContext MEMBER m_analysisContext NOTIFY initialChanged)
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Nothing is open or opening, or the open chat holds no message yet: the agent strip
    // shows (with two or more agents).
    Q_PROPERTY(bool chatEmpty READ chatEmpty NOTIFY stateChanged)
    Q_PROPERTY(qm::AgentChatThread *thread READ thread CONSTANT)
    Q_PROPERTY(qm::StreamFollow *follow READ follow CONSTANT)
    Q_PROPERTY(qm::BrakeContinueController *brake READ brake CONSTANT)
    Q_PROPERTY(QStringList starterQuestions READ starterQuestions NOTIFY startChanged)
    Q_PROPERTY(bool startPending READ startPending NOTIFY startChanged)
    Q_PROPERTY(QString startTitle READ startTitle NOTIFY startChanged)
    Q_PROPERTY(bool startTitleIsContext READ startTitleIsContext NOTIFY startChanged)
    Q_PROPERTY(QString startTagline READ startTagline NOTIFY startChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY stateChanged)
    Q_PROPERTY(QString stopButtonLabel READ stopButtonLabel NOTIFY stateChanged)
    Q_PROPERTY(bool stopDimmed READ stopDimmed NOTIFY stateChanged)
    Q_PROPERTY(int entrance READ entrance NOTIFY querySubmitted)
    Q_PROPERTY(int pasteRequests READ pasteRequests NOTIFY pasteRequested)
    // The line under the composer while a video is attached (empty otherwise), and
    // whether it says that the person's computer can take the video.
    Q_PROPERTY(QString videoHint READ videoHint NOTIFY videoHintChanged)
    Q_PROPERTY(bool videoHintReady READ videoHintReady NOTIFY videoHintChanged)

public:
    // The three built-in questions of the start screen, used when no suggestion survives.
    static QStringList fallbackQuestions();

    explicit AgentChatScreen(QObject *parent = nullptr);
    ~AgentChatScreen() override;

    void classBegin() override {}
    void componentComplete() override;

    QObject *controllerObject() const;
    void setControllerObject(QObject *controller);
    SearchAgentController *controller() const;
    void setController(SearchAgentController *controller);

    // "opening", "start" or "thread".
    QString body() const { return m_body; }
    static QString bodyFor(const QString &openingId, bool hasConversation, const QString &currentQuery, bool streaming);
    bool running() const { return m_running; }
    bool chatEmpty() const;
    AgentChatThread *thread() const { return m_thread; }
    StreamFollow *follow() const { return m_follow; }
    BrakeContinueController *brake() const { return m_brake; }
    QStringList starterQuestions() const { return m_starterQuestions; }
    bool startPending() const { return m_startPending; }
    QString startTitle() const;
    bool startTitleIsContext() const;
    QString startTagline() const;
    QString composerHint() const;
    QString stopButtonLabel() const;
    bool stopDimmed() const;
    int entrance() const { return m_entrance; }
    int pasteRequests() const { return m_pasteRequests; }
    QString videoHint() const { return m_videoHint; }
    bool videoHintReady() const { return m_videoHintReady; }

    // The words under the composer for an attached video: whether the person's computer
    // is online with the editor, and its name.
    static QString videoHintFor(bool online, const QStringList &services, const QString &device);
    // The note sheet of the attachment at a position: "kind", "name", "hint", "note",
    // "url"; empty when the position is not in the list.
    Q_INVOKABLE QVariantMap attachmentNote(int index) const;
    // Saves the note of the attachment at a position when it is still in the list
    // (blank removes the note).
    Q_INVOKABLE void saveAttachmentNote(int index, const QString &text);
    Q_INVOKABLE void attachFiles();
    Q_INVOKABLE void toggleDictation();
    // The composer was shown: text a caller left in it before is sent 300 ms later,
    // unless it changed meanwhile. What the person types into a composer that has just
    // shown is theirs to send, however late the 300 ms come on a slow computer.
    Q_INVOKABLE void composerShown();

    // The questions the start screen shows: cleaned, unsafe ones and repeats left
    // out, at most three; the fallback set when none survives.
    static QStringList resolveStarterQuestions(const QStringList &suggested);

    // The composer's send: refused (with a notice) while a conversation opens; takes
    // the trimmed text and the attachments out of the composer in one step and hands
    // them to the controller. False when nothing was sent.
    Q_INVOKABLE bool submitComposer();
    // Whether the composer holds something to send (text that is not blank, or files).
    Q_INVOKABLE bool canSend(const QString &text) const;
    // A key of the composer's field: Enter without Shift sends and is consumed (even
    // when there is nothing to send); Ctrl+V or Meta+V asks for a pasted picture and is
    // passed on, so ordinary text paste happens as well. True when consumed.
    Q_INVOKABLE bool composerKey(int key, int modifiers);

    Q_INVOKABLE void stop();
    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void openConversation(const QString &conversationId);
    // The open conversation read again only when the store holds newer messages.
    Q_INVOKABLE void refreshOpenConversation();
    // Whether two ids name one conversation (the app's "chat_…" id or the stored one).
    Q_INVOKABLE bool sameConversation(const QString &a, const QString &b) const;
    Q_INVOKABLE void sendQuestion(const QString &text);
    Q_INVOKABLE void retryTurn();
    // Writes the conversation the store refused once more.
    Q_INVOKABLE void retrySave();
    // The stopped line's Continue: sends "Continue" while no turn can be stopped.
    Q_INVOKABLE void continueTurn();
    // The card of a message that was never answered: sends it again.
    Q_INVOKABLE void retryUnanswered();
    Q_INVOKABLE void editAndResend(const QString &messageId, const QString &text);
    Q_INVOKABLE void answerGate(const QVariantMap &gate, bool approve, const QString &decision);
    Q_INVOKABLE void removeAttachment(int index);
    // An approval card of the thread stored its answer ("allowed" or "denied").
    Q_INVOKABLE void approvalAnswered(const QString &approvalId, const QString &answer);
    // A request the server holds for the chat, answered.
    Q_INVOKABLE void answerServerRequest(const QString &eventId, bool approved);
    // Renaming a conversation from a list: the answer of the rename dialog is trimmed;
    // an empty or unchanged title changes nothing; a rename the store refuses shows a
    // notice while this screen is still there.
    Q_INVOKABLE void renameChat(const QString &conversationId, const QString &currentTitle, const QString &answer);
    // Deleting a conversation after the person confirmed it (the controller drops it from
    // the list at once and puts it back when the store refuses, with a notice).
    Q_INVOKABLE void deleteChat(const QString &conversationId);
    static constexpr int kChatNoticeMs = 4000;
    // The first page of the history list.
    Q_INVOKABLE void loadHistory();
    Q_INVOKABLE void copyText(const QString &text);
    // Whether a row of a turn box plays the entrance: only the live areas ("live",
    // "streaming"), and only the rows made in the same step as the first build of the
    // box after a question was sent, so each question plays it once.
    Q_INVOKABLE bool claimEntrance(const QString &turnKey);
    // The reply a notification named was brought into view: 3 s later the focus is
    // cleared, unless another notification set a new one meanwhile.
    Q_INVOKABLE void focusShown(const QString &notificationId);
    // The body chosen again from the controller (also run after every change).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void controllerChanged();
    void initialChanged();
    void bodyChanged();
    void runningChanged();
    void startChanged();
    void stateChanged();
    // A question was sent or restored (the entrance number rises).
    void querySubmitted();
    // A question was sent: the thread scrolls to its end. Not for the question an
    // opened conversation restores (the thread opens at its end by itself).
    void endScrollWanted();
    // Ctrl+V in the composer: a picture on the clipboard becomes an attachment.
    void pasteRequested();
    void videoHintChanged();

private:
    void start();
    void ensureResponseReconstructed();
    void chooseStarterQuestions(bool onStart);
    // Sends left 300 ms from now when the composer still holds exactly it.
    void sendLeftText(const QString &left);
    void followVideoHint();
    void watchErrors();

    QPointer<SearchAgentController> m_controller;
    AgentChatThread *m_thread = nullptr;
    StreamFollow *m_follow = nullptr;
    BrakeContinueController *m_brake = nullptr;
    QString m_initialQuery;
    QString m_initialConversationId;
    QString m_initialUserMessage;
    QString m_initialAssistantMessage;
    QString m_contextTitle;
    QVariantMap m_analysisContext;
    QString m_body = QStringLiteral("start");
    bool m_running = false;
    QString m_lastQuery;
    QStringList m_starterQuestions;
    bool m_starterChosen = false;
    QString m_starterAgentId;
    QString m_starterContextTitle;
    bool m_startPending = false;
    QString m_videoHint;
    bool m_videoHintReady = false;
    bool m_videoAsked = false;
    int m_videoRequest = 0;
    QString m_lastErrorSeen;
    bool m_errorSeen = false;
    int m_entrance = 0;
    int m_claimedEntrance = 0;
    bool m_entranceOpen = false;
    int m_pasteRequests = 0;
    bool m_complete = false;
    bool m_started = false;
    bool m_composerShownWithoutController = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
