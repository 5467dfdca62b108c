#include "features/main/view/search_agent/agent_chat_screen.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/text/agent_chat_words.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/runs/brake_continue_controller.h"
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
    m_brake->setContinueAction([this] { continueTurn(); });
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
                            &SearchAgentController::stopChanged, &SearchAgentController::remoteTurnChanged})
            connect(controller, signal, this, &AgentChatScreen::refresh);
    }
    Q_EMIT controllerChanged();
    refresh();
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
    if (body != QLatin1String("start"))
        m_starterQuestions.clear();
    else if (m_starterQuestions.isEmpty())
        m_starterQuestions = resolveStarterQuestions({});
    Q_EMIT startChanged();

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
        }
    }
    if (c && c->turnBrake() && !c->isStreaming())
        m_brake->setBrake(c->turnBrake()->reason, static_cast<int>(c->turnBrake()->count));
    else
        m_brake->clear();
    Q_EMIT stateChanged();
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
    if (m_controller && m_controller->stopState() == QLatin1String("stopping"))
        return TurnStopped::stoppingWord();
    return QStringLiteral("Stop");
}

bool AgentChatScreen::stopDimmed() const {
    return m_controller && m_controller->stopState() == QLatin1String("stopping");
}

void AgentChatScreen::start() {
    if (m_started || !m_controller)
        return;
    m_started = true;
    ensureResponseReconstructed();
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
    if (!conversationId.isEmpty())
        openConversation(conversationId);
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
    if (!c->openingConversationId().isEmpty()) {
        QmToast::instance().showInfoToast(QStringLiteral("This chat is still opening. Send again in a moment."));
        return false;
    }
    const QString text = c->composerText().trimmed();
    const QList<ChatMediaAttachment> attachments = c->pendingAttachments();
    if (text.isEmpty() && attachments.isEmpty())
        return false;
    // The attachments leave the composer before the controller is called, so a second
    // Enter cannot send them twice.
    c->setPendingAttachments({});
    spawn(c->submitQuery(text, attachments));
    return true;
}

bool AgentChatScreen::composerKey(int key, int modifiers) {
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (key == Qt::Key_V && (mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        ++m_pasteRequests;
        Q_EMIT pasteRequested();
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

void AgentChatScreen::removeAttachment(int index) {
    if (!m_controller)
        return;
    QList<ChatMediaAttachment> attachments = m_controller->pendingAttachments();
    if (index < 0 || index >= attachments.size())
        return;
    attachments.removeAt(index);
    m_controller->setPendingAttachments(attachments);
}

void AgentChatScreen::loadHistory() {
    if (m_controller)
        spawn(m_controller->loadChatHistory());
}

void AgentChatScreen::copyText(const QString &text) {
    if (text.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    QmToast::instance().showCopiedToast(QStringLiteral("Message copied to clipboard"));
}

} // namespace qm
