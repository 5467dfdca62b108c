#pragma once
// The application's look: which colour theme is chosen, whether the interface is
// dark, light or follows the system, and every named colour, shadow and gradient
// that screens paint with.
//
// One instance lives for the whole process (instance()); QML reaches it as the
// singleton AppTheme. Every colour getter is a property whose NOTIFY signal
// (themeChanged) fires on each change of colour theme, brightness mode or, while
// following the system, of the system's brightness, so every binding that reads a
// colour re-evaluates and every open screen repaints with the new choice. A
// binding that only calls an invokable (semanticWash) must also read a property
// such as AppTheme.isLightMode to be re-evaluated.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "platform/desktop/system_theme.h"

#include <memory>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm::platform {
class SettingsBox;
} // namespace qm::platform

namespace qm {

// The colour themes; the number is what is stored.
enum class AppColorTheme { oceanBlue = 0, rosePink = 1, warmAmber = 2 };
// The brightness modes; the number is what is stored.
enum class AppBrightnessMode { dark = 0, light = 1, system = 2 };
// The brightness in force.
enum class AppBrightness { dark, light };
// The root's theme mode, one for one with the brightness mode.
enum class AppThemeMode { dark, light, system };

QString colorThemeKey(AppColorTheme theme);        // "oceanBlue", "rosePink", "warmAmber"
QString brightnessModeKey(AppBrightnessMode mode); // "dark", "light", "system"

// The background gradient of one colour theme in one brightness. Its gradient runs
// from the top-left to the bottom-right corner through the three colours, evenly
// spaced.
struct ThemeGradientConfig {
    QColor startColor;
    QColor middleColor;
    QColor endColor;
    QString name;     // "Ocean Blue"
    QString icon;     // the theme's symbol, a Font Awesome solid glyph
    QString iconName; // "droplet", "heart", "sun"

    // The dark config of theme (the light one with darkConfig false).
    static ThemeGradientConfig fromTheme(AppColorTheme theme, bool darkConfig = true);
    // The three colours in order, for a QML Gradient.
    QVariantList colors() const;
    // startColor, middleColor, endColor, colors, name, icon, iconName.
    QVariantMap toVariantMap() const;
};

// Brand colours that do not depend on the theme.
class AppColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor buttonColor READ buttonColor CONSTANT)
    Q_PROPERTY(QColor selectionColor READ selectionColor CONSTANT)
public:
    using QObject::QObject;
    static QColor buttonColor();
    static QColor selectionColor();
};

