#include "features/loops/view/runsheet/agent_run_sheet.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_row.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/job_facts.h"
#include "features/loops/model/run_status_view.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/card_time.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/parts/activity_face.h"
#include "features/loops/view/parts/watch_live.h"
#include "features/requests/request_model.h"
#include "features/requests/request_sources.h"
#include "features/requests/review/review_media.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "services/editor/editor_launcher.h"
#include "services/local/computers/cloud_computers.h"
#include "services/local/computers/node_nicknames.h"
#include "services/loops/cut_opener.h"
#include "services/publishing/reviews/action_required_service.h"

#include <QQmlEngine>

namespace qm {

namespace {

AgentRunSheetModel::GateResponder &sheetGateResponder() {
    static AgentRunSheetModel::GateResponder value;
    return value;
}

QCoro::Task<std::pair<bool, QString>> sheetRespondToGate(QString eventId, bool approve, QString value) {
    ActionRequiredAnswer answer;
    answer.approve = approve;
    answer.widgetResponse = QVariantMap{{QStringLiteral("value"), value}};
    auto sending = ActionRequiredService::respond(eventId, answer);
    const ActionRequiredResponse response = co_await std::move(sending);
    co_return std::make_pair(response.success, response.message);
}

QString sheetWords(const char *text) { return QString::fromUtf8(text); }

QString sheetText(const QVariant &value) {
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QVariantMap ||
        value.typeId() == QMetaType::QVariantList)
        return {};
    return value.toString().trimmed();
}

QString sheetToneName(RunTone tone) {
    switch (tone) {
    case RunTone::user:
        return QStringLiteral("user");
    case RunTone::failed:
        return QStringLiteral("failed");
    case RunTone::working:
        return QStringLiteral("working");
    case RunTone::idle:
        break;
    }
    return QStringLiteral("idle");
}

// Font Awesome glyphs of the run status icons.
QString sheetGlyphOf(const QString &icon) {
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("alert"), QStringLiteral("\uf06a")},
        {QStringLiteral("dot"), QStringLiteral("\uf111")},
        {QStringLiteral("sync"), QStringLiteral("\uf021")},
        {QStringLiteral("tick"), QStringLiteral("\uf00c")},
        {QStringLiteral("tick_circle"), QStringLiteral("\uf058")},
        {QStringLiteral("tree"), QStringLiteral("\uf1bb")},
        {QStringLiteral("renew"), QStringLiteral("\uf01e")},
        {QStringLiteral("desktop"), QStringLiteral("\uf390")},
        {QStringLiteral("stop_circle"), QStringLiteral("\uf28d")},
        {QStringLiteral("pause_circle"), QStringLiteral("\uf28b")},
        {QStringLiteral("clock"), QStringLiteral("\uf017")},
    };
    return glyphs.value(icon, QStringLiteral("\uf111"));
}

QVariantList sheetMediaMaps(const QList<ReviewMediaItem> &items) {
    QVariantList maps;
    for (const ReviewMediaItem &item : items)
        maps << item.toMap();
    return maps;
}

QString sheetNameOf(const QString &id) { return AssigneeDirectory::to().nameFor(id); }

} // namespace

// ---- the opener ------------------------------------------------------------------

AgentRunSheets &AgentRunSheets::instance() {
    return StaticService<AgentRunSheets>::instance([] { return new AgentRunSheets(); });
}

AgentRunSheets *AgentRunSheets::create(QQmlEngine *, QJSEngine *) {
    AgentRunSheets *sheets = &instance();
    QQmlEngine::setObjectOwnership(sheets, QQmlEngine::CppOwnership);
    return sheets;
}

int AgentRunSheets::request(QObject *controller, const QString &cardId) {
    if (!controller || cardId.trimmed().isEmpty() || m_hosts.isEmpty())
        return -1;
    const int serial = ++m_serial;
    m_open.insert(serial, std::make_shared<Completer<void>>());
    Q_EMIT openRequested(controller, cardId.trimmed(), serial, m_hosts.last());
    return serial;
}

int AgentRunSheets::attachHost() {
    const int host = ++m_nextHost;
    m_hosts << host;
    return host;
}

void AgentRunSheets::detachHost(int host) { m_hosts.removeAll(host); }

void AgentRunSheets::closed(int serial) {
    const std::shared_ptr<Completer<void>> done = m_open.take(serial);
    if (done)
        done->complete();
}

QCoro::Task<bool> AgentRunSheet::open(LoopsController *controller, QString cardId) {
    AgentRunSheets &sheets = AgentRunSheets::instance();
    const int serial = sheets.request(controller, cardId);
    if (serial < 0)
        co_return false;
    const std::shared_ptr<Completer<void>> done = sheets.m_open.value(serial);
    if (done)
        co_await done->future();
    co_return true;
}

// ---- the sheet's model ---------------------------------------------------------------

