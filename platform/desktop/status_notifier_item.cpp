#include "platform/desktop/status_notifier_item.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QtEndian>

#include <atomic>

// ---- Wire types --------------------------------------------------------------

namespace qm::platform::sni {

// One picture: width, height and ARGB32 pixels in network byte order, a(iiay).
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using Pixmaps = QList<Pixmap>;

// (sa(iiay)ss): icon name, pictures, title, text.
struct ToolTip {
    QString iconName;
    Pixmaps pixmaps;
    QString title;
    QString text;
};

// A dbusmenu layout node, (ia{sv}av).
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (ia{sv}) of GetGroupProperties and ItemsPropertiesUpdated.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias) of ItemsPropertiesUpdated's removed properties.
struct MenuItemKeys {
    int id = 0;
    QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;

} // namespace qm::platform::sni

Q_DECLARE_METATYPE(qm::platform::sni::Pixmap)
Q_DECLARE_METATYPE(qm::platform::sni::ToolTip)
Q_DECLARE_METATYPE(qm::platform::sni::MenuLayout)
Q_DECLARE_METATYPE(qm::platform::sni::MenuItemProperties)
Q_DECLARE_METATYPE(qm::platform::sni::MenuItemKeys)

namespace qm::platform::sni {

QDBusArgument &operator<<(QDBusArgument &arg, const Pixmap &p) {
    arg.beginStructure();
    arg << p.width << p.height << p.pixels;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, Pixmap &p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.pixels;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &m) {
    arg.beginStructure();
    arg << m.id << m.properties;
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout &child : m.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &m) {
    arg.beginStructure();
    arg >> m.id >> m.properties;
    arg.beginArray();
    m.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        m.children << qdbus_cast<MenuLayout>(child.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemProperties &m) {
    arg.beginStructure();
    arg << m.id << m.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemProperties &m) {
    arg.beginStructure();
    arg >> m.id >> m.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemKeys &m) {
    arg.beginStructure();
    arg << m.id << m.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemKeys &m) {
    arg.beginStructure();
    arg >> m.id >> m.names;
    arg.endStructure();
    return arg;
}

namespace {

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        return true;
    }();
    Q_UNUSED(once);
}

Pixmap toPixmap(const QImage &image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap p;
    p.width = argb.width();
    p.height = argb.height();
    p.pixels.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(p.pixels.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian<quint32>(line[x]);
    }
    return p;
}

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

bool answerProperties(const QDBusMessage &message, const QDBusConnection &connection, const QString &interface,
                      const QVariantMap &all) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(all)));
        return true;
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
        const QString asked = args.value(0).toString();
        const QString name = args.value(1).toString();
        if ((asked.isEmpty() || asked == interface) && all.contains(name)) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 QStringLiteral("no property ") + name));
        return true;
    }
    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                             QStringLiteral("the properties are read-only")));
    return true;
}

} // namespace
} // namespace qm::platform::sni

namespace qm::platform {

using namespace sni;

// ---- The item object ---------------------------------------------------------

class StatusNotifierItemObject final : public QDBusVirtualObject {
public:
    explicit StatusNotifierItemObject(StatusNotifierItem &owner) : m_owner(owner) {}

    QString title;
    QString toolTip;
    Pixmaps icon;

    QVariantMap properties() const {
        ToolTip tip;
        tip.title = toolTip;
        tip.pixmaps = icon;
        return {
            {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
            {QStringLiteral("Id"), m_owner.m_id},
            {QStringLiteral("Title"), title},
            {QStringLiteral("Status"), QStringLiteral("Active")},
            {QStringLiteral("WindowId"), 0},
            {QStringLiteral("IconName"), QString()},
            {QStringLiteral("IconThemePath"), QString()},
            {QStringLiteral("IconPixmap"), QVariant::fromValue(icon)},
            {QStringLiteral("OverlayIconName"), QString()},
            {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(Pixmaps())},
            {QStringLiteral("AttentionIconName"), QString()},
            {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(Pixmaps())},
            {QStringLiteral("AttentionMovieName"), QString()},
            {QStringLiteral("ToolTip"), QVariant::fromValue(tip)},
            {QStringLiteral("ItemIsMenu"), false},
            {QStringLiteral("Menu"),
             QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::kMenuPath)))},
        };
    }

    void signal(const char *name) {
        if (!m_owner.m_published)
            return;
        m_owner.m_bus.send(QDBusMessage::createSignal(QString::fromLatin1(StatusNotifierItem::kItemPath),
                                                      kItemInterface, QString::fromLatin1(name)));
    }

    QString introspect(const QString &path) const override {
        Q_UNUSED(path);
        return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() == kProperties)
            return answerProperties(message, connection, kItemInterface, properties());
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        const int x = args.value(0).toInt();
        const int y = args.value(1).toInt();
        if (member == QLatin1String("Activate"))
            QMetaObject::invokeMethod(
                &m_owner, [o = &m_owner, x, y] { Q_EMIT o->activated(x, y); }, Qt::QueuedConnection);
        else if (member == QLatin1String("SecondaryActivate"))
            QMetaObject::invokeMethod(
                &m_owner, [o = &m_owner, x, y] { Q_EMIT o->secondaryActivated(x, y); }, Qt::QueuedConnection);
        else if (member == QLatin1String("ContextMenu"))
            QMetaObject::invokeMethod(
                &m_owner, [o = &m_owner, x, y] { Q_EMIT o->contextMenuRequested(x, y); }, Qt::QueuedConnection);
        else if (member != QLatin1String("Scroll"))
            return false;
        connection.send(message.createReply());
        return true;
    }

