#pragma once
// A walk by Tab (or Shift+Tab) through the stops of a part of a window, with what a
// screen reader and the eye meet at each: the stop's accessible name and role, where it
// is drawn, and how many pixels round it change between the window with the keys on it
// and the same window with the keys parked on an item of their own (its focus ring).

#include "support/ink_rows.h"
#include "support/picture_checks.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qm::test {

struct WalkedStop {
    // Null once the item is gone (a list let go of the delegate it was in).
    QPointer<QQuickItem> item;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QRectF at;
    int ringPixels = 0;
    QString describe() const {
        return QStringLiteral("%1/%2 '%3' role %4 ring %5")
            .arg(item ? QString::fromLatin1(item->metaObject()->className()) : QStringLiteral("gone"),
                 item ? item->objectName() : QString(), name)
            .arg(int(role))
            .arg(ringPixels);
    }
    // A ring is seen when about the stop's outline changes (or 160 pixels of a large one).
    bool ringSeen() const { return ringPixels >= int(std::min(at.width() + at.height(), 160.0)); }
};

// What every stop owes the person walking by the keys: it stays while the keys go on, it has a name a
// screen reader says, and a ring shows round it.
inline void expectStaysNamedAndRinged(const WalkedStop &stop) {
    EXPECT_TRUE(stop.item) << "the stop stays while the keys go on";
    EXPECT_FALSE(stop.name.trimmed().isEmpty()) << "named for a screen reader";
    EXPECT_TRUE(stop.ringSeen()) << "a ring shows round it";
}

inline QString accessibleNameOf(QQuickItem *item) {
    QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->text(QAccessible::Name) : QString();
}

inline QAccessible::Role accessibleRoleOf(QQuickItem *item) {
    QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return node ? node->role() : QAccessible::NoRole;
}

// What the walker meets at the item holding the keys now; the picture with the keys
// parked is taken on `sink`, then the keys are given back to the stop. A control that
// hides and is disabled while the keys are away from its group (a row's arrows) takes
// them back only the way they came: from the last stop met before that takes them
// directly (in `before`), by Tab pressed again with the walk's modifiers.
inline WalkedStop stopHere(QmlHarness &harness, QQuickItem *sink, const QList<QPointer<QQuickItem>> &before = {},
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier, int settleMs = 0) {
    WalkedStop stop;
    QQuickWindow *window = harness.window();
    stop.item = window->activeFocusItem();
    if (!stop.item)
        return stop;
    QQuickItem *back = stop.item;
    stop.name = accessibleNameOf(back);
    stop.role = accessibleRoleOf(back);
    stop.at = sceneRectOf(back);
    // A control that fades in or out as the keys come and go is pictured once it has.
    const auto settle = [&] {
        if (settleMs > 0)
            waitUntil([] { return false; }, settleMs);
        harness.waitForRendering(1000);
    };
    settle();
    const QImage with = harness.grab();
    sink->forceActiveFocus();
    settle();
    const QImage without = harness.grab();
    back->forceActiveFocus(Qt::TabFocusReason);
    for (qsizetype k = before.size() - 1; k >= 0 && window->activeFocusItem() != back; --k) {
        if (!before.at(k))
            continue;
        before.at(k)->forceActiveFocus(Qt::TabFocusReason);
        if (window->activeFocusItem() != before.at(k))
            continue;
        for (qsizetype presses = 0; presses < before.size() - k && window->activeFocusItem() != back; ++presses)
            QTest::keyClick(window, Qt::Key_Tab, modifiers);
    }
    harness.waitForRendering(1000);
    stop.ringPixels = pixelsChangedAround(without, with, stop.at);
    return stop;
}

// An item of the window's own that holds the keys while a picture without a ring is
// taken; it is no Tab stop.
inline std::unique_ptr<QQuickItem> keySink(QmlHarness &harness) {
    auto sink = std::make_unique<QQuickItem>();
    sink->setParentItem(harness.window()->contentItem());
    return sink;
}

// Tab (or Shift+Tab) pressed from where the keys are now while the stops stay inside
// `within`, at most `limit` times, stopping when the keys come back to the first stop:
// the stops inside met in order. `settleMs` of real time are let pass before each
// picture, for a control that fades as the keys come and go.
inline QList<WalkedStop> walkStops(QmlHarness &harness, QQuickItem *within, QQuickItem *sink,
                                   Qt::KeyboardModifiers modifiers = Qt::NoModifier, int limit = 60, int settleMs = 0) {
    QList<WalkedStop> stops;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab, modifiers);
        QQuickItem *at = harness.window()->activeFocusItem();
        if (!at || !within->isAncestorOf(at))
            break;
        if (!stops.isEmpty() && at == stops.first().item)
            break;
        QList<QPointer<QQuickItem>> before;
        for (const WalkedStop &met : std::as_const(stops))
            before << met.item;
        stops << stopHere(harness, sink, before, modifiers, settleMs);
    }
    return stops;
}

// A walk by Tab (Shift+Tab with `modifiers`) from `from` along the stops inside `row`, at most `most`
// presses, until the keys leave the row or come round to `from` again: the accessible name of each stop,
// each checked wholly in sight inside the row as it is drawn then and ringed (its "focusRing" shown).
// `atEach` is told each stop after those checks.
inline QStringList walkRowStops(QmlHarness &harness, QQuickItem *row, QQuickItem *from, Qt::KeyboardModifiers modifiers,
                                int most, const std::function<void(QQuickItem *, const QString &)> &atEach = {}) {
    QStringList names;
    from->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < most; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab, modifiers);
        QQuickItem *at = harness.window()->activeFocusItem();
        if (!at || !row->isAncestorOf(at) || at == from)
            break;
        names << accessibleNameOf(at);
        SCOPED_TRACE(names.last().toStdString());
        const QRectF room = sceneRectOf(row);
        const QRectF box = sceneRectOf(at);
        EXPECT_TRUE(room.adjusted(-1, -1, 1, 1).contains(box)) << "in sight, at " << box.x() << " to " << box.right();
        QQuickItem *ring = at->findChild<QQuickItem *>("focusRing");
        EXPECT_TRUE(ring && QmlHarness::isEffectivelyVisible(ring)) << "ringed";
        if (atEach)
            atEach(at, names.last());
    }
    return names;
}

} // namespace qm::test
