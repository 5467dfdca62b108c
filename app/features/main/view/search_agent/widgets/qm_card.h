#pragma once
// The chat cards' shared looks (QML singleton QmTone): the tone of a card's status
// (its index is its value: waiting, done, edited, error, muted), the accent of the
// person's colour theme, the card text colours and the card and field panels' colours
// in light and dark. Every value follows the theme, so a change of brightness or
// colour theme shows at the next redraw.

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

enum class QmToneValue { waiting = 0, done = 1, edited = 2, error = 3, muted = 4 };

// The colour of a tone for the brightness and accent in force.
QColor qmToneColor(QmToneValue tone, bool light, const QColor &accent);
// The accent of a colour theme by its key ("rosePink", "warmAmber", else blue).
QColor qmCardAccent(const QString &colorThemeKey);

class QmTone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int waiting READ waiting CONSTANT)
    Q_PROPERTY(int done READ done CONSTANT)
    Q_PROPERTY(int edited READ edited CONSTANT)
    Q_PROPERTY(int error READ error CONSTANT)
    Q_PROPERTY(int muted READ muted CONSTANT)
    // The five tones' colours, by tone: QmTone.tones[tone].
    Q_PROPERTY(QVariantList tones READ tones NOTIFY changed)
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor cardText READ cardText NOTIFY changed)
    Q_PROPERTY(QColor cardSubtext READ cardSubtext NOTIFY changed)
    Q_PROPERTY(QColor cardTop READ cardTop NOTIFY changed)
    Q_PROPERTY(QColor cardBottom READ cardBottom NOTIFY changed)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY changed)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY changed)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY changed)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor plainFill READ plainFill NOTIFY changed)
    Q_PROPERTY(QColor plainBorder READ plainBorder NOTIFY changed)

public:
    explicit QmTone(QObject *parent = nullptr);
    static QmTone *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    int waiting() const { return int(QmToneValue::waiting); }
    int done() const { return int(QmToneValue::done); }
    int edited() const { return int(QmToneValue::edited); }
    int error() const { return int(QmToneValue::error); }
    int muted() const { return int(QmToneValue::muted); }

    bool light() const;
    QColor accent() const;
    QColor cardText() const { return light() ? QColor(0x1A, 0x1A, 0x1F) : QColor(Qt::white); }
    QColor cardSubtext() const { return light() ? QColor(0x5E, 0x5E, 0x66) : QColor::fromRgbF(1, 1, 1, 0.62f); }
    QColor cardTop() const { return light() ? QColor(Qt::white) : QColor(0x24, 0x24, 0x2B); }
    QColor cardBottom() const { return light() ? QColor(0xF6, 0xF6, 0xF9) : QColor(0x1C, 0x1C, 0x22); }
    QColor cardBorder() const { return light() ? QColor::fromRgbF(0, 0, 0, 0.08f) : QColor::fromRgbF(1, 1, 1, 0.08f); }
    QColor cardShadow() const { return light() ? QColor::fromRgbF(0, 0, 0, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.35f); }
    QColor fieldFill() const { return light() ? QColor::fromRgbF(0, 0, 0, 0.035f) : QColor::fromRgbF(1, 1, 1, 0.05f); }
    QColor fieldBorder() const { return light() ? QColor::fromRgbF(0, 0, 0, 0.08f) : QColor::fromRgbF(1, 1, 1, 0.10f); }
    QColor plainFill() const { return light() ? QColor::fromRgbF(0, 0, 0, 0.04f) : QColor::fromRgbF(1, 1, 1, 0.06f); }
    QColor plainBorder() const;

    QVariantList tones() const;
    Q_INVOKABLE QColor withAlpha(const QColor &color, double alpha) const;

signals:
    void changed();
};

} // namespace qm
