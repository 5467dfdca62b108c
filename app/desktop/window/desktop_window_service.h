#pragma once
// The one desktop window and its five modes (QML singleton DesktopWindow).
//
// Modes, in this order: normal (the full application, at least 960 x 660), dock (a
// narrow agent panel, 340 x 420 to 560 x 900, default 400 x 620), strip (the
// now-playing strip, 404 x 60), bubble (the agent bubble, 72 x 72) and hidden (only
// the tray icon). Only this service changes the window's mode, size, limits, frame
// and stacking; everything else asks through morphTo and never sees a failure.
//
// One morph runs at a time; requests made meanwhile collapse into one queued mode
// (the latest wins), run after it. A morph to a smaller window sets the mode first
// (the small layout is in place when the window shrinks); to a larger one after the
// window has grown. A window that does not reach the size of its mode after one
// retry fails the morph, which ends in the normal window (the fail-safe). 450 ms
// after a morph, a restore or a focus, the reconciler checks that the window has the
// shape of its mode and repairs it, at most twice in a row for one mode; a hidden
// window that shows up anyway is adopted in the mode its size suggests.
//
// Geometry: the normal window starts at its saved bounds (brought onto a display
// when its title strip is nowhere visible) or 1440 x 920 centred; the floating
// modes share one anchor (a corner of the work area and a point), so the dock, strip
// and bubble sit in the same place; a floating window dropped within 36 pixels of a
// work-area edge snaps to 22 pixels from it. Saved in the settings box:
// "qm_desktop_window_bounds", "qm_desktop_window_maximized", "qm_desktop_dock_size",
// "qm_desktop_floating_anchor", "qm_desktop_floating_on_top"; older floating
// positions ("qm_desktop_bubble_position", "_pill_", "_dock_") are read once to
// place the anchor. Under Wayland the compositor places windows: positions are not
// set and the window log says so.
//
// Everything is written to the window log (WindowLog).

#include "desktop/window/window_facility.h"
#include "desktop/window/window_log.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;
class QWindow;

namespace qm {

namespace platform {
class SettingsBox;
}

class Timer;

enum class QmWindowMode { normal = 0, dock = 1, strip = 2, bubble = 3, hidden = 4 };
QString windowModeName(QmWindowMode mode); // "normal" ...
QString windowModeText(QmWindowMode mode); // "QmWindowMode.normal" ...

enum class QmFloatingCorner { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };
QString cornerName(QmFloatingCorner corner);
// bottomRight for a name that matches none.
QmFloatingCorner cornerFromName(const QString &name);

struct FloatingAnchor {
    QmFloatingCorner corner = QmFloatingCorner::bottomRight;
    QPointF point;
    bool operator==(const FloatingAnchor &) const = default;
};

// A display's work area: its visible rectangle.
using WorkArea = QRectF;

class DesktopWindowService : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopWindow)
    QML_SINGLETON

    Q_PROPERTY(int mode READ modeIndex NOTIFY modeChanged)
    Q_PROPERTY(QString modeName READ modeNameText NOTIFY modeChanged)
    Q_PROPERTY(bool transitioning READ transitioning NOTIFY transitioningChanged)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool isMinimized READ isMinimized NOTIFY minimizedChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen WRITE setFullScreenFlag NOTIFY fullScreenChanged)
    Q_PROPERTY(bool floatingOnTop READ floatingOnTop NOTIFY floatingOnTopChanged)
    Q_PROPERTY(QSizeF lastNormalSize READ lastNormalSize NOTIFY lastNormalSizeChanged)