class AppThemeService : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON

    // The two choices, as their stored numbers (see the enums below), and their names.
    Q_PROPERTY(int colorTheme READ colorThemeIndex NOTIFY colorThemeChanged)
    Q_PROPERTY(int brightnessMode READ brightnessModeIndex NOTIFY brightnessModeChanged)
    Q_PROPERTY(QString colorThemeName READ colorThemeName NOTIFY colorThemeChanged)
    Q_PROPERTY(QString brightnessModeName READ brightnessModeName NOTIFY brightnessModeChanged)
    Q_PROPERTY(bool isLightMode READ isLightMode NOTIFY themeChanged)
    // "light" or "dark".
    Q_PROPERTY(QString effectiveBrightness READ effectiveBrightnessName NOTIFY themeChanged)
    // "dark", "light" or "system".
    Q_PROPERTY(QString themeMode READ themeModeName NOTIFY brightnessModeChanged)

    // Fonts shipped with the program.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString timeFontFamily READ timeFontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QString brandIconFontFamily READ brandIconFontFamily CONSTANT)

    // Colours that depend on the brightness.
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor textHint READ textHint NOTIFY themeChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY themeChanged)
    Q_PROPERTY(QColor mutedIconColor READ mutedIconColor NOTIFY themeChanged)
    Q_PROPERTY(QColor tabLabelColor READ tabLabelColor NOTIFY themeChanged)
    Q_PROPERTY(QColor tabUnselectedLabelColor READ tabUnselectedLabelColor NOTIFY themeChanged)
    Q_PROPERTY(QColor successColor READ successColor NOTIFY themeChanged)
    Q_PROPERTY(QColor warningColor READ warningColor NOTIFY themeChanged)
    Q_PROPERTY(QColor dangerColor READ dangerColor NOTIFY themeChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY themeChanged)
    Q_PROPERTY(QColor cardColorElevated READ cardColorElevated NOTIFY themeChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor NOTIFY themeChanged)
    Q_PROPERTY(QColor cardBorderColor READ cardBorderColor NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarOverlay READ appBarOverlay NOTIFY themeChanged)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor tabBarBackground READ tabBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor tabBarBorder READ tabBarBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor glassBorderColor READ glassBorderColor NOTIFY themeChanged)
    Q_PROPERTY(QColor switchInactiveTrack READ switchInactiveTrack NOTIFY themeChanged)
    Q_PROPERTY(QVariantList textShimmer READ textShimmer NOTIFY themeChanged)
    Q_PROPERTY(QVariantList glassGradientColors READ glassGradientColors NOTIFY themeChanged)
    // {color, offsetX, offsetY, blur}; a plain value (var) in QML, whose tooling cannot
    // see the keys of a QVariantMap.
    Q_PROPERTY(QVariant glassShadow READ glassShadow NOTIFY themeChanged)
    // A list of {color, offsetX, offsetY, blur}; empty in dark mode.
    Q_PROPERTY(QVariantList cardShadow READ cardShadow NOTIFY themeChanged)

    // Colours that depend on the colour theme (and the brightness).
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY themeChanged)
    Q_PROPERTY(QColor accentStrong READ accentStrong NOTIFY themeChanged)
    Q_PROPERTY(QColor solidBackgroundColor READ solidBackgroundColor NOTIFY themeChanged)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor feedDividerColor READ feedDividerColor NOTIFY themeChanged)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY themeChanged)
    Q_PROPERTY(QColor tabBarIndicator READ tabBarIndicator NOTIFY themeChanged)
    Q_PROPERTY(QColor switchActiveColor READ switchActiveColor NOTIFY themeChanged)

    // Gradients and theme data.
    Q_PROPERTY(QVariantMap currentConfig READ currentConfigMap NOTIFY themeChanged)
    Q_PROPERTY(QVariantMap currentLightConfig READ currentLightConfigMap NOTIFY themeChanged)
    // The three colours of the background gradient in force (top-left to bottom-right).
    Q_PROPERTY(QVariantList backgroundGradient READ backgroundGradient NOTIFY themeChanged)
    Q_PROPERTY(QVariantMap lightThemeData READ lightThemeData NOTIFY themeChanged)
    Q_PROPERTY(QVariantMap darkThemeData READ darkThemeData NOTIFY themeChanged)
    // The theme data in force (lightThemeData or darkThemeData).
    Q_PROPERTY(QVariantMap themeData READ themeData NOTIFY themeChanged)

