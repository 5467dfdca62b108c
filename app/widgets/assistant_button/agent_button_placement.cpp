#include "widgets/assistant_button/agent_button_placement.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "widgets/toast/qm_toast.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>

namespace qm {

namespace {
constexpr double kButton = 58;   // design width units
constexpr double kMargin = 8;    // design width units
constexpr double kEdge = 16;     // design width units
constexpr double kPlayer = 150;  // design height units
constexpr double kNoPlayer = 70; // design height units
} // namespace

// ---- layout -------------------------------------------------------------------

QPointF AgentButtonLayout::clamp(QPointF p) const {
    return {std::clamp(p.x(), minX, maxX), std::clamp(p.y(), minY, maxY)};
}

AgentButtonLayout agentButtonLayout(const AgentButtonGeometry &g) {
    AgentButtonLayout out;
    const double w = g.screen.width();
    const double h = g.screen.height();
    const double s = kButton * g.scaleWidth;
    const double m = kMargin * g.scaleWidth;
    out.size = s;
    if (w < 2 * m + s || h < 2 * m + s)
        return out;
    out.fits = true;
    out.minX = m;
    out.maxX = std::max(out.minX, w - s - m);
    out.minY = g.topInset + m;
    out.maxY = std::max(out.minY, h - s - g.bottomInset - m);

    const double allowance = (g.musicPlayerVisible ? kPlayer : kNoPlayer) * g.scaleHeight;
    out.defaultPosition = QPointF(w - s - kEdge * g.scaleWidth, h - s - allowance - g.bottomInset);

    QPointF shown = out.defaultPosition;
    if (g.customPosition) {
        shown = g.storedPosition;
        const double playerTop = h - kPlayer * g.scaleHeight;
        if (g.musicPlayerVisible && shown.y() + s > playerTop)
            shown.setY(playerTop - s - kMargin * g.scaleWidth);
    }
    out.shown = out.clamp(shown);
    return out;
}

// ---- AgentButtonPlacement ---------------------------------------------------------

AgentButtonPlacement &AgentButtonPlacement::instance() {
    return StaticService<AgentButtonPlacement>::instance([] { return new AgentButtonPlacement(); });
}

AgentButtonPlacement *AgentButtonPlacement::create(QQmlEngine *, QJSEngine *) {
    AgentButtonPlacement *placement = &instance();
    QQmlEngine::setObjectOwnership(placement, QQmlEngine::CppOwnership);
    return placement;
}

void AgentButtonPlacement::resetInstanceForTests() {
    AgentButtonPlacement &p = instance();
    p.m_position = {};
    p.m_dragStart = {};
    p.m_custom = false;
    p.m_loaded = false;
    p.m_loadingStarted = false;
    p.m_covers = 0;
    p.m_musicPlayerVisible = false;
    Q_EMIT p.positionChanged();
    Q_EMIT p.loadedChanged();
    Q_EMIT p.agentButtonCoversChanged();
    Q_EMIT p.musicPlayerVisibleChanged();
}

void AgentButtonPlacement::setMusicPlayerVisible(bool visible) {
    if (m_musicPlayerVisible == visible)
        return;
    m_musicPlayerVisible = visible;
    Q_EMIT musicPlayerVisibleChanged();
}

void AgentButtonPlacement::loadSavedPosition() {
    if (m_loadingStarted)
        return;
    m_loadingStarted = true;
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        const auto x = prefs.getDouble(QString::fromUtf8(kXKey));
        const auto y = prefs.getDouble(QString::fromUtf8(kYKey));
        if (x && y) {
            m_custom = true;
            m_position = QPointF(*x, *y);
            Q_EMIT positionChanged();
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("Error loading AI button position: ") + QString::fromUtf8(e.what()));
    }
    m_loaded = true;
    Q_EMIT loadedChanged();
}

AgentButtonGeometry AgentButtonPlacement::geometry(double width, double height, double topInset, double bottomInset,
                                                   double scaleWidth, double scaleHeight) const {
    AgentButtonGeometry g;
    g.screen = QSizeF(width, height);
    g.topInset = topInset;
    g.bottomInset = bottomInset;
    g.scaleWidth = scaleWidth > 0 ? scaleWidth : 1;
    g.scaleHeight = scaleHeight > 0 ? scaleHeight : 1;
    g.musicPlayerVisible = m_musicPlayerVisible;
    g.customPosition = m_custom;
    g.storedPosition = m_position;
    return g;
}

