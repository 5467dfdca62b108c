#pragma once
// The places in the desktop frame that other parts of the desktop fill (QML
// singleton DesktopSlots): each slot has a name and the address of the QML view
// that fills it, empty while nothing does. The frame loads a slot's view when it
// is set and leaves the place empty otherwise.
//
// Slots: "nowPlayingBar" (the bar under the content), "nowPlayingStrip" (the
// strip window's view), "agentBubble" (the bubble window's view), "presenceBar"
// (the devices in the title bar), "dockHeader" and "dockNowPlaying" (the dock
// window's top and bottom), "fullPlayer" (over the content), "studioPopup" (over
// the content), "remoteBanner" (under the title bar), "contextRail" pages are given
// through the shell controller instead.
//
// The player side also reports whether the player holds the window full screen
// (the frame then hides its chrome), and may install what Escape dismisses first.

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace qm {

class DesktopSlots : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopSlots)
    QML_SINGLETON
    Q_PROPERTY(bool playerFullScreen READ playerFullScreen WRITE setPlayerFullScreen NOTIFY playerFullScreenChanged)
    Q_PROPERTY(int revision READ revision NOTIFY slotsChanged)
    // The player side has a layer open that Escape closes (full player, studio).
    Q_PROPERTY(bool hasPlayerLayer READ hasPlayerLayer WRITE setHasPlayerLayer NOTIFY hasPlayerLayerChanged)

public:
    // No default constructor, so that QML takes the process instance from create().
    explicit DesktopSlots(QObject *parent) : QObject(parent) {}
    static DesktopSlots &instance();
    static DesktopSlots *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The view of a slot, as "qrc:/qt/qml/Quillmere/<path under app>" or any URL.
    void setSource(const QString &slot, const QUrl &view);
    // A view of the application's module by its path under app/ ("desktop/player/X.qml").
    void setModuleView(const QString &slot, const QString &pathUnderApp);
    Q_INVOKABLE QUrl source(const QString &slot) const { return m_sources.value(slot); }
    int revision() const { return m_revision; }

    bool playerFullScreen() const { return m_playerFullScreen; }
    void setPlayerFullScreen(bool on);

    // A layer of the player side that Escape closes before the context rail (the
    // full player, its full screen, the studio pop-up): answers true when it closed
    // one. Without one, nothing is closed there.
    std::function<bool()> dismissPlayerLayer;
    Q_INVOKABLE bool dismissPlayerLayerNow() { return dismissPlayerLayer && dismissPlayerLayer(); }

    bool hasPlayerLayer() const { return m_hasPlayerLayer; }
    void setHasPlayerLayer(bool on);

    // The mode the window rests in when collapsed to the corner (the strip while
    // audio is active, else the bubble); without a hook, the bubble.
    std::function<int()> restingModeHook;
    Q_INVOKABLE int restingMode() const;
    // Ctrl+Shift+A: the agent dock opens, or collapses when open. Without a hook
    // the window itself turns into the dock or back to its resting mode.
    std::function<void()> toggleAgentDockHook;
    Q_INVOKABLE void toggleAgentDock();
    // Ctrl+M: push-to-talk of the desktop voice; nothing without a hook.
    std::function<void()> pushToTalkHook;
    Q_INVOKABLE void pushToTalk();
    // F11, Ctrl+Meta+F: the player's full screen; nothing without a hook.
    std::function<void()> toggleFullScreenHook;
    Q_INVOKABLE void toggleFullScreen();

    void resetForTests();

Q_SIGNALS:
    void slotsChanged();
    void playerFullScreenChanged();
    void hasPlayerLayerChanged();

private:
    QHash<QString, QUrl> m_sources;
    int m_revision = 0;
    bool m_playerFullScreen = false;
    bool m_hasPlayerLayer = false;
};

} // namespace qm