private:
    StatusNotifierItem &m_owner;
};

// ---- The menu object ---------------------------------------------------------

class StatusNotifierMenuObject final : public QDBusVirtualObject {
public:
    explicit StatusNotifierMenuObject(StatusNotifierItem &owner) : m_owner(owner) {}

    QList<StatusMenuEntry> entries;
    uint revision = 1;

    static QVariantMap entryProperties(const StatusMenuEntry &entry) {
        QVariantMap props;
        if (entry.kind == StatusMenuEntry::Kind::Separator) {
            props.insert(QStringLiteral("type"), QStringLiteral("separator"));
            return props;
        }
        props.insert(QStringLiteral("label"), entry.label);
        props.insert(QStringLiteral("enabled"), entry.enabled);
        props.insert(QStringLiteral("visible"), true);
        if (entry.kind == StatusMenuEntry::Kind::CheckBox) {
            props.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            props.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
        }
        return props;
    }

    MenuLayout layout() const {
        MenuLayout root;
        root.id = 0;
        root.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        for (const StatusMenuEntry &entry : entries) {
            MenuLayout node;
            node.id = entry.id;
            node.properties = entryProperties(entry);
            root.children << node;
        }
        return root;
    }

    void layoutUpdated() {
        ++revision;
        if (!m_owner.m_published)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(StatusNotifierItem::kMenuPath),
                                                         kMenuInterface, QStringLiteral("LayoutUpdated"));
        signal << revision << 0;
        m_owner.m_bus.send(signal);
    }

    QString introspect(const QString &path) const override {
        Q_UNUSED(path);
        return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
)xml");
    }

    const StatusMenuEntry *find(int id) const {
        for (const StatusMenuEntry &entry : entries)
            if (entry.id == id)
                return &entry;
        return nullptr;
    }

    bool known(int id) const { return id == 0 || find(id); }

    void clicked(int id, const QString &eventId) {
        const StatusMenuEntry *entry = find(id);
        if (!entry || eventId != QLatin1String("clicked") || !entry->enabled ||
            entry->kind == StatusMenuEntry::Kind::Separator)
            return;
        QMetaObject::invokeMethod(
            &m_owner, [o = &m_owner, id] { Q_EMIT o->menuEntryClicked(id); }, Qt::QueuedConnection);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.interface() == kProperties)
            return answerProperties(message, connection, kMenuInterface,
                                    {{QStringLiteral("Version"), 3u},
                                     {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                                     {QStringLiteral("Status"), QStringLiteral("normal")},
                                     {QStringLiteral("IconThemePath"), QStringList()}});
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (member == QLatin1String("GetLayout")) {
            const int parent = args.value(0).toInt();
            MenuLayout answer = layout();
            if (parent != 0) {
                const StatusMenuEntry *entry = find(parent);
                if (!entry) {
                    connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                             QStringLiteral("no such menu entry")));
                    return true;
                }
                answer = MenuLayout{entry->id, entryProperties(*entry), {}};
            } else if (args.value(1).toInt() == 0) {
                answer.children.clear();
            }
            connection.send(message.createReply({QVariant::fromValue(revision), QVariant::fromValue(answer)}));
            return true;
        }
        if (member == QLatin1String("GetGroupProperties")) {
            const QList<int> ids = qdbus_cast<QList<int>>(args.value(0));
            MenuItemPropertiesList answer;
            for (const StatusMenuEntry &entry : entries)
                if (ids.isEmpty() || ids.contains(entry.id))
                    answer << MenuItemProperties{entry.id, entryProperties(entry)};
            connection.send(message.createReply(QVariant::fromValue(answer)));
            return true;
        }
        if (member == QLatin1String("GetProperty")) {
            const StatusMenuEntry *entry = find(args.value(0).toInt());
            const QVariantMap props = entry ? entryProperties(*entry) : QVariantMap();
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString(), QString())))));
            return true;
        }
        if (member == QLatin1String("Event")) {
            clicked(args.value(0).toInt(), args.value(1).toString());
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("EventGroup")) {
            QList<int> errors;
            const QDBusArgument events = args.value(0).value<QDBusArgument>();
            events.beginArray();
            while (!events.atEnd()) {
                int id = 0;
                QString eventId;
                QDBusVariant data;
                uint timestamp = 0;
                events.beginStructure();
                events >> id >> eventId >> data >> timestamp;
                events.endStructure();
                if (known(id))
                    clicked(id, eventId);
                else
                    errors << id;
            }
            events.endArray();
            connection.send(message.createReply(QVariant::fromValue(errors)));
            return true;
        }
        if (member == QLatin1String("AboutToShow")) {
            connection.send(message.createReply(QVariant(false)));
            return true;
        }
        if (member == QLatin1String("AboutToShowGroup")) {
            connection.send(
                message.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
            return true;
        }
        return false;
    }

