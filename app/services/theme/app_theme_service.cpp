#include "services/theme/app_theme_service.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/desktop/system_theme.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>

#include <cmath>
#include <optional>

namespace qm {

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kGrey(0x9E, 0x9E, 0x9E);

QColor hex(QRgb argb) { return QColor::fromRgba(argb); }

QColor at(const QColor &c, double fraction) { return AppThemeService::withOpacity(c, fraction); }

// The stored integer under key: nullopt when absent, otherwise the number, or
// an error flag when the stored value is not an integer.
struct StoredInt {
    bool present = false;
    bool valid = true;
    qint64 value = 0;
};

StoredInt readStoredInt(const platform::SettingsBox &box, const QString &key) {
    StoredInt out;
    if (!box.containsKey(key))
        return out;
    const QVariant v = box.get(key);
    out.present = true;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        out.value = v.toLongLong();
        return out;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::floor(d) == d) {
            out.value = qint64(d);
            return out;
        }
        break;
    }
    default:
        break;
    }
    out.valid = false;
    return out;
}

QVariantMap shadow(const QColor &color, double dx, double dy, double blur) {
    return QVariantMap{{QStringLiteral("color"), color},
                       {QStringLiteral("offsetX"), dx},
                       {QStringLiteral("offsetY"), dy},
                       {QStringLiteral("blur"), blur}};
}

} // namespace

QString colorThemeKey(AppColorTheme theme) {
    switch (theme) {
    case AppColorTheme::rosePink:
        return QStringLiteral("rosePink");
    case AppColorTheme::warmAmber:
        return QStringLiteral("warmAmber");
    case AppColorTheme::oceanBlue:
        break;
    }
    return QStringLiteral("oceanBlue");
}

QString brightnessModeKey(AppBrightnessMode mode) {
    switch (mode) {
    case AppBrightnessMode::dark:
        return QStringLiteral("dark");
    case AppBrightnessMode::light:
        return QStringLiteral("light");
    case AppBrightnessMode::system:
        break;
    }
    return QStringLiteral("system");
}

// ---- ThemeGradientConfig ----

ThemeGradientConfig ThemeGradientConfig::fromTheme(AppColorTheme theme, bool darkConfig) {
    ThemeGradientConfig c;
    switch (theme) {
    case AppColorTheme::rosePink:
        c.name = QStringLiteral("Rose Pink");
        c.icon = QString(QChar(0xF004));
        c.iconName = QStringLiteral("heart");
        if (darkConfig) {
            c.startColor = hex(0xFF170C12), c.middleColor = hex(0xFF22121B), c.endColor = hex(0xFF170C12);
        } else {
            c.startColor = hex(0xFFFBF0F4), c.middleColor = hex(0xFFF5DFEA), c.endColor = hex(0xFFFBF0F4);
        }
        return c;
    case AppColorTheme::warmAmber:
        c.name = QStringLiteral("Warm Amber");
        c.icon = QString(QChar(0xF185));
        c.iconName = QStringLiteral("sun");
        if (darkConfig) {
            c.startColor = hex(0xFF151008), c.middleColor = hex(0xFF1E180F), c.endColor = hex(0xFF151008);
        } else {
            c.startColor = hex(0xFFFBF5EE), c.middleColor = hex(0xFFF3E8D8), c.endColor = hex(0xFFFBF5EE);
        }
        return c;
    case AppColorTheme::oceanBlue:
        break;
    }
    c.name = QStringLiteral("Ocean Blue");
    c.icon = QString(QChar(0xF043));
    c.iconName = QStringLiteral("droplet");
    if (darkConfig) {
        c.startColor = hex(0xFF08111D), c.middleColor = hex(0xFF0F1D2D), c.endColor = hex(0xFF08111D);
    } else {
        c.startColor = hex(0xFFEEF4FB), c.middleColor = hex(0xFFDDEAF7), c.endColor = hex(0xFFEEF4FB);
    }
    return c;
}

QVariantList ThemeGradientConfig::colors() const { return {startColor, middleColor, endColor}; }