QVariantMap AgentButtonPlacement::layout(double width, double height, double topInset, double bottomInset,
                                         double scaleWidth, double scaleHeight) const {
    const AgentButtonLayout l =
        agentButtonLayout(geometry(width, height, topInset, bottomInset, scaleWidth, scaleHeight));
    return {{QStringLiteral("fits"), l.fits},
            {QStringLiteral("size"), l.size},
            {QStringLiteral("minX"), l.minX},
            {QStringLiteral("maxX"), l.maxX},
            {QStringLiteral("minY"), l.minY},
            {QStringLiteral("maxY"), l.maxY},
            {QStringLiteral("defaultX"), l.defaultPosition.x()},
            {QStringLiteral("defaultY"), l.defaultPosition.y()},
            {QStringLiteral("x"), l.shown.x()},
            {QStringLiteral("y"), l.shown.y()}};
}

namespace {
AgentButtonLayout fromMap(const QVariantMap &map) {
    AgentButtonLayout l;
    l.fits = map.value(QStringLiteral("fits")).toBool();
    l.minX = map.value(QStringLiteral("minX")).toDouble();
    l.maxX = map.value(QStringLiteral("maxX")).toDouble();
    l.minY = map.value(QStringLiteral("minY")).toDouble();
    l.maxY = map.value(QStringLiteral("maxY")).toDouble();
    l.defaultPosition =
        QPointF(map.value(QStringLiteral("defaultX")).toDouble(), map.value(QStringLiteral("defaultY")).toDouble());
    return l;
}
} // namespace

void AgentButtonPlacement::beginDrag(const QVariantMap &layout) {
    const AgentButtonLayout l = fromMap(layout);
    m_dragStart = m_custom ? m_position : l.clamp(l.defaultPosition);
    m_custom = true;
    m_position = m_dragStart;
    Q_EMIT positionChanged();
}

void AgentButtonPlacement::dragBy(double dx, double dy, const QVariantMap &layout) {
    const AgentButtonLayout l = fromMap(layout);
    m_custom = true;
    m_position = l.clamp(m_dragStart + QPointF(dx, dy));
    Q_EMIT positionChanged();
}

void AgentButtonPlacement::endDrag() {
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        prefs.setDouble(QString::fromUtf8(kXKey), m_position.x());
        prefs.setDouble(QString::fromUtf8(kYKey), m_position.y());
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("Error saving AI button position: ") + QString::fromUtf8(e.what()));
    }
}

void AgentButtonPlacement::resetToDefault(const QVariantMap &layout) {
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        prefs.remove(QString::fromUtf8(kXKey));
        prefs.remove(QString::fromUtf8(kYKey));
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("Error clearing AI button position: ") + QString::fromUtf8(e.what()));
    }
    m_custom = false;
    m_position = fromMap(layout).defaultPosition;
    Q_EMIT positionChanged();
    QmToast::instance().showBottomSnackbar(QStringLiteral("AI Assistant button reset to default position"), QString(),
                                           QColor(), kResetSnackMs);
}

void AgentButtonPlacement::raiseCover() {
    ++m_covers;
    Q_EMIT agentButtonCoversChanged();
}

void AgentButtonPlacement::lowerCover() {
    if (m_covers <= 0)
        return;
    --m_covers;
    Q_EMIT agentButtonCoversChanged();
}

// ---- AgentButtonCover -------------------------------------------------------------

AgentButtonCover::AgentButtonCover(QQuickItem *parent) : QQuickItem(parent) {}

AgentButtonCover::~AgentButtonCover() {
    QObject::disconnect(m_frameConnection);
    if (m_counted) {
        // Lowered after the current event, as when it is hidden.
        AgentButtonPlacement *placement = &AgentButtonPlacement::instance();
        QMetaObject::invokeMethod(
            placement, [placement] { placement->lowerCover(); }, Qt::QueuedConnection);
    }
}

void AgentButtonCover::componentComplete() {
    QQuickItem::componentComplete();
    refresh();
}

void AgentButtonCover::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        refresh();
}

bool AgentButtonCover::shown() const { return isComponentComplete() && window() && isVisible(); }

void AgentButtonCover::refresh() {
    if (!shown()) {
        QObject::disconnect(m_frameConnection);
        m_waitingOn = nullptr;
        setCounted(false);
        return;
    }
    if (m_counted || m_waitingOn == window())
        return;
    QObject::disconnect(m_frameConnection);
    m_waitingOn = window();
    // Counted from the first frame drawn with the cover in it.
    m_frameConnection = connect(window(), &QQuickWindow::frameSwapped, this, [this] {
        QObject::disconnect(m_frameConnection);
        m_waitingOn = nullptr;
        if (shown())
            setCounted(true);
    });
    window()->update();
}

void AgentButtonCover::setCounted(bool counted) {
    if (m_counted == counted)
        return;
    m_counted = counted;
    AgentButtonPlacement *placement = &AgentButtonPlacement::instance();
    if (counted)
        placement->raiseCover();
    else
        QMetaObject::invokeMethod(
            placement, [placement] { placement->lowerCover(); }, Qt::QueuedConnection);
    Q_EMIT countingChanged();
}

} // namespace qm
