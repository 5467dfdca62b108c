#include "desktop/tokens/desktop_tokens.h"

#include "foundation/services.h"
#include "services/theme/app_theme_service.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
const DtColor kWhite = DtColor::fromArgb(0xFFFFFFFF);
const DtColor kBlack = DtColor::fromArgb(0xFF000000);

QColor rgba(QRgb argb) { return QColor::fromRgba(argb); }

QVariantMap shadow(QRgb color, double dx, double dy, double blur) {
    return QVariantMap{{QStringLiteral("color"), rgba(color)},
                       {QStringLiteral("offsetX"), dx},
                       {QStringLiteral("offsetY"), dy},
                       {QStringLiteral("blur"), blur}};
}
} // namespace

DtColor DtColor::fromArgb(QRgb argb) {
    return DtColor{qAlpha(argb) / 255.0, qRed(argb) / 255.0, qGreen(argb) / 255.0, qBlue(argb) / 255.0};
}

DtColor DtColor::atPercent(double percent) const {
    DtColor out = *this;
    out.a = double(std::lround(255.0 * percent / 100.0)) / 255.0;
    return out;
}

DtColor DtColor::over(const DtColor &under) const {
    if (a <= 0)
        return under;
    return DtColor{1.0, a * r + (1 - a) * under.r, a * g + (1 - a) * under.g, a * b + (1 - a) * under.b};
}

QColor DtColor::toColor() const {
    auto channel = [](double c) { return int(std::lround(255.0 * std::clamp(c, 0.0, 1.0))); };
    return QColor(channel(r), channel(g), channel(b), channel(a));
}

DesktopTokens::DesktopTokens(AppThemeService *theme, QObject *parent) : QObject(parent), m_theme(theme) {
    if (m_theme)
        connect(m_theme, &AppThemeService::themeChanged, this, &DesktopTokens::changed);
    else
        this->theme();
}

DesktopTokens &DesktopTokens::instance() {
    return StaticService<DesktopTokens>::instance([] { return new DesktopTokens(nullptr); });
}

DesktopTokens *DesktopTokens::create(QQmlEngine *, QJSEngine *) {
    auto *tokens = &instance();
    QJSEngine::setObjectOwnership(tokens, QJSEngine::CppOwnership);
    return tokens;
}

AppThemeService &DesktopTokens::theme() const {
    if (m_theme)
        return *m_theme;
    AppThemeService &current = AppThemeService::instance();
    if (m_followed != &current) {
        auto *self = const_cast<DesktopTokens *>(this);
        QObject::disconnect(m_follow);
        m_follow = connect(&current, &AppThemeService::themeChanged, self, &DesktopTokens::changed);
        m_followed = &current;
    }
    return current;
}

bool DesktopTokens::light() const { return theme().isLightMode(); }

DtColor DesktopTokens::solid() const { return DtColor::fromArgb(theme().solidBackgroundColor().rgba()); }

QColor DesktopTokens::accentFor(int colorTheme) {
    switch (colorTheme) {
    case int(AppColorTheme::rosePink):
        return rgba(0xFFD4789C);
    case int(AppColorTheme::warmAmber):
        return rgba(0xFFD4944A);
    default:
        return rgba(0xFF4A9BD9);
    }
}

DtColor DesktopTokens::accentF() const { return DtColor::fromArgb(accentFor(theme().colorThemeIndex()).rgba()); }

QColor DesktopTokens::windowBg() const { return solid().toColor(); }

DtColor DesktopTokens::contentBgF() const { return light() ? kWhite : kWhite.atPercent(2.8).over(solid()); }

QColor DesktopTokens::panelBg() const {
    return (light() ? kBlack.atPercent(2.2) : kWhite.atPercent(3.5)).over(contentBgF()).toColor();
}

QColor DesktopTokens::elevatedBg() const {
    return light() ? kWhite.toColor() : kWhite.atPercent(7).over(solid()).toColor();
}

QColor DesktopTokens::railBg() const {
    return (light() ? kBlack.atPercent(3.5) : kBlack.atPercent(30)).over(solid()).toColor();
}

QColor DesktopTokens::inputBg() const {
    return (light() ? kBlack.atPercent(4) : kBlack.atPercent(22)).over(contentBgF()).toColor();
}

