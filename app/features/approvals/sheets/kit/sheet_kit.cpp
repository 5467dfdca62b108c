#include "features/approvals/sheets/kit/sheet_kit.h"

#include "foundation/services.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>

namespace qm {

SheetKit::SheetKit() { follow(); }

void SheetKit::follow() {
    // The theme service a test replaced is followed from the next engine on.
    QObject::disconnect(m_themeChanged);
    QObject::disconnect(m_colorChanged);
    m_themeChanged = connect(&AppThemeService::instance(), &AppThemeService::themeChanged, this, &SheetKit::changed);
    m_colorChanged =
        connect(&AppThemeService::instance(), &AppThemeService::colorThemeChanged, this, &SheetKit::changed);
}

SheetKit &SheetKit::instance() {
    return StaticService<SheetKit>::instance([] { return new SheetKit(); });
}

SheetKit *SheetKit::create(QQmlEngine *, QJSEngine *) {
    SheetKit *self = &instance();
    self->follow();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QColor SheetKit::surface() const { return AppThemeService::instance().sheetBackground(); }
QColor SheetKit::card() const { return AppThemeService::instance().cardColor(); }
QColor SheetKit::divider() const { return AppThemeService::instance().dividerColor(); }
QColor SheetKit::text() const { return AppThemeService::instance().textPrimary(); }
bool SheetKit::light() const { return AppThemeService::instance().isLightMode(); }

QColor SheetKit::accentFor(AppColorTheme theme) {
    switch (theme) {
    case AppColorTheme::rosePink:
        return QColor(0xD4, 0x78, 0x9C);
    case AppColorTheme::warmAmber:
        return QColor(0xD4, 0x94, 0x4A);
    case AppColorTheme::oceanBlue:
        break;
    }
    return QColor(0x4A, 0x9B, 0xD9);
}

QColor SheetKit::deepOf(const QColor &color) {
    const auto mix = [](int channel) { return int(std::lround(channel * 0.73)); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()), color.alpha());
}

QColor SheetKit::fieldFillFor(bool light, const QColor &card) {
    if (light)
        return withAlpha(QColor(0x6B, 0x6B, 0x6B), 0.05);
    return withAlpha(card, card.alphaF() * 0.55);
}

QColor SheetKit::successFor(bool light) { return light ? QColor(0x15, 0x73, 0x47) : QColor(0x4A, 0xDE, 0x80); }

qreal SheetKit::clampExtent(qreal extent) { return std::clamp(extent, kMinExtent, kMaxExtent); }

QPointF SheetKit::dragStep(qreal extent, qreal maxExtent, qreal contentY, qreal maxContentY, qreal dy, qreal height) {
    const qreal span = std::max<qreal>(1, height);
    qreal y = std::clamp<qreal>(contentY, 0, std::max<qreal>(0, maxContentY));
    qreal e = extent;
    if (dy < 0) {
        qreal up = -dy;
        const qreal grow = std::clamp<qreal>((maxExtent - e) * span, 0, up);
        e += grow / span;
        up -= grow;
        y = std::min(std::max<qreal>(0, maxContentY), y + up);
    } else if (dy > 0) {
        qreal down = dy;
        const qreal back = std::min(down, y);
        y -= back;
        down -= back;
        e -= down / span;
    }
    return {e, y};
}

QColor SheetKit::withAlpha(const QColor &color, qreal alpha) {
    QColor out = color;
    out.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return out;
}

} // namespace qm
