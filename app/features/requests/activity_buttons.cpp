#include "features/requests/activity_buttons.h"

#include "services/theme/app_theme_service.h"

namespace qm {

namespace {

constexpr qreal kActivityButtonFilledMinWidth = 64;
constexpr qreal kActivityButtonSideInset = 16;
constexpr qreal kActivityButtonLargeText = 15;
constexpr qreal kActivityButtonSmallText = 14;
constexpr qreal kActivityButtonOverlayAlpha = 0.08;

QColor activityButtonAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

QVariantMap ActivityButtonStyle::toMap() const {
    return {{QStringLiteral("fill"), fill},
            {QStringLiteral("label"), label},
            {QStringLiteral("minWidth"), minWidth},
            {QStringLiteral("height"), height},
            {QStringLiteral("fontSize"), fontSize},
            {QStringLiteral("radius"), radius},
            {QStringLiteral("sideInset"), sideInset},
            {QStringLiteral("borderWidth"), borderWidth},
            {QStringLiteral("borderColor"), borderColor},
            {QStringLiteral("overlay"), overlay},
            {QStringLiteral("disabledOpacity"), disabledOpacity}};
}

ActivityButtonKind ActivityButtons::kindOf(const QString &name) {
    if (name == QLatin1String("primary"))
        return ActivityButtonKind::primary;
    if (name == QLatin1String("text"))
        return ActivityButtonKind::text;
    if (name == QLatin1String("destructive"))
        return ActivityButtonKind::destructive;
    return ActivityButtonKind::secondary;
}

ActivityButtonStyle ActivityButtons::style(ActivityButtonKind kind, qreal height, bool focused) {
    const AppThemeService &theme = AppThemeService::instance();
    ActivityButtonStyle style;
    style.height = height;
    style.fontSize = height >= kDefaultHeight ? kActivityButtonLargeText : kActivityButtonSmallText;
    const bool filled = kind == ActivityButtonKind::primary || kind == ActivityButtonKind::secondary;
    style.minWidth = filled ? kActivityButtonFilledMinWidth : 0;
    style.sideInset = filled ? kActivityButtonSideInset : kActivityButtonSideInset / 2;
    switch (kind) {
    case ActivityButtonKind::primary:
        style.fill = theme.accentColor();
        style.label = QColor(Qt::white);
        break;
    case ActivityButtonKind::secondary:
        style.fill = theme.cardColorElevated();
        style.label = theme.textPrimary();
        style.borderWidth = 1;
        break;
    case ActivityButtonKind::text:
        style.fill = QColor(Qt::transparent);
        style.label = theme.accentInk();
        break;
    case ActivityButtonKind::destructive:
        style.fill = QColor(Qt::transparent);
        style.label = theme.dangerColor();
        break;
    }
    style.borderColor = theme.cardBorderColor();
    if (focused) {
        // The keyboard's ring: the accent, but on the accent's own fill the text colour,
        // which shows against it (an accent ring on the primary button could not be seen).
        style.borderWidth = 2;
        style.borderColor = kind == ActivityButtonKind::primary ? theme.textPrimary() : theme.accentColor();
    }
    style.overlay = activityButtonAlpha(style.label, kActivityButtonOverlayAlpha);
    return style;
}

} // namespace qm
