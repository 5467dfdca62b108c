#pragma once
// The colours and measures the approval sheets share (QML singleton SheetKit), read
// from the theme each time: the sheet's surface, cards, dividers, the accent of the
// colour theme and its deep variant, the fill of text fields and the success colour;
// the sheet frame's heights and the action bar's margin. The controls built on it are
// SheetScaffold, SheetActionBar, SheetGradientButton, SheetSolidButton,
// SheetOutlineButton and SheetField.

#include "services/theme/app_theme_service.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class SheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentDeep READ accentDeep NOTIFY changed)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(qreal initialExtent READ initialExtent CONSTANT)
    Q_PROPERTY(qreal minExtent READ minExtent CONSTANT)
    Q_PROPERTY(qreal maxExtent READ maxExtent CONSTANT)

public:
    // The frame opens at 90 % of the height and is dragged between 50 % and 96 %.
    static constexpr qreal kInitialExtent = 0.9;
    static constexpr qreal kMinExtent = 0.5;
    static constexpr qreal kMaxExtent = 0.96;
    static constexpr qreal kActionBarMargin = 16;

    static SheetKit &instance();
    static SheetKit *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QColor surface() const;
    QColor card() const;
    QColor divider() const;
    QColor accent() const { return accentFor(AppThemeService::instance().colorTheme()); }
    QColor accentDeep() const { return deepOf(accent()); }
    QColor fieldFill() const { return fieldFillFor(light(), card()); }
    QColor success() const { return successFor(light()); }
    QColor text() const;
    bool light() const;
    qreal initialExtent() const { return kInitialExtent; }
    qreal minExtent() const { return kMinExtent; }
    qreal maxExtent() const { return kMaxExtent; }

    // rosePink D4789C, warmAmber D4944A, any other 4A9BD9.
    static QColor accentFor(AppColorTheme theme);
    // The colour mixed 27 % towards black.
    static QColor deepOf(const QColor &color);
    // 6B6B6B at 5 % in light mode; the card colour at 55 % in dark mode.
    static QColor fieldFillFor(bool light, const QColor &card);
    // 157347 in light mode, 4ADE80 in dark mode.
    static QColor successFor(bool light);
    // A dragged extent kept between the least and the most.
    Q_INVOKABLE static qreal clampExtent(qreal extent);
    // One step of a drag over the sheet's body, scrolling and dragging as one gesture:
    // a finger moving up (dy < 0) first raises the sheet to `maxExtent`, then scrolls the
    // content; moving down first scrolls the content back to its top, then lowers the
    // sheet. Gives the new extent (x; not held at the least, so that the caller can tell
    // a pull to dismiss) and the new content position (y, within 0..maxContentY).
    Q_INVOKABLE static QPointF dragStep(qreal extent, qreal maxExtent, qreal contentY, qreal maxContentY, qreal dy,
                                        qreal height);
    // A field of at most one line gets a single-line keyboard; any other a multi-line one.
    Q_INVOKABLE static bool singleLine(int maxLines) { return maxLines <= 1; }
    // The action bar's bottom margin above the system's bottom inset.
    Q_INVOKABLE static qreal actionBarBottom(qreal bottomInset) { return kActionBarMargin + bottomInset; }
    // The colour at an opacity (0..1).
    Q_INVOKABLE static QColor withAlpha(const QColor &color, qreal alpha);

Q_SIGNALS:
    void changed();

private:
    SheetKit();
    void follow();

    QMetaObject::Connection m_themeChanged;
    QMetaObject::Connection m_colorChanged;
};

} // namespace qm
