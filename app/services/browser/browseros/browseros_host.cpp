#include "services/browser/browseros/browseros_host.h"

#include "foundation/services.h"

namespace qm {

BrowserOsHost &BrowserOsHost::instance() {
    return StaticService<BrowserOsHost>::instance([] { return new BrowserOsHost(); });
}

QStringList BrowserOsHost::folderNames() { return {QStringLiteral("BrowserClaw"), QStringLiteral("BrowserOS")}; }

QStringList BrowserOsHost::keepAliveFlags() {
    return {QStringLiteral("--disable-background-timer-throttling"), QStringLiteral("--disable-renderer-backgrounding"),
            QStringLiteral("--disable-backgrounding-occluded-windows")};
}

QStringList BrowserOsHost::groupColours() {
    return {QStringLiteral("blue"),   QStringLiteral("purple"), QStringLiteral("cyan"),
            QStringLiteral("green"),  QStringLiteral("orange"), QStringLiteral("pink"),
            QStringLiteral("yellow"), QStringLiteral("red"),    QStringLiteral("grey")};
}

QCoro::Task<std::optional<int>> BrowserOsHost::readyPort() {
    m_lastReason = QStringLiteral("BrowserOS is not running");
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> BrowserOsHost::cdpSocket() { co_return std::nullopt; }

bool BrowserOsHost::isInstalled() { return false; }
std::optional<QString> BrowserOsHost::executable() { return std::nullopt; }
std::optional<QString> BrowserOsHost::userDataDir() { return std::nullopt; }

QCoro::Task<std::optional<QString>>
BrowserOsHost::label(QString, QString, std::function<QCoro::Task<std::optional<QString>>()>, QString) {
    co_return std::nullopt;
}

QString BrowserOsHost::colorFor(const QString &) { return QStringLiteral("blue"); }
QStringList BrowserOsHost::_configCandidates() { return {}; }
std::optional<int> BrowserOsHost::_configuredCdpPort() { return std::nullopt; }
QCoro::Task<std::optional<QString>> BrowserOsHost::_versionSocket(int) { co_return std::nullopt; }
QCoro::Task<QVariantMap> BrowserOsHost::_cdp(int, QString, QVariantMap) {
    throw BrowserOsError(QStringLiteral("BrowserOS disconnected"));
    co_return QVariantMap();
}
QCoro::Task<QString> BrowserOsHost::_evaluateIn(int, QString, QString) { co_return QString(); }
QCoro::Task<bool> BrowserOsHost::_hasKeepAliveFlags(int) { co_return false; }
QCoro::Task<QVariantMap> BrowserOsHost::_tool(QString, QString tool, QVariantMap) {
    throw BrowserOsError(QStringLiteral("BrowserOS ") + tool + QStringLiteral(" failed"));
    co_return QVariantMap();
}
QString BrowserOsHost::_text(const QVariantMap &) { return {}; }

QCoro::Task<std::optional<QVariantList>> BrowserOsHost::profiles(bool) { co_return std::nullopt; }
QVariantList BrowserOsHost::_profilesOf(const QVariantMap &) { return {}; }
QCoro::Task<std::optional<QString>> BrowserOsHost::profileContextFor(QString) { co_return std::nullopt; }
BrowserOsHost::ProfileMatch BrowserOsHost::matchProfile(const QString &, const QStringList &, const QString &,
                                                        const QStringList &) {
    return {};
}
QString BrowserOsHost::_normProfile(const QString &text) { return text; }
QStringList BrowserOsHost::_nameKeys(const QString &normalised) { return {normalised}; }
QCoro::Task<BrowserOsHost::ProfileName> BrowserOsHost::profileNameFor(QString, QString) { co_return ProfileName(); }
QString BrowserOsHost::profileClashMessage(const QString &, const QStringList &) { return {}; }
QCoro::Task<BrowserOsHost::LaneBinding> BrowserOsHost::bindLaneToAvatar(QString, QString, QString) {
    co_return LaneBinding();
}
bool BrowserOsHost::listsAWindow(const QVariant &) { return false; }
bool BrowserOsHost::openDefaultProfile() { return false; }
QCoro::Task<bool> BrowserOsHost::renameProfile(QString, QString) { co_return false; }

void BrowserOsHost::resetForTests() {
    m_lastReason.clear();
    m_lastReadyPort.reset();
    m_lastCheckMs = 0;
    m_keepAlive.clear();
    m_appKey.reset();
    m_session.reset();
    m_check.reset();
    m_profiles.reset();
    m_editorContexts.clear();
}

QCoro::Task<std::optional<int>> BrowserOsHost::_check() { co_return std::nullopt; }
QCoro::Task<std::optional<int>> BrowserOsHost::_evaluate() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> BrowserOsHost::preferredApp() { co_return std::nullopt; }
QCoro::Task<QStringList> BrowserOsHost::ownAvatarNames() { co_return QStringList(); }

} // namespace qm
