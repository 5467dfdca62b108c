#pragma once
// Counts the open full-bleed pages (pages that hide the window chrome, such as the
// remote screen viewer). The depth never goes below zero and can be observed.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class FullBleedPolicy : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FullBleedPolicy)
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    static FullBleedPolicy &instance();
    static FullBleedPolicy *create(QQmlEngine *, QJSEngine *);

    int depth() const { return m_depth; }
    // Raises the depth by one and returns the depth before.
    Q_INVOKABLE int enter();
    // Lowers the depth by one when it is above zero.
    Q_INVOKABLE void exit();

Q_SIGNALS:
    void depthChanged(int depth);

private:
    FullBleedPolicy() = default;
    int m_depth = 0;
};

} // namespace qm
