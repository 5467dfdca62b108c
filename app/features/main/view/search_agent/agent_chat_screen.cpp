#include "features/main/view/search_agent/agent_chat_screen.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_profile.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/brake_continue_controller.h"
#include "services/device/channel/editor_presence.h"
#include "services/usage/user_activity_service.h"
#include "utils/text_utils.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>

namespace qm {

QStringList AgentChatScreen::fallbackQuestions() {
    return {QStringLiteral("What real-life pattern is holding me back right now?"),
            QStringLiteral("What should I post next to improve my viral odds?"),
            QStringLiteral("What should I learn next to level up faster?")};
}

AgentChatScreen::AgentChatScreen(QObject *parent)
    : QObject(parent), m_thread(new AgentChatThread(this)), m_follow(new StreamFollow(this)),
      m_brake(new BrakeContinueController(this)) {
    // Another agent drops the start screen's chosen questions.
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, &AgentChatScreen::refresh);
    // The brake row's Continue carries the braked turn on.
    m_brake->setContinueAction([this] {
        if (m_controller)
            spawn(m_controller->continueAfterBrake());
    });
}

AgentChatScreen::~AgentChatScreen() {
    *m_alive = false;
    m_follow->dispose();
}

void AgentChatScreen::componentComplete() {
    m_complete = true;
    if (m_controller) {
        start();
        return;
    }
    // A host that gives the controller sets it as the screen is created; otherwise the
    // chat's one controller is taken once the creation is over (made now when a screen
    // opens before start-up made it).
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired() || m_controller)
                return;
            auto registered = Services::instance().tryFind<SearchAgentController>();
            if (!registered) {
                registered = std::make_shared<SearchAgentController>();
                Services::instance().put(registered);
            }
            setController(registered.get());
        },
        Qt::QueuedConnection);
}

SearchAgentController *AgentChatScreen::controller() const { return m_controller.data(); }

QObject *AgentChatScreen::controllerObject() const { return m_controller.data(); }

void AgentChatScreen::setControllerObject(QObject *controller) {
    setController(qobject_cast<SearchAgentController *>(controller));
}

void AgentChatScreen::setController(SearchAgentController *controller) {
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_thread->setController(controller);
    if (controller) {
        for (auto signal : {&SearchAgentController::changed, &SearchAgentController::conversationChanged,
                            &SearchAgentController::openingChanged, &SearchAgentController::turnChanged,
                            &SearchAgentController::stopChanged, &SearchAgentController::remoteTurnChanged,
                            &SearchAgentController::openersChanged, &SearchAgentController::composerChanged})
            connect(controller, signal, this, &AgentChatScreen::refresh);
        connect(controller->pendingAttachmentsModel(), &QAbstractItemModel::modelReset, this,
                &AgentChatScreen::followVideoHint);
    }
    Q_EMIT controllerChanged();
    refresh();
    if (controller && m_composerShownWithoutController) {
        m_composerShownWithoutController = false;
        sendLeftText(controller->composerText());
    }
    if (m_complete)
        start();
}

QString AgentChatScreen::bodyFor(const QString &openingId, bool hasConversation, const QString &currentQuery,
                                 bool streaming) {
    if (!openingId.isEmpty())
        return QStringLiteral("opening");
    if (!hasConversation && currentQuery.isEmpty() && !streaming)
        return QStringLiteral("start");
    return QStringLiteral("thread");
}

