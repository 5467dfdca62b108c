#include "system_theme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace qm::platform {

namespace {

constexpr uint kPreferLight = 2;

QVariant unwrap(QVariant value) {
    // Settings.Read answers a variant holding the variant with the value.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemTheme::SystemTheme(QObject *parent) : SystemTheme(QDBusConnection::sessionBus(), parent) {}

SystemTheme::SystemTheme(const QDBusConnection &bus, QObject *parent) : SystemThemeSource(parent), m_bus(bus) {
    if (!m_bus.isConnected()) {
        m_settled = true;
        return;
    }
    m_bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                  QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    refresh();
}

void SystemTheme::refresh() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    const quint64 generation = ++m_readGeneration;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A change signal that arrived meanwhile is newer than this answer.
        if (generation != m_readGeneration)
            return;
        m_settled = true;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            setLight(false);
            return;
        }
        setLight(isLightScheme(reply.arguments().constFirst()));
    });
}

bool SystemTheme::isLightScheme(const QVariant &value) {
    const QVariant inner = unwrap(value);
    switch (inner.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return false; // missing or not a number
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    return ok && scheme == kPreferLight;
}

void SystemTheme::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value) {
    if (ns != QLatin1String(kAppearanceNamespace) || key != QLatin1String(kColorSchemeKey))
        return;
    ++m_readGeneration;
    m_settled = true;
    setLight(isLightScheme(value.variant()));
}

void SystemTheme::setLight(bool light) {
    if (m_light == light)
        return;
    m_light = light;
    Q_EMIT lightChanged(light);
}

} // namespace qm::platform
