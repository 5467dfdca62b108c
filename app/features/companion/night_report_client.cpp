#include "features/companion/night_report_client.h"

#include "core/api_client.h"
#include "core/log_redaction.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/companion/night_shift.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJSEngine>

namespace qm {

QCoro::Task<std::optional<QList<NightRecord>>> NightReportClient::history() {
    const QString path = QString::fromLatin1(NightHistory::kPath);
    const HeaderMap headers;
    try {
        const ApiResponse response = co_await ApiClient::get(path, headers, kHistoryTimeoutMs);
        if (response.statusCode != 200)
            co_return std::nullopt;
        const auto decoded = response.json();
        if (!decoded)
            co_return std::nullopt;
        co_return NightHistory::parse(*decoded);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[night] history: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> NightReportClient::sendFeedback(QString date, int index, QString value) {
    const QString path = QString::fromLatin1(NightHistory::kFeedbackPath);
    const QVariantMap body{
        {QStringLiteral("date"), date}, {QStringLiteral("index"), index}, {QStringLiteral("value"), value}};
    try {
        const ApiResponse response = co_await ApiClient::post(path, body);
        co_return response.statusCode == 200;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[night] feedback: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

std::function<bool(const QUrl &)> &NightReportClient::opener() {
    static std::function<bool(const QUrl &)> open;
    return open;
}

bool NightReportClient::openLink(const QString &url) {
    if (!NightLink{QString(), url}.isOpenable())
        return false;
    const QUrl link(url.trimmed());
    if (opener())
        return opener()(link);
    auto *navigator = AppLinkService::instance().navigator();
    const bool opened = navigator ? navigator->openExternal(link) : QDesktopServices::openUrl(link);
    if (!opened)
        log::debug(QStringLiteral("[night] could not open ") + addressForLog(link));
    return opened;
}

void NightReportClient::copy(const QString &text) {
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

NightShiftState::NightShiftState() {
    NightShift &shift = NightShift::instance();
    m_live = shift.live();
    connect(&shift, &NightShift::liveChanged, this, [this] { setLive(NightShift::instance().live()); });
    connect(&shift, &NightShift::revisionChanged, this, &NightShiftState::noteStored);
}

NightShiftState &NightShiftState::instance() { return StaticService<NightShiftState>::instance(); }

NightShiftState *NightShiftState::create(QQmlEngine *, QJSEngine *) {
    NightShiftState *self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

bool NightShiftState::showPanelFor(const QString &conversationId) {
    QString id = conversationId.trimmed();
    if (id.startsWith(QLatin1String("c_legacy_")))
        id = id.mid(9);
    return id == QLatin1String("chat_companion");
}

void NightShiftState::setLive(const QString &line) {
    if (line == m_live)
        return;
    m_live = line;
    Q_EMIT liveChanged();
}

void NightShiftState::noteStored() {
    ++m_revision;
    Q_EMIT revisionChanged();
}

void NightShiftState::setCollapsed(bool collapsed) {
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    Q_EMIT collapsedChanged();
}

void NightShiftState::resetForTests() {
    setLive(QString());
    setCollapsed(false);
}

} // namespace qm