void AgentChatScreen::refresh() {
    SearchAgentController *c = m_controller;
    const QString body = c ? bodyFor(c->openingConversationId(), c->currentConversation().has_value(),
                                     c->currentQuery(), c->isStreaming())
                           : QStringLiteral("start");
    if (body != m_body) {
        m_body = body;
        Q_EMIT bodyChanged();
    }
    // The start screen's questions are chosen afresh each time it shows.
    chooseStarterQuestions(body == QLatin1String("start"));
    watchErrors();

    const bool running = c && (c->isStreaming() || c->isLoading() || c->remoteTurnLive());
    if (running != m_running) {
        m_running = running;
        Q_EMIT runningChanged();
    }
    const QString query = c ? c->currentQuery() : QString();
    if (query != m_lastQuery) {
        m_lastQuery = query;
        if (!query.isEmpty()) {
            ++m_entrance;
            m_follow->latch();
            Q_EMIT querySubmitted();
            if (!c->restoringQuery())
                Q_EMIT endScrollWanted();
        }
    }
    if (c && c->turnBrake() && !c->isStreaming())
        m_brake->setBrake(c->turnBrake()->reason, static_cast<int>(c->turnBrake()->count));
    else
        m_brake->clear();
    Q_EMIT stateChanged();
}

void AgentChatScreen::chooseStarterQuestions(bool onStart) {
    SearchAgentController *c = m_controller;
    const bool hasMessages = c && c->currentConversation() && !c->currentConversation()->messages.isEmpty();
    if (!onStart || !c || !c->currentQuery().isEmpty() || hasMessages || c->isStreaming()) {
        m_starterQuestions.clear();
        m_starterChosen = false;
        m_startPending = false;
        Q_EMIT startChanged();
        return;
    }
    // Nothing is chosen before the screen has asked the controller for its openers.
    if (!m_started) {
        Q_EMIT startChanged();
        return;
    }
    const QString agentId = AgentRegistry::instance().activeId();
    const QString context = c->openersContext();
    if (m_starterChosen) {
        const bool otherAgent = !m_starterAgentId.isEmpty() && !agentId.isEmpty() && m_starterAgentId != agentId;
        if (otherAgent || m_starterContextTitle != context) {
            m_starterChosen = false;
            m_starterQuestions.clear();
        } else if (m_starterAgentId.isEmpty()) {
            m_starterAgentId = agentId;
        }
    }
    const QStringList suggested = c->suggestedQuestions();
    m_startPending =
        c->isPrimingOpeners() || (c->isLoadingSuggestions() && (suggested.isEmpty() || !context.isEmpty()));
    if (!m_starterChosen && !m_startPending) {
        m_starterQuestions = resolveStarterQuestions(suggested);
        m_starterAgentId = agentId;
        m_starterContextTitle = context;
        m_starterChosen = true;
    }
    Q_EMIT startChanged();
}

QString AgentChatScreen::startTitle() const {
    if (m_controller && !m_controller->openersContext().isEmpty())
        return m_controller->openersContext();
    const QString name = AgentRegistry::instance().activeName();
    return name.isEmpty() ? QStringLiteral("Companion") : name;
}

bool AgentChatScreen::startTitleIsContext() const { return m_controller && !m_controller->openersContext().isEmpty(); }

QString AgentChatScreen::startTagline() const {
    const auto active = AgentRegistry::instance().active();
    const QString tagline = active && active->tagline ? active->tagline->trimmed() : QString();
    return tagline.isEmpty() ? QStringLiteral("Ask questions, create images or music") : tagline;
}

bool AgentChatScreen::chatEmpty() const {
    SearchAgentController *c = m_controller;
    if (!c)
        return true;
    if (!c->openingConversationId().isEmpty())
        return false;
    const auto &conversation = c->currentConversation();
    return !conversation || (conversation->messages.isEmpty() && conversation->displayMessageCount().value_or(0) < 1);
}

QString AgentChatScreen::composerHint() const {
    return m_controller ? m_controller->composerHint() : QStringLiteral("Message");
}