AgentRunSheetModel::AgentRunSheetModel(QObject *parent) : QObject(parent) {
    connect(&m_refresh, &Timer::timeout, this, &AgentRunSheetModel::rebuild);
    m_refresh.startPeriodic(RunSheetRules::kRedrawMs);
    CloudComputers &roster = CloudComputers::instance();
    connect(&roster, &CloudComputers::computersChanged, this, &AgentRunSheetModel::rebuild);
    connect(&roster, &CloudComputers::loadingChanged, this, &AgentRunSheetModel::rebuild);
    spawn(WatchLive::refreshRoster());
}

AgentRunSheetModel::~AgentRunSheetModel() {
    m_closed = true;
    *m_alive = false;
    m_refresh.stop();
}

QObject *AgentRunSheetModel::controllerObject() const { return m_controller.data(); }

void AgentRunSheetModel::setController(QObject *controller) {
    auto *typed = qobject_cast<LoopsController *>(controller);
    if (typed == m_controller.data())
        return;
    m_controller = typed;
    follow();
    Q_EMIT inputsChanged();
    rebuild();
}

void AgentRunSheetModel::setCardId(const QString &id) {
    if (id == m_cardId)
        return;
    m_cardId = id;
    m_seen = false;
    // What was typed or chosen belongs to the card it was typed for.
    m_answerText.clear();
    m_directionText.clear();
    m_chosen.reset();
    m_detailsOpen = false;
    m_feedback.clear();
    m_again = {};
    Q_EMIT inputsChanged();
    rebuild();
}

void AgentRunSheetModel::follow() {
    for (const QMetaObject::Connection &c : m_follow)
        disconnect(c);
    m_follow.clear();
    if (!m_controller)
        return;
    m_follow << connect(m_controller.data(), &LoopsController::cardsChanged, this, &AgentRunSheetModel::rebuild);
    m_follow << connect(m_controller.data(), &LoopsController::viewChanged, this, &AgentRunSheetModel::rebuild);
    m_follow << connect(m_controller.data(), &LoopsController::statusChanged, this, &AgentRunSheetModel::rebuild);
    m_follow << connect(m_controller.data(), &QObject::destroyed, this, &AgentRunSheetModel::rebuild);
}

std::optional<Loop> AgentRunSheetModel::cardOf(const QString &id) const {
    if (!m_controller || id.isEmpty())
        return std::nullopt;
    return m_controller->cardById(id);
}

void AgentRunSheetModel::rebuild() {
    if (m_closed)
        return;
    m_card = cardOf(m_cardId);
    ++m_redraws;
    if (!m_card) {
        // The view of a blank card keeps every key the sheet reads; nothing is drawn.
        m_view = buildView(Loop());
        Q_EMIT viewChanged();
        // The card is gone: close after the current frame. While the board still loads, a
        // card not seen yet may only not have arrived.
        const bool gone = m_seen || (m_controller && !m_controller->loading());
        if (gone && !m_closing && m_controller && !m_cardId.isEmpty()) {
            m_closing = true;
            std::weak_ptr<bool> alive = m_alive;
            Timer::singleShot(0, this, [this, alive] {
                if (alive.expired() || m_closed)
                    return;
                m_closing = false;
                if (!cardOf(m_cardId))
                    close();
            });
        }
        return;
    }
    m_seen = true;
    m_view = buildView(*m_card);
    Q_EMIT viewChanged();
}

void AgentRunSheetModel::setAnswerText(const QString &text) {
    if (text == m_answerText)
        return;
    m_answerText = text;
    Q_EMIT stateChanged();
    rebuild();
}

void AgentRunSheetModel::setDirectionText(const QString &text) {
    if (text == m_directionText)
        return;
    m_directionText = text;
    Q_EMIT stateChanged();
}

void AgentRunSheetModel::report(const QString &text, const QString &tone, Again again) {
    m_feedback = text;
    m_tone = tone;
    m_again = std::move(again);
    Q_EMIT stateChanged();
}

void AgentRunSheetModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT stateChanged();
    rebuild();
}

void AgentRunSheetModel::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_refresh.stop();
    Q_EMIT closeRequested();
}

// ---- the view ------------------------------------------------------------------------

