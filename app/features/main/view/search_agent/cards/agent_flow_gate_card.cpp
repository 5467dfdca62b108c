#include "features/main/view/search_agent/cards/agent_flow_gate_card.h"

#include "core/account_scope.h"
#include "features/approvals/thread_server_cards.h"
#include "features/loops/model/loop.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_sources.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/editor/editor_launcher.h"
#include "services/requests/server_approvals.h"

namespace qm {

namespace {

AgentFlowGateCardModel::TargetResolver &targetResolver() {
    static AgentFlowGateCardModel::TargetResolver resolver;
    return resolver;
}

AgentFlowGateCardModel::SheetOpener &sheetOpener() {
    static AgentFlowGateCardModel::SheetOpener opener;
    return opener;
}

QString gateText(const std::optional<QString> &value) { return value.value_or(QString()).trimmed(); }

// The outcome of an action's task: false when it fails.
QCoro::Task<bool> outcomeOf(QCoro::Task<bool> task) {
    try {
        const bool ok = co_await std::move(task);
        co_return ok;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> refused() { co_return false; }

QCoro::Task<void> openEditor(QString link, QString avatar) {
    auto opening = EditorLauncher::open(link, avatar);
    co_await std::move(opening);
}

} // namespace

AgentFlowGateCardModel::AgentFlowGateCardModel(QObject *parent) : QObject(parent), m_card(new RequestCardModel(this)) {
    ThreadServerCards::installPreviews();
    m_card->setSize(RequestSize::full);
    QPointer<AgentFlowGateCardModel> self(this);
    m_card->setAnswerHandler([self](RequestButton button, std::optional<QString> words) -> QCoro::Task<bool> {
        if (!self)
            return refused();
        return self->answer(std::move(button), std::move(words));
    });
    m_card->setTypedHandler([self](QString text) -> QCoro::Task<bool> {
        if (!self)
            return refused();
        return self->typed(std::move(text));
    });
    m_card->setWordsHandler([self](QString words) {
        if (self)
            self->setBrief(words);
    });
    m_card->setOpenHandler([self] {
        if (self)
            self->openSheet();
    });
    m_card->setLinkHandler([self](QString link) {
        if (!self)
            return;
        const QString avatar = self->m_target ? self->m_target->avatarId : QString();
        spawn(openEditor(link, avatar));
    });
}

AgentFlowGateCardModel::~AgentFlowGateCardModel() = default;

FlowGateEvent AgentFlowGateCardModel::stoppedIfWaiting(const FlowGateEvent &gate, bool turnStopped) {
    if (turnStopped && (gate.status == QLatin1String("pending") || gate.status == QLatin1String("loading") ||
                        gate.status == QLatin1String("error")))
        return gate.withStatus(QStringLiteral("stopped"));
    return gate;
}

QString AgentFlowGateCardModel::actionFor(const QString &buttonId, const FlowGateEvent &gate) {
    if (buttonId == QLatin1String("approve") || buttonId == QLatin1String("retry") ||
        buttonId == QLatin1String("cancel"))
        return buttonId;
    if (gate.flow == QLatin1String("editor-review") || !gateText(gate.approvalId).isEmpty())
        return QStringLiteral("answer");
    return {};
}

QCoro::Task<std::optional<GateOpenTarget>> AgentFlowGateCardModel::resolveOpenTarget(FlowGateEvent gate) {
    if (const TargetResolver resolver = targetResolver()) {
        auto resolving = resolver(gate);
        co_return co_await std::move(resolving);
    }
    const QString path = EditorLauncher::docPath(gateText(gate.editor), gateText(gate.docId));
    if (!path.isEmpty())
        co_return GateOpenTarget{QString(), path};
    const QString activityId = gateText(gate.activityId);
    const QString uid = currentAccountId();
    if (activityId.isEmpty() || uid.isEmpty() || activityId.contains(QLatin1Char('/')))
        co_return std::nullopt;
    try {
        const platform::DocumentReference ref(QStringLiteral("users/%1/loops/%2").arg(uid, activityId));
        auto reading = platform::Platform::instance().documents().get(ref);
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists || snapshot.data.isEmpty())
            co_return std::nullopt;
        const Loop card = Loop::fromFirestore(activityId, snapshot.data);
        const QString address = card.runEditorUrl();
        if (address.isEmpty())
            co_return std::nullopt;
        co_return GateOpenTarget{card.avatarId, address};
    } catch (...) {
        co_return std::nullopt;
    }
}

void AgentFlowGateCardModel::setSheetOpener(SheetOpener opener) { sheetOpener() = std::move(opener); }

bool AgentFlowGateCardModel::openSheet() {
    const QString eventId = gateText(shownGate().eventId);
    if (eventId.isEmpty())
        return false;
    Q_EMIT sheetRequested(eventId);
    const SheetOpener opener = sheetOpener();
    return opener && opener(eventId);
}

void AgentFlowGateCardModel::setTargetResolver(TargetResolver resolver) { targetResolver() = std::move(resolver); }

void AgentFlowGateCardModel::setGateMap(const QVariantMap &map) {
    if (m_hasGate && map == m_gateMap)
        return;
    m_gateMap = map;
    setGate(FlowGateEvent::fromJson(map));
}

void AgentFlowGateCardModel::setGate(const FlowGateEvent &gate) {
    const bool first = !m_hasGate;
    const QString before = m_hasGate ? gateText(m_gate.approvalId) : QString();
    m_gate = gate;
    m_hasGate = true;
    if (first)
        m_brief = gate.brief;
    if (before != gateText(gate.approvalId))
        m_record.reset();
    follow();
    resolveTarget();
    redraw();
    Q_EMIT gateChanged();
}

void AgentFlowGateCardModel::setTurnStopped(bool stopped) {
    if (stopped == m_turnStopped)
        return;
    m_turnStopped = stopped;
    redraw();
    Q_EMIT gateChanged();
}

void AgentFlowGateCardModel::setFollowsRecord(bool follows) {
    if (follows == m_followsRecord)
        return;
    m_followsRecord = follows;
    follow();
    redraw();
    Q_EMIT gateChanged();
}

QObject *AgentFlowGateCardModel::chatObject() const { return m_chat.data(); }

void AgentFlowGateCardModel::setChatObject(QObject *chat) {
    auto *controller = qobject_cast<SearchAgentController *>(chat);
    if (controller == m_chat)
        return;
    m_chat = controller;
    Q_EMIT gateChanged();
}

void AgentFlowGateCardModel::setActions(Actions actions) {
    m_actions = std::move(actions);
    m_ownActions = true;
}

void AgentFlowGateCardModel::setBrief(const QString &brief) {
    if (brief == m_brief)
        return;
    m_brief = brief;
    Q_EMIT briefChanged();
}

bool AgentFlowGateCardModel::serverApproval() const { return !gateText(m_gate.approvalId).isEmpty(); }

QString AgentFlowGateCardModel::cardKey() const {
    const auto &request = m_card->request();
    return QStringLiteral("gate_card_") + (request ? request->id : QString());
}

void AgentFlowGateCardModel::setRecord(const std::optional<QVariantMap> &record) {
    if (record == m_record)
        return;
    m_record = record;
    redraw();
    Q_EMIT gateChanged();
}

FlowGateEvent AgentFlowGateCardModel::shownGate() const {
    FlowGateEvent gate = m_gate;
    if (serverApproval() && m_record)
        gate = ServerApprovals::merge(gate, m_record, Clock::instance().now());
    return stoppedIfWaiting(gate, m_turnStopped);
}

void AgentFlowGateCardModel::follow() {
    const QString id = m_followsRecord ? gateText(m_gate.approvalId) : QString();
    if (id == m_watched && (m_watch || id.isEmpty()))
        return;
    m_watch.reset();
    m_watched = id;
    if (id.isEmpty())
        return;
    QPointer<AgentFlowGateCardModel> self(this);
    m_watch = std::make_unique<StreamSubscription>(
        ServerApprovals::watch(id, [self, id](const std::optional<QVariantMap> &record) {
            if (self && self->m_watched == id)
                self->setRecord(record);
        }));
}

void AgentFlowGateCardModel::resolveTarget() {
    // The target is read once, from the gate the card was made with.
    if (!m_targetFor.isNull())
        return;
    m_targetFor = QStringLiteral("");
    spawn(resolving(QPointer<AgentFlowGateCardModel>(this), m_gate, ++m_generation));
}

QCoro::Task<void> AgentFlowGateCardModel::resolving(QPointer<AgentFlowGateCardModel> self, FlowGateEvent gate,
                                                    int generation) {
    auto reading = resolveOpenTarget(std::move(gate));
    const std::optional<GateOpenTarget> target = co_await std::move(reading);
    if (!self || self->m_generation != generation)
        co_return;
    self->m_target = target;
    self->m_targetResolved = true;
    self->redraw();
    Q_EMIT self->gateChanged();
}

void AgentFlowGateCardModel::redraw() {
    if (!m_hasGate)
        return;
    const FlowGateEvent gate = shownGate();
    std::optional<RequestOpenWork> open;
    if (m_targetResolved && m_target) {
        QString editor = gateText(m_gate.editor);
        if (const auto url = EditorLauncher::urlFor(m_target->address)) {
            if (const auto doc = EditorLauncher::editorDocOf(*url))
                editor = doc->kind;
        }
        open = RequestOpenWork{m_target->address, EditorLauncher::openLabel(editor)};
    }
    m_card->setRequest(RequestFrom::gate(gate, m_brief, std::nullopt, open));
}

AgentFlowGateCardModel::Actions AgentFlowGateCardModel::chatActions() const {
    if (m_ownActions)
        return m_actions;
    Actions actions;
    if (!m_chat || !m_gate.canAnswer())
        return actions;
    QPointer<SearchAgentController> chat = m_chat;
    const FlowGateEvent gate = m_gate;
    auto respond = [chat, gate](bool approve, QString brief, QString decision) -> QCoro::Task<bool> {
        if (!chat)
            co_return false;
        auto responding = chat->respondToFlowGate(gateText(gate.activityId), approve, gateText(gate.eventId),
                                                  gateText(gate.questionId), brief, decision);
        co_return co_await std::move(responding);
    };
    actions.approve = [respond](QString brief) { return respond(true, brief, QString()); };
    actions.retry = actions.approve;
    actions.cancel = [respond]() { return respond(false, QString(), QString()); };
    actions.answer = [respond](QString decision) {
        return respond(decision.trimmed().toLower() == QLatin1String("approve"), QString(), decision);
    };
    return actions;
}

QCoro::Task<bool> AgentFlowGateCardModel::answer(RequestButton button, std::optional<QString> words) {
    const FlowGateEvent gate = shownGate();
    if (serverApproval()) {
        const std::optional<RequestModel> request = m_card->request();
        if (!request)
            co_return false;
        auto sending = outcomeOf(RequestAnswers::send(*request, button));
        co_return co_await std::move(sending);
    }
    const Actions actions = chatActions();
    const QString text = words ? *words : m_brief;
    const QString action = actionFor(button.value, gate);
    if (action == QLatin1String("approve") && actions.approve) {
        auto sending = outcomeOf(actions.approve(text));
        co_return co_await std::move(sending);
    }
    if (action == QLatin1String("retry")) {
        if (actions.retry) {
            auto sending = outcomeOf(actions.retry(text));
            co_return co_await std::move(sending);
        }
        if (actions.approve) {
            auto sending = outcomeOf(actions.approve(text));
            co_return co_await std::move(sending);
        }
        co_return false;
    }
    if (action == QLatin1String("cancel") && actions.cancel) {
        auto sending = outcomeOf(actions.cancel());
        co_return co_await std::move(sending);
    }
    if (action == QLatin1String("answer") && actions.answer) {
        auto sending = outcomeOf(actions.answer(button.value));
        co_return co_await std::move(sending);
    }
    co_return false;
}

// A typed answer goes to the answer action, a server approval's too (the thread's server
// cards give none, so there it is false).
QCoro::Task<bool> AgentFlowGateCardModel::typed(QString text) {
    const Actions actions = chatActions();
    if (!actions.answer)
        co_return false;
    auto sending = outcomeOf(actions.answer(text));
    co_return co_await std::move(sending);
}

} // namespace qm