void AgentChatScreen::watchErrors() {
    // A turn's first error gives a toast: the controller publishes the error event
    // before it sets the error's text, so a later event of the same turn (or the
    // offline explanation published after the text) gives none.
    SearchAgentController *c = m_controller;
    const auto &event = c ? c->lastErrorEvent() : std::nullopt;
    if (!event) {
        m_errorSeen = false;
        m_lastErrorSeen.clear();
        return;
    }
    if (m_errorSeen && m_lastErrorSeen == event->message)
        return;
    m_errorSeen = true;
    m_lastErrorSeen = event->message;
    if (c->errorText().isEmpty() && m_started)
        QmToast::instance().showErrorToast(event->message);
}

QString AgentChatScreen::videoHintFor(bool online, const QStringList &services, const QString &device) {
    if (online && services.contains(QStringLiteral("open_editor")))
        return QStringLiteral("Ask me to open this on ") +
               (device.trimmed().isEmpty() ? QStringLiteral("your computer") : device.trimmed()) +
               QStringLiteral(" and it lands on the timeline.");
    return QStringLiteral("Video editing happens on your computer — open Quillmere there and I can put this on the "
                          "timeline.");
}

void AgentChatScreen::followVideoHint() {
    bool video = false;
    if (m_controller) {
        for (const ChatMediaAttachment &a : m_controller->pendingAttachments())
            video = video || a.type.trimmed().toLower() == QLatin1String("video");
    }
    if (!video) {
        // The request is dropped, so the next video asks again.
        ++m_videoRequest;
        m_videoAsked = false;
        if (!m_videoHint.isEmpty() || m_videoHintReady) {
            m_videoHint.clear();
            m_videoHintReady = false;
            Q_EMIT videoHintChanged();
        }
        return;
    }
    if (m_videoAsked)
        return;
    m_videoAsked = true;
    const int request = ++m_videoRequest;
    const std::weak_ptr<bool> alive = m_alive;
    auto ask = [](AgentChatScreen *self, std::weak_ptr<bool> alive, int request) -> QCoro::Task<void> {
        DesktopStatus status;
        try {
            auto asking = DesktopLink::instance().status();
            status = co_await std::move(asking);
        } catch (...) {
            status = {};
        }
        if (alive.expired() || self->m_videoRequest != request)
            co_return;
        self->m_videoHintReady = status.online && status.services.contains(QStringLiteral("open_editor"));
        self->m_videoHint = videoHintFor(status.online, status.services, status.device);
        Q_EMIT self->videoHintChanged();
    };
    spawn(ask(this, alive, request));
}

QVariantMap AgentChatScreen::attachmentNote(int index) const {
    if (!m_controller || index < 0 || index >= m_controller->pendingAttachments().size())
        return {};
    const ChatMediaAttachment &a = m_controller->pendingAttachments().at(index);
    const QString type = a.type.trimmed().toLower();
    const QString kind = type == QLatin1String("video")   ? QStringLiteral("video")
                         : type == QLatin1String("audio") ? QStringLiteral("audio")
                                                          : QStringLiteral("image");
    QString name;
    const QVariant original = a.metadata ? a.metadata->value(QStringLiteral("original_filename")) : QVariant();
    if (original.typeId() == QMetaType::QString)
        name = original.toString();
    else if (a.title)
        name = *a.title;
    else
        name = kind;
    const QString hint = kind == QLatin1String("video") ? QStringLiteral("e.g. my intro clip — use the first 5 seconds")
                         : kind == QLatin1String("audio") ? QStringLiteral("e.g. my voiceover — put it under the intro")
                                                          : QStringLiteral("e.g. my logo — put it in the corner");
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("name"), name},
            {QStringLiteral("hint"), hint},
            {QStringLiteral("note"), a.description.value_or(QString())},
            {QStringLiteral("url"), a.url}};
}

void AgentChatScreen::saveAttachmentNote(int index, const QString &text) {
    // Written after the frame that closes the sheet, so the sheet is gone before the
    // list changes; the position is checked again then.
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive, index, text] {
            if (alive.expired() || !m_controller)
                return;
            if (index >= 0 && index < m_controller->pendingAttachments().size())
                m_controller->updatePendingImageDescription(index, text);
        },
        Qt::QueuedConnection);
}

