#pragma once
// The program's icon in the notification area of desktops that show StatusNotifier
// items (KDE Plasma, GNOME with the AppIndicator extension, XFCE, waybar, …): an
// org.kde.StatusNotifierItem object with its menu as com.canonical.dbusmenu, both
// on the session bus.
//
// The item registers with the watcher (org.kde.StatusNotifierWatcher) whenever the
// watcher appears, also when the desktop starts its panel after the program; Qt's own
// tray icon decides once at start whether the desktop has a tray.

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QDBusServiceWatcher;

namespace qm::platform {

struct StatusMenuEntry {
    enum class Kind { Normal, Separator, CheckBox };
    int id = 0; // > 0; the id menuEntryClicked gives back
    QString label;
    Kind kind = Kind::Normal;
    bool enabled = true;
    bool checked = false;
};

class StatusNotifierItemObject;
class StatusNotifierMenuObject;

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char *kItemPath = "/StatusNotifierItem";
    static constexpr const char *kMenuPath = "/MenuBar";

    // The item of the program named id ("quillmere") on bus.
    StatusNotifierItem(QDBusConnection bus, const QString &id, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether bus can carry an item at all (it is connected).
    bool usable() const;

    void setTitle(const QString &title);
    // The pictures the host draws, largest last; an empty list shows no picture.
    void setIcon(const QList<QImage> &sizes);
    void setToolTip(const QString &text);
    void setMenu(const QList<StatusMenuEntry> &entries);

    // Publishes the item and registers it with the watcher now and each time one appears.
    void show();
    // Takes the item off the bus.
    void remove();

    // The bus name the item is published under ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }
    // Whether the watcher on the bus has accepted the item.
    bool isRegistered() const { return m_registered; }
    bool watcherPresent() const;

Q_SIGNALS:
    void activated(int x, int y);
    void secondaryActivated(int x, int y);
    // The host asks the item to show its menu itself (hosts without dbusmenu).
    void contextMenuRequested(int x, int y);
    void menuEntryClicked(int id);
    void registeredChanged(bool registered);

private:
    friend class StatusNotifierItemObject;
    friend class StatusNotifierMenuObject;
    void registerWithWatcher();
    void setRegistered(bool on);

    static constexpr int kMostAttempts = 20;
    static constexpr qint64 kRetryMs = 250;

    QDBusConnection m_bus;
    QString m_id;
    QString m_serviceName;
    bool m_published = false;
    bool m_registered = false;
    int m_attempts = 0;
    std::unique_ptr<StatusNotifierItemObject> m_item;
    std::unique_ptr<StatusNotifierMenuObject> m_menu;
    QDBusServiceWatcher *m_watcher = nullptr;
};

} // namespace qm::platform
