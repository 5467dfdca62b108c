#pragma once
// The one set of button looks of the activity surfaces (the request card and its
// footer, the run sheet, the card editor, the activity page's header): four kinds, all
// alike wherever they stand; only the height changes (44 by default, 36 or 30 in compact
// rows). The colours are read from the theme each time a style is made, so a change of
// colour theme or brightness shows at the next redraw. QML: `ActivityButtons.style("primary", 44)`
// and the ActivityButton control.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

enum class ActivityButtonKind { primary, secondary, text, destructive };

struct ActivityButtonStyle {
    QColor fill;        // transparent for the quiet kinds
    QColor label;       // the label's colour
    qreal minWidth = 0; // 64 for the filled kinds
    qreal height = 44;  // fixed: minimum and maximum
    qreal fontSize = 15;
    qreal radius = 12;
    qreal sideInset = 16;  // half for the quiet kinds
    qreal borderWidth = 0; // 1 for secondary, 2 while focused
    QColor borderColor;    // the card border, the accent while focused
    QColor overlay;        // press and hover: the label colour at 8 %
    qreal disabledOpacity = 0.5;

    // The same fields for QML, colours as QColor.
    QVariantMap toMap() const;
};

class ActivityButtons : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityButtons)
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr qreal kDefaultHeight = 44;

    static ActivityButtonStyle style(ActivityButtonKind kind, qreal height = kDefaultHeight, bool focused = false);
    // The kind by name ("primary", "secondary", "text", "destructive"); anything else
    // is secondary.
    static ActivityButtonKind kindOf(const QString &name);

    Q_INVOKABLE static QVariantMap style(const QString &kind, qreal height = kDefaultHeight, bool focused = false) {
        return style(kindOf(kind), height, focused).toMap();
    }
};

} // namespace qm