void AgentChatScreen::attachFiles() {
    if (m_controller && !m_controller->isLoading() && !m_controller->isAddingAttachments())
        spawn(m_controller->addAttachments());
}

void AgentChatScreen::toggleDictation() {
    if (m_controller)
        spawn(m_controller->toggleRecording());
}

void AgentChatScreen::composerShown() {
    if (!m_controller) {
        // The controller comes once the screen is made: the text left then is the one.
        m_composerShownWithoutController = true;
        return;
    }
    sendLeftText(m_controller->composerText());
}

void AgentChatScreen::sendLeftText(const QString &left) {
    if (left.isEmpty())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    Timer::singleShot(300, this, [this, alive, left] {
        SearchAgentController *c = m_controller;
        if (alive.expired() || !c || c->composerText() != left || c->isLoading() ||
            !c->openingConversationId().isEmpty())
            return;
        c->clearCurrentResponse();
        spawn(c->submitQuery(left));
    });
}

QStringList AgentChatScreen::resolveStarterQuestions(const QStringList &suggested) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &q : suggested) {
        const QString cleaned = sanitizeQuestionText(q);
        if (cleaned.isEmpty() || !isSafeChipText(cleaned) || seen.contains(cleaned))
            continue;
        seen.insert(cleaned);
        out.append(cleaned);
        if (out.size() == 3)
            break;
    }
    return out.isEmpty() ? fallbackQuestions() : out;
}

QString AgentChatScreen::stopButtonLabel() const {
    return m_controller ? m_controller->stopButtonLabel() : QStringLiteral("Stop");
}

bool AgentChatScreen::stopDimmed() const {
    return m_controller && m_controller->stopState() == QLatin1String("stopping");
}

void AgentChatScreen::start() {
    if (m_started || !m_controller)
        return;
    m_started = true;
    // The drawer opened: its first query (if any) goes to the usage record, unawaited.
    UserActivityService::trackAgentChatInitiated(m_initialQuery.isEmpty() ? std::nullopt
                                                                          : std::optional<QString>(m_initialQuery));
    ensureResponseReconstructed();
    if (m_analysisContext.isEmpty()) {
        m_controller->leaveContextOpeners();
        spawn(m_controller->loadOpenersForStartScreen());
    } else {
        spawn(m_controller->loadAnalysisQuestions(m_analysisContext, m_contextTitle));
    }
    const std::weak_ptr<bool> alive = m_alive;
    if (!m_initialQuery.isEmpty()) {
        const QString query = m_initialQuery;
        QMetaObject::invokeMethod(
            this,
            [this, alive, query] {
                if (alive.expired() || !*alive.lock() || !m_controller)
                    return;
                m_controller->setComposerText(QString());
                spawn(m_controller->submitQuery(query));
            },
            Qt::QueuedConnection);
    }
    const QString conversationId = m_initialConversationId.trimmed();
    if (!conversationId.isEmpty()) {
        // The first frame already shows the opening view.
        m_controller->markOpening(conversationId);
        QMetaObject::invokeMethod(
            this,
            [this, alive, conversationId] {
                if (!alive.expired())
                    openConversation(conversationId);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_initialQuery.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (!alive.expired() && m_controller)
                    spawn(m_controller->refreshOpenConversationFromServer());
            },
            Qt::QueuedConnection);
    }
    const QString person = m_initialUserMessage.trimmed();
    const QString agent = m_initialAssistantMessage.trimmed();
    if (!person.isEmpty() || !agent.isEmpty())
        m_controller->seedConversationWithInitialMessages(agent, person);
    refresh();
}