QVariantMap AgentRunSheetModel::buildView(const Loop &card) const {
    const LoopTime now = ActivityClock::now();
    const QList<Loop> all = m_controller ? m_controller->cards() : QList<Loop>();
    const QList<Loop> steps = RunSheetRules::stepsOf(card, all);
    const bool archived = CardPresentation::isArchived(card);
    QVariantMap view;
    view.insert(QStringLiteral("state"), RunSheetRules::sheetState(card, now));

    // Header.
    view.insert(QStringLiteral("face"), ActivityFaceModel::cardMap(card));
    view.insert(QStringLiteral("title"), CardPresentation::title(card));
    QStringList sub;
    const QString agentId = card.runAgentId();
    const QString agent = agentId.isEmpty() ? QString() : sheetNameOf(agentId);
    if (!agent.isEmpty())
        sub << agent;
    if (!card.avatarId.isEmpty()) {
        const auto avatar = AssigneeDirectory::to().find(card.avatarId);
        if (avatar && avatar->kind == AssigneeKind::avatar && avatar->name != agent)
            sub << QStringLiteral("for ") + avatar->name;
    }
    view.insert(QStringLiteral("subline"), sub.join(QStringLiteral(" · ")));

    // Job facts and plan rows.
    const QStringList facts = JobFacts::linesOf(card);
    view.insert(QStringLiteral("facts"), facts);
    QVariantList planRows;
    for (const JobPlanRow &row : JobFacts::planRowsOf(card))
        planRows << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("plan_row_") + row.date + QLatin1Char('_') + row.title},
            {QStringLiteral("date"), row.date},
            {QStringLiteral("status"), row.status},
            {QStringLiteral("title"), row.title}};
    view.insert(QStringLiteral("planRows"), planRows);

    // Requests.
    const int open = RunSheetRules::openRequests(card);
    view.insert(QStringLiteral("openRequests"), open);
    view.insert(QStringLiteral("openRequestsTitle"),
                ActivityContract::group(QStringLiteral("waiting"), QStringLiteral("title")));
    QVariantList gates;
    for (const QVariant &entry : RunSheetRules::shownGates(card)) {
        const QVariantMap gate = entry.toMap();
        const QString questionId = sheetText(gate.value(QStringLiteral("question_id")));
        const RequestModel request = RequestFrom::runGate(card, gate, now);
        const bool lapsed = request.state == RequestState::lapsed;
        const std::optional<LoopTime> asked = Loop::askedAtOf(gate);
        QVariantList declines, others;
        for (const RequestButton &button : request.buttons) {
            const bool decline = button.role == RequestButtonRole::decline;
            const QVariantMap map{
                {QStringLiteral("key"), QStringLiteral("job_gate_") + questionId + QLatin1Char('_') + button.value},
                {QStringLiteral("label"), button.label},
                {QStringLiteral("value"), button.value},
                {QStringLiteral("decline"), decline}};
            (decline ? declines : others) << map;
        }
        gates << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("job_gate_") + questionId},
            {QStringLiteral("questionId"), questionId},
            {QStringLiteral("headline"), request.headline()},
            {QStringLiteral("lapsed"), lapsed},
            {QStringLiteral("when"), lapsed
                                         ? ActivityContract::word(QStringLiteral("lapsed"))
                                         : (asked ? QStringLiteral("Asked ") + CardTime::ago(*asked, now) : QString())},
            {QStringLiteral("whenHover"), asked ? CardTime::waitingLineFrom(*asked, now) : QString()},
            {QStringLiteral("buttons"), lapsed ? QVariantList() : declines + others},
            {QStringLiteral("sending"), m_busy && m_inFlight.startsWith(questionId + QLatin1Char(':'))},
        };
    }
    view.insert(QStringLiteral("gates"), gates);
    view.insert(QStringLiteral("lapsed"), RunSheetRules::approvalLapsedShown(card, now));
    // What the run's own approval asks, above its buttons (or its lapsed notice).
    const bool ownApproval = RunSheetRules::approvalOffered(card, now) || RunSheetRules::approvalLapsedShown(card, now);
    view.insert(QStringLiteral("approvalQuestion"), ownApproval ? RunSheetRules::question(card) : QString());
    view.insert(QStringLiteral("lapsedWord"), ActivityContract::word(QStringLiteral("lapsed")));
    QVariantMap answerBox = answerBoxOf(card, now);
    answerBox.insert(QStringLiteral("shown"), RunSheetRules::asksBelow(card));
    view.insert(QStringLiteral("answerBox"), answerBox);

    // Where it works.
    view.insert(QStringLiteral("device"), deviceOf(card, steps));

    // Note and its cut.
    // With the online devices, this computer among them, as the board's card has them: a
    // run this program takes says so, not that it waits for a computer.
    const QList<RunDevice> online = LoopRunChip::onlineDevices();
    const RunStatusView status = RunStatusView::of(card, now, online);
    const std::optional<RunDevice> pickup = RunStatusView::pickupDevice(card, online);
    view.insert(QStringLiteral("note"), RunSheetRules::noteShown(card));
    const QString noteCut = RunSheetRules::cutLink(card.note);
    view.insert(QStringLiteral("noteCut"), RunSheetRules::cutLink(status.detail).isEmpty() ? noteCut : QString());

    // Status box.
    {
        const std::optional<double> progress = RunSheetRules::progressOf(status, steps);
        const QString detail = RunSheetRules::shownDetail(status.detail);
        view.insert(QStringLiteral("status"),
                    QVariantMap{{QStringLiteral("tone"), sheetToneName(status.tone)},
                                {QStringLiteral("spinning"), status.busy},
                                {QStringLiteral("icon"), sheetGlyphOf(status.icon)},
                                {QStringLiteral("text"), status.label},
                                {QStringLiteral("detail"), detail != status.label ? detail : QString()},
                                {QStringLiteral("cut"), RunSheetRules::cutLink(status.detail)},
                                {QStringLiteral("progress"), progress ? *progress : -1.0},
                                {QStringLiteral("bar"), progress && *progress > 0 && *progress < 1},
                                {QStringLiteral("shown"), !card.runNeedsDecision()}});
    }
    const QString waiting = CardTime::waitingLine(card, now);
    view.insert(QStringLiteral("waitingLine"), !archived && !RunSheetRules::asksBelow(card) ? waiting : QString());
    view.insert(QStringLiteral("queueNotice"), RunSheetRules::queueNotice(card, pickup && pickup->here));

    // Review brief.
    const QVariantMap review = card.runMap().value(QStringLiteral("review_payload")).toMap();
    const QString brief = sheetText(review.value(QStringLiteral("brief")));
    {
        // The review's own list, as the run wrote it: its pictures and takes are shown
        // wherever they are kept (ReviewTakes picks what is shown).
        const QVariant media = review.value(QStringLiteral("media"));
        QVariantList items;
        if (media.typeId() == QMetaType::QVariantList)
            items = media.toList();
        view.insert(QStringLiteral("review"),
                    QVariantMap{{QStringLiteral("label"),
                                 RunSheetRules::reviewLabel(sheetText(review.value(QStringLiteral("flow"))))},
                                {QStringLiteral("brief"), brief},
                                {QStringLiteral("media"), items},
                                {QStringLiteral("shown"), !brief.isEmpty()}});
    }

    view.insert(QStringLiteral("error"), card.runError());
    const bool ended = card.runEndedUnfinished(now);
    view.insert(QStringLiteral("mcpEnded"), !archived && card.runMcpDriven() && ended);
    view.insert(QStringLiteral("direction"), !archived && !card.runMcpDriven() && ended);
    view.insert(QStringLiteral("directionLabel"), ActivityContract::word(QStringLiteral("changeDirection")));
    QVariantMap details = detailsOf(card, steps, now);
    details.insert(QStringLiteral("shown"), RunSheetRules::hasDetails(card, steps));
    view.insert(QStringLiteral("details"), details);

    // Actions.
    const RunSheetActions actions = RunSheetRules::actionsOf(card, all, now);
    QVariantList approvalDeclines, approvalOthers;
    for (int i = 0; i < actions.approvalWords.size(); ++i) {
        const QString &word = actions.approvalWords.at(i);
        const bool decline = RunSheetRules::isDecline(word);
        (decline ? approvalDeclines : approvalOthers) << QVariantMap{
            {QStringLiteral("label"), word}, {QStringLiteral("index"), i}, {QStringLiteral("decline"), decline}};
    }
    QVariantMap resume;
    if (actions.resume == RunResume::resume)
        resume = {{QStringLiteral("key"), QStringLiteral("job_resume")},
                  {QStringLiteral("label"),
                   m_controller ? m_controller->continueWord(card) : ActivityContract::word(QStringLiteral("resume"))},
                  {QStringLiteral("here"), true}};
    else if (actions.resume == RunResume::tryAgain)
        resume = {{QStringLiteral("key"), QStringLiteral("job_try_again")},
                  {QStringLiteral("label"), ActivityContract::word(QStringLiteral("tryAgain"))},
                  {QStringLiteral("here"), false}};
    view.insert(QStringLiteral("actions"),
                QVariantMap{{QStringLiteral("approval"), approvalDeclines + approvalOthers},
                            {QStringLiteral("resume"), resume},
                            {QStringLiteral("anyDesktop"), actions.anyDesktop},
                            {QStringLiteral("editorCardId"), actions.editorCardId},
                            {QStringLiteral("editorLabel"), actions.editorLabel},
                            {QStringLiteral("openChat"), actions.openChat},
                            {QStringLiteral("stop"), actions.stop},
                            {QStringLiteral("stopLabel"), ActivityContract::word(QStringLiteral("stop"))},
                            {QStringLiteral("parent"), !actions.parentId.isEmpty()},
                            {QStringLiteral("archive"), actions.archive},
                            {QStringLiteral("restore"), actions.restore}});
    return view;
}

