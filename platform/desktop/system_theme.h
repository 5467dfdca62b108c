#pragma once
// The system's light or dark setting.
//
// SystemThemeSource is what the window frame listens to; SystemTheme reads it
// from the desktop portal: org.freedesktop.portal.Settings on the session bus,
// namespace "org.freedesktop.appearance", key "color-scheme" (1 prefers dark,
// 2 prefers light, 0 no preference), and follows its SettingChanged signal. No
// bus, no portal, no value or no preference all count as dark.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace qm::platform {

class SystemThemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True when the system asks for a light look.
    virtual bool isLight() const = 0;

Q_SIGNALS:
    void lightChanged(bool light);
};

class SystemTheme final : public SystemThemeSource {
    Q_OBJECT
public:
    static constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char *kAppearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char *kColorSchemeKey = "color-scheme";

    // Watches the session bus.
    explicit SystemTheme(QObject *parent = nullptr);
    // Watches the given bus (tests run a private one).
    explicit SystemTheme(const QDBusConnection &bus, QObject *parent = nullptr);

    bool isLight() const override { return m_light; }
    // True once the first read has been answered (with a value or an error).
    bool isSettled() const { return m_settled; }

    // Asks the portal again (the answer arrives later).
    void refresh();

    // The portal's "color-scheme" value, possibly wrapped in D-Bus variants, to
    // light (true) or dark (false).
    static bool isLightScheme(const QVariant &value);

private Q_SLOTS:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void setLight(bool light);

    QDBusConnection m_bus;
    bool m_light = false;
    bool m_settled = false;
    quint64 m_readGeneration = 0;
};

} // namespace qm::platform
