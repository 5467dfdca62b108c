#include "features/main/view/search_agent/thread/thread_scroll_controller.h"

#include "features/main/view/search_agent/thread/after_layout.h"

#include <QEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double number(const QObject *object, const char *name) { return object->property(name).toDouble(); }

// The list at the end of its content, below its bottom margin, through its own
// positioning first, which builds the last rows.
void jumpListToEnd(QQuickItem *list) {
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    const double origin = number(list, "originY");
    list->setProperty("contentY", std::max(origin, origin + number(list, "contentHeight") +
                                                       number(list, "bottomMargin") - list->height()));
}

} // namespace

// ---- the position --------------------------------------------------------------------------

EndHoldingScrollPosition::EndHoldingScrollPosition(QQuickItem *list, QObject *parent) : QObject(parent), m_list(list) {
    if (!list)
        return;
    // The list is a Flickable; its signals are taken by name.
    for (const char *signal : {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged()), SIGNAL(topMarginChanged()),
                               SIGNAL(bottomMarginChanged())})
        connect(list, signal, this, SLOT(onDimensionsChanged()));
    connect(list, SIGNAL(contentYChanged()), this, SLOT(onContentYChanged()));
    connect(list, SIGNAL(draggingVerticallyChanged()), this, SLOT(onDraggingChanged()));
    connect(list, &QQuickItem::heightChanged, this, [this] {
        if (m_list)
            applyViewportDimension(m_list->height());
        onDimensionsChanged();
    });
    // A list that builds its rows as they come into view gets a call back after its
    // layout, in the same polish, for ends more than a screen away.
    if (list->metaObject()->indexOfMethod("positionViewAtEnd()") >= 0) {
        m_afterLayout = new AfterLayout();
        m_afterLayout->setParent(this);
        m_afterLayout->setParentItem(list);
        connect(m_afterLayout, &AfterLayout::laidOut, this, &EndHoldingScrollPosition::jumpAfterLayout);
    }
    connect(list, &QQuickItem::windowChanged, this, &EndHoldingScrollPosition::watchWindow);
    watchWindow(list->window());
    if (list->height() > 0)
        m_viewport = list->height();
}

void EndHoldingScrollPosition::settle() { onDimensionsChanged(); }

void EndHoldingScrollPosition::jumpToEnd() {
    if (!m_list)
        return;
    m_correcting = true;
    jumpListToEnd(m_list);
    m_correcting = false;
    // What the jump laid out may have moved the end once more.
    onDimensionsChanged();
}

void EndHoldingScrollPosition::jumpAfterLayout() {
    const bool due = m_lastRowDue;
    m_lastRowDue = false;
    if (!due || !m_list || !m_endHold || m_paused)
        return;
    readList();
    if (!m_maxExtent || std::abs(pixels() - *m_maxExtent) < kTolerance)
        return;
    m_atLastRow = true;
    jumpToEnd();
    m_atLastRow = false;
}

void EndHoldingScrollPosition::letGo() {
    m_lastRowDue = false;
    if (m_afterLayout)
        m_afterLayout->deleteLater();
    m_afterLayout = nullptr;
}

void EndHoldingScrollPosition::setPaused(bool paused) {
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (!paused)
        settle();
}

EndHoldingScrollPosition::~EndHoldingScrollPosition() {
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_afterLayout;
}