QVariantMap AgentRunSheetModel::answerBoxOf(const Loop &card, const LoopTime &now) const {
    const bool stopped = RunSheetRules::mcpStopped(card);
    const QStringList options = RunSheetRules::options(card);
    const QVariant pending = card.runMap().value(QStringLiteral("pending_questions"));
    const bool several = pending.typeId() == QMetaType::QVariantList && pending.toList().size() > 1;
    const QString typed = m_answerText.trimmed();
    const QString chosen = m_chosen && options.contains(*m_chosen) ? *m_chosen : QString();
    const QString answer = !typed.isEmpty() ? typed : chosen;
    const bool compact = options.size() == 1 || options.size() == 2;
    const bool continueHere = !stopped && card.runAsksContinueHere();
    QVariantMap box;
    box.insert(QStringLiteral("question"), RunSheetRules::question(card));
    const auto split = RequestFrom::videoQuestion(card.runNeeds(), card.runAskedOptions());
    box.insert(QStringLiteral("body"), split ? split->body : QString());
    box.insert(QStringLiteral("media"), sheetMediaMaps(runQuestionMedia(card.run ? QVariant(*card.run) : QVariant())));
    const std::optional<LoopTime> since = card.runWaitingSince();
    box.insert(QStringLiteral("asked"), since ? QStringLiteral("Asked ") + CardTime::ago(*since, now) : QString());
    box.insert(QStringLiteral("askedHover"), since ? CardTime::waitingLineFrom(*since, now) : QString());
    box.insert(QStringLiteral("mcpNotice"),
               stopped ? QStringLiteral("Only the Claude or Codex chat that started this can carry it on. Ask it there "
                                        "to continue, or stop here.")
                       : QString());
    box.insert(QStringLiteral("compact"), compact);
    QVariantList buttons;
    if (compact) {
        // Two options: the second on the left (secondary), the first on the right.
        for (int i = int(options.size()) - 1; i >= 0; --i) {
            const bool continues = i == 0 && continueHere;
            QString label = options.at(i);
            if (continues && m_controller)
                label = m_controller->continueWord(card);
            buttons << QVariantMap{{QStringLiteral("key"), QStringLiteral("job_choice_%1").arg(i)},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("index"), i},
                                   {QStringLiteral("primary"), i == 0}};
        }
    }
    box.insert(QStringLiteral("buttons"), buttons);
    QVariantList rows;
    if (!compact)
        for (int i = 0; i < options.size(); ++i)
            rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("job_choice_%1").arg(i)},
                                {QStringLiteral("option"), options.at(i)},
                                {QStringLiteral("selected"), typed.isEmpty() && m_chosen == options.at(i)}};
    box.insert(QStringLiteral("rows"), rows);
    box.insert(QStringLiteral("field"), !stopped);
    box.insert(QStringLiteral("fieldHint"), options.isEmpty() ? QStringLiteral("Tell it what to do")
                                                              : QStringLiteral("Or say it in your own words"));
    box.insert(QStringLiteral("sendRow"), !compact || !typed.isEmpty());
    box.insert(QStringLiteral("several"), several);
    box.insert(QStringLiteral("sendLabel"), m_busy && !m_inFlight.isEmpty()
                                                ? ActivityContract::word(QStringLiteral("sending"))
                                                : (compact ? QStringLiteral("Send") : QStringLiteral("Send answer")));
    box.insert(QStringLiteral("sendHeight"), compact ? 36 : 44);
    box.insert(QStringLiteral("sendEnabled"), !m_busy && !answer.isEmpty());
    return box;
}