public:
    // QML names of the two choices: AppTheme.OceanBlue, AppTheme.System ...
    enum ColorThemeValue { OceanBlue = 0, RosePink = 1, WarmAmber = 2 };
    Q_ENUM(ColorThemeValue)
    enum BrightnessModeValue { Dark = 0, Light = 1, System = 2 };
    Q_ENUM(BrightnessModeValue)

    static constexpr const char *kColorThemeKey = "app_color_theme";
    static constexpr const char *kBrightnessModeKey = "app_brightness_mode";

    // settings: the settings box to use (nullptr: the platform's settings box at each
    // use). system: where the system's brightness comes from (nullptr: none, which
    // counts as dark, until setSystemThemeSource()). There is deliberately no default
    // constructor: QML must take the process instance from create().
    explicit AppThemeService(std::shared_ptr<platform::SettingsBox> settings,
                             platform::SystemThemeSource *system = nullptr, QObject *parent = nullptr);
    ~AppThemeService() override;

    // The process instance (created on first use, never freed).
    static AppThemeService &instance();
    // The QML singleton: the process instance, never owned by an engine.
    static AppThemeService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
    // Makes the process instance, a permanent entry of qm::Services, at start-up.
    static void registerForProcess();
    // Tests: drops the process instance so the next instance() makes a fresh one.
    static void resetInstanceForTests();

    // Follows source for the system's brightness (not owned; may be nullptr). Its
    // lightChanged signal calls onPlatformBrightnessChanged().
    void setSystemThemeSource(platform::SystemThemeSource *source);
    platform::SystemThemeSource *systemThemeSource() const { return m_system; }
    // The process instance watches the desktop portal when nothing else was set.
    void useDesktopSystemTheme();

    // Loads the stored choices (opening the settings box when needed) and yields the
    // service. Does not redraw.
    QCoro::Task<AppThemeService *> init();

    // Change a choice: the new value is visible at once, then it is written to the
    // settings box (a failed write throws, after the change), then everything redraws.
    QCoro::Task<void> setColorTheme(AppColorTheme theme);
    QCoro::Task<void> setBrightnessMode(AppBrightnessMode mode);
    // The same for QML (AppTheme.setColorTheme(AppTheme.RosePink)); failures are
    // written as debug lines.
    Q_INVOKABLE void setColorTheme(int theme);
    Q_INVOKABLE void setBrightnessMode(int mode);

    // The system switched between light and dark. Only in the mode system: announce
    // the mode again, apply the system bar style and redraw.
    Q_INVOKABLE void onPlatformBrightnessChanged();

    AppColorTheme colorTheme() const { return m_theme; }
    AppBrightnessMode brightnessMode() const { return m_mode; }
    int colorThemeIndex() const { return int(m_theme); }
    int brightnessModeIndex() const { return int(m_mode); }
    QString colorThemeName() const { return colorThemeKey(m_theme); }
    QString brightnessModeName() const { return brightnessModeKey(m_mode); }

    AppBrightness effectiveBrightness() const;
    QString effectiveBrightnessName() const;
    bool isLightMode() const { return effectiveBrightness() == AppBrightness::light; }
    AppThemeMode themeMode() const;
    QString themeModeName() const;
    // The brightness of the theme in force at place ("light" or "dark"); every place
    // uses the application's theme.
    Q_INVOKABLE QString keyboardAppearanceFor(QObject *place = nullptr) const;

    static QString fontFamily();
    static QString timeFontFamily();
    static QString iconFontFamily();
    static QString brandIconFontFamily();

    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textHint() const;
    QColor iconColor() const;
    QColor mutedIconColor() const;
    QColor tabLabelColor() const;
    QColor tabUnselectedLabelColor() const;
    QColor successColor() const;
    QColor warningColor() const;
    QColor dangerColor() const;
    QColor cardColor() const;
    QColor cardColorElevated() const;
    QColor dividerColor() const;
    QColor cardBorderColor() const;
    QColor appBarOverlay() const;
    QColor inputBackground() const;
    QColor tabBarBackground() const;
    QColor tabBarBorder() const;
    QColor glassBorderColor() const;
    QColor switchInactiveTrack() const;
    QVariantList textShimmer() const;
    QVariantList glassGradientColors() const;
    QVariantMap glassShadow() const;
    QVariantList cardShadow() const;

    QColor accentColor() const;
    QColor accentStrong() const;
    QColor solidBackgroundColor() const;
    QColor scaffoldBackground() const;
    QColor sheetBackground() const;
    QColor feedDividerColor() const;
    QColor accentInk() const;
    QColor tabBarIndicator() const;
    QColor switchActiveColor() const;

    ThemeGradientConfig currentConfig() const;
    ThemeGradientConfig currentLightConfig() const;
    QVariantMap currentConfigMap() const { return currentConfig().toVariantMap(); }
    QVariantMap currentLightConfigMap() const { return currentLightConfig().toVariantMap(); }
    // The config whose gradient is the background in force.
    ThemeGradientConfig backgroundConfig() const;
    QVariantList backgroundGradient() const { return backgroundConfig().colors(); }
    QVariantList backgroundGradientColors() const { return backgroundGradient(); }
    QVariantMap lightThemeData() const;
    QVariantMap darkThemeData() const;
    QVariantMap themeData() const { return isLightMode() ? lightThemeData() : darkThemeData(); }
    // The system bar style for the brightness in force (status and navigation bar
    // colours and icon brightness); desktop windows have none and ignore it.
    QVariantMap systemBarStyle() const;

    // The tinted fill behind a status row drawn in color: 10 % in light mode, 16 % in dark.
    Q_INVOKABLE QColor semanticWash(const QColor &color) const;

    // Colour arithmetic used by the getters.
    static QColor withOpacity(const QColor &color, double fraction);
    static QColor composite(const QColor &over, const QColor &under);
    static QColor lerp(const QColor &from, const QColor &to, double t);

Q_SIGNALS:
    void colorThemeChanged();
    void brightnessModeChanged();
    // Every colour, gradient and theme-data property.
    void themeChanged();
    // The system bar style was applied (desktop: nothing to paint).
    void systemBarStyleApplied(const QVariantMap &style);
    // Everything was asked to redraw (after a choice changed).
    void redrawRequested();

private:
    platform::SettingsBox &settings() const;
    void applySystemBarStyle();
    void redrawEverything();
    static QColor accentFor(AppColorTheme theme);
    static QColor solidBackgroundFor(AppColorTheme theme, bool light);
    static QColor scaffoldBackgroundFor(AppColorTheme theme, bool light);
    static QVariantMap systemBarStyleFor(AppColorTheme theme, bool light);

    std::shared_ptr<platform::SettingsBox> m_settings;
    QPointer<platform::SystemThemeSource> m_system;
    std::unique_ptr<platform::SystemThemeSource> m_ownedSystem;
    QMetaObject::Connection m_systemConnection;
    AppColorTheme m_theme = AppColorTheme::oceanBlue;
    AppBrightnessMode m_mode = AppBrightnessMode::system;
};

} // namespace qm
