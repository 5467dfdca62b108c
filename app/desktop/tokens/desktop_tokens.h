#pragma once
// The desktop palette and type scale (QML singleton QmDt).
//
// Nothing is kept: every token is worked out, when it is read, from the colour
// theme and the effective brightness of AppThemeService, so a change of either is
// visible at the next read. Each property notifies with the theme service's
// themeChanged, so bindings that read a token re-evaluate on every change.
//
// Composed colours follow two rules: "X at N%" replaces X's alpha with
// round(255 * N / 100) (halves away from zero); "A over B" blends A over the
// opaque B channel by channel in floating point. A blend that is the background of
// a further blend (panelBg and inputBg over a dark contentBg) keeps its unrounded
// channels; a colour is rounded to 8 bits only when it is handed out.
//
// Text styles are maps {family, size, weight, lineHeight, letterSpacing, color,
// tabular}; QmDtText (a Text with a style name) applies them. The family is the
// first installed of "Segoe UI", "Inter", "Helvetica Neue", "Urbanist".

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class AppThemeService;

// A colour with channels as fractions of 1, kept unrounded through blends.
struct DtColor {
    double a = 1, r = 0, g = 0, b = 0;
    static DtColor fromArgb(QRgb argb);
    // The same colour with alpha round(255 * percent / 100).
    DtColor atPercent(double percent) const;
    // This colour blended over the opaque under; a transparent colour leaves under.
    DtColor over(const DtColor &under) const;
    QColor toColor() const;
};

class DesktopTokens : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(QmDt)
    QML_SINGLETON

    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QColor windowBg READ windowBg NOTIFY changed)
    Q_PROPERTY(QColor contentBg READ contentBg NOTIFY changed)
    Q_PROPERTY(QColor panelBg READ panelBg NOTIFY changed)
    Q_PROPERTY(QColor elevatedBg READ elevatedBg NOTIFY changed)
    Q_PROPERTY(QColor railBg READ railBg NOTIFY changed)
    Q_PROPERTY(QColor inputBg READ inputBg NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor pressed READ pressed NOTIFY changed)
    Q_PROPERTY(QColor selected READ selected NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentSubtle READ accentSubtle NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    // Two shadows {color, offsetX, offsetY, blur}.
    Q_PROPERTY(QVariantList floatShadow READ floatShadow NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The icon font the desktop's glyphs are drawn from.
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
    // Hover, press, focus and selection changes of the desktop controls.
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)

public:
    static constexpr QRgb kDanger = 0xFFE5484D;
    static constexpr QRgb kSuccess = 0xFF30A46C;
    static constexpr QRgb kWarning = 0xFFE2A03F;
    static constexpr int kTransitionMs = 110;

    // theme: the service to read (nullptr: the process instance at each read). There is
    // deliberately no default constructor: QML must take the process instance from create().
    explicit DesktopTokens(AppThemeService *theme, QObject *parent = nullptr);

    static DesktopTokens &instance();
    static DesktopTokens *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool light() const;
    QColor windowBg() const;
    QColor contentBg() const { return contentBgF().toColor(); }
    QColor panelBg() const;
    QColor elevatedBg() const;
    QColor railBg() const;
    QColor inputBg() const;
    QColor border() const;
    QColor borderStrong() const;
    QColor hover() const;
    QColor pressed() const;
    QColor selected() const;
    QColor accent() const;
    QColor accentSubtle() const;
    QColor focusRing() const;
    QColor onAccent() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QVariantList floatShadow() const;
    static QColor danger() { return QColor::fromRgba(kDanger); }
    static QColor success() { return QColor::fromRgba(kSuccess); }
    static QColor warning() { return QColor::fromRgba(kWarning); }
    static int transitionMs() { return kTransitionMs; }

    // The wanted families in order, and the first one installed.
    static QStringList fontFallbacks();
    static QString fontFamily();

    static QString iconFamily();

    // The colour with its alpha replaced by alpha (0 to 255, rounded).
    Q_INVOKABLE QColor withAlpha(const QColor &color, double alpha) const;
    // a, with its alpha, blended over the opaque b.
    Q_INVOKABLE QColor over(const QColor &a, const QColor &b) const;

    // The text style by name: display, title, body, bodyStrong, label, caption,
    // overline, mono (an unknown name gives body).
    Q_INVOKABLE QVariantMap textStyle(const QString &name) const;
    // The accent of a colour theme (oceanBlue for any unknown index).
    static QColor accentFor(int colorTheme);

Q_SIGNALS:
    void changed();

private:
    AppThemeService &theme() const;
    DtColor solid() const;
    DtColor contentBgF() const;
    DtColor accentF() const;

    AppThemeService *m_theme = nullptr;
    // Without a theme of its own the tokens follow the process-wide theme service;
    // when that instance is replaced (a test starts over), they follow the new one.
    mutable QPointer<AppThemeService> m_followed;
    mutable QMetaObject::Connection m_follow;
};

} // namespace qm
