#include "desktop/views/studio/studio_launcher.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "services/editor/editor_launcher.h"

#include <QDesktopServices>

#include <stdexcept>

namespace qm {

namespace {

std::function<bool(const QUrl &)> &openerSlot() {
    static std::function<bool(const QUrl &)> slot;
    return slot;
}

bool openInBrowser(const QUrl &address) {
    if (const auto &opener = openerSlot())
        return opener(address);
    return QDesktopServices::openUrl(address);
}

} // namespace

StudioLauncherState::StudioLauncherState(QObject *parent) : QObject(parent) {}

void StudioLauncherState::setOpener(std::function<bool(const QUrl &)> opener) { openerSlot() = std::move(opener); }

QUrl StudioLauncherState::studioAddress() {
    // Asked each time: the embedded backend's address is known only once it runs.
    QString base = ServerAddresses::baseUrl(ServerAddresses::Server::Website);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/studio"), QUrl::StrictMode);
}

QUrl StudioLauncherState::sceneListAddress(const QString &sceneListId) {
    const QString id = sceneListId.trimmed();
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id == QLatin1String(".") || id == QLatin1String(".."))
        return studioAddress();
    return EditorLauncher::urlFor(EditorLauncher::docPath(QStringLiteral("studio"), id)).value_or(studioAddress());
}

void StudioLauncherState::setSceneListId(const QString &id) {
    if (id == m_sceneListId)
        return;
    m_sceneListId = id;
    Q_EMIT changed();
}

QUrl StudioLauncherState::currentAddress() const {
    return m_sceneListId.isEmpty() ? studioAddress() : sceneListAddress(m_sceneListId);
}

QString StudioLauncherState::withoutScheme(const QUrl &address) {
    return address.toString(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .mid(2); // the "//" before the host
}

void StudioLauncherState::openStudio() {
    if (m_opening)
        return;
    m_opening = true;
    m_errorText.clear();
    Q_EMIT changed();
    const QUrl address = currentAddress();
    try {
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || address.host().isEmpty() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            throw std::runtime_error("the studio address is not a web address");
        if (!openInBrowser(address))
            throw std::runtime_error("the browser refused the request");
    } catch (const std::exception &error) {
        m_errorText = QStringLiteral("Couldn't open your browser. Go to ") + withoutScheme(address) +
                      QStringLiteral(" directly.");
        log::devLog(QStringLiteral("studio"),
                    QStringLiteral("[studio] launch failed: ") + QString::fromUtf8(error.what()));
    }
    m_opening = false;
    Q_EMIT changed();
}

} // namespace qm
