#include "features/loops/view/parts/context_info_model.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/card_context.h"
#include "features/loops/view/parts/context_info.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "services/editor/editor_launcher.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

namespace qm {

namespace {

// Opens the plan for a model and emits its openFailed when the browser did not open.
template <class Model>
QCoro::Task<void> openFor(QVariantMap context, QPointer<Model> model) {
    QPointer<QObject> shownBy(model.data());
    auto opening = PlanRowModel::open(std::move(context), shownBy);
    const bool opened = co_await std::move(opening);
    if (!opened && model)
        Q_EMIT model->openFailed(QString::fromLatin1(PlanRowModel::kOpenFailed));
}

} // namespace

// ---- PlanRowModel --------------------------------------------------------------------

PlanRowModel::PlanRowModel(QObject *parent) : QObject(parent) {}

void PlanRowModel::setContext(const QVariantMap &context) {
    if (context == m_context)
        return;
    m_context = context;
    m_line = CardContext::planLine(context);
    m_url = urlOf(context);
    Q_EMIT changed();
}

QString PlanRowModel::boardIdOf(const QVariantMap &context) {
    return textOrNumber(context.value(QStringLiteral("plan_board_id"))).trimmed();
}

QString PlanRowModel::sheetIdOf(const QVariantMap &context) {
    return textOrNumber(context.value(QStringLiteral("plan_sheet_id"))).trimmed();
}

std::optional<QUrl> PlanRowModel::urlOf(const QVariantMap &context) {
    return EditorLauncher::planUrl(boardIdOf(context), sheetIdOf(context));
}

QCoro::Task<bool> PlanRowModel::open(QVariantMap context, QPointer<QObject> shownBy) {
    const QString boardId = boardIdOf(context);
    const QString sheetId = sheetIdOf(context);
    auto opening = EditorLauncher::openPlan(boardId, sheetId);
    const bool opened = co_await std::move(opening);
    if (!opened && shownBy)
        QmToast::instance().showBottomSnackbar(QString::fromLatin1(kOpenFailed), QString(),
                                               AppThemeService::instance().cardColor(), kOpenFailedMs);
    co_return opened;
}

void PlanRowModel::openPlan() {
    if (!m_url)
        return;
    spawn(openFor(m_context, QPointer<PlanRowModel>(this)));
}

// ---- ActivityContextInfoModel --------------------------------------------------------

ActivityContextInfoModel::ActivityContextInfoModel(QObject *parent) : QObject(parent) { refresh(); }

QObject *ActivityContextInfoModel::controllerObject() const { return m_controller.data(); }

void ActivityContextInfoModel::setController(QObject *object) {
    auto *controller = qobject_cast<LoopsController *>(object);
    if (controller == m_controller)
        return;
    disconnect(m_cardsWatch);
    m_controller = controller;
    if (controller)
        m_cardsWatch = connect(controller, &LoopsController::cardsChanged, this, &ActivityContextInfoModel::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityContextInfoModel::setCardId(const QString &id) {
    if (id == m_cardId)
        return;
    m_cardId = id;
    Q_EMIT inputsChanged();
    refresh();
}

void ActivityContextInfoModel::setCardMap(const QVariantMap &card) {
    if (card == m_cardMap)
        return;
    m_cardMap = card;
    Q_EMIT inputsChanged();
    refresh();
}

std::optional<Loop> ActivityContextInfoModel::readCard() const {
    if (m_controller)
        return m_cardId.isEmpty() ? std::nullopt : m_controller->cardById(m_cardId);
    if (m_cardMap.isEmpty())
        return std::nullopt;
    QString id = stringText(m_cardMap.value(QStringLiteral("id"))).trimmed();
    if (id.isEmpty())
        id = m_cardId;
    return Loop::tryFromFirestore(id, m_cardMap);
}

void ActivityContextInfoModel::followDirectory() {
    if (m_directoryWatch || !AssigneeDirectory::isRegistered())
        return;
    m_directoryWatch =
        connect(&AssigneeDirectory::to(), &AssigneeDirectory::changed, this, &ActivityContextInfoModel::refresh);
}

void ActivityContextInfoModel::refresh() {
    followDirectory();
    ++m_refreshes;
    std::optional<Loop> card = readCard();
    QVariantMap context;
    QStringList lines;
    QString planLine;
    bool hasPlanUrl = false;
    QStringList labels;
    if (card) {
        context = card->displayContext();
        lines = CardContext::lines(context, card->text);
        planLine = CardContext::planLine(context);
        hasPlanUrl = !planLine.isEmpty() && PlanRowModel::urlOf(context).has_value();
        labels = ActivityContextInfo::labels(*card, context,
                                             AssigneeDirectory::isRegistered() ? &AssigneeDirectory::to() : nullptr);
    }
    const bool same = card.has_value() == m_card.has_value() && context == m_context && lines == m_lines &&
                      planLine == m_planLine && hasPlanUrl == m_hasPlanUrl && labels == m_labels;
    m_card = std::move(card);
    if (same)
        return;
    m_context = std::move(context);
    m_lines = std::move(lines);
    m_planLine = std::move(planLine);
    m_hasPlanUrl = hasPlanUrl;
    m_labels = std::move(labels);
    Q_EMIT changed();
}

void ActivityContextInfoModel::openPlan() {
    if (!m_hasPlanUrl)
        return;
    spawn(openFor(m_context, QPointer<ActivityContextInfoModel>(this)));
}

} // namespace qm
