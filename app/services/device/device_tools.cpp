#include "services/device/device_tools.h"

#include "foundation/clock.h"

namespace qm {

QCoro::Task<DeviceToolResult> DeviceTools::execute(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                                   std::optional<QString> agentId, std::optional<QString> grantName,
                                                   bool remote) {
    Q_UNUSED(onProgress);
    Q_UNUSED(agentId);
    Q_UNUSED(grantName);
    Q_UNUSED(remote);
    // Handlers nobody watches read "attended" false, unless the caller said otherwise.
    if (!attended && !args.contains(QStringLiteral("attended")))
        args.insert(QStringLiteral("attended"), false);
    co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + name);
}

namespace {
DeviceTools::AdvertisedFilter &advertisedFilter() {
    static DeviceTools::AdvertisedFilter filter;
    return filter;
}
} // namespace

void DeviceTools::setAdvertisedFilter(AdvertisedFilter filter) { advertisedFilter() = std::move(filter); }

QStringList DeviceTools::services() const {
    static const QStringList kServices{QStringLiteral("activity_coordinator"), QStringLiteral("render_composition"),
                                       QStringLiteral("export_project"),       QStringLiteral("record_app_demo"),
                                       QStringLiteral("hyperframes_add"),      QStringLiteral("fetch_to_library"),
                                       QStringLiteral("open_editor"),          QStringLiteral("close_editor")};
    const AdvertisedFilter &filter = advertisedFilter();
    return filter ? filter(kServices) : QStringList();
}

QStringList DeviceTools::advertisedCapabilities() const {
    static const QStringList kCapabilities{QStringLiteral("activity_coordinator"),
                                           QStringLiteral("render_composition"),
                                           QStringLiteral("export_project"),
                                           QStringLiteral("record_app_demo"),
                                           QStringLiteral("hyperframes_add"),
                                           QStringLiteral("library_search"),
                                           QStringLiteral("library_thumb"),
                                           QStringLiteral("library_promote"),
                                           QStringLiteral("list_blocks"),
                                           QStringLiteral("save_block"),
                                           QStringLiteral("browser_use"),
                                           QStringLiteral("social_post_browser"),
                                           QStringLiteral("account_sign_in"),
                                           QStringLiteral("linkedin_sponsor_browser"),
                                           QStringLiteral("local_files"),
                                           QStringLiteral("open_editor"),
                                           QStringLiteral("close_editor"),
                                           QStringLiteral("fetch_to_library"),
                                           QStringLiteral("mcp_tools"),
                                           QStringLiteral("mcp_call"),
                                           QStringLiteral("computer_use"),
                                           QStringLiteral("android_screen_open"),
                                           QStringLiteral("android_screen_sources"),
                                           QStringLiteral("android_screen_answer"),
                                           QStringLiteral("android_screen_close"),
                                           QStringLiteral("read_skill"),
                                           QStringLiteral("install_from_url"),
                                           QStringLiteral("notify_user"),
                                           QStringLiteral("run_command"),
                                           QStringLiteral("run_python"),
                                           QStringLiteral("music_control")};
    const AdvertisedFilter &filter = advertisedFilter();
    return filter ? filter(kCapabilities) : QStringList();
}

void DeviceTools::beginRun(const QString &previousReply, const QString &personMessage,
                           const QStringList &personsWords) {
    personsMessages = personsWords;
    m_personMessage = personMessage.trimmed();
    m_previousReply = previousReply;
    m_runStamp = QString::number(Clock::instance().nowUs());
    m_plannedDeletes.clear();
}

void DeviceTools::planRound(const QList<QPair<QString, QVariantMap>> &calls) {
    QStringList deletes;
    for (const auto &call : calls) {
        if (call.first != QLatin1String("file_op"))
            continue;
        if (call.second.value(QStringLiteral("action")).toString().trimmed() != QLatin1String("delete"))
            continue;
        const QString path = call.second.value(QStringLiteral("path")).toString().trimmed();
        if (!path.isEmpty())
            deletes << path;
    }
    m_plannedDeletes = deletes;
}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    personsMessages.clear();
    m_personMessage.clear();
    m_previousReply.clear();
    m_plannedDeletes.clear();
}

} // namespace qm