QVariantMap ThemeGradientConfig::toVariantMap() const {
    return QVariantMap{{QStringLiteral("startColor"), startColor},
                       {QStringLiteral("middleColor"), middleColor},
                       {QStringLiteral("endColor"), endColor},
                       {QStringLiteral("colors"), colors()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("iconName"), iconName}};
}

// ---- AppColors ----

QColor AppColors::buttonColor() { return QColor::fromRgba(QStringLiteral("FF8F37FF").toUInt(nullptr, 16)); }
QColor AppColors::selectionColor() { return QColor::fromRgba(QStringLiteral("FF8F37FF").toUInt(nullptr, 16)); }

// ---- AppThemeService ----

AppThemeService::AppThemeService(std::shared_ptr<platform::SettingsBox> settings, platform::SystemThemeSource *system,
                                 QObject *parent)
    : QObject(parent), m_settings(std::move(settings)) {
    setSystemThemeSource(system);
}

AppThemeService::~AppThemeService() { QObject::disconnect(m_systemConnection); }

AppThemeService &AppThemeService::instance() {
    return StaticService<AppThemeService>::instance([] { return new AppThemeService(nullptr); });
}

AppThemeService *AppThemeService::create(QQmlEngine *, QJSEngine *) {
    AppThemeService *self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

namespace {

// The QML singletons of the module "Quillmere" that read the theme import it from
// "Quillmere.Theme": the same object under a name of its own. Such a singleton must not
// import its own module, since the engine loads every singleton of an imported module
// first: it would wait on itself, the engine reports a cycle and every use of it finds
// its component not ready.
void registerThemeImport() {
    qmlRegisterSingletonType<AppThemeService>("Quillmere.Theme", 1, 0, "AppTheme", &AppThemeService::create);
}

[[maybe_unused]] const bool kThemeImportRegistered = (registerThemeImport(), true);

} // namespace

void AppThemeService::registerForProcess() { instance(); }

void AppThemeService::resetInstanceForTests() { StaticService<AppThemeService>::resetInstanceForTests(); }

void AppThemeService::setSystemThemeSource(platform::SystemThemeSource *source) {
    QObject::disconnect(m_systemConnection);
    m_system = source;
    if (source != m_ownedSystem.get())
        m_ownedSystem.reset();
    if (source)
        m_systemConnection = connect(source, &platform::SystemThemeSource::lightChanged, this,
                                     [this] { onPlatformBrightnessChanged(); });
}

void AppThemeService::useDesktopSystemTheme() {
    if (m_system)
        return;
    auto theme = std::make_unique<platform::SystemTheme>();
    platform::SystemThemeSource *raw = theme.get();
    setSystemThemeSource(raw);
    m_ownedSystem = std::move(theme);
}

platform::SettingsBox &AppThemeService::settings() const {
    if (m_settings)
        return *m_settings;
    return platform::Platform::instance().settings();
}

QCoro::Task<AppThemeService *> AppThemeService::init() {
    platform::SettingsBox &box = settings();
    if (!box.isOpen())
        co_await box.open();
    const StoredInt theme = readStoredInt(box, QString::fromLatin1(kColorThemeKey));
    const StoredInt mode = readStoredInt(box, QString::fromLatin1(kBrightnessModeKey));
    AppColorTheme newTheme = m_theme;
    AppBrightnessMode newMode = m_mode;
    if (!theme.valid || !mode.valid) {
        newTheme = AppColorTheme::oceanBlue;
        newMode = AppBrightnessMode::system;
    } else {
        if (theme.present && theme.value >= 0 && theme.value < 3)
            newTheme = AppColorTheme(theme.value);
        if (mode.present && mode.value >= 0 && mode.value < 3)
            newMode = AppBrightnessMode(mode.value);
    }
    const bool themeMoved = newTheme != m_theme;
    const bool modeMoved = newMode != m_mode;
    m_theme = newTheme;
    m_mode = newMode;
    if (themeMoved)
        Q_EMIT colorThemeChanged();
    if (modeMoved)
        Q_EMIT brightnessModeChanged();
    if (themeMoved || modeMoved)
        Q_EMIT themeChanged();
    co_return this;
}

QCoro::Task<void> AppThemeService::setColorTheme(AppColorTheme theme) {
    if (m_theme != theme) {
        m_theme = theme;
        Q_EMIT colorThemeChanged();
        Q_EMIT themeChanged();
    }
    settings().put(QString::fromLatin1(kColorThemeKey), int(theme));
    redrawEverything();
    co_return;
}

QCoro::Task<void> AppThemeService::setBrightnessMode(AppBrightnessMode mode) {
    if (m_mode != mode) {
        m_mode = mode;
        Q_EMIT brightnessModeChanged();
        Q_EMIT themeChanged();
    }
    settings().put(QString::fromLatin1(kBrightnessModeKey), int(mode));
    applySystemBarStyle();
    redrawEverything();
    co_return;
}

void AppThemeService::setColorTheme(int theme) {
    if (theme < 0 || theme > 2) {
        log::debug(QStringLiteral("theme"), QStringLiteral("setColorTheme: no colour theme %1").arg(theme));
        return;
    }
    spawn([](AppThemeService *self, AppColorTheme t) -> QCoro::Task<void> {
        try {
            co_await self->setColorTheme(t);
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("theme"),
                       QStringLiteral("setColorTheme failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }(this, AppColorTheme(theme)));
}

void AppThemeService::setBrightnessMode(int mode) {
    if (mode < 0 || mode > 2) {
        log::debug(QStringLiteral("theme"), QStringLiteral("setBrightnessMode: no brightness mode %1").arg(mode));
        return;
    }
    spawn([](AppThemeService *self, AppBrightnessMode m) -> QCoro::Task<void> {
        try {
            co_await self->setBrightnessMode(m);
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("theme"),
                       QStringLiteral("setBrightnessMode failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }(this, AppBrightnessMode(mode)));
}

void AppThemeService::onPlatformBrightnessChanged() {
    if (m_mode != AppBrightnessMode::system)
        return;
    Q_EMIT brightnessModeChanged();
    Q_EMIT themeChanged();
    applySystemBarStyle();
    redrawEverything();
}

void AppThemeService::applySystemBarStyle() { Q_EMIT systemBarStyleApplied(systemBarStyle()); }

void AppThemeService::redrawEverything() {
    // Bindings that read a colour were re-evaluated by themeChanged; ask every
    // window for a frame so the new colours are painted even when nothing animates.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const auto windows = QGuiApplication::topLevelWindows();
        for (QWindow *w : windows) {
            if (auto *quick = qobject_cast<QQuickWindow *>(w))
                quick->update();
            else
                w->requestUpdate();
        }
    }
    Q_EMIT redrawRequested();
}

AppBrightness AppThemeService::effectiveBrightness() const {
    switch (m_mode) {
    case AppBrightnessMode::dark:
        return AppBrightness::dark;
    case AppBrightnessMode::light:
        return AppBrightness::light;
    case AppBrightnessMode::system:
        break;
    }
    return (m_system && m_system->isLight()) ? AppBrightness::light : AppBrightness::dark;
}

QString AppThemeService::effectiveBrightnessName() const {
    return isLightMode() ? QStringLiteral("light") : QStringLiteral("dark");
}

AppThemeMode AppThemeService::themeMode() const {
    switch (m_mode) {
    case AppBrightnessMode::dark:
        return AppThemeMode::dark;
    case AppBrightnessMode::light:
        return AppThemeMode::light;
    case AppBrightnessMode::system:
        break;
    }
    return AppThemeMode::system;
}

QString AppThemeService::themeModeName() const { return brightnessModeKey(m_mode); }

QString AppThemeService::keyboardAppearanceFor(QObject *) const { return effectiveBrightnessName(); }

QString AppThemeService::fontFamily() { return QStringLiteral("Urbanist"); }
QString AppThemeService::timeFontFamily() { return QStringLiteral("Poppins"); }
QString AppThemeService::iconFontFamily() { return QStringLiteral("Font Awesome 6 Free"); }
QString AppThemeService::brandIconFontFamily() { return QStringLiteral("Font Awesome 6 Brands"); }

// ---- colour arithmetic ----

QColor AppThemeService::withOpacity(const QColor &color, double fraction) {
    QColor c = color.toRgb();
    c.setAlphaF(float(std::clamp(fraction, 0.0, 1.0)));
    return c;
}

QColor AppThemeService::composite(const QColor &over, const QColor &under) {
    const QColor s = over.toRgb();
    const QColor d = under.toRgb();
    const double sa = s.alphaF();
    const double da = d.alphaF();
    const double oa = sa + da * (1.0 - sa);
    if (oa <= 0.0)
        return QColor::fromRgbF(0, 0, 0, 0);
    auto ch = [&](double sc, double dc) { return (sc * sa + dc * da * (1.0 - sa)) / oa; };
    return QColor::fromRgbF(float(ch(s.redF(), d.redF())), float(ch(s.greenF(), d.greenF())),
                            float(ch(s.blueF(), d.blueF())), float(oa));
}

QColor AppThemeService::lerp(const QColor &from, const QColor &to, double t) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto l = [t](double x, double y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(l(a.redF(), b.redF()), l(a.greenF(), b.greenF()), l(a.blueF(), b.blueF()),
                            l(a.alphaF(), b.alphaF()));
}

// ---- colours that depend on the brightness ----

QColor AppThemeService::textPrimary() const { return isLightMode() ? hex(0xFF1A1A2E) : kWhite; }
QColor AppThemeService::textSecondary() const { return isLightMode() ? hex(0xFF6B6B6B) : at(kWhite, 0.70); }
QColor AppThemeService::textHint() const { return isLightMode() ? hex(0xFF78787F) : hex(0xFF9B9B9B); }
QColor AppThemeService::iconColor() const { return isLightMode() ? hex(0xFF3A3A3A) : kWhite; }
QColor AppThemeService::mutedIconColor() const { return isLightMode() ? hex(0xFF74747E) : hex(0xFF71767B); }
QColor AppThemeService::tabLabelColor() const { return isLightMode() ? hex(0xFF1A1A2E) : kWhite; }
QColor AppThemeService::tabUnselectedLabelColor() const { return isLightMode() ? kGrey : at(kWhite, 0.45); }
QColor AppThemeService::successColor() const { return isLightMode() ? hex(0xFF157347) : hex(0xFF4ADE80); }
QColor AppThemeService::warningColor() const { return isLightMode() ? hex(0xFF9A6700) : hex(0xFFE0A93C); }
QColor AppThemeService::dangerColor() const { return isLightMode() ? hex(0xFFC0392B) : hex(0xFFF87171); }
QColor AppThemeService::cardColor() const {
    return isLightMode() ? kWhite : composite(at(kWhite, 0.075), solidBackgroundColor());
}
QColor AppThemeService::cardColorElevated() const {
    return isLightMode() ? hex(0xFFF7F9FC) : composite(at(kWhite, 0.115), solidBackgroundColor());
}
QColor AppThemeService::dividerColor() const { return isLightMode() ? at(kGrey, 0.20) : at(kGrey, 0.10); }
QColor AppThemeService::cardBorderColor() const { return isLightMode() ? at(kBlack, 0.07) : at(kWhite, 0.09); }
QColor AppThemeService::appBarOverlay() const { return isLightMode() ? at(kWhite, 0.85) : at(kBlack, 0.40); }
QColor AppThemeService::inputBackground() const { return isLightMode() ? at(kGrey, 0.06) : at(kWhite, 0.06); }
QColor AppThemeService::tabBarBackground() const { return isLightMode() ? at(kGrey, 0.12) : at(kWhite, 0.08); }
QColor AppThemeService::tabBarBorder() const { return isLightMode() ? at(kGrey, 0.18) : at(kWhite, 0.12); }
QColor AppThemeService::glassBorderColor() const { return isLightMode() ? at(kGrey, 0.20) : at(kWhite, 0.12); }
QColor AppThemeService::switchInactiveTrack() const { return isLightMode() ? hex(0xFFE0E0E0) : hex(0xFF424242); }

QVariantList AppThemeService::textShimmer() const {
    if (isLightMode())
        return {hex(0xFF6B6B6B), hex(0xFF1A1A2E)};
    return {hex(0xFF9CA3AF), hex(0xFFE5E7EB)};
}

QVariantList AppThemeService::glassGradientColors() const {
    if (isLightMode())
        return {at(kWhite, 0.70), at(kWhite, 0.50)};
    return {at(kWhite, 0.06), at(kWhite, 0.02)};
}

QVariantMap AppThemeService::glassShadow() const { return shadow(at(kBlack, isLightMode() ? 0.06 : 0.25), 0, 4, 12); }

QVariantList AppThemeService::cardShadow() const {
    if (isLightMode())
        return {shadow(at(hex(0xFF0B1B33), 0.05), 0, 2, 10)};
    return {};
}

// ---- colours that depend on the colour theme ----

QColor AppThemeService::accentColor() const { return accentFor(m_theme); }

QColor AppThemeService::accentFor(AppColorTheme theme) {
    switch (theme) {
    case AppColorTheme::rosePink:
        return hex(0xFFD4789C);
    case AppColorTheme::warmAmber:
        return hex(0xFFD4944A);
    case AppColorTheme::oceanBlue:
        break;
    }
    return hex(0xFF4A9BD9);
}

QColor AppThemeService::accentStrong() const {
    switch (m_theme) {
    case AppColorTheme::rosePink:
        return hex(0xFF9F5A75);
    case AppColorTheme::warmAmber:
        return hex(0xFF946834);
    case AppColorTheme::oceanBlue:
        break;
    }
    return hex(0xFF3874A3);
}

QColor AppThemeService::solidBackgroundColor() const { return solidBackgroundFor(m_theme, isLightMode()); }

QColor AppThemeService::solidBackgroundFor(AppColorTheme theme, bool light) {
    switch (theme) {
    case AppColorTheme::rosePink:
        return light ? hex(0xFFFBF0F4) : hex(0xFF170C12);
    case AppColorTheme::warmAmber:
        return light ? hex(0xFFFBF5EE) : hex(0xFF151008);
    case AppColorTheme::oceanBlue:
        break;
    }
    return light ? hex(0xFFEEF4FB) : hex(0xFF08111D);
}

QColor AppThemeService::scaffoldBackground() const { return scaffoldBackgroundFor(m_theme, isLightMode()); }

QColor AppThemeService::scaffoldBackgroundFor(AppColorTheme theme, bool light) {
    if (!light)
        return solidBackgroundFor(theme, false);
    switch (theme) {
    case AppColorTheme::rosePink:
        return hex(0xFFFCF5F7);
    case AppColorTheme::warmAmber:
        return hex(0xFFFAF7F3);
    case AppColorTheme::oceanBlue:
        break;
    }
    return hex(0xFFF5F8FC);
}

QColor AppThemeService::sheetBackground() const {
    if (isLightMode())
        return kWhite;
    switch (m_theme) {
    case AppColorTheme::rosePink:
        return hex(0xFF1A0F14);
    case AppColorTheme::warmAmber:
        return hex(0xFF1A150D);
    case AppColorTheme::oceanBlue:
        break;
    }
    return hex(0xFF0D1520);
}

QColor AppThemeService::feedDividerColor() const {
    if (isLightMode())
        return at(kGrey, 0.15);
    switch (m_theme) {
    case AppColorTheme::rosePink:
        return hex(0xFF2A1520);
    case AppColorTheme::warmAmber:
        return hex(0xFF2A2010);
    case AppColorTheme::oceanBlue:
        break;
    }
    return hex(0xFF152535);
}

QColor AppThemeService::accentInk() const { return isLightMode() ? lerp(accentStrong(), kBlack, 0.10) : accentColor(); }
QColor AppThemeService::tabBarIndicator() const { return isLightMode() ? at(accentColor(), 0.15) : at(kWhite, 0.18); }
QColor AppThemeService::switchActiveColor() const { return isLightMode() ? accentColor() : hex(0xFFBA68C8); }

QColor AppThemeService::semanticWash(const QColor &color) const {
    return withOpacity(color, isLightMode() ? 0.10 : 0.16);
}

// ---- gradients and theme data ----

ThemeGradientConfig AppThemeService::currentConfig() const { return ThemeGradientConfig::fromTheme(m_theme, true); }
ThemeGradientConfig AppThemeService::currentLightConfig() const {
    return ThemeGradientConfig::fromTheme(m_theme, false);
}
ThemeGradientConfig AppThemeService::backgroundConfig() const {
    return isLightMode() ? currentLightConfig() : currentConfig();
}

QVariantMap AppThemeService::systemBarStyle() const { return systemBarStyleFor(m_theme, isLightMode()); }

QVariantMap AppThemeService::systemBarStyleFor(AppColorTheme theme, bool light) {
    return QVariantMap{
        {QStringLiteral("statusBarColor"), QColor(Qt::transparent)},
        {QStringLiteral("navigationBarColor"), light ? scaffoldBackgroundFor(theme, true) : kBlack},
        {QStringLiteral("navigationBarIconBrightness"), light ? QStringLiteral("dark") : QStringLiteral("light")},
        {QStringLiteral("statusBarBrightness"), light ? QStringLiteral("light") : QStringLiteral("dark")},
        {QStringLiteral("statusBarIconBrightness"), light ? QStringLiteral("dark") : QStringLiteral("light")},
    };
}

namespace {
QVariantMap colorScheme(const QColor &primary, const QColor &onPrimary, const QColor &secondary,
                        const QColor &onSecondary, const QColor &error, const QColor &onError, const QColor &surface,
                        const QColor &onSurface, const QColor &background, const QColor &onBackground) {
    return QVariantMap{{QStringLiteral("primary"), primary},       {QStringLiteral("onPrimary"), onPrimary},
                       {QStringLiteral("secondary"), secondary},   {QStringLiteral("onSecondary"), onSecondary},
                       {QStringLiteral("error"), error},           {QStringLiteral("onError"), onError},
                       {QStringLiteral("surface"), surface},       {QStringLiteral("onSurface"), onSurface},
                       {QStringLiteral("background"), background}, {QStringLiteral("onBackground"), onBackground}};
}

QVariantMap snackBarTheme(const QColor &background, const QColor &action, const QColor &content, double elevation,
                          const QColor &border) {
    return QVariantMap{{QStringLiteral("floating"), true},          {QStringLiteral("backgroundColor"), background},
                       {QStringLiteral("actionTextColor"), action}, {QStringLiteral("contentTextColor"), content},
                       {QStringLiteral("contentFontSize"), 13},     {QStringLiteral("contentFontWeight"), 500},
                       {QStringLiteral("elevation"), elevation},    {QStringLiteral("radius"), 14},
                       {QStringLiteral("borderColor"), border}};
}
} // namespace

QVariantMap AppThemeService::darkThemeData() const {
    // The dark data always uses the dark table, whatever is in force.
    const QColor accent = accentFor(m_theme);
    const QColor solid = solidBackgroundFor(m_theme, false);
    const QColor surface = lerp(solid, kWhite, 0.06);
    QVariantMap data{
        {QStringLiteral("brightness"), QStringLiteral("dark")},
        {QStringLiteral("fontFamily"), fontFamily()},
        {QStringLiteral("pageBackground"), solid},
        {QStringLiteral("colorScheme"), colorScheme(accent, kBlack, accent, kBlack, hex(0xFFCF6679), kBlack, surface,
                                                    kWhite, hex(0xFF121212), kWhite)},
        {QStringLiteral("snackBar"), snackBarTheme(surface, at(accent, 0.85), kWhite, 10, at(accent, 0.55))},
        {QStringLiteral("systemBarStyle"), systemBarStyleFor(m_theme, false)},
    };
    return data;
}

QVariantMap AppThemeService::lightThemeData() const {
    const QColor accent = accentFor(m_theme);
    const QColor page = scaffoldBackgroundFor(m_theme, true);
    QVariantMap data{
        {QStringLiteral("brightness"), QStringLiteral("light")},
        {QStringLiteral("fontFamily"), fontFamily()},
        {QStringLiteral("pageBackground"), page},
        {QStringLiteral("colorScheme"),
         colorScheme(accent, kWhite, accent, kBlack, hex(0xFFB00020), kWhite, kWhite, kBlack, kWhite, kBlack)},
        {QStringLiteral("snackBar"), snackBarTheme(kWhite, accent, hex(0xFF1A1A2E), 4, at(accent, 0.35))},
        {QStringLiteral("systemBarStyle"), systemBarStyleFor(m_theme, true)},
    };
    return data;
}

} // namespace qm