QVariantMap AgentRunSheetModel::detailsOf(const Loop &card, const QList<Loop> &steps, const LoopTime &now) const {
    QVariantMap details;
    details.insert(QStringLiteral("title"), RunSheetRules::detailsTitle(card, steps));
    const QStringList stages = card.runStages();
    const int current = card.runStage();
    const QString status = card.runStatus();
    details.insert(QStringLiteral("planLabel"),
                   stages.isEmpty() ? QString()
                                    : QStringLiteral("The plan · %1 of %2").arg(current).arg(stages.size()));
    QVariantList plan;
    for (int n = 1; n <= stages.size(); ++n) {
        const QString state =
            n < current ? QStringLiteral("done") : (n == current ? QStringLiteral("current") : QStringLiteral("todo"));
        const bool live =
            n == current && (status == QLatin1String("running") || status == QLatin1String("waiting_for_editor"));
        plan << QVariantMap{{QStringLiteral("text"), stages.at(n - 1)},
                            {QStringLiteral("state"), state},
                            {QStringLiteral("failed"), n == current && status == QLatin1String("failed")},
                            {QStringLiteral("live"), live ? card.runLiveDetail() : QString()}};
    }
    details.insert(QStringLiteral("plan"), plan);
    details.insert(QStringLiteral("whoLabel"),
                   steps.isEmpty() ? QString() : ActivityContract::word(QStringLiteral("whoIsWorking")));
    QVariantList branches;
    for (const RunBranch &branch : RunSheetRules::branchesOf(card, steps, now)) {
        QVariantList rows;
        for (const Loop &step : branch.lines) {
            const RunStatusView view = RunStatusView::of(step, now);
            const QString who = RunSheetRules::whoOf(step, sheetNameOf);
            const QString word = RunSheetRules::lowerFirst(ActivityRow::word(view));
            const bool hasEditor = !step.runEditorUrl().isEmpty();
            const bool hasChat = !RunSheetRules::conversationOf(step).isEmpty();
            rows << QVariantMap{
                {QStringLiteral("key"), QStringLiteral("job_step_") + step.id},
                {QStringLiteral("cardId"), step.id},
                {QStringLiteral("line1"), RunSheetRules::stepLine(who, word)},
                {QStringLiteral("line2"), view.key == QLatin1String("yours") ? step.runNeeds() : view.detail},
                {QStringLiteral("spinning"), view.busy},
                {QStringLiteral("progress"), view.progress ? *view.progress : -1.0},
                {QStringLiteral("icon"), sheetGlyphOf(view.icon)},
                {QStringLiteral("tone"),
                 view.key == QLatin1String("done") ? QStringLiteral("done") : sheetToneName(view.tone)},
                {QStringLiteral("button"),
                 hasEditor ? CardPresentation::editorLabel(step)
                           : (hasChat ? ActivityContract::word(QStringLiteral("openChat")) : QString())},
                {QStringLiteral("editor"), hasEditor},
                {QStringLiteral("chat"), !hasEditor && hasChat},
            };
        }
        branches << QVariantMap{{QStringLiteral("step"), branch.step}, {QStringLiteral("rows"), rows}};
    }
    details.insert(QStringLiteral("branches"), branches);
    const QString prompt = card.runPrompt();
    details.insert(QStringLiteral("prompt"), prompt != card.text ? prompt : QString());
    return details;
}

