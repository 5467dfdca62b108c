#pragma once
// The buttons a screen reader meets in a window (those shown), by their accessible
// names: what the view tests press and check the keys reach.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHash>
#include <QQuickWindow>
#include <QString>

#include <functional>

namespace qm::test {

inline QHash<QString, QAccessibleInterface *> readerButtons(QQuickWindow *window) {
    QHash<QString, QAccessibleInterface *> out;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64 || node->state().invisible)
            return;
        if (node->role() == QAccessible::Button && !node->text(QAccessible::Name).isEmpty())
            out.insert(node->text(QAccessible::Name), node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return out;
}

} // namespace qm::test
