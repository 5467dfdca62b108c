#include "features/companion/while_you_slept_controller.h"

#include "features/companion/night_report_client.h"
#include "foundation/async.h"

namespace qm {

WhileYouSleptController::WhileYouSleptController(QObject *parent) : QObject(parent) {}

WhileYouSleptController::~WhileYouSleptController() { *m_alive = false; }

void WhileYouSleptController::setRequestedDate(const QString &date) {
    if (date == m_requestedDate)
        return;
    m_requestedDate = date;
    Q_EMIT changed();
}

QVariantMap WhileYouSleptController::night() const {
    return m_night ? NightReportView::toView(*m_night) : QVariantMap();
}

QString WhileYouSleptController::emptyLine() const {
    if (!m_night || !m_night->items.isEmpty())
        return {};
    return m_night->failed() ? QStringLiteral("The night shift could not finish this time.")
                             : QStringLiteral("Nothing worth waking you for.");
}

void WhileYouSleptController::reload() { spawn(load()); }

QCoro::Task<void> WhileYouSleptController::load() {
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    m_error = false;
    Q_EMIT changed();
    const std::optional<QList<NightRecord>> nights = co_await NightReportClient::history();
    if (!*alive)
        co_return;
    if (!nights) {
        m_loading = false;
        m_error = true;
        Q_EMIT changed();
        co_return;
    }
    m_night = NightHistory::pick(*nights, m_requestedDate);
    m_loading = false;
    Q_EMIT changed();
}

void WhileYouSleptController::applyFeedback(const QString &date, int index, const QString &value) {
    // A reload may have brought another night meanwhile: only that night's item changes.
    if (!m_night || m_night->date != date)
        return;
    m_night = NightReportView::withFeedback(*m_night, index, value);
    Q_EMIT changed();
}

void WhileYouSleptController::feedback(int index, const QString &pressed) { spawn(giveFeedback(index, pressed)); }

QCoro::Task<void> WhileYouSleptController::giveFeedback(int index, QString pressed) {
    if (!m_night || index < 0 || index >= m_night->items.size())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString date = m_night->date;
    const QString old = m_night->items.at(index).feedback;
    const QString value = NightHistory::nextFeedback(old, pressed);
    applyFeedback(date, index, value);
    const bool accepted = co_await NightReportClient::sendFeedback(date, index, value);
    if (!*alive || accepted)
        co_return;
    applyFeedback(date, index, old);
}

void WhileYouSleptController::copy(const QString &text) {
    NightReportClient::copy(text);
    Q_EMIT copied();
}

bool WhileYouSleptController::openUrl(const QString &url) { return NightReportClient::openLink(url); }

bool WhileYouSleptController::sendOnWhatsApp(const QString &text) {
    return NightReportClient::openLink(NightHistory::whatsAppUrl(text));
}

} // namespace qm