QVariantMap AgentRunSheetModel::deviceOf(const Loop &card, const QList<Loop> &steps) const {
    const QString client = WatchLive::clientOf(card, steps);
    if (client.isEmpty())
        return {{QStringLiteral("shown"), false},     {QStringLiteral("client"), QString()},
                {QStringLiteral("name"), QString()},  {QStringLiteral("browserTab"), false},
                {QStringLiteral("watch"), false},     {QStringLiteral("refresh"), false},
                {QStringLiteral("notice"), QString()}};
    std::optional<QVariantMap> nicknames;
    if (auto registered = Services::instance().tryFind<NodeNicknames>())
        nicknames = registered->nicknames();
    const CloudComputers &roster = CloudComputers::instance();
    const RunDeviceRow row =
        RunSheetRules::deviceRow(card, client, roster.computers(), nicknames, roster.loading(), WatchLive::selfIds());
    return {{QStringLiteral("shown"), true},
            {QStringLiteral("client"), client},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("browserTab"), row.browserTab},
            {QStringLiteral("watch"), row.offersWatch},
            {QStringLiteral("refresh"), row.offersRefresh},
            {QStringLiteral("notice"), row.notice}};
}

// ---- what the view calls -----------------------------------------------------------

void AgentRunSheetModel::toggleDetails() {
    m_detailsOpen = !m_detailsOpen;
    Q_EMIT stateChanged();
    rebuild();
}

void AgentRunSheetModel::choose(const QString &option) {
    if (m_busy)
        return;
    if (m_chosen == option && m_answerText.trimmed().isEmpty())
        m_chosen.reset();
    else {
        m_chosen = option;
        m_answerText.clear();
    }
    Q_EMIT stateChanged();
    rebuild();
}

void AgentRunSheetModel::pressChoice(int index) {
    if (m_busy || !m_card)
        return;
    const QStringList options = RunSheetRules::options(*m_card);
    if (index < 0 || index >= options.size())
        return;
    if (index == 0 && !RunSheetRules::mcpStopped(*m_card) && m_card->runAsksContinueHere())
        spawn(_continue(true));
    else
        spawn(_send(options.at(index)));
}

void AgentRunSheetModel::sendAnswer() {
    const QString typed = m_answerText.trimmed();
    QString answer = typed;
    if (answer.isEmpty() && m_card && m_chosen && RunSheetRules::options(*m_card).contains(*m_chosen))
        answer = *m_chosen;
    if (!answer.isEmpty())
        spawn(_send(answer));
}

void AgentRunSheetModel::answerGate(const QString &questionId, const QString &value) {
    if (!m_card)
        return;
    for (const QVariant &entry : m_card->runGateQuestions()) {
        const QVariantMap gate = entry.toMap();
        if (sheetText(gate.value(QStringLiteral("question_id"))) != questionId)
            continue;
        const int index = RunSheetRules::gateIndexOf(gate, value);
        if (index >= 0)
            spawn(_answerGate(gate, index));
        return;
    }
}

void AgentRunSheetModel::answerApproval(int index) { spawn(_answerApproval(index)); }
void AgentRunSheetModel::resume() { spawn(_continue(true)); }
void AgentRunSheetModel::tryAgain() { spawn(_continue(false)); }
void AgentRunSheetModel::useAnyDesktop() { spawn(_useAnyDesktop()); }
void AgentRunSheetModel::stop() { spawn(_stop()); }
void AgentRunSheetModel::archive() { spawn(_archive(true)); }
void AgentRunSheetModel::restore() { spawn(_archive(false)); }
void AgentRunSheetModel::openEditor(const QString &cardId) { spawn(_openEditor(cardId)); }

void AgentRunSheetModel::openChat(const QString &cardId) {
    const std::optional<Loop> card = cardOf(cardId);
    if (!card)
        return;
    const QString conversation = RunSheetRules::conversationOf(*card);
    if (!conversation.isEmpty())
        spawn(_openChat(conversation, CardPresentation::title(*card)));
}

void AgentRunSheetModel::openParent() {
    if (!m_card || !m_controller)
        return;
    const QString parent = m_card->runParentRunId();
    if (!parent.isEmpty())
        AgentRunSheets::instance().request(m_controller.data(), parent);
}

void AgentRunSheetModel::watchCut(const QString &path) { spawn(_openCut(path)); }

void AgentRunSheetModel::watchLive() {
    if (!m_card)
        return;
    const QList<Loop> all = m_controller ? m_controller->cards() : QList<Loop>();
    const QString client = WatchLive::clientOf(*m_card, RunSheetRules::stepsOf(*m_card, all));
    const std::optional<CloudComputer> computer = WatchLive::watchable(client, CloudComputers::instance().computers());
    if (computer)
        spawn(WatchLive::open(this, *computer));
}