void EndHoldingScrollPosition::watchWindow(QQuickWindow *window) {
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

double EndHoldingScrollPosition::pixels() const { return m_list ? number(m_list, "contentY") : 0; }

void EndHoldingScrollPosition::readList() {
    if (!m_list || m_list->height() <= 0) {
        m_minExtent.reset();
        m_maxExtent.reset();
        return;
    }
    const double origin = number(m_list, "originY");
    const double min = origin - number(m_list, "topMargin");
    const double max = origin + number(m_list, "contentHeight") + number(m_list, "bottomMargin") - m_list->height();
    m_minExtent = min;
    m_maxExtent = std::max(min, max);
}

void EndHoldingScrollPosition::endTheHold() {
    if (!m_endHold)
        return;
    m_endHold = false;
    Q_EMIT endHoldChanged();
}

bool EndHoldingScrollPosition::applyContentDimensions(double minExtent, double maxExtent) {
    m_minExtent = minExtent;
    m_maxExtent = maxExtent;
    if (!m_endHold || m_paused)
        return true;
    const double target = std::max(minExtent, maxExtent);
    if (std::abs(pixels() - target) < kTolerance || !m_list)
        return true;
    if (buildsRowsInView() && !m_atLastRow && std::abs(target - pixels()) > m_list->height()) {
        m_lastRowDue = true;
        m_afterLayout->request();
        return false;
    }
    // The offset is put right inside this layout, not as a move of the person's.
    m_correcting = true;
    m_list->setProperty("contentY", target);
    m_correcting = false;
    return false;
}

void EndHoldingScrollPosition::setPixels(double pixels) {
    // (While paused, the list is left short of the end on purpose.)
    if (m_correcting || !m_endHold || m_paused || m_lastRowDue)
        return;
    if (m_minExtent && m_maxExtent && pixels <= *m_maxExtent - kStillAtEnd)
        endTheHold();
}

bool EndHoldingScrollPosition::applyViewportDimension(double length) {
    if (length <= 0)
        return true; // not laid out yet
    if (m_endHold && m_viewport && std::abs(length - *m_viewport) >= kTolerance)
        endTheHold();
    m_viewport = length;
    return true;
}

void EndHoldingScrollPosition::applyNewDimensions() {
    const std::optional<double> previousStart = m_lastContentStart;
    m_lastContentStart = m_minExtent && m_maxExtent ? m_minExtent : std::nullopt;
    if (!previousStart || !m_minExtent || !m_list)
        return;
    // Older rows went in above the old top while a fling carries the list past it: the
    // fling stops where it stands instead of running on over them.
    const bool grewUpwards = *m_minExtent < *previousStart - kTolerance;
    const bool pastOldTop = pixels() < *previousStart - kTolerance;
    if (grewUpwards && pastOldTop && m_list->property("flicking").toBool())
        QMetaObject::invokeMethod(m_list, "cancelFlick");
}

void EndHoldingScrollPosition::hold() { endTheHold(); }

void EndHoldingScrollPosition::drag() { endTheHold(); }

void EndHoldingScrollPosition::pointerScroll() { endTheHold(); }

void EndHoldingScrollPosition::absorb(const EndHoldingScrollPosition &old) {
    if (!old.m_endHold)
        endTheHold();
}

void EndHoldingScrollPosition::onDimensionsChanged() {
    if (m_correcting) {
        m_again = true;
        return;
    }
    // Moving the offset lays the list out again, which may change the extents once more
    // (rows near the end get built and measured); a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        m_again = false;
        readList();
        applyNewDimensions();
        if (!m_minExtent || !m_maxExtent)
            return;
        applyContentDimensions(*m_minExtent, *m_maxExtent);
        if (!m_again)
            return;
    }
}

void EndHoldingScrollPosition::onContentYChanged() {
    if (m_correcting)
        return;
    const std::optional<double> min = m_minExtent;
    const std::optional<double> max = m_maxExtent;
    readList();
    // The list moved its offset while laying out content of a new size, before it told
    // of the new size: while the end is held, that is the new size to follow, not a
    // move away from the end.
    if (m_endHold && (min != m_minExtent || max != m_maxExtent)) {
        onDimensionsChanged();
        return;
    }
    setPixels(pixels());
}

void EndHoldingScrollPosition::onDraggingChanged() {
    if (m_list && m_list->property("draggingVertically").toBool())
        drag();
}

bool EndHoldingScrollPosition::under(const QPointF &scenePoint) const {
    return m_list && m_list->isVisible() && m_list->contains(m_list->mapFromScene(scenePoint));
}