public:
    enum Mode { Normal = 0, Dock = 1, Strip = 2, Bubble = 3, Hidden = 4 };
    Q_ENUM(Mode)

    static constexpr const char *kBoundsKey = "qm_desktop_window_bounds";
    static constexpr const char *kMaximizedKey = "qm_desktop_window_maximized";
    static constexpr const char *kDockSizeKey = "qm_desktop_dock_size";
    static constexpr const char *kAnchorKey = "qm_desktop_floating_anchor";
    static constexpr const char *kOnTopKey = "qm_desktop_floating_on_top";
    static constexpr const char *kBubblePositionKey = "qm_desktop_bubble_position";
    static constexpr const char *kPillPositionKey = "qm_desktop_pill_position";
    static constexpr const char *kDockPositionKey = "qm_desktop_dock_position";

    static constexpr qint64 kReconcileDelayMs = 450;
    static constexpr qint64 kBoundsSaveDelayMs = 450;
    static constexpr qint64 kFloatingSaveDelayMs = 350;
    static constexpr qint64 kReadyDelayMs = 2000;
    static constexpr double kSnapDistance = 36;
    static constexpr double kEdgeInset = 22;

    static const QSizeF kDefaultNormalSize; // 1440 x 920
    static const QSizeF kNormalMinimum;     // 960 x 660
    // The least the normal window is cut to when a screen is smaller than the minimum
    // in logical pixels (1366 x 768 at 125 %, 1920 x 1080 at 200 %).
    static const QSizeF kNormalFloor; // 720 x 440
    static const QSizeF kDockMinimum; // 340 x 420
    static const QSizeF kDockMaximum; // 560 x 900
    static const QSizeF kDockDefault; // 400 x 620
    static const QSizeF kStripSize;   // 404 x 60
    static const QSizeF kBubbleSize;  // 72 x 72

    // settings: where the window settings are kept (nullptr: the platform's settings
    // box at each use). The window and the screens are attached by attach().
    // No default constructor, so that QML takes the process instance from create().
    DesktopWindowService(platform::SettingsBox *settings, std::unique_ptr<WindowLog> log, QObject *parent = nullptr);
    ~DesktopWindowService() override;

    static DesktopWindowService &instance();
    static DesktopWindowService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The window and the displays to drive (the service owns both).
    void attach(std::unique_ptr<WindowFacility> window, std::unique_ptr<ScreenFacility> screens);
    // attach() over a QWindow and the application's screens.
    void attachWindow(QWindow *window);
    bool hasWindow() const { return m_window != nullptr; }

    // Window set-up at start: limits, saved or centred bounds, maximised again when
    // it was, shown and focused; ready (reconciling and saving) 2 s later. Once.
    QCoro::Task<void> initialize();

    QCoro::Task<void> morphTo(QmWindowMode target);
    Q_INVOKABLE void requestMode(int mode);
    Q_INVOKABLE void showFromAnywhere();
    Q_INVOKABLE void enterDockMode();
    Q_INVOKABLE void enterStripMode();
    Q_INVOKABLE void enterBubbleMode();
    Q_INVOKABLE void hideToTray();
    Q_INVOKABLE void setFloatingOnTop(bool value);
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void minimizeWindow();
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void closeWindow();
    QCoro::Task<void> reconcile(QString reason);

    QmWindowMode mode() const { return m_mode; }
    int modeIndex() const { return int(m_mode); }
    QString modeNameText() const { return windowModeName(m_mode); }
    bool transitioning() const { return m_transitioning; }
    bool isMaximized() const { return m_isMaximized; }
    bool isMinimized() const { return m_isMinimized; }
    bool isFullScreen() const { return m_isFullScreen; }
    void setFullScreenFlag(bool on);
    // Switches the window itself into or out of full screen (the screens that own full
    // screen then set the flag); throws when there is no window or it refuses.
    QCoro::Task<void> setWindowFullScreen(bool on);
    bool floatingOnTop() const { return m_floatingOnTop; }
    bool isHidden() const { return m_mode == QmWindowMode::hidden; }
    bool isMorphing() const { return m_morphing; }
    bool isReady() const { return m_ready; }
    QSizeF lastNormalSize() const;
    std::optional<QRectF> lastNormalBounds() const { return m_lastNormalBounds; }
    std::optional<FloatingAnchor> cachedAnchor() const { return m_anchor; }

    // Geometry tests.
    static bool geometryMatchesMode(QmWindowMode mode, const QSizeF &size, const QSizeF &minimum = kNormalMinimum);
    // minimum: the normal window's least size (normalMinimumFor).
    static QmWindowMode modeFromGeometry(const QSizeF &size, const QSizeF &minimum = kNormalMinimum);
    static bool closeEnough(const QSizeF &a, const QSizeF &b);
    // The lifecycle state the screens are told ("resumed", "inactive", "hidden"): hidden
    // while the window is not shown or minimised; inactive while it is shown without the
    // focus it had before (a window that never had the focus stays resumed).
    static QString lifecycleFor(bool visible, bool minimized, bool active, bool wasActive);
    // Bounds and anchoring.
    static QRectF onScreen(const QRectF &rect, const QList<WorkArea> &areas);
    static bool isPlausibleNormalRect(const QRectF &rect, const QSizeF &minimum = kNormalMinimum);
    // The normal window's least size on these work areas: 960 x 660, cut to the largest
    // area where a screen is smaller than that (never below kNormalFloor), so that the
    // whole window fits a small or highly scaled screen.
    static QSizeF normalMinimumFor(const QList<WorkArea> &areas);
    static FloatingAnchor anchorFromRect(const QRectF &rect, const WorkArea &area);
    static QRectF placeAtAnchor(const QSizeF &size, const FloatingAnchor &anchor, const WorkArea &area);
    static QRectF snapToEdges(const QRectF &rect, const WorkArea &area);
    static QString fmtSize(const QSizeF &size);
    static QString fmtOffset(const QPointF &point);
    static QString fmtRect(const std::optional<QRectF> &rect);

    // Internal steps, public for tests.
    std::optional<QSizeF> savedDockSize() const;
    FloatingAnchor resolveAnchor(const WorkArea &area);
    QRectF boundsFor(QmWindowMode mode);
    QRectF clampToWorkArea(const QRectF &rect);
    WorkArea hostWorkArea(std::optional<QPointF> near = std::nullopt);

    WindowLog &windowLog() { return *m_log; }

