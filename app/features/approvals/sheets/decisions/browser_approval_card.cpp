#include "features/approvals/sheets/decisions/browser_approval_card.h"

#include "features/loops/model/time/activity_clock.h"
#include "features/requests/request_sources.h"
#include "foundation/clock.h"
#include "services/device/approvals/browser_approval_service.h"

#include <QPointer>

namespace qm {

BrowserApprovalCardModel::BrowserApprovalCardModel(QObject *parent)
    : QObject(parent), m_card(new RequestCardModel(this)) {
    m_card->setSize(RequestSize::full);
    m_card->setAnswerHandler(
        [this](RequestButton button, std::optional<QString>) -> QCoro::Task<bool> { return send(std::move(button)); });
}

void BrowserApprovalCardModel::setRecord(const QVariantMap &record) {
    if (record == m_record)
        return;
    m_record = record;
    rebuild();
    Q_EMIT recordChanged();
}

void BrowserApprovalCardModel::setLive(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    Q_EMIT recordChanged();
}

QString BrowserApprovalCardModel::key() const {
    return QStringLiteral("browser_approval_") + m_record.value(QStringLiteral("id")).toString();
}

// The record as stored: its asked-at time is a stored timestamp or time; a number or a
// text asks at no time, so such a card never lapses by time (as the thread places it).
void BrowserApprovalCardModel::rebuild() {
    m_card->setRequest(RequestFrom::deviceFields(
        RequestFrom::deviceParts(m_record, ActivityClock::now(), RequestFrom::AskTimes::storedOnly)));
}

QCoro::Task<bool> BrowserApprovalCardModel::send(RequestButton button) {
    QPointer<BrowserApprovalCardModel> self(this);
    const QString id = m_record.value(QStringLiteral("id")).toString();
    const bool denied = button.value == QLatin1String("deny");
    const bool always = button.value == QLatin1String("always");
    auto deciding = BrowserApprovalService::decide(id, always, !denied);
    const bool stored = co_await std::move(deciding);
    if (stored && self && self->m_live)
        Q_EMIT self->answered(denied ? QStringLiteral("denied") : QStringLiteral("allowed"), Clock::instance().now());
    co_return stored;
}

} // namespace qm