void AgentChatScreen::ensureResponseReconstructed() {
    SearchAgentController *c = m_controller;
    const auto &conversation = c->currentConversation();
    if (!conversation || conversation->messages.isEmpty() || c->currentResponse() || c->isStreaming())
        return;
    const auto &messages = conversation->messages;
    auto lastWithRole = [&](const QString &role) -> const AgentChatMessage & {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).role == role)
                return messages.at(i);
        }
        return messages.first();
    };
    const AgentChatMessage &answer = lastWithRole(QStringLiteral("assistant"));
    if (answer.role != QLatin1String("assistant"))
        return;
    c->reconstructResponseFromStoredEvents(answer.streamingEvents.value_or(QVariantList()), answer.content);
}

bool AgentChatScreen::canSend(const QString &text) const {
    return !text.trimmed().isEmpty() || (m_controller && !m_controller->pendingAttachments().isEmpty());
}

bool AgentChatScreen::submitComposer() {
    SearchAgentController *c = m_controller;
    if (!c)
        return false;
    if (c->isAddingAttachments()) {
        QmToast::instance().showInfoToast(QStringLiteral("Your files are still uploading. Send again in a moment."));
        return false;
    }
    if (!c->openingConversationId().isEmpty()) {
        QmToast::instance().showInfoToast(QStringLiteral("This chat is still opening. Send again in a moment."));
        return false;
    }
    const QString text = c->composerText().trimmed();
    if (text.isEmpty() && c->pendingAttachments().isEmpty())
        return false;
    // The attachments leave the composer before the controller is called, so a second
    // Enter cannot send them twice.
    const QList<ChatMediaAttachment> attachments = c->consumePendingImageAttachments();
    spawn(c->submitQuery(text, attachments));
    return true;
}

bool AgentChatScreen::composerKey(int key, int modifiers) {
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (key == Qt::Key_V && (mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        ++m_pasteRequests;
        Q_EMIT pasteRequested();
        if (m_controller)
            spawn(m_controller->pasteImageAttachment());
        return false;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::ShiftModifier)) {
        if (m_controller && canSend(m_controller->composerText()))
            submitComposer();
        return true;
    }
    return false;
}

void AgentChatScreen::stop() {
    if (m_controller && !stopDimmed())
        spawn(m_controller->stopActiveAgentTask());
}

void AgentChatScreen::newConversation() {
    if (m_controller)
        spawn(m_controller->startNewConversation());
}

void AgentChatScreen::openConversation(const QString &conversationId) {
    if (!m_controller || conversationId.trimmed().isEmpty())
        return;
    auto load = [](QPointer<SearchAgentController> c, QString id) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto loading = c->loadConversation(id);
        co_await std::move(loading);
    };
    spawn(load(m_controller, conversationId.trimmed()));
}

void AgentChatScreen::refreshOpenConversation() {
    if (m_controller)
        spawn(m_controller->refreshOpenConversationFromServer());
}

bool AgentChatScreen::sameConversation(const QString &a, const QString &b) const {
    return !a.trimmed().isEmpty() && !b.trimmed().isEmpty() && SearchAgentController::isSameThread(a, b);
}

void AgentChatScreen::sendQuestion(const QString &text) {
    if (!m_controller || text.trimmed().isEmpty())
        return;
    m_controller->setComposerText(text);
    spawn(m_controller->submitQuery(text));
}

void AgentChatScreen::retryTurn() {
    if (m_controller && !m_controller->isStreaming() && !m_controller->isLoading())
        spawn(m_controller->retryLastFailed());
}

void AgentChatScreen::retrySave() {
    if (m_controller)
        spawn(m_controller->saveAgain());
}

void AgentChatScreen::retryUnanswered() {
    if (m_controller)
        spawn(m_controller->retryUnansweredMessage());
}

void AgentChatScreen::continueTurn() {
    if (m_controller && !m_controller->canStopTurn())
        spawn(m_controller->submitQuery(QStringLiteral("Continue")));
}

