#include "device_capabilities_panel.h"

#include "foundation/async.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/device_tools.h"
#include "services/device/input/remote_input_helper.h"

#include <QHash>
#include <QVariantMap>

namespace qm {

namespace {

QString modeWord(CapabilityMode mode) {
    switch (mode) {
    case CapabilityMode::off:
        return QStringLiteral("off");
    case CapabilityMode::ask:
        return QStringLiteral("ask");
    case CapabilityMode::allow:
        return QStringLiteral("allow");
    }
    return QStringLiteral("off");
}

QString trustWord(DeviceTrust trust) {
    switch (trust) {
    case DeviceTrust::trusted:
        return QStringLiteral("trusted");
    case DeviceTrust::ask:
        return QStringLiteral("ask");
    case DeviceTrust::blocked:
        return QStringLiteral("blocked");
    }
    return QStringLiteral("ask");
}

struct DeviceRow {
    const char *kind;
    const char *title;
    const char *subtitle;
    const char *icon;
};

const DeviceRow kDeviceRows[] = {
    {"phone", "Your phone", "Signed in, and where approvals reach you", "\uf3cd"},
    {"watch", "Your watch", "Asks your agent to do things here; approvals go to your phone", "\uf2f2"},
    {"web", "The website", "Quillmere in a browser", "\uf0ac"},
    {"automation", "Automations", "Scheduled and background runs", "\uf017"},
};

} // namespace

const QStringList &DeviceCapabilitiesPanelModel::deviceToolNames() { return DeviceTools::capabilityNames(); }

QStringList DeviceCapabilitiesPanelModel::orderedTools() {
    static const QStringList first{
        "computer_use",   "run_command", "run_python",          "local_files",     "install_from_url",
        "browser_use",    "mcp_call",    "social_post_browser", "account_sign_in", "linkedin_sponsor_browser",
        "library_promote"};
    QStringList ordered;
    for (const QString &name : first)
        if (deviceToolNames().contains(name))
            ordered << name;
    for (const QString &name : deviceToolNames())
        if (!ordered.contains(name))
            ordered << name;
    return ordered;
}

QString DeviceCapabilitiesPanelModel::plainName(const QString &tool) {
    static const QHash<QString, QString> names{
        {"run_command", "Run shell commands"},
        {"run_python", "Run Python programs"},
        {"local_files", "Read and write files"},
        {"install_from_url", "Install apps and skills"},
        {"browser_use", "Drive the web browser"},
        {"mcp_call", "Call connected applications"},
        {"library_promote", "Upload files to the cloud"},
        {"library_search", "Search the local media library"},
        {"library_thumb", "Fetch library thumbnails"},
        {"render_composition", "Render compositions"},
        {"export_project", "Export video projects"},
        {"record_app_demo", "Record Quillmere demos"},
        {"list_blocks", "List design blocks"},
        {"save_block", "Save design blocks"},
        {"open_editor", "Open an editor in the browser"},
        {"mcp_tools", QStringLiteral("List an application’s tools")},
        {"read_skill", "Read a skill"},
        {"notify_user", "Send you a notification"},
        {"fetch_to_library", "Download a file to this computer"},
        {"music_control", "Play and pause your music"},
        {"computer_use", "Control the mouse and keyboard"},
        {"social_post_browser", "Post to your social accounts"},
        {"account_sign_in", "Sign in to your accounts"},
        {"linkedin_sponsor_browser", "Advertise your own LinkedIn post"},
        {"activity_coordinator", "Run your Activity tasks"},
        {"hyperframes_add", "Add motion graphics to a video"},
        {"close_editor", "Close an editor window"},
        {"android_screen_open", "Open your cloud phone's screen"},
        {"android_screen_sources", "List your cloud phone's screens"},
        {"android_screen_answer", "Connect to your cloud phone's screen"},
        {"android_screen_close", "Close your cloud phone's screen"},
    };
    const auto it = names.find(tool);
    if (it != names.end())
        return it.value();
    QString words = QString(tool).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (words.isEmpty())
        return tool;
    return words.left(1).toUpper() + words.mid(1);
}

QString DeviceCapabilitiesPanelModel::folderName(const QString &folder) {
    const QStringList parts = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return *it;
    }
    return folder;
}

DeviceCapabilitiesPanelModel::DeviceCapabilitiesPanelModel(QObject *parent)
    : QObject(parent), m_folders(new VariantListModel({"folder", "name"}, this)),
      m_devices(new VariantListModel({"kind", "title", "subtitle", "icon", "trust"}, this)),
      m_tools(new VariantListModel({"tool", "name", "mode"}, this)) {
    spawn(loadAsync());
}

DeviceCapabilitiesPanelModel::~DeviceCapabilitiesPanelModel() { *m_alive = false; }

QCoro::Task<void> DeviceCapabilitiesPanelModel::loadAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    m_loading = false;
    rebuild();
}

int DeviceCapabilitiesPanelModel::toolsOff() const {
    int off = 0;
    for (const QString &tool : orderedTools())
        off += DevicePolicy::instance().effectiveMode(tool) == CapabilityMode::off ? 1 : 0;
    return off;
}

QString DeviceCapabilitiesPanelModel::title() const {
    const int off = m_loading ? 0 : toolsOff();
    QString text = QStringLiteral("What your other devices may do here");
    if (off > 0)
        text += QStringLiteral(" (%1 off)").arg(off);
    return text;
}

bool DeviceCapabilitiesPanelModel::remoteEnabled() const { return DevicePolicy::instance().remoteEnabled(); }