bool EndHoldingScrollPosition::eventFilter(QObject *watched, QEvent *event) {
    if (m_endHold && watched == m_window) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: {
            auto *pointer = static_cast<QPointerEvent *>(event);
            if (pointer->pointCount() > 0 && under(pointer->point(0).scenePosition()))
                hold();
            break;
        }
        case QEvent::Wheel:
            if (under(static_cast<QWheelEvent *>(event)->scenePosition()))
                pointerScroll();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- the controller ------------------------------------------------------------------------

ThreadScrollController::ThreadScrollController(QObject *parent) : QObject(parent) {}

EndHoldingScrollPosition *ThreadScrollController::createScrollPosition(QQuickItem *list,
                                                                       EndHoldingScrollPosition *old) {
    // The position lives with its list.
    auto *position = new EndHoldingScrollPosition(list, list);
    if (old)
        position->absorb(*old);
    // Only now, with the hold it took over, does it look at the list's extents.
    position->settle();
    return position;
}

void ThreadScrollController::attach(QQuickItem *list) {
    if (!list)
        return;
    EndHoldingScrollPosition *old = nullptr;
    for (const QPointer<EndHoldingScrollPosition> &p : std::as_const(m_positions)) {
        if (p && p->list() == list)
            old = p;
    }
    EndHoldingScrollPosition *position = createScrollPosition(list, old);
    if (old) {
        forget(old);
        // It no longer follows the list (until it is deleted, which a nested event loop
        // puts off, it went on moving the list as it pleased).
        disconnect(list, nullptr, old, nullptr);
        old->letGo();
        old->deleteLater();
        disconnect(old, nullptr, this, nullptr);
    }
    m_positions.append(position);
    connect(position, &EndHoldingScrollPosition::endHoldChanged, this, &ThreadScrollController::holdingEndChanged);
    connect(position, &QObject::destroyed, this, [this, position] { forget(position); });
    Q_EMIT holdingEndChanged();
}

void ThreadScrollController::detach(QQuickItem *list) {
    for (const QPointer<EndHoldingScrollPosition> &p : QList<QPointer<EndHoldingScrollPosition>>(m_positions)) {
        if (p && p->list() == list) {
            forget(p);
            disconnect(list, nullptr, p, nullptr);
            disconnect(p, nullptr, this, nullptr);
            p->letGo();
            p->deleteLater();
        }
    }
}

void ThreadScrollController::release() {
    for (EndHoldingScrollPosition *position : positions())
        position->hold();
}

void ThreadScrollController::jumpToEnd(QQuickItem *list) {
    for (EndHoldingScrollPosition *position : positions()) {
        if (position->list() == list) {
            position->jumpToEnd();
            return;
        }
    }
    if (list)
        jumpListToEnd(list);
}

void ThreadScrollController::setPaused(bool paused) {
    for (EndHoldingScrollPosition *position : positions())
        position->setPaused(paused);
}

void ThreadScrollController::forget(EndHoldingScrollPosition *position) {
    const qsizetype before = m_positions.size();
    m_positions.removeIf([position](const QPointer<EndHoldingScrollPosition> &p) { return !p || p == position; });
    if (m_positions.size() != before)
        Q_EMIT holdingEndChanged();
}

bool ThreadScrollController::holdingEnd() const {
    const QList<EndHoldingScrollPosition *> attached = positions();
    return attached.size() == 1 && attached.first()->endHold();
}

QList<EndHoldingScrollPosition *> ThreadScrollController::positions() const {
    QList<EndHoldingScrollPosition *> out;
    for (const QPointer<EndHoldingScrollPosition> &p : m_positions) {
        if (p)
            out.append(p);
    }
    return out;
}

void ThreadScrollController::dispose() {
    for (const QPointer<EndHoldingScrollPosition> &p : QList<QPointer<EndHoldingScrollPosition>>(m_positions)) {
        if (p) {
            disconnect(p, nullptr, this, nullptr);
            p->letGo();
            p->deleteLater();
        }
    }
    m_positions.clear();
    Q_EMIT holdingEndChanged();
}

} // namespace qm