QColor DesktopTokens::border() const { return light() ? rgba(0x14000000) : kWhite.atPercent(7).toColor(); }
QColor DesktopTokens::borderStrong() const { return light() ? rgba(0x24000000) : kWhite.atPercent(13).toColor(); }
QColor DesktopTokens::hover() const { return rgba(light() ? 0x0D000000 : 0x0FFFFFFF); }
QColor DesktopTokens::pressed() const { return rgba(light() ? 0x16000000 : 0x1AFFFFFF); }
QColor DesktopTokens::selected() const { return accentF().atPercent(light() ? 11 : 15).toColor(); }
QColor DesktopTokens::accent() const { return accentF().toColor(); }
QColor DesktopTokens::accentSubtle() const { return accentF().atPercent(light() ? 10 : 16).toColor(); }
QColor DesktopTokens::focusRing() const { return accentF().atPercent(65).toColor(); }
QColor DesktopTokens::onAccent() const { return rgba(light() ? 0xFFFFFFFF : 0xFF06121C); }
QColor DesktopTokens::textPrimary() const { return rgba(light() ? 0xFF10151C : 0xFFEDF1F6); }
QColor DesktopTokens::textSecondary() const { return rgba(light() ? 0xFF5A6472 : 0xFF9BA6B4); }
QColor DesktopTokens::textTertiary() const { return rgba(light() ? 0xFF8A94A2 : 0xFF6B7684); }

QVariantList DesktopTokens::floatShadow() const {
    if (light())
        return {shadow(0x1F0F172A, 0, 8, 24), shadow(0x140F172A, 0, 1, 4)};
    return {shadow(0x66000000, 0, 10, 28), shadow(0x40000000, 0, 2, 6)};
}

QStringList DesktopTokens::fontFallbacks() {
    return {QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("Helvetica Neue"),
            QStringLiteral("Urbanist")};
}

QString DesktopTokens::iconFamily() { return AppThemeService::iconFontFamily(); }

QColor DesktopTokens::withAlpha(const QColor &color, double alpha) const {
    QColor result = color;
    result.setAlpha(int(std::lround(std::clamp(alpha, 0.0, 255.0))));
    return result;
}

QColor DesktopTokens::over(const QColor &a, const QColor &b) const {
    const DtColor top{a.alphaF(), a.redF(), a.greenF(), a.blueF()};
    const DtColor under{1.0, b.redF(), b.greenF(), b.blueF()};
    return top.over(under).toColor();
}

QString DesktopTokens::fontFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : fontFallbacks()) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return fontFallbacks().constLast();
}

QVariantMap DesktopTokens::textStyle(const QString &name) const {
    struct Style {
        double size;
        int weight;
        double lineHeight;
        double letterSpacing;
        QColor color;
        bool tabular;
    };
    Style s{13, 400, 1.46, 0, textPrimary(), false};
    if (name == QLatin1String("display"))
        s = {22, 700, 1.25, -0.3, textPrimary(), false};
    else if (name == QLatin1String("title"))
        s = {15, 600, 1.33, -0.1, textPrimary(), false};
    else if (name == QLatin1String("bodyStrong"))
        s = {13, 600, 1.46, 0, textPrimary(), false};
    else if (name == QLatin1String("label"))
        s = {12, 500, 1.34, 0, textSecondary(), false};
    else if (name == QLatin1String("caption"))
        s = {11, 400, 1.3, 0, textTertiary(), false};
    else if (name == QLatin1String("overline"))
        s = {10, 700, 1.2, 0.9, textTertiary(), false};
    else if (name == QLatin1String("mono"))
        s = {11.5, 500, 1.2, 0, textSecondary(), true};
    return QVariantMap{{QStringLiteral("family"), fontFamily()},
                       {QStringLiteral("size"), s.size},
                       {QStringLiteral("weight"), s.weight},
                       {QStringLiteral("lineHeight"), s.lineHeight},
                       {QStringLiteral("letterSpacing"), s.letterSpacing},
                       {QStringLiteral("color"), s.color},
                       {QStringLiteral("tabular"), s.tabular}};
}

} // namespace qm