private:
    StatusNotifierItem &m_owner;
};

// ---- StatusNotifierItem ------------------------------------------------------

namespace {
std::atomic<int> g_itemCount{0};

void sniLog(const QString &message) { qm::log::debug(QStringLiteral("tray"), message); }
} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QString &id, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_id(id), m_item(std::make_unique<StatusNotifierItemObject>(*this)),
      m_menu(std::make_unique<StatusNotifierMenuObject>(*this)) {
    registerTypes();
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++g_itemCount);
    m_item->title = id;
}

StatusNotifierItem::~StatusNotifierItem() { remove(); }

bool StatusNotifierItem::usable() const { return m_bus.isConnected(); }

bool StatusNotifierItem::watcherPresent() const {
    QDBusConnectionInterface *iface = m_bus.interface();
    if (!iface)
        return false;
    const QDBusReply<bool> reply = iface->isServiceRegistered(QString::fromLatin1(kWatcherService));
    return reply.isValid() && reply.value();
}

void StatusNotifierItem::setTitle(const QString &title) {
    m_item->title = title;
    m_item->signal("NewTitle");
}

void StatusNotifierItem::setIcon(const QList<QImage> &sizes) {
    m_item->icon.clear();
    for (const QImage &image : sizes)
        if (!image.isNull())
            m_item->icon << toPixmap(image);
    m_item->signal("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString &text) {
    m_item->toolTip = text;
    m_item->signal("NewToolTip");
}

void StatusNotifierItem::setMenu(const QList<StatusMenuEntry> &entries) {
    m_menu->entries = entries;
    m_menu->layoutUpdated();
}

void StatusNotifierItem::show() {
    if (m_published || !m_bus.isConnected())
        return;
    const auto options = QDBusConnection::VirtualObjectRegisterOption::SingleNode;
    if (!m_bus.registerVirtualObject(QString::fromLatin1(kItemPath), m_item.get(), options) ||
        !m_bus.registerVirtualObject(QString::fromLatin1(kMenuPath), m_menu.get(), options)) {
        m_bus.unregisterObject(QString::fromLatin1(kItemPath));
        sniLog(QStringLiteral("the tray item's objects could not be published"));
        return;
    }
    if (!m_bus.registerService(m_serviceName))
        sniLog(QStringLiteral("the tray item's bus name is taken; registering by the connection's own name"));
    m_published = true;

    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                setRegistered(false);
                m_attempts = 0;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    if (!m_published)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    // A bus name of our own is what watchers list; without one, the connection's name.
    const bool ownName =
        m_bus.interface() && m_bus.interface()->serviceOwner(m_serviceName).value() == m_bus.baseService();
    call << (ownName ? m_serviceName : m_bus.baseService());
    // NoAutoStart: a watcher is the desktop's to start; its arrival is seen by the watcher.
    call.setAutoStartService(false);
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // No watcher: its arrival is seen. A watcher that has its name but does not
            // answer yet (it takes the name before it serves its object) is asked again.
            if (reply.error().type() == QDBusError::ServiceUnknown ||
                reply.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") || !m_published)
                return;
            sniLog(QStringLiteral("the watcher did not take the tray item: ") + reply.error().message());
            if (++m_attempts < kMostAttempts)
                Timer::singleShot(kRetryMs, this, [this] {
                    if (!m_registered)
                        registerWithWatcher();
                });
            return;
        }
        m_attempts = 0;
        setRegistered(true);
    });
}

void StatusNotifierItem::setRegistered(bool on) {
    if (m_registered == on)
        return;
    m_registered = on;
    Q_EMIT registeredChanged(on);
}

void StatusNotifierItem::remove() {
    if (!m_published)
        return;
    m_published = false;
    delete m_watcher;
    m_watcher = nullptr;
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(QString::fromLatin1(kItemPath));
    m_bus.unregisterObject(QString::fromLatin1(kMenuPath));
    setRegistered(false);
}

} // namespace qm::platform
