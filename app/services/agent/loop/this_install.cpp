#include "services/agent/loop/this_install.h"

#include "foundation/values.h"
#include "services/agent/loop/website_tools.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/device_tools.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/devices_now.h"
#include "services/device/video/video_driver_runner.h"
#include "services/shell/node_runtime.h"

namespace qm {

namespace {

// Whether one of the tools works here and the device policy leaves it on.
QCoro::Task<bool> offeredHere(QStringList capabilities) {
    auto loading = DevicePolicy::instance().load();
    co_await std::move(loading);
    const auto works = ThisInstall::hooks().toolWorksHere;
    for (const QString &capability : capabilities) {
        if (works(capability) && DevicePolicy::instance().effectiveMode(capability) != CapabilityMode::off)
            co_return true;
    }
    co_return false;
}

QCoro::Task<QString> defaultEditorHost() {
    auto hosting = ThisInstall::thisInstallHostsEditors();
    const bool hosts = co_await std::move(hosting);
    if (!hosts)
        co_return QString();
    try {
        co_return DevicePresence::id();
    } catch (const std::exception &) {
        co_return QString();
    }
}

std::optional<QVariantMap> defaultRunsElsewhere() {
    const QList<QmDevice> &roster = DevicePresence::instance().devices();
    if (roster.isEmpty())
        return std::nullopt;
    return DevicesNow::turnElsewhere(roster, DevicePresence::id(), DevicePresence::machineId());
}

ThisInstall::Hooks defaults() {
    ThisInstall::Hooks h;
    h.nodeIsHere = [] { return NodeRuntime::isAvailable(); };
    h.driverWorksHere = [] { return VideoDriverRunner::instance().available(); };
    h.toolWorksHere = [](const QString &name) { return DeviceTools::worksHere(name); };
    h.videoDriverDevice = [] { return qMakePair(DevicePresence::id(), DevicePresence::label()); };
    h.drivesVideosHere = [] { return ThisInstall::thisInstallDrivesVideos(); };
    h.editorHostDevice = [] { return defaultEditorHost(); };
    h.cardRunsElsewhere = [] { return defaultRunsElsewhere(); };
    h.driveVideo = [](ThisInstall::Progress progress, QString projectId, bool render) {
        return VideoDriverRunner::instance().drive(std::move(progress), std::move(projectId), render);
    };
    return h;
}

} // namespace

ThisInstall::Hooks &ThisInstall::hooks() {
    static Hooks h = defaults();
    return h;
}

void ThisInstall::resetHooks() { hooks() = defaults(); }

QCoro::Task<bool> ThisInstall::thisInstallHostsEditors() {
    try {
        auto asking = offeredHere({QStringLiteral("open_editor")});
        co_return co_await std::move(asking);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ThisInstall::thisInstallDrivesVideos() {
    try {
        auto asking = offeredHere({QStringLiteral("render_composition"), QStringLiteral("export_project")});
        const bool renders = co_await std::move(asking);
        if (!renders || !hooks().driverWorksHere())
            co_return false;
        auto node = hooks().nodeIsHere();
        co_return co_await std::move(node);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QStringList> ThisInstall::thisInstallCan() {
    try {
        QStringList can;
        auto editors = offeredHere({QStringLiteral("open_editor")});
        const bool hostsEditors = co_await std::move(editors);
        if (hostsEditors)
            can << QStringLiteral("editors");
        auto render = offeredHere({QStringLiteral("render_composition"), QStringLiteral("export_project")});
        const bool renders = co_await std::move(render);
        if (renders)
            can << QStringLiteral("render");
        auto driving = thisInstallDrivesVideos();
        const bool drives = co_await std::move(driving);
        if (drives)
            can << QStringLiteral("video_driver");
        if (hooks().toolWorksHere(QStringLiteral("linkedin_sponsor_browser")))
            can << QStringLiteral("linkedin_sponsor");
        co_return can;
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QVariantMap> ThisInstall::driveVideoHere(QString tool, QVariantMap arguments, QString conversationId,
                                                     Progress progress) {
    auto asking = hooks().drivesVideosHere();
    const bool here = co_await std::move(asking);
    WebsiteToolRequest request;
    request.tool = tool;
    request.arguments = arguments;
    request.conversationId = conversationId;
    if (here) {
        const QPair<QString, QString> device = hooks().videoDriverDevice();
        request.extra.insert(QStringLiteral("executor"),
                             QVariantMap{{QStringLiteral("id"), device.first},
                                         {QStringLiteral("display_name"), device.second},
                                         {QStringLiteral("can"),
                                          QStringList{QStringLiteral("video_driver"), QStringLiteral("render")}}});
    }
    auto running = WebsiteTools::run(request);
    const QVariantMap answer = co_await std::move(running);
    const QVariant driveHere = answer.value(QStringLiteral("drive_here"));
    if (!here || !isMap(driveHere))
        co_return answer;
    const QVariantMap drive = driveHere.toMap();
    QStringList args;
    for (const QVariant &item : listOf(drive.value(QStringLiteral("args"))))
        args << textForm(item);
    QString projectId;
    const qsizetype flag = args.indexOf(QStringLiteral("--project"));
    if (flag >= 0 && flag + 1 < args.size())
        projectId = args[flag + 1];
    else if (!isNull(drive.value(QStringLiteral("project_id"))))
        projectId = textForm(drive.value(QStringLiteral("project_id")));
    else if (!isNull(arguments.value(QStringLiteral("project_id"))))
        projectId = textForm(arguments.value(QStringLiteral("project_id")));
    projectId = projectId.trimmed();
    const bool render = args.contains(QStringLiteral("--render"));
    if (progress)
        progress(render ? QStringLiteral("Putting it together") : QStringLiteral("Following the video"));
    auto driving = hooks().driveVideo(progress, projectId, render);
    co_return co_await std::move(driving);
}

QCoro::Task<QVariantMap> ThisInstall::capabilitiesTool() {
    auto listing = thisInstallCan();
    const QStringList can = co_await std::move(listing);
    auto hosting = thisInstallHostsEditors();
    const bool hosts = co_await std::move(hosting);
    auto driving = thisInstallDrivesVideos();
    const bool drives = co_await std::move(driving);
    QVariantMap out{{QStringLiteral("success"), true},
                    {QStringLiteral("can"), can},
                    {QStringLiteral("hosts_editors"), hosts},
                    {QStringLiteral("drives_videos"), drives}};
    if (const auto elsewhere = hooks().cardRunsElsewhere())
        out.insert(QStringLiteral("runs_elsewhere"), *elsewhere);
    co_return out;
}

} // namespace qm
