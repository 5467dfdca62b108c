#pragma once
// The agent chat's controller: the single owner of the agent chat. It holds the open
// conversation, the local turn in progress (its live text and events), what the
// person typed while a turn ran (steers and held messages), the stop state, the
// model choice, the media a turn is still making and the approvals waiting in the
// chat. Start-up registers one for the whole process; the session clean-up deletes
// it at sign-out, which closes it.
//
// The screens bind to its properties and list models; every operation runs on the
// UI thread as an asynchronous task. Late results drop themselves: a turn carries
// its request number and a result whose number is no longer current changes
// nothing.

#include "features/main/controller/growing_text.h"
#include "foundation/async.h"
#include "foundation/list_model.h"
#include "foundation/run_context.h"
#include "models/agent/agent_chat_models.h"
#include "models/agent/search_agent_stream_models.h"
#include "models/publishing/action_required_item.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "services/agent/runs/agent_run_status.h"

#include "services/local/dictation/dictation_session.h"
#include "services/publishing/reviews/action_required_service.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentRunStatus;
class CollectionChanges;
struct AgentProfile;

class DictationToggle;

struct AgentRunInfo;
class DesktopAgentService;
class LiveTurnCopy;
class SearchAgentService;
class Timer;
class ThreadScrollController;
class TurnEventStream;

// Where text typed during a live turn goes.
enum class TypedRoute { steer, hold, send };
// The outcome of answering a flow gate.
enum class GateAnswer { sent, failed, closed };
// The part this process plays in the open conversation's turn.
enum class ChatStopRole { runner, watcher, none };
// What follows when another device's turn of this chat ends.
enum class RemoteEndAction { wait, toComposer, sendHeld };

// The answer of the open turn as the screen draws it.
struct SearchAgentResponse {
    QString query;
    QString answer;
    std::vector<std::vector<Source>> sources;
    QStringList followUpQuestions;
    std::vector<ImageResult> images;

    QVariantMap toMap() const;
    // The response of a turn's events: the source groups, follow-up questions and link
    // images in order, then every generated image with a URL.
    static SearchAgentResponse of(const QString &query, const QString &answer, const QList<AnswerEventPtr> &events);
};

// The brake of a turn that the agent stopped after many rounds.
struct TurnBrake {
    QString reason;
    qint64 count = 0;

    // ---- reading a brake ----
    // None unless the value is a map whose "reason" (trimmed) is not blank; "count"
    // read as a number (or a text that reads as one) rounded to the nearest integer.
    static std::optional<TurnBrake> parse(const QVariant &value);
    // The brake of a turn stopped after many rounds can be continued.
    bool offersContinue() const { return reason == QLatin1String("rounds"); }
};

// The banner of a run of the open conversation that runs elsewhere: how many live
// runs (one per chat), the one shown (its title in step words) and whether any of
// them is stopping.
struct BannerRun {
    int count = 0;
    AgentRunInfo shown;
    bool stopping = false;
};

// Sends a typed answer to a question that an activity's work asked ("success",
// "resumed", "error"). Installed by the web client; tests install their own.
using AgentWorkAnswerer =
    std::function<QCoro::Task<QVariantMap>(QString activityId, QString decision, QString questionId)>;

class SearchAgentController : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("features/main/view/search_agent/thread/thread_scroll_controller.h")
    // The open conversation.
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY conversationChanged)
    Q_PROPERTY(QString conversationTitle READ conversationTitle NOTIFY conversationChanged)
    Q_PROPERTY(QString openingConversationId READ openingConversationId NOTIFY openingChanged)
    Q_PROPERTY(QString openingTitle READ openingTitle NOTIFY openingChanged)
    Q_PROPERTY(bool isOpeningConversation READ isOpeningConversation NOTIFY openingChanged)
    Q_PROPERTY(qm::VariantListModel *chatMessages READ chatMessagesModel CONSTANT)
    Q_PROPERTY(qm::VariantListModel *chatHistory READ chatHistoryModel CONSTANT)
    Q_PROPERTY(bool isLoadingHistory READ isLoadingHistory NOTIFY historyChanged)
    Q_PROPERTY(bool hasMoreHistory READ hasMoreHistory NOTIFY historyChanged)
    // The first page could not be read and nothing is listed.
    Q_PROPERTY(bool historyFailed READ historyFailed NOTIFY historyChanged)
    // The local turn.
    Q_PROPERTY(QString currentQuery READ currentQuery NOTIFY turnChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY turnChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY turnChanged)
    Q_PROPERTY(bool streamEnded READ streamEnded NOTIFY turnChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveTextChanged)
    Q_PROPERTY(QString responseText READ responseText NOTIFY liveTextChanged)
    Q_PROPERTY(qm::VariantListModel *liveEvents READ liveEventsModel CONSTANT)
    Q_PROPERTY(QVariantMap currentResponse READ currentResponseMap NOTIFY turnChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY turnChanged)
    // What the open conversation says when the store refused to keep it ("Not saved: the
    // disk is full"); empty once it is saved.
    Q_PROPERTY(QString notSavedText READ notSavedText NOTIFY turnChanged)
    Q_PROPERTY(QString failedQuery READ failedQuery NOTIFY turnChanged)
    Q_PROPERTY(QVariantMap turnBrake READ turnBrakeMap NOTIFY turnChanged)
    // Steering, holding and stopping.
    Q_PROPERTY(QStringList queuedSteers READ queuedSteers NOTIFY queuesChanged)
    Q_PROPERTY(qm::VariantListModel *heldMessages READ heldMessagesModel CONSTANT)
    Q_PROPERTY(QString stopState READ stopState NOTIFY stopChanged)
    Q_PROPERTY(QString stopLine READ stopLine NOTIFY stopChanged)
    Q_PROPERTY(bool canStopTurn READ canStopTurn NOTIFY stopChanged)
    Q_PROPERTY(bool remoteTurnLive READ remoteTurnLive NOTIFY remoteTurnChanged)
    // The composer.
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerChanged)
    Q_PROPERTY(bool composerFocused READ composerFocused NOTIFY composerChanged)
    Q_PROPERTY(qm::VariantListModel *pendingAttachments READ pendingAttachmentsModel CONSTANT)
    // The model choice.
    Q_PROPERTY(QString selectedModelId READ selectedModelId NOTIFY modelChanged)
    Q_PROPERTY(QString effectiveModelId READ effectiveModelId NOTIFY modelChanged)
    Q_PROPERTY(QString defaultModelId READ defaultModelId NOTIFY modelChanged)
    Q_PROPERTY(QVariantList availableModels READ availableModels NOTIFY modelChanged)
    // Why the model list could not be had the last time it was asked for, in the
    // person's words; empty once a list came.
    Q_PROPERTY(QString modelsProblem READ modelsProblem NOTIFY modelChanged)
    Q_PROPERTY(QVariantMap reasoningEfforts READ reasoningEffortsMap NOTIFY modelChanged)
    Q_PROPERTY(QStringList reasoningEffortOptions READ reasoningEffortOptions NOTIFY modelChanged)
    Q_PROPERTY(QString selectedReasoningEffort READ selectedReasoningEffortText NOTIFY modelChanged)
    // Media being made and approvals waiting.
    Q_PROPERTY(QVariantMap pendingMediaGenerations READ pendingMediaGenerations NOTIFY mediaChanged)
    Q_PROPERTY(qm::VariantListModel *pendingActionRequired READ pendingActionRequiredModel CONSTANT)
    // ---- runs elsewhere and the stop button ----
    Q_PROPERTY(QString remoteTurnDevice READ remoteTurnDevice NOTIFY remoteTurnChanged)
    Q_PROPERTY(QString remoteTurnTitle READ remoteTurnTitle NOTIFY remoteTurnChanged)
    Q_PROPERTY(QString remoteTurnSurface READ remoteTurnSurface NOTIFY remoteTurnChanged)
    Q_PROPERTY(int remoteTurnCount READ remoteTurnCount NOTIFY remoteTurnChanged)
    Q_PROPERTY(bool remoteTurnStopping READ remoteTurnStopping NOTIFY remoteTurnChanged)
    Q_PROPERTY(QString stopButtonLabel READ stopButtonLabel NOTIFY stopChanged)

    // ---- composer attachments and dictation ----
    Q_PROPERTY(bool isAddingAttachments READ isAddingAttachments NOTIFY composerChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY conversationChanged)
    Q_PROPERTY(qm::TextEditingController *composerField READ composerField CONSTANT)

    // ---- conversation history, resending and openers ----
    Q_PROPERTY(bool isLoadingMoreHistory READ isLoadingMoreHistory NOTIFY historyChanged)
    Q_PROPERTY(bool hasOlderMessages READ hasOlderMessages NOTIFY conversationChanged)
    Q_PROPERTY(QString olderMessagesAnchorId READ olderMessagesAnchorId NOTIFY conversationChanged)
    Q_PROPERTY(bool isLoadingOlderMessages READ isLoadingOlderMessages NOTIFY conversationChanged)
    // The thread's scroll controller: the thread's list attaches to it.
    Q_PROPERTY(qm::ThreadScrollController *threadScroll READ threadScroll CONSTANT)
    Q_PROPERTY(bool threadHeldAtEnd READ threadHeldAtEnd WRITE setThreadHeldAtEnd NOTIFY conversationChanged)
    Q_PROPERTY(QStringList musicTakesAdded READ musicTakesAdded NOTIFY mediaChanged)
    Q_PROPERTY(bool resendInFlight READ resendInFlight NOTIFY turnChanged)
    Q_PROPERTY(QVariantMap unansweredMessage READ unansweredMessageMap NOTIFY turnChanged)
    Q_PROPERTY(QStringList suggestedQuestions READ suggestedQuestions NOTIFY openersChanged)
    Q_PROPERTY(bool isLoadingSuggestions READ isLoadingSuggestions NOTIFY openersChanged)
    Q_PROPERTY(bool isPrimingOpeners READ isPrimingOpeners NOTIFY openersChanged)
    Q_PROPERTY(bool openersGeneric READ openersGeneric NOTIFY openersChanged)
    Q_PROPERTY(QString openersContext READ openersContext NOTIFY openersChanged)
    Q_PROPERTY(QString selectedModelLabel READ selectedModelLabel NOTIFY modelChanged)
    Q_PROPERTY(QString shownReasoningEffort READ shownReasoningEffortText NOTIFY modelChanged)
    // The notification whose message the thread brings into view (set when a
    // notification opens the chat on a message; cleared by the thread).
    Q_PROPERTY(QString focusNotificationId READ focusNotificationId WRITE setFocusNotificationId NOTIFY focusChanged)