double AgentRunSheetModel::bodyShare(double windowHeight) const { return RequestModel::fitBody(windowHeight).bodyMax; }

void AgentRunSheetModel::refreshRoster() { spawn(CloudComputers::instance().refresh(true)); }

void AgentRunSheetModel::retry() {
    if (!m_busy && m_again)
        spawn(_retry());
}

// ---- the operations --------------------------------------------------------------------

QCoro::Task<void> AgentRunSheetModel::_retry() {
    if (m_busy || !m_again)
        co_return;
    Again again = m_again;
    auto running = again();
    co_await std::move(running);
}

QCoro::Task<void> AgentRunSheetModel::_send(QString answer) {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<AgentRunSheetModel> self(this);
    QPointer<LoopsController> controller = m_controller;
    m_inFlight = answer;
    setBusy(true);
    report(QString(), QStringLiteral("info"));
    AnswerOutcome outcome;
    try {
        auto sending = controller->answerWithOutcome(card, answer);
        outcome = co_await std::move(sending);
    } catch (const std::exception &) {
        outcome =
            AnswerOutcome{AnswerKind::failed,
                          QStringLiteral("Your answer could not be sent. Check your connection and try again."), true};
    }
    if (!self || !self->shown())
        co_return;
    m_inFlight.clear();
    setBusy(false);
    switch (outcome.kind) {
    case AnswerKind::resumed:
        m_answerText.clear();
        report(RunSheetRules::continuesWhere(card), QStringLiteral("ok"));
        break;
    case AnswerKind::stopped:
        report(outcome.message, QStringLiteral("ok"));
        break;
    case AnswerKind::refused:
        report(outcome.message, QStringLiteral("info"));
        break;
    case AnswerKind::failed: {
        Again again;
        if (outcome.retry)
            again = [this, answer]() { return _send(answer); };
        report(outcome.message, QStringLiteral("bad"), again);
        break;
    }
    }
    rebuild();
}

QCoro::Task<void> AgentRunSheetModel::_answerGate(QVariantMap gate, int index) {
    if (m_busy)
        co_return;
    const QString value = Loop::gateValueAt(gate, index);
    const QString eventId = sheetText(gate.value(QStringLiteral("needs_event_id")));
    if (value.isEmpty() || eventId.isEmpty()) {
        report(sheetWords(kGateNoValue), QStringLiteral("bad"));
        co_return;
    }
    QPointer<AgentRunSheetModel> self(this);
    const QString questionId = sheetText(gate.value(QStringLiteral("question_id")));
    m_inFlight = questionId + QLatin1Char(':') + QString::number(index);
    setBusy(true);
    report(QString(), QStringLiteral("info"));
    const Again again = [this, gate, index]() { return _answerGate(gate, index); };
    bool ok = false;
    bool raised = false;
    QString message;
    try {
        GateResponder respond = sheetGateResponder();
        if (!respond)
            respond = sheetRespondToGate;
        auto sending = respond(eventId, value != QLatin1String("no"), value);
        const std::pair<bool, QString> result = co_await std::move(sending);
        ok = result.first;
        message = result.second;
    } catch (const std::exception &) {
        raised = true;
    }
    if (!self || !self->shown())
        co_return;
    const QString failedText = sheetWords(kGateFailed);
    if (raised) {
        report(failedText, QStringLiteral("bad"), again);
    } else if (ok) {
        QString said = sheetWords(kAllowed);
        if (value == QLatin1String("no"))
            said = sheetWords(kDeclined);
        report(said, QStringLiteral("ok"));
    } else {
        QString said = message;
        if (said.trimmed().isEmpty())
            said = failedText;
        report(said, QStringLiteral("bad"), again);
    }
    m_inFlight.clear();
    setBusy(false);
}

QCoro::Task<void> AgentRunSheetModel::_answerApproval(int index) {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<AgentRunSheetModel> self(this);
    QPointer<LoopsController> controller = m_controller;
    report(QString(), QStringLiteral("info"));
    setBusy(true);
    const Again again = [this, index]() { return _answerApproval(index); };
    std::optional<QString> message;
    bool raised = false;
    try {
        auto answering = controller->answerApproval(card, index);
        message = co_await std::move(answering);
    } catch (const std::exception &) {
        raised = true;
    }
    if (!self)
        co_return;
    if (self->shown()) {
        if (raised)
            report(sheetWords(kApprovalFailed), QStringLiteral("bad"), again);
        else if (message)
            report(*message, QStringLiteral("bad"), again);
    }
    setBusy(false);
}

QCoro::Task<void> AgentRunSheetModel::changeRun(Change action, QString done, Again again) {
    if (m_busy)
        co_return;
    QPointer<AgentRunSheetModel> self(this);
    setBusy(true);
    report(QString(), QStringLiteral("info"));
    std::optional<QString> message;
    bool raised = false;
    try {
        auto running = action();
        message = co_await std::move(running);
    } catch (const std::exception &) {
        raised = true;
    }
    if (!self)
        co_return;
    if (self->shown()) {
        if (raised)
            report(sheetWords(kConnection), QStringLiteral("bad"), again);
        else if (!message)
            report(done, QStringLiteral("ok"));
        else if (LoopsController::stopWorked(*message))
            report(*message, QStringLiteral("ok"));
        else
            report(*message, QStringLiteral("bad"), again);
    }
    setBusy(false);
}

