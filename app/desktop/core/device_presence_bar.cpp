#include "desktop/core/device_presence_bar.h"

#include "features/cloud/screen/cloud_screen_page.h"
#include "features/cloud/screen/cloud_screen_pages.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/device/presence/device_presence.h"
#include "services/local/computers/cloud_computers.h"

#include "routes/app_navigator.h"

#include <QtMath>

namespace qm {

DevicePresenceBar::DevicePresenceBar(QObject *parent) : QObject(parent) {
    DevicePresence &presence = DevicePresence::instance();
    m_pillDevices = presence.devices();
    connect(&presence, &DevicePresence::devicesChanged, this, [this] {
        m_pillDevices = DevicePresence::instance().devices();
        Q_EMIT changed();
        Q_EMIT rosterChanged();
    });
    connect(&presence, &DevicePresence::onlineChanged, this, [this] { Q_EMIT changed(); });
    connect(&EditorPresence::instance(), &EditorPresence::sessionsChanged, this, [this] { Q_EMIT rosterChanged(); });
    connect(&CloudComputers::instance(), &CloudComputers::computersChanged, this, [this] { Q_EMIT rosterChanged(); });
}

DevicePresenceBar::~DevicePresenceBar() {
    if (s_open == this)
        closeRoster();
}

void DevicePresenceBar::setCompact(bool compact) {
    if (m_compact == compact)
        return;
    m_compact = compact;
    Q_EMIT changed();
}

const QmDevice *DevicePresenceBar::primaryDevice(const QList<QmDevice> &roster) {
    for (const QmDevice &device : roster)
        if (device.target)
            return &device;
    return roster.isEmpty() ? nullptr : &roster.last();
}

QColor DevicePresenceBar::dotColor() const {
    const DevicePresence &presence = DevicePresence::instance();
    if (!presence.isOnline())
        return QColor(); // the tertiary text colour, which the view takes from the theme
    return QColor::fromRgba(presence.devices().isEmpty() ? kConnecting : kOnline);
}

bool DevicePresenceBar::dotIsTertiary() const { return !DevicePresence::instance().isOnline(); }

QString DevicePresenceBar::label() const {
    const DevicePresence &presence = DevicePresence::instance();
    if (!presence.isOnline())
        return QStringLiteral("Offline");
    const QList<QmDevice> &roster = presence.devices();
    if (roster.isEmpty())
        return QStringLiteral("Connecting…");
    if (m_compact)
        return QString::number(roster.size());
    QString text = primaryDevice(roster)->name;
    if (roster.size() > 1)
        text += QStringLiteral("  +") + QString::number(roster.size() - 1);
    return text;
}

QString DevicePresenceBar::summary() const {
    const DevicePresence &presence = DevicePresence::instance();
    if (!presence.isOnline())
        return QStringLiteral("Not connected to Quillmere");
    const qsizetype count = presence.devices().size();
    if (count == 0)
        return QStringLiteral("Registering this device");
    if (count == 1)
        return QStringLiteral("Only this device is online");
    return QString::number(count) + QStringLiteral(" devices online");
}

bool DevicePresenceBar::showChevron() const {
    const DevicePresence &presence = DevicePresence::instance();
    return !m_compact && presence.isOnline() && presence.devices().size() > 1;
}

bool DevicePresenceBar::clickable() const {
    const DevicePresence &presence = DevicePresence::instance();
    return presence.isOnline() && !presence.devices().isEmpty();
}

QList<QmDevice> DevicePresenceBar::shownDevices() const {
    const QList<QmDevice> &roster = DevicePresence::instance().devices();
    return roster.isEmpty() ? m_pillDevices : roster;
}

QString DevicePresenceBar::deviceDetail(const QmDevice &device) {
    QStringList tags;
    if (device.isSelf)
        tags << QStringLiteral("This device");
    if (device.target)
        tags << QStringLiteral("Runs tasks");
    if (!device.apps.isEmpty())
        tags << QString::number(device.apps.size()) + QStringLiteral(" apps");
    if (device.skills > 0)
        tags << QString::number(device.skills) + QStringLiteral(" skills");
    if (!tags.isEmpty())
        return tags.join(QStringLiteral(" · "));
    QStringList parts;
    for (const QString &part : {device.platform.trimmed(), device.form.trimmed()})
        if (!part.isEmpty() && part != QLatin1String("unknown"))
            parts << part;
    return parts.join(QLatin1Char(' '));
}

QVariantList DevicePresenceBar::deviceRows() const {
    const QList<QmDevice> devices = shownDevices();
    QVariantList rows;
    for (qsizetype i = devices.size() - 1; i >= 0; --i) {
        const QmDevice &device = devices.at(i);
        QString glyph = QStringLiteral("desktop");
        if (device.form == QLatin1String("mobile"))
            glyph = QStringLiteral("mobile");
        else if (device.form == QLatin1String("web"))
            glyph = QStringLiteral("web");
        else if (device.platform == QLatin1String("macos"))
            glyph = QStringLiteral("laptop");
        rows << QVariantMap{{QStringLiteral("name"), device.name},
                            {QStringLiteral("detail"), deviceDetail(device)},
                            {QStringLiteral("glyph"), glyph},
                            {QStringLiteral("target"), device.target},
                            {QStringLiteral("clickable"), devices.size() > 1 && !device.target},
                            {QStringLiteral("device"), int(i)}};
    }
    return rows;
}

QString DevicePresenceBar::editorDisplay(const QmEditorSession &session) {
    QString word = session.surface;
    if (session.surface == QLatin1String("board"))
        word = QStringLiteral("Board");
    else if (session.surface == QLatin1String("image"))
        word = QStringLiteral("Image");
    else if (session.surface == QLatin1String("video"))
        word = QStringLiteral("Studio");
    else if (session.surface == QLatin1String("chat"))
        word = QStringLiteral("Chat");
    const QString title = session.title.trimmed();
    return title.isEmpty() ? word : word + QStringLiteral(" · ") + title;
}

QVariantList DevicePresenceBar::editorRows() const {
    QVariantList rows;
    for (const QmEditorSession &session : EditorPresence::instance().sessions()) {
        if (rows.size() >= kMaxRows)
            break;
        rows << QVariantMap{{QStringLiteral("display"), editorDisplay(session)},
                            {QStringLiteral("surface"), session.surface}};
    }
    return rows;
}

QVariantList DevicePresenceBar::computerRows() const {
    QVariantList rows;
    for (const CloudComputer &computer : CloudComputers::instance().computers()) {
        if (rows.size() >= kMaxRows)
            break;
        QStringList detail{computer.deviceName};
        if (!computer.spec().isEmpty())
            detail << computer.spec();
        detail << computer.state;
        rows << QVariantMap{{QStringLiteral("name"), computer.name},
                            {QStringLiteral("detail"), detail.join(QStringLiteral(" · "))},
                            {QStringLiteral("running"), computer.running()}};
    }
    return rows;
}

QString DevicePresenceBar::footer() const {
    const qsizetype count = shownDevices().size();
    if (count > 1)
        return QString::number(count) + QStringLiteral(" devices online · click one to run tasks there");
    return summary();
}

void DevicePresenceBar::toggleRoster() {
    if (s_open) {
        s_open->closeRoster();
        return;
    }
    if (!clickable())
        return;
    s_open = this;
    spawn(CloudComputers::instance().refresh(true));
    EditorPresence::instance().acquire();
    Q_EMIT rosterChanged();
}

void DevicePresenceBar::closeRoster() {
    if (s_open != this)
        return;
    s_open = nullptr;
    EditorPresence::instance().release();
    Q_EMIT rosterChanged();
}

void DevicePresenceBar::chooseTarget(int row) {
    const QList<QmDevice> devices = shownDevices();
    if (row < 0 || row >= devices.size() || devices.size() < 2 || devices.at(row).target)
        return;
    DevicePresence::chooseTarget(devices.at(row));
}

// The remote screen page for the computer, on top of the root navigator; its model
// goes with the page, and its "Close" takes the page away.
QCoro::Task<void> DevicePresenceBar::openScreen(CloudComputer computer) {
    QString key;
    CloudScreenPageModel *model = CloudScreenPages::prepare(std::move(computer), &key);
    AppNavigator &navigator = AppNavigator::instance();
    navigator.pushScreen(QStringLiteral("/cloud-screen"), QString::fromLatin1(CloudScreenPages::kScreen),
                         {{QStringLiteral("key"), key}});
    QObject *owner = navigator.currentPageOwner();
    if (!owner) {
        delete model;
        co_return;
    }
    model->setParent(owner);
    QObject::connect(model, &CloudScreenPageModel::closeRequested, owner, [owner] {
        AppNavigator &nav = AppNavigator::instance();
        if (nav.currentPageOwner() == owner)
            nav.back();
    });
    Completer<void> closed;
    QObject::connect(model, &QObject::destroyed, [closed]() mutable { closed.complete(); });
    co_await closed;
}

void DevicePresenceBar::watch(int row) {
    const QList<CloudComputer> &computers = CloudComputers::instance().computers();
    if (row < 0 || row >= computers.size() || !computers.at(row).running())
        return;
    const CloudComputer computer = computers.at(row);
    closeRoster();
    Q_EMIT watchRequested(computer.name, computer.deviceSelector());
    spawn(openScreen(computer));
}

QVariantMap DevicePresenceBar::placement(double overlayWidth, double overlayHeight, double pillLeft, double pillWidth,
                                         double top) {
    const double width = qBound(0.0, overlayWidth - 16, 300.0);
    double left = pillLeft;
    if (left + width > overlayWidth - 8)
        left = pillLeft + pillWidth - width;
    left = qBound(8.0, left, qMax(8.0, overlayWidth - 8 - width));
    const double maxHeight = qMax(120.0, overlayHeight - top - 8);
    return {{QStringLiteral("left"), left}, {QStringLiteral("maxHeight"), maxHeight}, {QStringLiteral("width"), width}};
}

} // namespace qm