public:
    static constexpr qint64 kChunkFlushMs = 80;
    static constexpr qint64 kProgressIntervalMs = 5000;
    static constexpr qint64 kProgressLargeIntervalMs = 8000;
    static constexpr qint64 kProgressLargeSize = 24576;
    static constexpr qint64 kInFlightMaxAgeSecs = 30 * 60;
    static constexpr qint64 kNextTurnDelayMs = 250;
    static constexpr int kNextTurnTries = 21;
    static constexpr qint64 kMediaWatchdogMs = 20000;
    static constexpr qint64 kVideoMediaTimeoutMs = 24LL * 3600 * 1000;
    static constexpr qint64 kMediaTimeoutMs = 15LL * 60 * 1000;
    static constexpr const char *kStreamFailedPrefix = "The agent stopped: ";
    static constexpr const char *kOfflineText = "You're offline. Check your internet connection and try again.";
    static constexpr const char *kSignInText = "Please sign in to start a conversation.";
    static constexpr const char *kInFlightKeyPrefix = "agent_inflight_";

    explicit SearchAgentController(QObject *parent = nullptr);
    ~SearchAgentController() override;

    bool isStarted() const { return m_started; }

    // ---- lifecycle ------------------------------------------------------------------
    // Starts the controller: hooks, the account watch, recovery of interrupted turns
    // and the model choice. Called once by the constructor.
    void onInit();
    // Ends it: hooks cleared (where they still point here), every listener and timer
    // stopped. Called once by the destructor.
    void onClose();
    // The application went to the background ("paused", "inactive", "hidden") or came
    // back ("resumed").
    void didChangeAppLifecycleState(const QString &state);

    // The turn service of this chat: the one registered in the services container,
    // else one made over this computer's agent loop on first use.
    std::shared_ptr<DesktopAgentService> desktopAgent();
    void setDesktopAgent(std::shared_ptr<DesktopAgentService> service) { m_desktopAgent = std::move(service); }
    // The client of the backend's agent endpoints (steer elsewhere, stop, models);
    // start-up gives the program's one. Setting it loads the model catalogue.
    void setSearchAgentService(std::shared_ptr<SearchAgentService> service);
    static void setAgentWorkAnswerer(AgentWorkAnswerer answerer);

    // ---- state ----------------------------------------------------------------------
    const std::optional<AgentChatConversation> &currentConversation() const { return m_conversation; }
    QString conversationId() const { return m_conversation ? m_conversation->id : QString(); }
    QString conversationTitle() const { return m_conversation ? m_conversation->title : QString(); }
    QString openingConversationId() const { return m_openingConversationId; }
    QString openingTitle() const { return m_openingTitle; }
    bool isOpeningConversation() const { return !m_openingConversationId.isEmpty(); }
    VariantListModel *chatMessagesModel() const { return m_chatMessages; }
    VariantListModel *chatHistoryModel() const { return m_chatHistory; }
    bool isLoadingHistory() const { return m_isLoadingHistory; }
    bool hasMoreHistory() const { return m_hasMoreHistory; }
    bool historyFailed() const { return m_historyFailed; }
    QString currentQuery() const { return m_currentQuery; }
    bool isLoading() const { return m_isLoading; }
    bool isStreaming() const { return m_isStreaming; }
    bool streamEnded() const { return m_streamEnded; }
    QString liveText() const { return m_liveText; }
    QString responseText() const { return m_responseText; }
    // How many times responseText() was replaced rather than added to: while the count
    // stays, the text only grew at its end.
    quint64 responseRewrites() const { return m_responseText.rewrites(); }
    // How many characters of answers were searched for the names of generations, from
    // the controller's making on (for tests and the streaming measurement).
    qsizetype mediaNamesSearched() const { return m_mediaNamesSearched; }
    const QList<AnswerEventPtr> &liveEvents() const { return m_liveEvents; }
    VariantListModel *liveEventsModel() const { return m_liveEventsModel; }
    const std::optional<SearchAgentResponse> &currentResponse() const { return m_currentResponse; }
    QVariantMap currentResponseMap() const { return m_currentResponse ? m_currentResponse->toMap() : QVariantMap(); }
    const std::optional<ErrorEvent> &lastErrorEvent() const { return m_lastErrorEvent; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString failedQuery() const { return m_failedQuery; }
    const QList<ChatMediaAttachment> &lastFailedAttachments() const { return m_lastFailedAttachments; }
    const std::optional<TurnBrake> &turnBrake() const { return m_turnBrake; }
    QVariantMap turnBrakeMap() const;
    QStringList queuedSteers() const { return m_queuedSteers; }
    const QList<HeldMessage> &heldMessages() const { return m_heldMessages; }
    VariantListModel *heldMessagesModel() const { return m_heldMessagesModel; }
    QString stopState() const { return m_stopState; }
    QString stopLine() const { return stopLineFor(m_stopState); }
    static QString stopLineFor(const QString &state);
    bool canStopTurn() const { return m_isStreaming || m_isLoading || m_remoteTurnLive; }
    bool remoteTurnLive() const { return m_remoteTurnLive; }
    QString composerText() const { return m_composerText; }
    // The composer's text once sent is taken out of it: what stays of composer.
    static QString composerAfterSend(const QString &composer, const QString &sent);
    void setComposerText(const QString &text);
    bool composerFocused() const { return m_composerFocused; }
    // Gives the composer the keyboard focus (its view takes it on composerFocusRequested).
    Q_INVOKABLE void focusComposer();
    const QList<ChatMediaAttachment> &pendingAttachments() const { return m_pendingAttachments; }
    VariantListModel *pendingAttachmentsModel() const { return m_pendingAttachmentsModel; }
    void setPendingAttachments(const QList<ChatMediaAttachment> &attachments);
    QVariantMap pendingMediaGenerations() const;
    VariantListModel *pendingActionRequiredModel() const { return m_pendingActionRequired; }
    // A local turn is live: streaming, loading, or a request number is active.
    bool localTurnLive() const { return m_isStreaming || m_isLoading || m_activeRequestId.has_value(); }
    std::optional<qint64> activeRequestId() const { return m_activeRequestId; }
    // The run id minted for the live turn's run record.
    QString deskRunId() const { return m_deskRunId.value_or(QString()); }
    ChatStopRole stopRole() const;

    // ---- the model choice -------------------------------------------------------------
    QString selectedModelId() const { return m_selectedModelId; }
    // The chosen model, or "auto".
    QString effectiveModelId() const;
    QString defaultModelId() const { return m_defaultModelId; }
    QVariantList availableModels() const { return m_availableModels; }
    QString modelsProblem() const { return m_modelsProblem; }
    QVariantMap reasoningEffortsMap() const;
    QStringList reasoningEffortOptions() const;
    QString reasoningEffortDefault() const;
    // The level to send with the turn: none when nothing is chosen, the choice is not
    // offered or it equals the default.
    std::optional<QString> selectedReasoningEffort() const;
    QString selectedReasoningEffortText() const { return selectedReasoningEffort().value_or(QString()); }
    // Chooses a model (blank: automatic) and keeps the choice for the account.
    Q_INVOKABLE void selectModel(const QString &modelId);
    // Chooses the effort of a model (blank: the model's default) and keeps it.
    Q_INVOKABLE void selectReasoningEffort(const QString &level);
    // The model of the next turn only.
    void useModelForNextTurn(const QString &modelId) { m_modelForNextTurn = modelId; }
    // Reads the account's choice and the server's catalogue.
    QCoro::Task<void> loadModelChoice();
    // Takes the server's catalogue ({"models": [...], "default": ...}).
    void applyModelCatalogue(const QVariantMap &catalogue);

    // ---- conversations ----------------------------------------------------------------
    // Makes the conversation the open one (a loaded or adopted stored page): the last
    // user message becomes the query and the last answer is rebuilt from its events.
    QCoro::Task<void> showConversation(AgentChatConversation conversation);
    // Opens a stored conversation by id; false when it cannot be read.
    QCoro::Task<bool> loadConversation(QString conversationId, QString title = {});
    // Starts afresh: a live turn is stopped as the person leaves it.
    QCoro::Task<void> startNewConversation();
    // First page of the history list (10, newest first).
    QCoro::Task<void> loadChatHistory(bool forceRefresh = false);
    // Two ids name the same thread: neither blank and equal stored forms.
    static bool isSameThread(const QString &a, const QString &b);

    // ---- a turn -------------------------------------------------------------------------
    // Routes typed text: held or steered while a turn is live, else a new turn that is
    // followed to its end. Never fails towards the caller for a failure of the turn.
    QCoro::Task<void> submitQuery(QString text, QList<ChatMediaAttachment> mediaAttachments = {});
    Q_INVOKABLE void submit(const QString &text);
    // Stops the live turn (here) or asks the backend to stop the one watched elsewhere.
    // A second call while a stop runs joins it.
    QCoro::Task<void> stopActiveAgentTask(bool fromRemote = false, bool leaving = false);
    Q_INVOKABLE void stop();
    // Edits the user message with that id: the conversation is cut before it and the
    // new text is sent as a new turn.
    QCoro::Task<bool> editAndResend(QString messageId, QString newText);
    // Sends the last failed query again with its attachments.
    QCoro::Task<void> retryLastFailed();
    QString notSavedText() const;
    // Writes the open conversation again (Retry on its "Not saved" line, or room coming
    // back on the disk); true once it is saved.
    QCoro::Task<bool> saveAgain();
    // Answers a flow gate of the turn (activity work or an action-required event).
    QCoro::Task<GateAnswer> answerFlowGate(QString activityId, bool approve, QString decision, QString questionId,
                                           QString eventId = {}, QString brief = {});

    // Takes one event of the running turn (also used to replay a synthetic event).
    void handleStreamEvent(const AnswerEventPtr &event);
    // Shows what is buffered: the live reasoning, then the buffered text.
    void flushChunkUi();

    // Shows or clears the banner of a run of the open conversation that another device
    // or surface runs (from the live-runs list); a local turn clears it.
    void applyRunStatus();

    // The remote-control hook: another device steers or stops this chat's turn.
    QCoro::Task<QVariantMap> handleRemoteControl(QString action, QString conversationId, QString message,
                                                 QString scope = QStringLiteral("turn"));
    static std::optional<QString> remoteControlRefusal(const QString &here, bool localTurnLive, const QString &target);

    // ---- progress and recovery -------------------------------------------------------
    // Something visible of the turn changed: the progress record of the conversation
    // is written 5 s after the first change that follows a write (8 s when large).
    void markStreamingProgressDirty(const QString &conversationId);
    // Writes the progress record now when something changed (background).
    QCoro::Task<void> flushStreamingProgressNow();
    // The record written into the conversation document's "streamingProgress".
    QVariantMap progressRecord() const;
    // Turns that were in flight when the program last ran (at most 30 minutes ago)
    // get their conversation listener again.
    QCoro::Task<void> resumeInFlightRequestsIfAny();
    // The question of a turn that ended with a gone process of this computer, stored
    // again when the program ended before the store had it.
    QCoro::Task<void> keepQuestionOfEndedTurn(QString conversationId, QString query, QDateTime sentAt);
    QStringList inFlightConversations() const { return m_inFlightListeners.keys(); }
    // Adopts the stored answer of the conversation when the store holds one the screen
    // does not; true when it did.
    QCoro::Task<bool> recoverServerResponse(QString conversationId);
    // An interrupted turn is sealed only when nothing runs it any more: not sealed
    // yet, no local turn, no live run elsewhere, and its progress at least 60 s old, or
    // at once when the process of this computer that wrote the progress is gone.
    static bool shouldRecoverProgress(bool alreadySealed, bool localTurnLive, bool runLiveElsewhere,
                                      const QDateTime &now, const std::optional<QDateTime> &lastProgress,
                                      bool writerGone = false);
    static constexpr qint64 kStoredViewWindowSecs = 600;
    // The conversation as the store holds it after a change of its document (data):
    // none when the thread mark shows no change; for the open conversation, its stored
    // messages older than the last 600 s followed by one page read since then (the
    // whole conversation when that page is full or cannot be read).
    QCoro::Task<std::optional<AgentChatConversation>> storedViewAfterChange(QString conversationId,
                                                                            std::optional<QVariantMap> data);

    // ---- rebuilding stored turns ------------------------------------------------------------
    // The live events of a stored turn (its saved or progress event maps); a map that
    // cannot be read is dropped, never the turn.
    static QList<AnswerEventPtr> eventsFromStored(const QVariantList &stored);
    void reconstructResponseFromStoredEvents(const QVariantList &stored, const QString &text);

    // ---- media ------------------------------------------------------------------------------
    // Follows one media generation (an execution id of a tool result) until its media
    // is ready, it fails, or it runs out of time.
    void startListeningToReviewsCollection(const QString &executionId, const QString &toolName);
    // The media of an execution is ready: delivered once into its owning turn.
    void handleMediaGenerationComplete(const QString &executionId, const QString &toolName, const QVariantMap &data);
    void handleMediaGenerationFailed(const QString &executionId, const QString &toolName, const QString &message);
    // The execution's media was delivered and placed (shown or stored).
    bool isDelivered(const QString &executionId) const { return m_placedMediaExecutions.contains(executionId); }

    // ---- media tracking ----
    static constexpr qint64 kMediaRecheckMs = 60000;
    static constexpr const char *kMediaFailedText = "Media generation failed. Tap retry to try again.";
    static constexpr const char *kMediaTimedOutText = "Generation timed out. Please retry.";
    static constexpr const char *kMediaNoUrlText = "Media generated but URL not found in response.";
    // Delivers the finished media once per execution (the task form of the above).
    QCoro::Task<void> deliverMediaGeneration(QString executionId, QString toolName, QVariantMap payload);
    // Settles an execution from the generated media ledger; true when it did.
    QCoro::Task<bool> tryResolveFromGeneratedMediaLedger(QString executionId, QString toolName);
    // Looks once for finished media (process document, ledger, post draft); true
    // when it delivered.
    QCoro::Task<bool> checkReviewsForCompletedVideo(QString executionId, QString toolName);
    // The finished post draft of a video execution: "video_url", "thumbnail_url", "title".
    QCoro::Task<std::optional<QVariantMap>> checkApprovalDraftForCompletedVideo(QString uid, QString executionId);
    // Music takes into one media event, the library's finished tracks, and the turn.
    QCoro::Task<void> settleMusicTakes(QString executionId, QVariantList takes, std::optional<QString> coverImage,
                                       std::optional<QString> description = std::nullopt,
                                       std::optional<QString> lyrics = std::nullopt,
                                       std::optional<QString> style = std::nullopt);
    // The image card's keys the ledger knows ("prompt", "references", "aspectRatio", "isEdit").
    QCoro::Task<QVariantMap> imageCardFromLedger(QString executionId);
    // Ends all following of one execution (its post-draft listeners too).
    void cancelMediaGenerationTracking(const QString &executionId);
    bool isFollowingMedia(const QString &key) const { return m_mediaSubscriptions.contains(key); }
    // Follows again what the messages of an opened conversation still wait for.
    QCoro::Task<void> resubscribePendingMediaFromAllMessages(AgentChatConversation conversation);
    // The messages with the execution's tool calls patched: with media, each becomes
    // completed and the media event follows it; without, it takes the status (and the
    // preview). None when no message holds the execution's tool call.
    static std::optional<QList<AgentChatMessage>> patchExecutionInMessages(const QList<AgentChatMessage> &messages,
                                                                           const QString &executionId,
                                                                           const std::optional<QVariantMap> &mediaEvent,
                                                                           const QString &status,
                                                                           const std::optional<QString> &resultPreview);
    // Blank or missing: none; else the trimmed text.
    static std::optional<QString> optionalString(const QVariant &value);
    // A map, or a map's JSON text; none otherwise.
    static std::optional<QVariantMap> parseMetadata(const QVariant &value);
    // The song generation ids of a music card's context ("agent_music_" ids).
    static QStringList songGenerationIds(const std::optional<QVariantMap> &context);
    // The music card context of takes ("cardKind" "music", takes, durations, ids ...).
    static QVariantMap musicCardContext(const QString &executionId, const QStringList &urls,
                                        const QList<std::optional<double>> &durations,
                                        const std::optional<QString> &firstMusicId, const std::optional<QString> &style,
                                        const std::optional<QString> &lyrics, const std::optional<QString> &brief);

    // ---- new takes of media cards and their marks ----------------------------------------------
    static constexpr qint64 kMusicTakeRequestMs = 90'000;
    static constexpr qint64 kMusicTakeWaitMs = 720'000;
    static constexpr const char *kMusicTakePath = "/api/studio/music-take";
    // The addresses of song cards whose new take is being made.
    QStringList musicTakesAdded() const;
    // The card's context replaced in the live turn, in the open conversation's messages
    // and (unless writeStore is false) in the stored block of each changed message;
    // the whole conversation is saved once more only when such a write did not land.
    QCoro::Task<void> applyMediaContext(QString url, QVariantMap context, bool writeStore = true);
    // Marks the published takes of a song card ("publishedIds", "publishedIdsAt" in UTC).
    QCoro::Task<void> setMusicPublished(std::optional<QVariantMap> context, QString url, QStringList publishedIds);
    // Another take of a song card, asked of the website and waited for in the card's
    // stored message (at most 12 minutes); answers the new context. Fails with an
    // ImageTakeException whose text the card shows.
    QCoro::Task<QVariantMap> addMusicTake(std::optional<QVariantMap> context, QString url, QString lyrics,
                                          QString style, QString title);
    // Another take of a picture card; answers the new context (stored with the card).
    QCoro::Task<QVariantMap> addImageTake(QString aspectRatio, std::optional<QVariantMap> context, QString url,
                                          QString prompt, QStringList references);
    // Sends the reviewed prompt of a failed generation again, with the attachments of
    // the last message of the person; nothing while a turn or a resend runs.
    QCoro::Task<void> resendMediaPrompt(QString prompt);
    // The media cards' entries: a failure shows on the card (mediaTakeFailed).
    Q_INVOKABLE void newImageTake(const QString &url, const QVariantMap &context, const QString &prompt,
                                  const QString &aspectRatio, const QStringList &references = {});
    Q_INVOKABLE void newMusicTake(const QString &url, const QVariantMap &context, const QString &lyrics = {},
                                  const QString &style = {}, const QString &title = {});
    Q_INVOKABLE void publishMusic(const QString &url, const QVariantMap &context, const QStringList &publishedIds);
    Q_INVOKABLE void resendPrompt(const QString &prompt) { spawn(resendMediaPrompt(prompt)); }
    Q_INVOKABLE QStringList songIdsOf(const QVariantMap &context) const { return songGenerationIds(context); }

    // ---- approvals ----------------------------------------------------------------------------
    QCoro::Task<void> loadPendingActionRequired();
    QList<QVariantMap> pendingActionRequired() const;

    // ---- approvals in the chat ----
    static constexpr qint64 kRespondedHideMs = 20000;
    static constexpr qint64 kStaleApprovalSecs = 2592000;
    static constexpr qint64 kRecentLoadMs = 10000;
    static constexpr qint64 kMediaRefreshSoonMs = 300;
    static constexpr qint64 kRefreshLaterMs = 2000;
    // The pending items shown by the chat, newest first.
    const QList<ActionRequiredItem> &pendingActionItems() const { return m_actionItems; }
    // Once per controller: an empty list is filled from the account's cache.
    QCoro::Task<void> primePendingActionRequiredFromCache();
    // Answers an item; on success it leaves the list and stays out for 20 s. A thrown
    // failure of the queue is passed on; a refused answer comes back without success.
    QCoro::Task<ActionRequiredResponse> respondToActionRequired(ActionRequiredItem item, ActionRequiredAnswer answer);
    Q_INVOKABLE void respondToActionRequiredById(const QString &eventId, bool approve, const QString &decision = {});
    // Answers a flow gate of the turn; true exactly when the answer was sent.
    QCoro::Task<bool> respondToFlowGate(QString activityId, bool approve, QString eventId, QString questionId,
                                        QString brief = {}, QString decision = {});
    // The approval ids and activity ids of the flow gates the open conversation has
    // already drawn (live and stored), so the thread does not draw them twice.
    QSet<QString> approvalCardsDrawn() const;
    QSet<QString> activityGatesDrawn() const;
    // Whether the item was answered here less than 20 s ago (an expired mark is dropped).
    bool isRecentlyResponded(const QString &eventId);
    bool actionListenersRunning() const { return m_actionListener != nullptr; }
    // The shared list rules: items created 30 days ago or earlier dropped (items
    // without a time stay); newest first, timeless last, ties by id descending; two
    // lists equal in what a card shows.
    static QList<ActionRequiredItem> dropStaleApprovals(const QList<ActionRequiredItem> &items, const QDateTime &now);
    static void sortByCreatedAtDesc(QList<ActionRequiredItem> &items);
    static bool listsVisuallyEquivalent(const QList<ActionRequiredItem> &a, const QList<ActionRequiredItem> &b);
    // The item still waits for its media: no media or thumbnail yet, and a review id
    // or pending generations.
    static bool awaitsMedia(const ActionRequiredItem &item);
    // A change of a post draft concerns a shown card (by its review id).
    static bool draftChangeAffectsVisibleCard(const QList<ActionRequiredItem> &shown,
                                              const platform::QuerySnapshot &snapshot);

    // ---- composer attachments and dictation ----
    bool isAddingAttachments() const { return m_isAddingAttachments; }
    // Picks files (images, video, sound), uploads them and adds those uploaded to the
    // pending attachments; a warning says what could not be added.
    QCoro::Task<void> addAttachments();
    // Uploads the clipboard's image as a pending attachment.
    QCoro::Task<void> pasteImageAttachment();
    Q_INVOKABLE void attachFiles() { spawn(addAttachments()); }
    Q_INVOKABLE void pasteImage() { spawn(pasteImageAttachment()); }
    // Blank text removes the description; an index outside the list does nothing.
    Q_INVOKABLE void updatePendingImageDescription(int index, const QString &text);
    Q_INVOKABLE void removePendingImageAttachmentAt(int index);
    // The send takes the pending attachments: they leave the list.
    QList<ChatMediaAttachment> consumePendingImageAttachments();
    // "What would you like to change?" in a card's thread, else "Message".
    QString composerHint() const;
    QString cardThreadId() const { return m_cardThreadId; }
    QString focusNotificationId() const { return m_focusNotificationId; }
    void setFocusNotificationId(const QString &id) {
        if (id == m_focusNotificationId)
            return;
        m_focusNotificationId = id;
        Q_EMIT focusChanged();
    }
    void setCardThreadId(const QString &id);
    // The composer's text field as dictation writes into it; kept equal to composerText.
    TextEditingController *composerField() const { return m_composerField; }
    bool isRecording() const;
    // The microphone button: stops dictation while it runs, else starts it.
    QCoro::Task<void> toggleRecording();
    QCoro::Task<void> stopDictation();
    // A send discards a running dictation: its words so far stay in the field and
    // nothing more is written; the time it ran is recorded.
    void discardDictation();
    Q_INVOKABLE void toggleDictation() { spawn(toggleRecording()); }

    // ---- small rules ---------------------------------------------------------------------------
    static QString humanizeAgentError(const QString &error, bool offline = false);
    // Whether this computer looks offline: no when the main backend's host name resolves
    // (WaitingPhrases::reachable); otherwise yes unless the network check
    // (StoragePrefs::isNetworkAvailable) answers that the network is there within
    // kNetworkCheckWaitMs on the project clock. Both look-ups go through HostLookup, whose
    // resolver tests replace.
    static constexpr qint64 kNetworkCheckWaitMs = 3000;
    static QCoro::Task<bool> deviceOffline();
    static bool coerceBool(const QVariant &value);
    static QString normalizeMediaToolStatus(const QString &status);
    static bool isLikelyMediaToolCall(const ToolCallEvent &call);
    static bool awaitingAsyncMedia(const ToolCallEvent &call);
    // The media generations a text names ("execution_id: abc123", "Execution-ID = 'abc123'"),
    // in order, each once. While the text is still streaming (complete false) an id that
    // reaches the end of the text may not be whole yet and is left for a later reading.
    static QStringList mediaExecutionIdsInText(const QString &text, bool complete);
    // The kind of media a text speaks of: "generate-music", "generate-video" or "generate-image".
    static QString inferMediaToolNameFromText(const QString &text);
    static QStringList steersFromElsewhere(const QStringList &messages, const QStringList &queued);
    // The steers' and held messages' texts joined, their attachments without repeats.
    static std::optional<HeldMessage> nextMessageAfterTurn(const QStringList &steers, const QList<HeldMessage> &held);
    // The composer after putting a held message back in front of what it holds.
    static HeldMessage restoredComposer(const QList<ChatMediaAttachment> &pending, const QString &composerText,
                                        const HeldMessage &message);
    static QString buildQueryWithImageAttachmentContext(const QString &text,
                                                        const QList<ChatMediaAttachment> &attachments);
    // The saved form of a turn's events (Part of the assistant message).
    static QVariantList convertEventsToJsonFormat(const QList<AnswerEventPtr> &events, const QString &text);
    // The events of the progress record, in the spelling the stored-turn reader reads.
    static QVariantList convertEventsToJsonForProgress(const QList<AnswerEventPtr> &events);
    // The messages with the reply to the user message clientId marked with the run's
    // reply id ("replyClientId": run id + ":reply", "replyToClientId": clientId).
    static QList<AgentChatMessage> withReplyIds(const QList<AgentChatMessage> &messages, const QString &clientId,
                                                const QString &runId);
    static bool mayClearProgress(bool saved, bool emptyDetachedTurn) { return saved || emptyDetachedTurn; }
    // "chat_" and 9999999999999 minus the current milliseconds, 13 digits.
    static QString newConversationId();

    // The provider history handed to the turn service.
    QVariantList providerHistory() const;
    QStringList postDraftIdsInConversation() const;

    // ---- routing typed text, steering and brakes ---------------------------------------
    static bool mayHoldForNextTurn(bool hasAttachments, bool hasOpenConversation, bool turnLive) {
        return turnLive && hasAttachments && hasOpenConversation;
    }
    static bool mayQueueAsSteer(bool hasAttachments, bool hasOpenConversation, bool turnLive) {
        return turnLive && !hasAttachments && hasOpenConversation;
    }
    // Text waits for the turn: the local turn is live, or a banner run is not stopping.
    static bool typedWaitsForTurn(const std::optional<BannerRun> &banner, bool localTurnLive) {
        return localTurnLive || (banner && !banner->stopping);
    }
    static TypedRoute routeTypedWhileLive(bool steered, bool waits) {
        return steered ? TypedRoute::steer : waits ? TypedRoute::hold : TypedRoute::send;
    }
    static bool heldForNextTurn(bool steered) { return !steered; }
    // The conversation named in requests about its running turn: the live row's
    // conversation when known, else the stored form of the chat id.
    static QString stopTargetId(const QString &chatId, const std::optional<QString> &liveRowConversationId);
    // {"steer": true} and, when there are any, "steerClientIds".
    static QVariantMap steerMetadata(const QStringList &clientIds);
    // Held messages for the next turn of that conversation, and all the others.
    static std::pair<QList<HeldMessage>, QList<HeldMessage>> splitHeldOnStop(const QList<HeldMessage> &held,
                                                                             const QString &conversationId);
    // Queued steers the stored thread does not hold yet (they stay queued).
    static QStringList steersStillPending(const QStringList &queued, const QList<AgentChatMessage> &stored);
    // Queued steers the stored thread marks as not read (they are given back).
    static QStringList steersNotRead(const QStringList &queued, const QList<AgentChatMessage> &stored);
    // Puts steers the turn never read back into an empty composer, with a notice.
    void offerBackNotRead(const QStringList &texts);
    // Continues a turn braked after many rounds: sends "continue" when nothing runs.
    QCoro::Task<void> continueAfterBrake();

    // ---- stopping -----------------------------------------------------------------------
    // The words for a thing still being made by the last running step (a video, a
    // track), from the thinking steps; none when no running step makes one.
    static std::optional<QString> stillArrivingIn(const QList<AnswerEventPtr> &events);
    // Flow gates still waiting shown as stopped; the same list when none waits.
    static QList<AnswerEventPtr> closeHeldCardsAsStopped(const QList<AnswerEventPtr> &events);
    // The partial answer with the stopped marker as its last line (never twice).
    static QString stoppedReplyText(const QString &answer, const std::optional<QString> &stillArriving,
                                    const QString &streamed);
    // The stop button's words: the stopping word while a stop runs here or the run
    // elsewhere is stopping, else the contract's stop word or "Stop".
    QString stopButtonLabel() const;
    // The activity board's stop of a run: true when it stopped that run here.
    QCoro::Task<bool> stopRunHere(AgentRunInfo run);
    static bool runIsThisTurn(const AgentRunInfo &run, const QString &openConversationId, bool localTurnLive,
                              const QStringList &turnRunIds);
    // Seals the live partial of the request now (once per request) and answers the
    // open conversation as it now stands; none when nothing is open or it was sealed.
    std::optional<AgentChatConversation> sealStoppedTurnNow(std::optional<qint64> requestId);
    // Stores a sealed snapshot and removes its progress record when the save landed.
    QCoro::Task<void> persistStoppedSnapshot(AgentChatConversation conversation);
    // Leaving the open conversation (a new one starts): held text goes back to the
    // composer and the banner of a run elsewhere is cleared.
    void stopWatchingRunStatus();
    // The answerer that sends a typed answer of an activity's work through the web
    // client (installed at start-up).
    static AgentWorkAnswerer webClientWorkAnswerer();

    // ---- runs elsewhere: the banner -------------------------------------------------------
    QString remoteTurnDevice() const { return m_remoteTurnDevice; }
    QString remoteTurnTitle() const { return m_remoteTurnTitle; }
    QString remoteTurnSurface() const { return m_remoteTurnSurface; }
    int remoteTurnCount() const { return m_remoteTurnCount; }
    bool remoteTurnStopping() const { return m_remoteTurnStopping; }
    // Rows of the chat (same thread), newest start first, rows without a start last.
    static QList<AgentRunInfo> rowsForChat(const QList<AgentRunInfo> &rows, const QString &chatId);
    static bool liveRowBehindQuestion(const std::optional<QDateTime> &lastBeat,
                                      const std::optional<QDateTime> &waitingSince);
    // The time of the last reply when it holds a gate that waits for the person.
    static std::optional<QDateTime> waitingSinceOf(const QList<AgentChatMessage> &messages);
    static std::optional<BannerRun> bannerRunFor(const QList<AgentRunInfo> &rows, const QString &chatId,
                                                 const QSet<QString> &notRunning,
                                                 const std::optional<QDateTime> &ownTurnEndedAt = std::nullopt,
                                                 const std::optional<QDateTime> &waitingSince = std::nullopt);
    // The run id a stop request names: the only run that is not a mirror, or the only
    // server run among several; none otherwise.
    static std::optional<QString> runIdForStop(const QList<AgentRunInfo> &rows);
    static void noteTurnEnded(QSet<QString> &ids, const std::optional<QString> &a, const std::optional<QString> &b);
    static RemoteEndAction afterRemoteTurnEnded(const QList<AgentChatMessage> &messages, bool lastTry);
    static bool sendHeldAfterRemoteEnd(const QList<HeldMessage> &held, const QString &chatId);

    // ---- agents and the open conversation on the server ---------------------------------------
    // Talks to another agent in a new conversation; the active agent changes nothing.
    QCoro::Task<void> switchAgent(AgentProfile profile);
    // Reloads the open conversation when the store holds newer messages.
    QCoro::Task<void> refreshOpenConversationFromServer();
    static bool serverHasNewerMessages(const AgentChatConversation &open, const AgentChatConversation &stored);

    // ---- conversation history and management ------------------------------------------------
    static constexpr int kHistoryPageSize = 10;
    static constexpr int kEarlierHistoryLimit = 200;
    bool isLoadingMoreHistory() const { return m_isLoadingMoreHistory; }
    bool hasOlderMessages() const { return m_hasOlderMessages; }
    QString olderMessagesAnchorId() const { return m_olderMessagesAnchorId; }
    bool isLoadingOlderMessages() const { return m_isLoadingOlderMessages; }
    ThreadScrollController *threadScroll() const { return m_threadScroll; }
    // Whether the thread holds its end in view (nobody has scrolled it since it opened):
    // a page of older messages then goes in without a message kept in view.
    bool threadHeldAtEnd() const;
    // Set by the thread view while its stream follower holds the end in view.
    void setThreadHeldAtEnd(bool held) { m_threadHeldAtEnd = held; }
    // Puts the previous page of stored messages in front of the loaded ones; once at a
    // time, and only while older messages exist. Failures change nothing.
    QCoro::Task<void> loadOlderMessages();
    Q_INVOKABLE void loadOlder() { spawn(loadOlderMessages()); }
    // True only while the query is filled from an opened conversation.
    bool restoringQuery() const { return m_restoringQuery; }
    const QList<AgentChatConversation> &history() const { return m_history; }
    // Shows that a conversation is being opened (its stored id and a title to show).
    Q_INVOKABLE void markOpening(const QString &conversationId, const QString &title = {});
    // Waits for the conversation being opened, if one is (a send waits for it).
    QCoro::Task<void> waitForOpening();
    // The next page of the history list after the last listed conversation.
    QCoro::Task<void> loadMoreChatHistory();
    // Renames a listed conversation; false when signed out, the title is blank or the
    // store write failed (the list is then put back).
    QCoro::Task<bool> renameConversation(QString conversationId, QString newTitle);
    // Hides a conversation in the store and drops it from the list; false when signed
    // out or the store write failed (the list is then put back).
    QCoro::Task<bool> deleteConversation(QString conversationId);
    // Opens a new, unsaved conversation starting with the person's and/or the agent's text.
    Q_INVOKABLE void seedConversationWithInitialMessages(const QString &agentText, const QString &personText);
    QCoro::Task<void> persistSeededConversation();
    // Removes the streaming answer from the thread and resets the streaming state.
    Q_INVOKABLE void clearCurrentResponse();
    // The screens' entries to the operations above (their results show in the state).
    Q_INVOKABLE void openConversation(const QString &conversationId, const QString &title = {}) {
        spawn(ignoreResult(loadConversation(conversationId, title)));
    }
    Q_INVOKABLE void newConversation() { spawn(startNewConversation()); }
    Q_INVOKABLE void refreshHistory(bool forceRefresh = false) { spawn(loadChatHistory(forceRefresh)); }
    Q_INVOKABLE void loadMoreHistory() { spawn(loadMoreChatHistory()); }
    Q_INVOKABLE void rename(const QString &conversationId, const QString &title) {
        spawn(ignoreResult(renameConversation(conversationId, title)));
    }
    Q_INVOKABLE void remove(const QString &conversationId) { spawn(ignoreResult(deleteConversation(conversationId))); }
    // The newest-started live run of that conversation.
    static std::optional<AgentRunInfo> liveRowFor(const QList<AgentRunInfo> &runs, const QString &conversationId);
    // The slot number of a stored message id ("m" and six digits), none for others.
    static std::optional<int> storedPosition(const QString &messageId);
    // The local messages before the page's first stored slot, then the whole page.
    static QList<AgentChatMessage> mergeServerPage(const QList<AgentChatMessage> &local,
                                                   const QList<AgentChatMessage> &page);
    // The stored messages already hold the local last user message and the same reply.
    static bool serverHoldsCurrentTurn(const QList<AgentChatMessage> &local, const QList<AgentChatMessage> &stored);
    static bool shouldKeepConversationListenerAfterCompletion(const QString &endedId, const QString &openId);
    // Takes a stored copy of a conversation in place of the open one (merged when it is
    // the open conversation).
    void adoptServerPage(AgentChatConversation stored);
    // The stored copy was adopted instead of writing; the caller records and reloads.
    QCoro::Task<bool> adoptStoredCopyIfCurrent();
    QCoro::Task<void> savePlanForCurrentConversation();
    // Removes "[FOLLOWUPS]...[/FOLLOWUPS]" blocks (to the end when unclosed) and trims.
    static QString withoutFollowups(const QString &text);
    // The list's preview of a conversation: its last message preview, else its last
    // loaded message, without follow-up blocks, as one line of plain text.
    static QString displayPreview(const AgentChatConversation &conversation);

    // ---- earlier messages for the model ------------------------------------------------------
    // Reads the stored messages older than the loaded ones once per conversation.
    QCoro::Task<void> readEarlierForHistory();
    // The open conversation's messages behind the earlier stored ones it does not hold.
    QList<AgentChatMessage> historyWithEarlier() const;

    // ---- resending and retrying ---------------------------------------------------------------
    bool resendInFlight() const { return m_resendGuard.running; }
    // Edits the person's message at that index and sends it again (not waited for).
    Q_INVOKABLE void editAndResendMessage(int index, const QString &newText);
    // Retries the failed turn with its text and attachments.
    QCoro::Task<void> retryLastTurn();
    Q_INVOKABLE void retry() { spawn(retryLastTurn()); }
    // The person's message that never got an answer (none while a turn runs or a
    // failure shows).
    std::optional<AgentChatMessage> unansweredMessage() const;
    QVariantMap unansweredMessageMap() const;
    QCoro::Task<void> retryUnansweredMessage();
    Q_INVOKABLE void retryUnanswered() { spawn(retryUnansweredMessage()); }
    // The prompt of a failed media step to review again, none when the media turned out
    // to exist or still runs.
    QCoro::Task<std::optional<QString>> resolveRetryOrGetPrompt(QString executionId, QString toolName);
    static QList<ChatMediaAttachment> attachmentsForResend(const std::optional<AgentChatConversation> &conversation,
                                                           qsizetype index);
    // The attachments to send and the messages to keep for a retry of the prompt.
    static QPair<QList<ChatMediaAttachment>, QList<AgentChatMessage>>
    planRetry(const QList<AgentChatMessage> &messages, const QString &prompt,
              const QList<ChatMediaAttachment> &fallback);
    static QList<AgentChatMessage> droppedByRetry(const QList<AgentChatMessage> &messages,
                                                  const QList<AgentChatMessage> &kept);
    static qsizetype lastUserMessageIndex(const std::optional<AgentChatConversation> &conversation);
    static std::optional<AgentChatMessage> unansweredTailOf(const QList<AgentChatMessage> &messages, bool localLive,
                                                            bool remoteLive, const QDateTime &now);

    // ---- openers ----------------------------------------------------------------------------
    static constexpr qint64 kOpenerGraceMs = 1000;
    static constexpr qint64 kOpenerPrimeMs = 1000;
    // The scope of the openers (the current avatar's combined id); none gives no openers.
    using OpenersScopeReader = std::function<std::optional<QString>()>;
    static void setOpenersScopeReader(OpenersScopeReader reader);
    QStringList suggestedQuestions() const { return m_suggestedQuestions; }
    bool isLoadingSuggestions() const { return m_isLoadingSuggestions; }
    bool isPrimingOpeners() const { return m_isPrimingOpeners; }
    bool openersGeneric() const { return m_openersGeneric; }
    QString openersContext() const { return m_openersContext; }
    QCoro::Task<void> loadOpenersForStartScreen();
    Q_INVOKABLE void loadOpeners() { spawn(loadOpenersForStartScreen()); }
    QCoro::Task<void> loadSuggestedQuestions();
    QCoro::Task<void> primeSuggestedQuestionsFromCache();
    // Openers about one analysed journal entry, shown under the label.
    QCoro::Task<void> loadAnalysisQuestions(QVariantMap analysisContext, QString label = {});
    Q_INVOKABLE void leaveContextOpeners();
    Q_INVOKABLE void handleFollowUpQuestion(const QString &text);
    static QStringList sanitizeQuestions(const QStringList &questions);
    static QString sanitizeQuestionText(const QString &text);

    // ---- model choice, shown ------------------------------------------------------------------
    QString selectedModelLabel() const;
    std::optional<QString> shownReasoningEffort() const;
    QString shownReasoningEffortText() const { return shownReasoningEffort().value_or(QString()); }
    QCoro::Task<void> refreshAvailableModels();
    Q_INVOKABLE void refreshModels() { spawn(refreshAvailableModels()); }

Q_SIGNALS:
    void changed();
    void conversationChanged();
    void openingChanged();
    void historyChanged();
    void turnChanged();
    void liveTextChanged();
    void queuesChanged();
    void stopChanged();
    void remoteTurnChanged();
    void composerChanged();
    void composerFocusRequested();
    void modelChanged();
    void mediaChanged();
    // ---- openers ----
    void openersChanged();
    void focusChanged();
    // A short notice for the person (title, message).
    void notice(const QString &title, const QString &message);
    // A new take or mark of the media card at that address did not work; the sentence
    // to show on the card.
    void mediaTakeFailed(const QString &url, const QString &message);

private:
    struct TurnWait;
    static AgentWorkAnswerer &workAnswerer();

    // ---- turn internals ----------------------------------------------------------------
    QCoro::Task<void> runNewTurn(QString text, QList<ChatMediaAttachment> attachments);
    QCoro::Task<void> turnEnd(qint64 requestId);
    QCoro::Task<void> turnFailed(qint64 requestId, QString text, QList<ChatMediaAttachment> attachments, QString error);
    QCoro::Task<void> stopTurn(bool fromRemote, bool leaving);
    QCoro::Task<void> stopWatchedTurn();
    QCoro::Task<bool> saveStoppedTurn(qint64 requestId);
    void sealStoppedPartial();
    void recoverUndeliveredSteers(bool sendNextTurn);
    QCoro::Task<void> sendUndeliveredSteersNext(bool includeSteers = true);
    void cancelActiveSubscription();
    void clearAllResponses();
    void resetStreamingState();
    void ensureAssistantMessage();
    QCoro::Task<bool> saveConversationAfterResponse();
    // Marks the reply of the turn's user message with the run's reply id, so that a
    // copy another writer stored of the same reply is recognised.
    void stampReplyIds();
    void applySteerSplit(const QString &text, const QStringList &clientIds = {});
    void clearLiveReasoning();
    void flushLiveReasoning();
    void settleThinkingSteps();
    void scheduleChunkUiFlush();
    void cancelChunkFlush();
    // Places the event among the live events; false when it replaced one in place.
    bool placeEvent(const AnswerEventPtr &event);
    void publishRunStatus(const AnswerEventPtr &event);
    void explainIfOffline();
    void setLiveEvents(QList<AnswerEventPtr> events);
    void setConversation(std::optional<AgentChatConversation> conversation);
    void updateUIFromConversation();
    // The row of the answer being streamed, from the end; -1 when there is none.
    int streamingAssistantRow() const;
    void updateAssistantMessage();
    // The streaming row of the chat list lets go of the live answer (before it grows).
    void releaseAssistantMessageText();
    void ensureCurrentInHistory();
    // The shown history list and its rows.
    void setHistory(QList<AgentChatConversation> history);
    void setStopState(const QString &state, qint64 clearAfterMs = 0);
    void setQueues(QStringList steers, QList<HeldMessage> held);
    void clearComposer();
    // Takes the words that were sent out of the composer; what the person typed after
    // them while the send was on its way stays.
    void clearSentFromComposer(const QString &sent);
    void setTurnFlags(std::optional<bool> loading, std::optional<bool> streaming, std::optional<bool> ended = {});
    QString storedId() const;
    std::optional<QString> userId() const;

    // ---- progress and in-flight internals ------------------------------------------------
    QCoro::Task<void> flushStreamingProgress();
    QCoro::Task<void> flushStreamingProgressOnce();
    void stopProgressFlush();
    void saveInFlightMarker(const QString &conversationId, const QString &query);
    void clearInFlightMarker(const std::optional<QString> &conversationId);
    void attachInFlightConversationListener(const QString &conversationId);
    // Reads the conversation document once more as its listener would: a conversation
    // opened after its listener's first reading still meets what its turn left behind.
    QCoro::Task<void> rereadInFlightConversation(QString conversationId);
    void detachInFlightConversationListener(const std::optional<QString> &conversationId);
    void finishInFlightConversation(const QString &conversationId);
    QCoro::Task<void> onInFlightSnapshot(QString conversationId, QVariantMap data);
    // Sets the live text and the answer to the text; the next text segment starts after it.
    void adoptTranscript(const QString &text);
    // The words of a turn whose program ended before it did get the line that says so
    // (kept with the answer), so that a cut answer never reads as a whole one.
    void markTurnInterrupted();
    // Progress events adopted from the store, per conversation.
    QHash<QString, qsizetype> m_adoptedProgressCount;
    QCoro::Task<void> recoverInterruptedTurn(QString conversationId, QVariantMap progress);
    // The line under the words of an answer cut short by the end of its program.
    static constexpr const char *kInterruptedLine = "_Interrupted before it finished._";
    // Before a new question of the open conversation: waits for a recovery under way, then
    // puts the words of a turn a gone program left (its progress record, or this
    // computer's close copy when fuller) under their own question, stored, so that the
    // new question comes after them.
    QCoro::Task<void> placeInterruptedTurn();
    // A recovery of an interrupted turn is sealing its words (recoverInterruptedTurn).
    bool m_recoveringTurn = false;
    // Conversations with a turn in flight when this start found them (their in-flight
    // markers), until a new question of theirs has looked for words left behind.
    QSet<QString> m_resumedConversationIds;
    Completer<void> m_turnRecovered;
    QCoro::Task<void> recoverAfterResume(bool detached);
    void clearStreamingProgressField(const QString &conversationId);

    // ---- media internals --------------------------------------------------------------------
    void upsertMediaToolPlaceholder(const QString &executionId, const QString &preview, const QString &status,
                                    const QString &toolName);
    // Follows the generations the answer's text names that nothing follows yet.
    // from: where in text the names may begin that were not looked for yet (the rest
    // was read on an earlier call).
    void startMediaListenerFromTextIfNeeded(const QString &text, bool complete, qsizetype from = 0);
    // Where the names in the live answer were not looked for yet: a little before the
    // length searched last, while the answer goes on from the text searched then (the
    // response text, the same string, not rewritten since); else its start.
    qsizetype mediaNamesUnsearchedFrom() const;
    // The live answer was searched to its end.
    void noteMediaNamesSearched();
    void cleanupMediaGenerationListener(const QString &executionId);
    void checkForStaleMediaGenerations();
    void ensureMediaTimeoutWatchdogRunning();
    QCoro::Task<void> storeMediaSerialised(QString conversationId, QString executionId, QVariantMap mediaEvent);
    struct GenerationListenerFlags {
        bool wasAlive = false;
        bool draftFallbackRunning = false;
    };
    using DraftSnapshotHandler = std::function<void(const platform::QuerySnapshot &, const QString &field)>;
    void startListeningToGenerationProcesses(const QString &executionId, const QString &toolName);
    QCoro::Task<void> onGenerationSnapshot(QString executionId, QString toolName, platform::DocumentSnapshot snapshot,
                                           std::shared_ptr<GenerationListenerFlags> flags);
    QCoro::Task<void> onGenerationMissing(QString executionId, QString toolName,
                                          std::shared_ptr<GenerationListenerFlags> flags);
    QCoro::Task<void> onGenerationListenerError(QString executionId, QString toolName);
    QCoro::Task<void> settleFromLedgerWhenReachable(QString executionId, QString toolName);
    QCoro::Task<void> timeOutUnlessLedgerKnows(QString executionId, QString toolName);
    QCoro::Task<void> syncMusicLibraryPlaceholder(QString executionId, QString toolName,
                                                  std::optional<QVariantMap> processState);
    // The current avatar of the registered home controller (a map with "id" and "name"),
    // none without one or when it cannot say.
    static QCoro::Task<std::optional<QVariantMap>> currentAvatarForMusicPlaceholder();
    void startListeningToApprovalDrafts(const QString &executionId, const QString &toolName);
    void openResolvedDraftListener(const QString &executionId);
    void onDraftSnapshot(const QString &executionId, const QString &toolName, const platform::QuerySnapshot &snapshot);
    void maybeStopMediaTimeoutWatchdog();
    QDateTime resolveInitialMediaStartTime(const QString &executionId) const;
    QCoro::Task<void> persistMediaToOwningTurn(QString executionId, QVariantMap mediaEvent);
    QCoro::Task<bool> patchExecutionEventInConversation(QString executionId, QString status,
                                                        std::optional<QVariantMap> mediaEvent,
                                                        std::optional<QString> resultPreview);
    QCoro::Task<void> persistStreamingEventsToConversation();
    QCoro::Task<void> updateConversationWithMediaDirectly(QString conversationId, QVariantMap mediaEvent);
    // The live events with the execution's tool calls completed and the media event after.
    QList<AnswerEventPtr> eventsWithDeliveredMedia(const QString &executionId, const AnswerEventPtr &media) const;
    // Shows the media event in the open turn or stores it in its owner.
    QCoro::Task<void> placeDeliveredMedia(QString executionId, QString owner, MediaGeneratedEvent event);
    // The turn is still loading or streaming: its own save at its end stores what changed.
    bool turnStreaming() const { return m_isStreaming || m_isLoading; }

    // ---- media take internals ----------------------------------------------------------------
    QCoro::Task<QVariantMap> requestMusicTake(std::optional<QVariantMap> context, QString url, QString lyrics,
                                              QString style, QString title);
    QCoro::Task<void> runCardAction(QString url, QCoro::Task<QVariantMap> action, QString fallback);
    QSet<QString> m_musicTakesAdded;

    // ---- model internals ----------------------------------------------------------------------
    QString takeModel(const QString &fallback);
    std::optional<QVariantMap> modelEntry(const QString &modelId) const;
    void readModelChoiceForAccount();

    void followAccount(const std::optional<platform::AuthUser> &user);
    // The person's conversations are followed in the store while the controller runs: one
    // written elsewhere (another computer) puts the list's first page read again.
    void watchConversations(const std::optional<QString> &uid);
    void conversationsChanged(const QList<platform::DocumentChange> &changes);

    // ---- steering, stopping and runs elsewhere (internals) ----------------------------------
    // An open board question of the last reply takes the typed text; true when it did.
    QCoro::Task<bool> answerPendingTypedGate(QString text);
    void sendNextTurnAfterStop(const QList<HeldMessage> &next);
    QCoro::Task<void> stopDelegatedWork(QString conversationId, bool fromRemote);
    void watchDeskRunStop(const QString &runId);
    void endDeskRunWatch();
    void onDeskRunStopAsked(const QString &runId);
    void clearRemoteTurn();
    void onRemoteTurnEnded(const QString &chatId, bool stopped);
    QCoro::Task<void> settleAfterRemoteEnd(QString chatId);
    void announceTurnIfStillAway();
    std::optional<BannerRun> openBanner() const;
    QSet<QString> notRunningRunIds() const { return m_stoppedRunIds + m_finishedRunIds; }
    quint64 m_stopHereToken = 0;
    std::unique_ptr<platform::ListenerRegistration> m_deskRunStopWatch;
    QString m_deskRunStopWatchId;
    QString m_remoteTurnDevice;
    QString m_remoteTurnTitle;
    QString m_remoteTurnSurface;
    int m_remoteTurnCount = 0;
    bool m_remoteTurnStopping = false;
    bool m_settlingRemoteEnd = false;
    QString m_lifecycleState = QStringLiteral("resumed");

    // ---- conversation history internals -----------------------------------------------------
    void clearOpening();
    QCoro::Task<bool> loadConversationNumbered(QString conversationId, qint64 generation);
    void openRunningChatWithoutThread(const QString &conversationId);
    void seedOlderMessagePaging(const AgentChatConversation &conversation);
    QCoro::Task<void> restorePlanForConversation(QString conversationId);
    void showHistoryPage(const QList<AgentChatConversation> &list, bool rawFull);
    void clearConversationForNew();
    qsizetype historyIndexOf(const QString &conversationId) const;

    static QCoro::Task<void> ignoreResult(QCoro::Task<bool> task);

    // ---- resending internals ------------------------------------------------------------------
    struct ResendGuard {
        bool running = false;
    };
    QCoro::Task<bool> resend(QString text, QList<ChatMediaAttachment> attachments);
    QCoro::Task<bool> editAndResendAt(qsizetype index, QString newText);

    // ---- openers internals --------------------------------------------------------------------
    static OpenersScopeReader &openersScopeReader();
    std::optional<QString> openersScope() const;
    void startOpenerGrace();
    void showQuestions(const QStringList &questions, bool generic);
    void waitForAgentThenLoadOpeners();
    void armOpenersOnAuthReady(const std::optional<QString> &accountId);

    bool m_started = false;

    // Services.
    std::shared_ptr<DesktopAgentService> m_desktopAgent;
    std::shared_ptr<SearchAgentService> m_searchAgentService;
    AgentRunStatus *m_runStatus = nullptr;
    platform::AuthStateFollower m_authFollower;
    std::optional<QString> m_lastAuthUserId;
    quint64 m_remoteControlToken = 0;
    int m_lifecycleToken = 0; // the window's lifecycle reaches didChangeAppLifecycleState

    // The open conversation.
    std::optional<AgentChatConversation> m_conversation;
    QString m_openingConversationId;
    QString m_openingTitle;
    qint64 m_loadGeneration = 0;
    VariantListModel *m_chatMessages = nullptr;
    VariantListModel *m_chatHistory = nullptr;
    QList<AgentChatConversation> m_history;
    bool m_isLoadingHistory = false;
    CollectionChanges *m_conversationChanges = nullptr;
    bool m_historyReadAgain = false;
    bool m_hasMoreHistory = false;
    bool m_historyFailed = false;
    qint64 m_historyGeneration = 0;

    // The local turn.
    bool m_isLoading = false;
    bool m_isStreaming = false;
    bool m_streamEnded = false;
    QString m_currentQuery;
    // The user message that started the live turn; its reply is stamped with it.
    QString m_turnUserMessageId;
    QList<ChatMediaAttachment> m_currentQueryAttachments;
    QString m_liveText;
    GrowingText m_responseText;
    QList<AnswerEventPtr> m_liveEvents;
    VariantListModel *m_liveEventsModel = nullptr;
    qsizetype m_streamedLength = 0;
    // The live answer's length and the response text's rewrites when it was last
    // searched for generation names (-1: not searched).
    qsizetype m_mediaNamesSearchedTo = -1;
    quint64 m_mediaNamesSearchedRewrites = 0;
    qsizetype m_mediaNamesSearched = 0;
    QString m_chunkBuffer;
    QString m_reasoningBuffer;
    QString m_liveReasoning;
    Timer *m_chunkFlushTimer = nullptr;
    std::optional<SearchAgentResponse> m_currentResponse;
    QVariantList m_replyActions;
    std::optional<qint64> m_activeRequestId;
    qint64 m_requestCounter = 0;
    std::shared_ptr<TurnEventStream> m_activeSubscription;
    std::shared_ptr<TurnWait> m_activeWait;
    std::shared_ptr<CancellationToken> m_turnCancel;
    std::optional<QString> m_streamingConversationId;
    std::optional<qint64> m_streamingOwnerRequestId;
    QSet<qint64> m_doneRequests;
    QSet<qint64> m_steeredRequests;
    QSet<qint64> m_stopSignalledRequests;
    QSet<qint64> m_stoppedRequests;
    QSet<qint64> m_sealedStoppedRequests;
    QSet<qint64> m_endedRequests;
    QSet<QString> m_stoppedConversationIds;
    // Conversations whose last turn ended with a process of this computer that is gone
    // (their in-flight marker names it): a question without an answer there says so at once.
    QSet<QString> m_endedHereConversationIds;
    bool m_detachedToBackground = false;
    std::optional<ErrorEvent> m_lastErrorEvent;
    std::optional<QString> m_errorText;
    QString m_failedQuery;
    QString m_notSavedText;
    // The conversation the store last refused, as it was then: kept until a save lands.
    std::optional<AgentChatConversation> m_unsavedConversation;
    bool m_watchingRoom = false;
    // After a save of the open conversation: what it says when the store refused it.
    void noteConversationSave(bool saved);
    QList<ChatMediaAttachment> m_lastFailedAttachments;
    std::optional<TurnBrake> m_turnBrake;

    // Steering, holding, stopping and runs.
    QStringList m_queuedSteers;
    QList<HeldMessage> m_heldMessages;
    VariantListModel *m_heldMessagesModel = nullptr;
    QString m_stopState;
    Timer *m_stopLineTimer = nullptr;
    std::shared_ptr<Completer<void>> m_pendingStop;
    std::optional<QString> m_deskRunId;
    std::optional<qint64> m_deskRunRequestId;
    std::optional<QString> m_serverRunId;
    std::optional<qint64> m_serverRunRequestId;
    bool m_runStatusPublishing = false;
    QSet<QString> m_stoppedRunIds;
    QSet<QString> m_finishedRunIds;
    QHash<QString, QDateTime> m_ownTurnEndedAt;
    bool m_remoteTurnLive = false;

    // The composer.
    QString m_composerText;
    bool m_composerFocused = false;
    QList<ChatMediaAttachment> m_pendingAttachments;
    VariantListModel *m_pendingAttachmentsModel = nullptr;

    // Model choice.
    QString m_selectedModelId;
    QString m_defaultModelId;
    QVariantList m_availableModels;
    QString m_modelsProblem;
    QMap<QString, QString> m_reasoningEfforts;
    std::optional<QString> m_modelForNextTurn;

    // Progress writing and in-flight recovery.
    bool m_progressDirty = false;
    std::optional<QString> m_progressConversationId;
    Timer *m_progressFlushTimer = nullptr;
    qint64 m_progressSize = 0;
    qsizetype m_lastFlushedTextLength = -1;
    // The events as last written, by identity: an event that changed is a new object,
    // so a step that only changed its state is written too.
    QList<const AnswerEngineEvent *> m_lastFlushedEvents;
    bool m_progressWriteRunning = false;
    // This computer's close copy of the running turn's progress (what a crash would lose).
    std::unique_ptr<LiveTurnCopy> m_liveCopy;
    QHash<QString, std::shared_ptr<platform::ListenerRegistration>> m_inFlightListeners;

    // Media.
    QMap<QString, QString> m_pendingMediaGenerations;
    QHash<QString, std::shared_ptr<platform::ListenerRegistration>> m_mediaSubscriptions;
    QHash<QString, QString> m_executionConversationIds;
    QHash<QString, QDateTime> m_mediaStartTimes;
    QHash<QString, QDateTime> m_mediaReviewCheckedAt;
    QSet<QString> m_deliveredMediaExecutions;
    Timer *m_mediaWatchdog = nullptr;
    // One store write of delivered media at a time per conversation.
    QHash<QString, std::shared_ptr<Completer<void>>> m_mediaStoreChains;
    // ---- composer attachments and dictation ----
    void setUpComposer();
    void onDictationFatal(const QString &message);
    DictationToggle *dictation();
    bool m_isAddingAttachments = false;
    QString m_cardThreadId;
    QString m_focusNotificationId;
    TextEditingController *m_composerField = nullptr;
    DictationToggle *m_dictation = nullptr;
    bool m_dictationStarting = false;
    // ---- media tracking ----
    QSet<QString> m_mediaTimeoutsInFlight;
    QSet<QString> m_placedMediaExecutions;
    QHash<QString, DraftSnapshotHandler> m_draftSnapshotHandlers;

    // Approvals.
    VariantListModel *m_pendingActionRequired = nullptr;
    std::unique_ptr<platform::ListenerRegistration> m_actionListener;
    QString m_actionListenerUserId;

    // ---- approvals in the chat ----
    void ensureActionRequiredListeners(const std::optional<QString> &uid);
    void startActionRequiredListeners();
    void stopActionRequiredListeners();
    void applyFirestoreEventsSnapshot(const platform::QuerySnapshot &snapshot);
    void onDraftsSnapshot(const platform::QuerySnapshot &snapshot);
    void scheduleArRefresh(qint64 delayMs);
    void markEventResponded(const QString &eventId);
    void dropExpiredResponded();
    // Keeps the shown copy of an item when the new one lost its media or thumbnail.
    QList<ActionRequiredItem> keepShownMedia(QList<ActionRequiredItem> items) const;
    void setActionItems(QList<ActionRequiredItem> items);
    QList<ActionRequiredItem> m_actionItems;
    QSet<QString> m_liveActionIds;
    QHash<QString, QDateTime> m_recentlyResponded;
    bool m_actionsPrimed = false;
    std::optional<QDateTime> m_lastActionLoad;
    std::unique_ptr<platform::ListenerRegistration> m_draftsListener;
    bool m_eventsSnapshotSeen = false;
    bool m_draftsSnapshotSeen = false;
    Timer *m_actionRefreshTimer = nullptr;

    // ---- conversation history, earlier messages, resending and openers ----
    std::shared_ptr<Completer<void>> m_openingLoad;
    bool m_isLoadingMoreHistory = false;
    bool m_hasOlderMessages = false;
    QString m_olderMessagesAnchorId;
    bool m_isLoadingOlderMessages = false;
    ThreadScrollController *m_threadScroll = nullptr;
    bool m_threadHeldAtEnd = false;
    bool m_restoringQuery = false;
    QString m_earlierForConversationId;
    QList<AgentChatMessage> m_earlierForHistory;
    ResendGuard m_resendGuard;
    QString m_retryingMessageId;
    QStringList m_suggestedQuestions;
    bool m_isLoadingSuggestions = false;
    bool m_isPrimingOpeners = false;
    bool m_openersGeneric = false;
    QString m_openersContext;
    bool m_contextOpenersActive = false;
    Timer *m_openerGraceTimer = nullptr;
    Timer *m_primeTimer = nullptr;
    QHash<QString, QString> m_openerFingerprints;
    QSet<QString> m_primedScopes;
    QHash<QString, QStringList> m_openersByScope;
    std::optional<QString> m_openersUserId;
    QMetaObject::Connection m_agentWaitWorker;
    QMetaObject::Connection m_agentWaitSelected;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
