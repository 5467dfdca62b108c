#include "desktop/shell/desktop_slots.h"

#include "core/qml_module.h"
#include "desktop/window/desktop_window_service.h"
#include "foundation/services.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace qm {

DesktopSlots &DesktopSlots::instance() {
    return StaticService<DesktopSlots>::instance([] { return deletedLater(new DesktopSlots(nullptr)); });
}

DesktopSlots *DesktopSlots::create(QQmlEngine *, QJSEngine *) {
    auto *places = &instance();
    QJSEngine::setObjectOwnership(places, QJSEngine::CppOwnership);
    return places;
}

void DesktopSlots::setSource(const QString &slot, const QUrl &view) {
    if (m_sources.value(slot) == view)
        return;
    if (view.isEmpty())
        m_sources.remove(slot);
    else
        m_sources.insert(slot, view);
    ++m_revision;
    Q_EMIT slotsChanged();
}

void DesktopSlots::setModuleView(const QString &slot, const QString &pathUnderApp) {
    setSource(slot, pathUnderApp.isEmpty() ? QUrl() : qmlFileUrl(pathUnderApp));
}

void DesktopSlots::setPlayerFullScreen(bool on) {
    if (m_playerFullScreen == on)
        return;
    m_playerFullScreen = on;
    Q_EMIT playerFullScreenChanged();
}

void DesktopSlots::setHasPlayerLayer(bool on) {
    if (m_hasPlayerLayer == on)
        return;
    m_hasPlayerLayer = on;
    Q_EMIT hasPlayerLayerChanged();
}

int DesktopSlots::restingMode() const { return restingModeHook ? restingModeHook() : int(QmWindowMode::bubble); }

void DesktopSlots::toggleAgentDock() {
    if (toggleAgentDockHook) {
        toggleAgentDockHook();
        return;
    }
    auto &window = DesktopWindowService::instance();
    if (window.mode() == QmWindowMode::dock)
        window.requestMode(restingMode());
    else
        window.enterDockMode();
}

void DesktopSlots::pushToTalk() {
    if (pushToTalkHook)
        pushToTalkHook();
}

void DesktopSlots::toggleFullScreen() {
    if (toggleFullScreenHook)
        toggleFullScreenHook();
}

void DesktopSlots::resetForTests() {
    m_sources.clear();
    restingModeHook = nullptr;
    toggleAgentDockHook = nullptr;
    pushToTalkHook = nullptr;
    toggleFullScreenHook = nullptr;
    setHasPlayerLayer(false);
    ++m_revision;
    dismissPlayerLayer = nullptr;
    setPlayerFullScreen(false);
    Q_EMIT slotsChanged();
}

} // namespace qm
