#include "features/main/view/search_agent/widgets/qm_card.h"

#include "services/theme/app_theme_service.h"

#include <QQmlEngine>

namespace qm {

QColor qmCardAccent(const QString &colorThemeKey) {
    if (colorThemeKey == QLatin1String("rosePink"))
        return QColor(0xD4, 0x78, 0x9C);
    if (colorThemeKey == QLatin1String("warmAmber"))
        return QColor(0xD4, 0x94, 0x4A);
    return QColor(0x4A, 0x9B, 0xD9);
}

QColor qmToneColor(QmToneValue tone, bool light, const QColor &accent) {
    switch (tone) {
    case QmToneValue::waiting:
        return accent;
    case QmToneValue::done:
        return QColor(0x5F, 0xD0, 0x7A);
    case QmToneValue::edited:
        return QColor(0xF4, 0xC2, 0x6B);
    case QmToneValue::error:
        return QColor(0xFF, 0x8A, 0x8A);
    case QmToneValue::muted:
        break;
    }
    return light ? QColor(0x6B, 0x6B, 0x6B) : QColor::fromRgbF(1, 1, 1, 0.7f);
}

QmTone::QmTone(QObject *parent) : QObject(parent) {
    auto &theme = AppThemeService::instance();
    connect(&theme, &AppThemeService::themeChanged, this, &QmTone::changed);
    connect(&theme, &AppThemeService::colorThemeChanged, this, &QmTone::changed);
}

QmTone *QmTone::create(QQmlEngine *, QJSEngine *) { return new QmTone; }

bool QmTone::light() const { return AppThemeService::instance().isLightMode(); }

QColor QmTone::accent() const { return qmCardAccent(colorThemeKey(AppThemeService::instance().colorTheme())); }

QColor QmTone::plainBorder() const {
    QColor c = AppThemeService::instance().dividerColor();
    c.setAlphaF(light() ? 0.9f : 0.6f);
    return c;
}

QVariantList QmTone::tones() const {
    QVariantList out;
    for (int tone = 0; tone <= int(QmToneValue::muted); ++tone)
        out.append(qmToneColor(QmToneValue(tone), light(), accent()));
    return out;
}

QColor QmTone::withAlpha(const QColor &color, double alpha) const {
    QColor c = color;
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace qm
