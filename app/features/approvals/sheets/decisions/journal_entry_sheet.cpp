#include "features/approvals/sheets/decisions/journal_entry_sheet.h"

#include "core/failure_words.h"
#include "core/screen_requests.h"
#include "features/approvals/sheets/sheet_route.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/theme/app_theme_service.h"

#include <stdexcept>

namespace qm {

namespace {

const QColor kJournalSavedGreen = QColor::fromRgbF(0.29f, 0.87f, 0.5f, 0.9f);
const QColor kJournalFailedRed = QColor::fromRgbF(1.0f, 0.42f, 0.42f, 0.9f);
const QColor kJournalErrorRed = QColor::fromRgbF(1.0f, 0.42f, 0.42f, 0.85f);

} // namespace

JournalEntrySheetModel::JournalEntrySheetModel(ActionRequiredItem item, QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_text(entryContent(m_item)) {}

DialogRoute *JournalEntrySheetModel::open(const ActionRequiredItem &item, QQuickItem *place) {
    return SheetRoute::openFor(place,
                               QStringLiteral("features/approvals/sheets/decisions/JournalEntryApprovalSheet.qml"),
                               new JournalEntrySheetModel(item));
}

QCoro::Task<void> JournalEntrySheetModel::show(ActionRequiredItem item, QQuickItem *place) {
    QPointer<DialogRoute> route = open(item, place);
    co_await SheetRoute::closed(route);
}

QString JournalEntrySheetModel::entryContent(const ActionRequiredItem &item) {
    return item.description.isEmpty() ? item.body : item.description;
}

bool JournalEntrySheetModel::confirmsSavedWithAnalysis(const QVariantMap &actionResult) {
    const QString entry = readString(actionResult, {"journal_entry_id", "entry_id", "entryId"}).trimmed();
    const QVariantMap analysis = readMap(actionResult, {"analysis"});
    const bool analysed = !analysis.isEmpty() || readBool(actionResult, {"analyzed"}, false);
    return !entry.isEmpty() && analysed;
}

JournalSheetOutcome JournalEntrySheetModel::outcome(const QString &decision, const SheetAnswerResult &answer) {
    if (!answer.success)
        return {QStringLiteral("Action Failed"), answer.message, QStringLiteral("failure")};
    if (decision == QLatin1String("approve")) {
        if (confirmsSavedWithAnalysis(answer.actionResult))
            return {QStringLiteral("Journal Entry Approved"), QString::fromLatin1(kSavedWithAnalysis),
                    QStringLiteral("success")};
        return {QStringLiteral("Journal Entry Approved"), answer.message, QStringLiteral("success")};
    }
    return {QStringLiteral("Journal Entry Rejected"), QStringLiteral("Journal entry draft rejected."),
            QStringLiteral("neutral")};
}

QString JournalEntrySheetModel::avatarName() const {
    return m_item.avatarName.isEmpty() ? QStringLiteral("Avatar") : m_item.avatarName;
}

void JournalEntrySheetModel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void JournalEntrySheetModel::setEditing(bool editing) {
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
    if (!editing)
        return;
    QPointer<JournalEntrySheetModel> self(this);
    Timer::singleShot(kScrollDelayMs, this, [self] {
        if (self && self->shown())
            Q_EMIT self->scrollToEndRequested();
    });
}

void JournalEntrySheetModel::approve() { spawn(handleDecision(QStringLiteral("approve"))); }
void JournalEntrySheetModel::reject() { spawn(handleDecision(QStringLiteral("reject"))); }
void JournalEntrySheetModel::close() { DialogHost::maybeClose(m_route); }

void JournalEntrySheetModel::dismissKeyboard() {
    Q_EMIT keyboardDismissed();
    setEditing(false);
}

QCoro::Task<void> JournalEntrySheetModel::handleDecision(QString decision) {
    if (m_submitting)
        co_return;
    QPointer<JournalEntrySheetModel> self(this);
    dismissKeyboard();
    m_submitting = true;
    Q_EMIT changed();
    ActionRequiredAnswer answer;
    answer.approve = decision == QLatin1String("approve");
    answer.decision = decision;
    const QString trimmed = m_text.trimmed();
    if (!trimmed.isEmpty())
        answer.description = trimmed;
    const ActionRequiredItem item = m_item;
    SheetAnswerResult result;
    QString failure;
    bool failed = false;
    try {
        auto responding = ApprovalSheetSetup::respondInChat(item, answer);
        result = co_await std::move(responding);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("approvals"), QStringLiteral("answer not sent: ") + QString::fromUtf8(e.what()));
        failure = FailureWords::reasonOf(e);
        failed = true;
    }
    if (!self || !self->shown())
        co_return;
    if (failed) {
        self->m_submitting = false;
        Q_EMIT self->changed();
        screens::showTopSnackbar(QStringLiteral("Failed to process: ") + failure, QStringLiteral("Error"),
                                 kJournalErrorRed, 3000);
        co_return;
    }
    self->close();
    const JournalSheetOutcome shownOutcome = outcome(decision, result);
    QColor background = AppThemeService::instance().cardColor();
    if (shownOutcome.tone == QLatin1String("success"))
        background = kJournalSavedGreen;
    else if (shownOutcome.tone == QLatin1String("failure"))
        background = kJournalFailedRed;
    screens::showTopSnackbar(shownOutcome.message, shownOutcome.title, background, 3000);
}

} // namespace qm
