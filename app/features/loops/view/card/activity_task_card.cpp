#include "features/loops/view/card/activity_task_card.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_contract.h"
#include "features/loops/model/activity_row.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/parts/activity_face.h"
#include "features/loops/view/parts/context_info.h"
#include "features/loops/view/parts/watch_live.h"
#include "features/main/view/search_agent/cards/talk_about.h"
#include "features/requests/request_answers.h"
#include "foundation/async.h"
#include "services/editor/editor_launcher.h"
#include "services/publishing/reviews/action_required_service.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

namespace qm {

namespace {

const auto kEmptyPresentation = std::make_shared<const TaskCardPresentation>();

} // namespace

ActivityTaskCardModel::ActivityTaskCardModel(QObject *parent) : QObject(parent), m_view(kEmptyPresentation) {
    m_frame = TaskCardPresenter::frame(std::nullopt, false);
    m_requestCard = new RequestCardModel(this);
    m_requestCard->setSize(RequestSize::row);
    m_dialogCard = new RequestCardModel(this);
    m_dialogCard->setSize(RequestSize::full);
    m_requestCard->setAnswerHandler(
        [this](RequestButton button, std::optional<QString> words) { return answerRequest(button, words); });
    m_requestCard->setOpenHandler([this] { openRequest(); });
    m_requestCard->setLinkHandler([this](QString link) {
        const QString avatar = m_card ? m_card->avatarId : QString();
        spawn([](QString link, QString avatar) -> QCoro::Task<void> {
            auto launching = EditorLauncher::open(link, avatar);
            co_await std::move(launching);
        }(link, avatar));
    });
    m_dialogCard->setAnswerHandler(
        [this](RequestButton button, std::optional<QString> words) { return answerInDialog(button, words); });
    m_themeWatch =
        connect(&AppThemeService::instance(), &AppThemeService::themeChanged, this, &ActivityTaskCardModel::refresh);
    QPointer<ActivityTaskCardModel> self(this);
    m_minuteListener = BoardClock::minute().addListener([self] {
        if (self)
            self->refresh();
    });
}

ActivityTaskCardModel::~ActivityTaskCardModel() {
    // An action waiting for the assign menu ends here without touching the card.
    m_closing = true;
    BoardClock::minute().removeListener(m_minuteListener);
    if (m_assignChoice && !m_assignChoice->isCompleted())
        m_assignChoice->complete(QString());
}

QObject *ActivityTaskCardModel::controllerObject() const { return m_controller.data(); }

LoopsController *ActivityTaskCardModel::controller() const { return m_controller.data(); }

void ActivityTaskCardModel::setController(QObject *object) {
    auto *controller = qobject_cast<LoopsController *>(object);
    if (controller == m_controller)
        return;
    disconnect(m_cardsWatch);
    m_controller = controller;
    if (controller)
        m_cardsWatch = connect(controller, &LoopsController::cardsChanged, this, &ActivityTaskCardModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

#define QM_CARD_INPUT(setter, member)                                                                                  \
    void ActivityTaskCardModel::setter(bool on) {                                                                      \
        if (member == on)                                                                                              \
            return;                                                                                                    \
        member = on;                                                                                                   \
        Q_EMIT inputsChanged();                                                                                        \
        refresh();                                                                                                     \
    }

QM_CARD_INPUT(setHasSlot, m_hasSlot)
QM_CARD_INPUT(setSlotFirst, m_slot.first)
QM_CARD_INPUT(setSlotLast, m_slot.last)
QM_CARD_INPUT(setSlotNotFirst, m_slot.notFirst)
QM_CARD_INPUT(setSlotFramed, m_slot.framed)
QM_CARD_INPUT(setFocused, m_focused)

#undef QM_CARD_INPUT

void ActivityTaskCardModel::setWide(bool on) {
    m_wideSet = true;
    if (m_wide == on)
        return;
    m_wide = on;
    Q_EMIT inputsChanged();
}

void ActivityTaskCardModel::setWindowWidth(qreal width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    Q_EMIT windowWidthChanged();
    const bool wide = m_wideSet || width <= 0 ? m_wide : width >= kWideFrom;
    if (wide == m_wide)
        return;
    m_wide = wide;
    Q_EMIT inputsChanged();
}

void ActivityTaskCardModel::setCardId(const QString &id) {
    if (id == m_cardId)
        return;
    m_cardId = id;
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityTaskCardModel::setTimeBlock(const QString &block) {
    if (block == m_timeBlock)
        return;
    m_timeBlock = block;
    Q_EMIT inputsChanged();
    refresh();
}

QVariantList ActivityTaskCardModel::flags() const {
    QStringList online;
    for (const RunDevice &device : LoopRunChip::onlineDevices())
        online << device.id + QLatin1Char('=') + device.name;
    return {m_timeBlock, m_hasSlot, m_slot.first, m_slot.last, m_slot.notFirst, m_slot.framed, m_focused,
            // The minute moves the time words on.
            QString::number(BoardClock::minute().value().microseconds()), online.join(QLatin1Char('|'))};
}

void ActivityTaskCardModel::classBegin() { m_building = true; }

void ActivityTaskCardModel::componentComplete() {
    m_building = false;
    // A binding that read the view before the last input arrived reads it again.
    const bool changed = m_dirty && recompute();
    if (changed || m_stale)
        Q_EMIT presentationChanged();
    m_stale = false;
}

void ActivityTaskCardModel::settle() const {
    if (!m_building || !m_dirty)
        return;
    auto *self = const_cast<ActivityTaskCardModel *>(this);
    self->recompute();
    self->m_worked = true;
}

void ActivityTaskCardModel::refresh() {
    if (m_building) {
        m_dirty = true;
        m_stale = m_stale || m_worked;
        return;
    }
    if (recompute())
        Q_EMIT presentationChanged();
}

bool ActivityTaskCardModel::recompute() {
    m_dirty = false;
    std::optional<Loop> card;
    if (m_controller && !m_cardId.isEmpty())
        card = m_controller->cardById(m_cardId);
    bool changed = card.has_value() != m_card.has_value();
    m_card = card;

    std::shared_ptr<const TaskCardPresentation> view = kEmptyPresentation;
    if (card) {
        view = m_cache.card(*card, flags(), [this, &card] {
            ++m_presentations;
            TaskCardPresenter::Input input;
            input.now = ActivityClock::now();
            input.online = LoopRunChip::onlineDevices();
            input.timeBlock = activityTimeBlockOf(m_timeBlock);
            input.contextParts = ActivityContextInfo::metaParts(*card);
            return std::make_shared<const TaskCardPresentation>(TaskCardPresenter::present(*card, input));
        });
    } else {
        m_cache.retainOnly({});
    }
    if (view != m_view) {
        changed = changed || *view != *m_view;
        m_view = view;
    }

    std::optional<RequestModel> request;
    if (card && !m_view->archived && m_controller)
        request = m_controller->requestFor(*card);
    const QString requestMeta =
        request ? TaskCardPresenter::requestMeta(*card, *request, ActivityClock::now()) : QString();
    if (request != m_request || requestMeta != m_requestMeta) {
        m_request = request;
        m_requestMeta = requestMeta;
        if (request) {
            m_requestCard->setRequest(*request);
            m_dialogCard->setRequest(*request);
        }
        changed = true;
    }
    // The watch-live control of working cards; never for an archived card.
    QString executor;
    if (card && m_controller && !m_view->archived && m_view->runState == TaskCardRunState::working) {
        // The steps of its run are the cards delegated from it.
        QList<Loop> steps;
        for (const Loop &other : m_controller->cards())
            if (other.runParentRunId() == card->id)
                steps << other;
        executor = WatchLive::clientOf(*card, steps);
    }
    if (executor != m_watchExecutor) {
        m_watchExecutor = executor;
        changed = true;
    }

    const QString notSaved = card && m_controller && m_controller->isUnsaved(card->id)
                                 ? QStringLiteral("Not saved: the disk is full")
                                 : QString();
    if (notSaved != m_notSaved) {
        m_notSaved = notSaved;
        changed = true;
    }

    const TalkTarget talk = card ? talkTargetOf(*card) : TalkTarget{};
    if (talk != m_talk) {
        m_talk = talk;
        changed = true;
    }

    const TaskCardFrame frame =
        m_request ? TaskCardPresenter::requestFrame(m_focused)
                  : TaskCardPresenter::frame(m_hasSlot ? std::optional<ActivitySlot>(m_slot) : std::nullopt, m_focused);
    if (frame != m_frame) {
        m_frame = frame;
        changed = true;
    }
    return changed;
}

TalkTarget ActivityTaskCardModel::talkTargetOf(const Loop &card) {
    // An approval is talked about as the request it is, any other card as itself.
    const QString eventId = card.approvalEventId();
    if (!eventId.isEmpty())
        return {QStringLiteral("approval"), eventId};
    return {QStringLiteral("loop"), card.id};
}

QVariantMap ActivityTaskCardModel::cardData() const {
    settle();
    return m_card ? ActivityFaceModel::cardMap(*m_card) : QVariantMap();
}

QString ActivityTaskCardModel::statusText() const {
    settle();
    return m_view->statusParts.join(QStringLiteral(" · "));
}

QVariantList ActivityTaskCardModel::actions() const {
    settle();
    QVariantList out;
    for (const TaskCardAction &action : m_view->actions)
        out << QVariantMap{{QStringLiteral("id"), action.id}, {QStringLiteral("label"), action.label}};
    return out;
}

QString ActivityTaskCardModel::requestKey() const {
    if (!m_request)
        return {};
    return QStringLiteral("request_row_") + requestSourceName(m_request->source) + QLatin1Char('_') + m_request->id;
}

QVariantList ActivityTaskCardModel::assignees() const {
    QVariantList out;
    if (!m_card)
        return out;
    const QString current = m_card->assignee.isEmpty() ? QString::fromLatin1(Assignee::kMeId) : m_card->assignee;
    for (const Assignee &who : AssigneeDirectory::to().everyone())
        out << QVariantMap{{QStringLiteral("id"), who.id},
                           {QStringLiteral("name"), who.name},
                           {QStringLiteral("picture"), who.imageUrl.value_or(QString())},
                           {QStringLiteral("current"), who.id == current}};
    return out;
}

// ---- actions -------------------------------------------------------------------------

void ActivityTaskCardModel::setBusy(bool busy, const QString &error) {
    if (busy == m_busy && error == m_error)
        return;
    m_busy = busy;
    m_error = error;
    Q_EMIT runChanged();
}

void ActivityTaskCardModel::perform(const QString &actionId) { spawn(_perform(actionId)); }

void ActivityTaskCardModel::open() {
    if (m_busy)
        return;
    spawn(_perform(QStringLiteral("open")));
}

void ActivityTaskCardModel::chooseAssignee(const QString &id) {
    if (m_assignChoice && !m_assignChoice->isCompleted())
        m_assignChoice->complete(id);
}

void ActivityTaskCardModel::edit() {
    if (!m_card)
        return;
    if (onEdit)
        onEdit(m_card->id);
    Q_EMIT editRequested(m_card->id);
}

void ActivityTaskCardModel::_toast(const QString &text, int durationMs) {
    if (text.isEmpty())
        return;
    QmToast::instance().showBottomSnackbar(text, QString(), AppThemeService::instance().cardColor(), durationMs);
    Q_EMIT toasted(text, durationMs);
}

QCoro::Task<void> ActivityTaskCardModel::_perform(QString actionId) {
    if (m_busy || !m_card)
        co_return;
    const Loop card = *m_card;
    QPointer<ActivityTaskCardModel> self(this);
    setBusy(true, QString());
    bool failed = false;
    try {
        auto running = runAction(card, actionId);
        co_await std::move(running);
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self || self->m_closing)
        co_return;
    setBusy(false, failed ? QString::fromUtf8(kFailed) : QString());
}

QCoro::Task<void> ActivityTaskCardModel::runAction(Loop card, QString id) {
    QPointer<ActivityTaskCardModel> self(this);
    QPointer<LoopsController> controller = m_controller;
    auto needController = [&controller] {
        if (!controller)
            throw std::runtime_error("no controller");
        return controller.data();
    };
    if (id == QLatin1String("open")) {
        auto opening = LoopCardDetail::open(controller.data(), card);
        const CardOpenResult result = co_await std::move(opening);
        if (!self)
            co_return;
        if (result.kind == CardOpening::unavailable)
            _toast(result.message);
        else if (result.kind == CardOpening::nothing)
            edit();
    } else if (id == QLatin1String("editor")) {
        auto opening = _openEditor(card);
        co_await std::move(opening);
    } else if (id == QLatin1String("edit")) {
        edit();
    } else if (id == QLatin1String("run")) {
        auto starting = needController()->runNow(card);
        const QString message = co_await std::move(starting);
        if (self)
            _toast(message);
    } else if (id == QLatin1String("chat")) {
        const QString conversation = card.conversationId.isEmpty() ? card.runConversationId() : card.conversationId;
        if (conversation.isEmpty())
            throw std::runtime_error("the card has no conversation");
        const QString title = CardPresentation::title(card);
        auto chat = LoopCardDetail::openChat();
        auto opening = chat(conversation, title);
        co_await std::move(opening);
    } else if (id == QLatin1String("talk")) {
        const TalkTarget target = talkTargetOf(card);
        auto talking = TalkAbout::instance().talkAboutCard(target.id, target.kind);
        co_await std::move(talking);
    } else if (id == QLatin1String("archive")) {
        auto writing = needController()->file(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("restore")) {
        auto writing = needController()->restore(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("stop")) {
        auto stopping = _stopRun(card);
        co_await std::move(stopping);
    } else if (id == QLatin1String("done")) {
        auto writing = needController()->toggleDone(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("commit")) {
        auto writing = needController()->commit(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("completed-suggestion")) {
        auto writing = needController()->completeSuggestion(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("drop")) {
        auto writing = needController()->drop(card);
        co_await std::move(writing);
    } else if (id == QLatin1String("skip")) {
        auto skipping = _skipIdea(card);
        co_await std::move(skipping);
    } else if (id == QLatin1String("assign")) {
        auto assigning = assign(card);
        co_await std::move(assigning);
    } else if (id == QLatin1String("snooze")) {
        auto writing = needController()->snooze(card);
        co_await std::move(writing);
    }
}

// An idea from the content pipeline is rejected, without a reason; any other card is dropped.
QCoro::Task<void> ActivityTaskCardModel::_skipIdea(Loop card) {
    if (!card.approvalEventId().isEmpty()) {
        auto rejecting = ActionRequiredService::rejectIdea(card.approvalEventId());
        const bool rejected = co_await std::move(rejecting);
        if (!rejected)
            throw std::runtime_error("the idea was not rejected");
        co_return;
    }
    if (!m_controller)
        throw std::runtime_error("no controller");
    auto writing = m_controller->drop(card);
    co_await std::move(writing);
}

QCoro::Task<void> ActivityTaskCardModel::_stopRun(Loop card) {
    QPointer<ActivityTaskCardModel> self(this);
    if (!m_controller)
        throw std::runtime_error("no controller");
    auto stopping = m_controller->stopRun(card);
    const QString message = co_await std::move(stopping);
    if (!self)
        co_return;
    _toast(message.isEmpty() ? ActivityContract::word(QStringLiteral("stopping")) : message);
}

QCoro::Task<void> ActivityTaskCardModel::_openEditor(Loop card) {
    QPointer<ActivityTaskCardModel> self(this);
    auto launching = EditorLauncher::open(card.runEditorUrl(), card.avatarId);
    const bool opened = co_await std::move(launching);
    if (self && !opened)
        _toast(QString::fromUtf8(kNoBrowser), kEditorToastMs);
}

QCoro::Task<void> ActivityTaskCardModel::assign(Loop card) {
    QPointer<ActivityTaskCardModel> self(this);
    auto choice = std::make_shared<Completer<QString>>();
    m_assignChoice = choice;
    Q_EMIT assigneesChanged();
    Q_EMIT assignMenuRequested();
    const Completer<QString> &waiting = *choice;
    const QString chosen = co_await waiting;
    if (!self || m_closing || chosen.trimmed().isEmpty())
        co_return;
    if (!m_controller)
        throw std::runtime_error("no controller");
    const QString assignee = chosen == QLatin1String(Assignee::kMeId) ? QString() : chosen;
    auto assigning = m_controller->assign(card, assignee);
    const std::optional<QString> message = co_await std::move(assigning);
    if (self && message)
        _toast(*message, kAssignToastMs);
}

void ActivityTaskCardModel::openRequest() {
    if (m_busy || !m_card || !m_request)
        return;
    if (m_request->source == RequestSource::device) {
        Q_EMIT requestDialogRequested();
        return;
    }
    open();
}

QCoro::Task<bool> ActivityTaskCardModel::answerInDialog(RequestButton button, std::optional<QString> words) {
    if (!m_request)
        co_return false;
    QPointer<ActivityTaskCardModel> self(this);
    const RequestModel request = *m_request;
    auto sending = RequestAnswers::send(request, button, words);
    const bool sent = co_await std::move(sending);
    if (self && sent)
        Q_EMIT requestDialogDone();
    co_return sent;
}

QCoro::Task<bool> ActivityTaskCardModel::answerRequest(RequestButton button, std::optional<QString> words) {
    if (!m_card || !m_request)
        co_return false;
    QPointer<ActivityTaskCardModel> self(this);
    QPointer<LoopsController> controller = m_controller;
    const Loop card = *m_card;
    const RequestModel request = *m_request;
    const QString value = button.value;
    if (request.source == RequestSource::run && controller) {
        if (value == QLatin1String("retry") || value == QLatin1String("resume")) {
            const bool here = value == QLatin1String("resume");
            auto continuing = controller->continueWork(card, false, here);
            const std::optional<QString> message = co_await std::move(continuing);
            if (self && message)
                _toast(*message);
            co_return !message.has_value();
        }
        if (value == QLatin1String("stop")) {
            auto stopping = controller->stopRun(card);
            const QString message = co_await std::move(stopping);
            if (LoopsController::stopWorked(message))
                co_return true;
            if (self)
                _toast(message);
            co_return false;
        }
        if (value == QLatin1String("open-work")) {
            auto opening = _openEditor(card);
            co_await std::move(opening);
            co_return true;
        }
        if (request.kind == RequestKind::approval) {
            const QStringList options = card.runAskedOptions();
            int position = -1;
            for (qsizetype i = 0; i < options.size() && position < 0; ++i)
                if (card.approvalValueAt(i) == value)
                    position = static_cast<int>(i);
            if (position >= 0) {
                auto answering = controller->answerApproval(card, position);
                const std::optional<QString> message = co_await std::move(answering);
                if (self && message)
                    _toast(*message);
                co_return !message.has_value();
            }
        } else if (request.kind == RequestKind::question) {
            auto answering = controller->answer(card, button.label);
            const std::optional<QString> message = co_await std::move(answering);
            if (self && message)
                _toast(*message);
            co_return !message.has_value();
        }
    }
    auto sending = RequestAnswers::send(request, button, words);
    const bool sent = co_await std::move(sending);
    co_return sent;
}

} // namespace qm