void AgentChatScreen::editAndResend(const QString &messageId, const QString &text) {
    const QString trimmed = text.trimmed();
    if (!m_controller || trimmed.isEmpty())
        return;
    auto edit = [](QPointer<SearchAgentController> c, QString id, QString t) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto editing = c->editAndResend(id, t);
        co_await std::move(editing);
    };
    spawn(edit(m_controller, messageId, trimmed));
}

void AgentChatScreen::answerGate(const QVariantMap &gate, bool approve, const QString &decision) {
    if (!m_controller)
        return;
    auto answer = [](QPointer<SearchAgentController> c, QVariantMap g, bool yes, QString words) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto sending = c->answerFlowGate(g.value(QStringLiteral("activityId")).toString(), yes, words,
                                         g.value(QStringLiteral("questionId")).toString(),
                                         g.value(QStringLiteral("eventId")).toString(),
                                         g.value(QStringLiteral("brief")).toString());
        co_await std::move(sending);
    };
    spawn(answer(m_controller, gate, approve, decision));
}

void AgentChatScreen::approvalAnswered(const QString &approvalId, const QString &answer) {
    m_thread->approvals()->answered(approvalId, answer);
}

void AgentChatScreen::answerServerRequest(const QString &eventId, bool approved) {
    if (m_controller)
        m_controller->respondToActionRequiredById(eventId, approved);
}

void AgentChatScreen::removeAttachment(int index) {
    if (m_controller)
        m_controller->removePendingImageAttachmentAt(index);
}

void AgentChatScreen::renameChat(const QString &conversationId, const QString &currentTitle, const QString &answer) {
    const QString title = answer.trimmed();
    if (!m_controller || title.isEmpty() || title == currentTitle.trimmed())
        return;
    auto rename = [](QPointer<SearchAgentController> c, std::weak_ptr<bool> alive, QString id,
                     QString newTitle) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto renaming = c->renameConversation(id, newTitle);
        const bool done = co_await std::move(renaming);
        if (!done && !alive.expired())
            QmToast::instance().showBottomSnackbar(QStringLiteral("Couldn't rename that chat. Try again."), QString(),
                                                   QColor(0xFFE53935), kChatNoticeMs);
    };
    spawn(rename(m_controller, m_alive, conversationId, title));
}

void AgentChatScreen::deleteChat(const QString &conversationId) {
    if (!m_controller)
        return;
    auto remove = [](QPointer<SearchAgentController> c, std::weak_ptr<bool> alive, QString id) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto deleting = c->deleteConversation(id);
        const bool done = co_await std::move(deleting);
        if (!done && !alive.expired())
            QmToast::instance().showBottomSnackbar(QStringLiteral("Couldn't delete that chat. Try again."), QString(),
                                                   QColor(0xFFE53935), kChatNoticeMs);
    };
    spawn(remove(m_controller, m_alive, conversationId));
}

void AgentChatScreen::loadHistory() {
    if (m_controller)
        spawn(m_controller->loadChatHistory());
}

bool AgentChatScreen::claimEntrance(const QString &turnKey) {
    if (turnKey != QLatin1String("live") && turnKey != QLatin1String("streaming"))
        return false;
    if (m_claimedEntrance != m_entrance) {
        m_claimedEntrance = m_entrance;
        m_entranceOpen = true;
        // The rows made in this step enter together; later builds start at full opacity.
        const std::weak_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (!alive.expired())
                    m_entranceOpen = false;
            },
            Qt::QueuedConnection);
    }
    return m_entranceOpen;
}

void AgentChatScreen::focusShown(const QString &notificationId) {
    const std::weak_ptr<bool> alive = m_alive;
    Timer::singleShot(3000, this, [this, alive, notificationId] {
        if (!alive.expired() && m_controller && m_controller->focusNotificationId() == notificationId)
            m_controller->setFocusNotificationId(QString());
    });
}

void AgentChatScreen::copyText(const QString &text) {
    if (text.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    QmToast::instance().showCopiedToast(QStringLiteral("Message copied to clipboard"));
}

} // namespace qm