QString DeviceCapabilitiesPanelModel::remoteSubtitle() const {
    return remoteEnabled() ? QStringLiteral("Your phone and watch can run things here — and you can watch and control "
                                            "this screen from them. A banner shows here whenever someone is.")
                           : QStringLiteral("Nothing else can reach this machine, and its screen cannot be viewed "
                                            "remotely. The agent on this computer still works normally.");
}

bool DeviceCapabilitiesPanelModel::alwaysInstalls() const { return DevicePolicy::instance().alwaysInstalls(); }

bool DeviceCapabilitiesPanelModel::showAlwaysAllowed() const {
    return !DevicePolicy::instance().alwaysFolders().isEmpty() || alwaysInstalls();
}

void DeviceCapabilitiesPanelModel::setAdvancedOpen(bool open) {
    if (m_advancedOpen == open)
        return;
    m_advancedOpen = open;
    Q_EMIT changed();
}

QString DeviceCapabilitiesPanelModel::fullControlSubtitleFor(bool installed, bool needsUpdate) {
    if (needsUpdate)
        return QStringLiteral("Needs an update to work fully. Windows asks once.");
    if (installed)
        return QStringLiteral("On. Your phone can also control apps that run as administrator here, like installers "
                              "and Task Manager.");
    return QStringLiteral("Lets your phone also control apps that run as administrator, like installers and Task "
                          "Manager. Windows asks you once.");
}

QString DeviceCapabilitiesPanelModel::fullControlActionFor(bool installed, bool needsUpdate, bool busy) {
    if (busy)
        return QStringLiteral("busy");
    if (needsUpdate)
        return QStringLiteral("update");
    return installed ? QStringLiteral("turnOff") : QStringLiteral("allow");
}

bool DeviceCapabilitiesPanelModel::showFullControl() const {
    return !m_loading && remoteEnabled() && RemoteInputHelper::instance().canInstall();
}

void DeviceCapabilitiesPanelModel::readHelper() {
    RemoteInputHelper &helper = RemoteInputHelper::instance();
    m_helperInstalled = helper.installed();
    // An installed helper that does not answer, or answers an older protocol, needs
    // an update.
    m_helperNeedsUpdate = m_helperInstalled && (!helper.connect() || helper.needsUpdate());
}

void DeviceCapabilitiesPanelModel::setFullControl(bool on) {
    if (!m_fullControlBusy)
        spawn(setFullControlAsync(on));
}

QCoro::Task<void> DeviceCapabilitiesPanelModel::setFullControlAsync(bool on) {
    const std::shared_ptr<bool> alive = m_alive;
    m_fullControlBusy = true;
    Q_EMIT changed();
    auto changing = on ? RemoteInputHelper::instance().install() : RemoteInputHelper::instance().uninstall();
    const std::optional<QString> message = co_await std::move(changing);
    if (!*alive)
        co_return;
    m_fullControlBusy = false;
    rebuild();
    if (message)
        Q_EMIT notice(*message);
}

void DeviceCapabilitiesPanelModel::rebuild() {
    DevicePolicy &policy = DevicePolicy::instance();
    if (!m_loading && policy.remoteEnabled() && RemoteInputHelper::instance().canInstall())
        readHelper();
    QList<QVariantMap> folders;
    for (const QString &folder : policy.alwaysFolders())
        folders.append({{"folder", folder}, {"name", folderName(folder)}});
    m_folders->setRows(folders);
    QList<QVariantMap> devices;
    for (const DeviceRow &row : kDeviceRows) {
        const QString trust = trustWord(policy.trustFor(QVariantMap{{"kind", QString::fromLatin1(row.kind)}}));
        devices.append({{"kind", QString::fromLatin1(row.kind)},
                        {"title", QString::fromLatin1(row.title)},
                        {"subtitle", QString::fromLatin1(row.subtitle)},
                        {"icon", QString::fromUtf8(row.icon)},
                        {"trust", trust}});
    }
    m_devices->setRows(devices);
    QList<QVariantMap> tools;
    for (const QString &tool : orderedTools())
        tools.append({{"tool", tool}, {"name", plainName(tool)}, {"mode", modeWord(policy.effectiveMode(tool))}});
    m_tools->setRows(tools);
    Q_EMIT changed();
}

QCoro::Task<void> DeviceCapabilitiesPanelModel::apply(QCoro::Task<void> change) {
    const std::shared_ptr<bool> alive = m_alive;
    co_await std::move(change);
    if (*alive)
        rebuild();
}

void DeviceCapabilitiesPanelModel::setRemote(bool on) { spawn(apply(DevicePolicy::instance().setRemoteEnabled(on))); }

void DeviceCapabilitiesPanelModel::setTrust(const QString &kind, const QString &trust) {
    DeviceTrust value = DeviceTrust::ask;
    if (trust == QLatin1String("trusted"))
        value = DeviceTrust::trusted;
    else if (trust == QLatin1String("blocked"))
        value = DeviceTrust::blocked;
    spawn(apply(DevicePolicy::instance().setDeviceTrust(kind, value)));
}

void DeviceCapabilitiesPanelModel::setMode(const QString &tool, const QString &mode) {
    CapabilityMode value = CapabilityMode::ask;
    if (mode == QLatin1String("off"))
        value = CapabilityMode::off;
    else if (mode == QLatin1String("allow"))
        value = CapabilityMode::allow;
    spawn(apply(DevicePolicy::instance().setMode(tool, value)));
}

void DeviceCapabilitiesPanelModel::removeFolder(const QString &folder) {
    spawn(apply(DevicePolicy::instance().removeAlwaysFolder(folder)));
}

void DeviceCapabilitiesPanelModel::removeInstalls() { spawn(apply(DevicePolicy::instance().setAlwaysInstalls(false))); }

} // namespace qm
