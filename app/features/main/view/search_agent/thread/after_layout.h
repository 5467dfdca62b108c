#pragma once
// A call back inside the window's polish: `request()` asks for one, and `laidOut` comes
// once the items already waiting for their polish (a list laying out its rows) have laid
// out, before the frame is drawn. The window polishes until no item waits, so what the
// handler changes (a list's offset, which lays the list out again) still goes into the
// same frame.

#include <QQuickItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace qm {

class AfterLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AfterLayout(QQuickItem *parent = nullptr);

    Q_INVOKABLE void request();

Q_SIGNALS:
    void laidOut();

protected:
    void updatePolish() override;
};

} // namespace qm
