#include "services/device/device_tools.h"

// What this computer offers on the device channel. The dispatcher itself is in
// services/device/tools/device_tool_dispatch.cpp, beside its handlers and the approval
// engine they use.

namespace qm {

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

} // namespace qm
