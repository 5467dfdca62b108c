#include "features/companion/night_shift_panel_model.h"

#include "core/screen_requests.h"
#include "features/companion/night_report_client.h"
#include "foundation/async.h"

#include <algorithm>

namespace qm {

namespace {

QVariantMap withLine(QVariantMap view, const QString &line) {
    view.insert(QStringLiteral("line"), line);
    return view;
}

} // namespace

NightShiftPanelModel::NightShiftPanelModel(QObject *parent) : QObject(parent) {
    NightShiftState &state = NightShiftState::instance();
    connect(&state, &NightShiftState::liveChanged, this, &NightShiftPanelModel::changed);
    connect(&state, &NightShiftState::collapsedChanged, this, &NightShiftPanelModel::changed);
    connect(&state, &NightShiftState::revisionChanged, this, &NightShiftPanelModel::reload);
    m_lifecycleToken = screens::installLifecycleHandler([this](const QString &lifecycle) {
        if (lifecycle == QLatin1String("resumed"))
            reload();
    });
}

NightShiftPanelModel::~NightShiftPanelModel() {
    *m_alive = false;
    screens::removeLifecycleHandler(m_lifecycleToken);
}

void NightShiftPanelModel::componentComplete() { reload(); }

bool NightShiftPanelModel::isCompanionThread(const QString &conversationId) {
    return NightShiftState::showPanelFor(conversationId);
}

bool NightShiftPanelModel::show(const QString &conversationId) { return isCompanionThread(conversationId); }

double NightShiftPanelModel::bodyMaxHeight(double windowHeight) { return std::clamp(windowHeight * 0.4, 160.0, 420.0); }

QString NightShiftPanelModel::countText(const NightRecord &night) {
    if (night.failed())
        return QStringLiteral("Did not finish");
    if (night.items.isEmpty())
        return QStringLiteral("Nothing found");
    if (night.items.size() == 1)
        return QStringLiteral("1 thing");
    return QStringLiteral("%1 things").arg(night.items.size());
}

bool NightShiftPanelModel::shown() const { return !liveLine().isEmpty() || (m_loaded && !m_nights.isEmpty()); }

QString NightShiftPanelModel::title() const {
    if (m_nights.isEmpty())
        return QStringLiteral("While you slept");
    return QStringLiteral("While you slept · ") + NightHistory::dayLabel(m_nights.first().date);
}

bool NightShiftPanelModel::collapsed() const { return NightShiftState::instance().collapsed(); }

QString NightShiftPanelModel::liveLine() const { return NightShiftState::instance().live(); }

QVariantMap NightShiftPanelModel::newest() const {
    if (m_nights.isEmpty())
        return {};
    const NightRecord &night = m_nights.first();
    QString line;
    if (night.failed())
        line = QStringLiteral("Last night's run did not finish.");
    else if (night.items.isEmpty())
        line = QStringLiteral("Nothing worth your time last night.");
    return withLine(NightReportView::toView(night), line);
}

QVariantList NightShiftPanelModel::earlier() const {
    QVariantList rows;
    for (int i = 1; i < m_nights.size() && i <= kEarlierShown; ++i) {
        const NightRecord &night = m_nights.at(i);
        QString line;
        if (night.failed())
            line = QStringLiteral("That run did not finish.");
        else if (night.items.isEmpty())
            line = QStringLiteral("Nothing worth your time that night.");
        QVariantMap row = withLine(NightReportView::toView(night), line);
        row.insert(QStringLiteral("countText"), countText(night));
        row.insert(QStringLiteral("unfolded"), m_unfolded.contains(night.date));
        rows << row;
    }
    return rows;
}

void NightShiftPanelModel::reload() { spawn(load()); }

QCoro::Task<void> NightShiftPanelModel::load() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QList<NightRecord>> nights = co_await NightReportClient::history();
    if (!*alive || !nights)
        co_return;
    m_nights = *nights;
    m_loaded = true;
    Q_EMIT changed();
}

void NightShiftPanelModel::toggleCollapsed() {
    NightShiftState &state = NightShiftState::instance();
    state.setCollapsed(!state.collapsed());
}

void NightShiftPanelModel::toggleEarlier() {
    m_showEarlier = !m_showEarlier;
    Q_EMIT changed();
}

void NightShiftPanelModel::toggleNight(const QString &date) {
    if (!m_unfolded.remove(date))
        m_unfolded.insert(date);
    Q_EMIT changed();
}

void NightShiftPanelModel::setFeedback(const QString &date, int index, const QString &value) {
    for (NightRecord &night : m_nights)
        if (night.date == date) {
            night = NightReportView::withFeedback(night, index, value);
            Q_EMIT changed();
            return;
        }
}

void NightShiftPanelModel::feedback(const QString &date, int index, const QString &pressed) {
    spawn(giveFeedback(date, index, pressed));
}

QCoro::Task<void> NightShiftPanelModel::giveFeedback(QString date, int index, QString pressed) {
    QString old;
    bool found = false;
    for (const NightRecord &night : m_nights)
        if (night.date == date && index >= 0 && index < night.items.size()) {
            old = night.items.at(index).feedback;
            found = true;
            break;
        }
    if (!found)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString value = NightHistory::nextFeedback(old, pressed);
    setFeedback(date, index, value);
    const bool accepted = co_await NightReportClient::sendFeedback(date, index, value);
    if (!*alive || accepted)
        co_return;
    setFeedback(date, index, old);
}

void NightShiftPanelModel::copy(const QString &text) { NightReportClient::copy(text); }

bool NightShiftPanelModel::openUrl(const QString &url) { return NightReportClient::openLink(url); }

} // namespace qm