QCoro::Task<void> AgentRunSheetModel::_continue(bool here, std::optional<QString> given) {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<LoopsController> controller = m_controller;
    QPointer<AgentRunSheetModel> self(this);
    QString note = m_directionText.trimmed();
    if (given)
        note = *given;
    Change action = [controller, card, here, note, self]() -> QCoro::Task<std::optional<QString>> {
        return [](QPointer<LoopsController> c, Loop k, bool h, QString n,
                  QPointer<AgentRunSheetModel> sheet) -> QCoro::Task<std::optional<QString>> {
            if (!c)
                throw std::runtime_error("no controller");
            auto continuing = c->continueWork(k, false, h, n);
            const std::optional<QString> result = co_await std::move(continuing);
            if (!result && sheet) {
                sheet->m_directionText.clear();
                Q_EMIT sheet->stateChanged();
            }
            co_return result;
        }(controller, card, here, note, self);
    };
    QString done;
    if (here && controller->continuesHere(card))
        done = sheetWords(kContinuingHere);
    else {
        done = RunSheetRules::continuesWhere(card);
        if (done.startsWith(QLatin1String("Sent. ")))
            done = QStringLiteral("Continuing. ") + done.mid(6);
    }
    const Again again = [this, here, note]() { return _continue(here, note); };
    auto changing = changeRun(action, done, again);
    co_await std::move(changing);
}

QCoro::Task<void> AgentRunSheetModel::_useAnyDesktop() {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<LoopsController> controller = m_controller;
    Change action = [controller, card]() -> QCoro::Task<std::optional<QString>> {
        return [](QPointer<LoopsController> c, Loop k) -> QCoro::Task<std::optional<QString>> {
            if (!c)
                throw std::runtime_error("no controller");
            auto continuing = c->continueWork(k, true, false, QString());
            const std::optional<QString> result = co_await std::move(continuing);
            co_return result;
        }(controller, card);
    };
    auto changing = changeRun(action, QString(), Again());
    co_await std::move(changing);
}

QCoro::Task<void> AgentRunSheetModel::_stop() {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<LoopsController> controller = m_controller;
    Change action = [controller, card]() -> QCoro::Task<std::optional<QString>> {
        return [](QPointer<LoopsController> c, Loop k) -> QCoro::Task<std::optional<QString>> {
            if (!c)
                throw std::runtime_error("no controller");
            auto stopping = c->stopRun(k);
            const QString message = co_await std::move(stopping);
            if (LoopsController::stopWorked(message))
                co_return std::nullopt;
            co_return message;
        }(controller, card);
    };
    const Again again = [this]() { return _stop(); };
    auto changing = changeRun(action, ActivityContract::word(QStringLiteral("stopping")), again);
    co_await std::move(changing);
}

QCoro::Task<void> AgentRunSheetModel::_archive(bool file) {
    if (m_busy || !m_card || !m_controller)
        co_return;
    const Loop card = *m_card;
    QPointer<LoopsController> controller = m_controller;
    QPointer<AgentRunSheetModel> self(this);
    setBusy(true);
    report(QString(), QStringLiteral("info"));
    bool failed = false;
    try {
        if (file) {
            auto writing = controller->file(card);
            co_await std::move(writing);
        } else {
            auto writing = controller->restore(card);
            co_await std::move(writing);
        }
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed && self->shown())
        report(sheetWords(kArchiveFailed), QStringLiteral("bad"));
    setBusy(false);
    if (!failed)
        close();
}

QCoro::Task<void> AgentRunSheetModel::_openEditor(QString cardId) {
    const std::optional<Loop> card = cardOf(cardId);
    if (!card)
        co_return;
    QPointer<AgentRunSheetModel> self(this);
    const QString url = card->runEditorUrl();
    const QString avatar = card->avatarId;
    auto opening = EditorLauncher::open(url, avatar);
    const bool opened = co_await std::move(opening);
    if (!opened && self && self->shown())
        report(sheetWords(kNoBrowser), QStringLiteral("bad"));
}

QCoro::Task<void> AgentRunSheetModel::_openChat(QString conversationId, QString title) {
    close();
    auto chat = LoopCardDetail::openChat();
    if (!chat)
        co_return;
    auto opening = chat(conversationId, title);
    co_await std::move(opening);
}

QCoro::Task<void> AgentRunSheetModel::_openCut(QString path) {
    QPointer<AgentRunSheetModel> self(this);
    auto opening = CutOpener::open(path);
    const bool opened = co_await std::move(opening);
    if (!opened && self && self->shown())
        report(sheetWords(kNoVideo), QStringLiteral("bad"));
}

void AgentRunSheetModel::setGateResponder(GateResponder value) { sheetGateResponder() = std::move(value); }

} // namespace qm