Q_SIGNALS:
    void modeChanged();
    void transitioningChanged();
    void maximizedChanged();
    void minimizedChanged();
    void fullScreenChanged();
    void floatingOnTopChanged();
    void lastNormalSizeChanged();

private:
    platform::SettingsBox &settings() const;
    void log(const QString &message);

    QCoro::Task<void> applyMorph(QmWindowMode target);
    QCoro::Task<void> applyWindowRules(QmWindowMode mode);
    void reveal(QmWindowMode mode);
    QCoro::Task<void> leaveMinimized();
    QCoro::Task<void> exitFullScreen();
    void failSafeToNormal();
    void reconcileSoon(const QString &reason);
    QSizeF sizeFor(QmWindowMode mode) const;
    QRectF floatingRect(const QSizeF &size);
    std::optional<QRectF> readSavedBounds() const;
    QList<WorkArea> workAreas();
    // normalMinimumFor the displays of now.
    QSizeF normalMinimum();
    QRectF centeredRect();
    std::optional<QPointF> anchorPointHint() const;
    void writeAnchor(const FloatingAnchor &anchor);
    std::optional<QPointF> readLegacyPos(const char *key) const;
    void saveFloatingPosition(QmWindowMode mode);
    void saveDockSize(std::optional<QRectF> bounds = std::nullopt);
    bool rememberNormalBounds(const QRectF &rect);
    void schedulePersistBounds();
    void cancelPendingPersists();
    void persistBoundsNow();

    void setMode(QmWindowMode mode);
    void setTransitioning(bool on);
    void setMaximizedFlag(bool on);
    void setMinimizedFlag(bool on);

    void onWindowMoved();
    void onWindowResized();
    // Tells the screens the window's lifecycle state (core/screen_requests.h).
    void reportPresence();

    // Waits on the clock inside a morph; never resumes once the service is gone.
    QCoro::Task<void> pause(qint64 ms);

    // Lives as long as the service: the waits of a morph hold it weakly.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    platform::SettingsBox *m_settings = nullptr;
    std::unique_ptr<WindowLog> m_log;
    std::unique_ptr<WindowFacility> m_window;
    std::unique_ptr<ScreenFacility> m_screens;

    QmWindowMode m_mode = QmWindowMode::normal;
    bool m_transitioning = false;
    bool m_isMaximized = false;
    bool m_isMinimized = false;
    bool m_isFullScreen = false;
    bool m_wasActive = false;
    bool m_initialized = false;
    bool m_ready = false;
    bool m_morphing = false;
    std::optional<QmWindowMode> m_queued;
    std::optional<QRectF> m_lastNormalBounds;
    bool m_wasMaximized = false;
    bool m_floatingOnTop = true;
    bool m_reconciling = false;
    std::optional<QmWindowMode> m_lastRepaired;
    int m_repairAttempts = 0;
    std::optional<FloatingAnchor> m_anchor;
    bool m_waylandNoted = false;

    Timer *m_boundsTimer = nullptr;
    Timer *m_dockResizeTimer = nullptr;
    Timer *m_moveTimer = nullptr;
    Timer *m_reconcileTimer = nullptr;
    Timer *m_readyTimer = nullptr;
    QmWindowMode m_moveMode = QmWindowMode::normal;
    QString m_reconcileReason;
};

} // namespace qm
