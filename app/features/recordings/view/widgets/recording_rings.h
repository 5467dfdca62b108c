#pragma once
// The rings behind the recording stage's logo: six still rings and three that spread
// from the centre and fade, a third of a cycle apart.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class RecordingRings : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The ripple's phase, 0 to 1.
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    struct Ring {
        double radius; // a fraction of the reach (half the shorter side)
        double width;
        int alpha; // 0 to 255
        bool operator==(const Ring &) const = default;
    };
    static QList<Ring> ringsAt(double phase);

    explicit RecordingRings(QQuickItem *parent = nullptr);
    double phase() const { return m_phase; }
    void setPhase(double phase);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void phaseChanged();
    void colorChanged();

private:
    double m_phase = 0;
    QColor m_color{Qt::white};
};

} // namespace qm
