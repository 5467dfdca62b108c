#include "services/device/device_tools.h"

// What this computer offers on the device channel. The dispatcher itself is in
// services/device/tools/device_tool_dispatch.cpp, beside its handlers and the approval
// engine they use (and so is worksHere, which asks the handlers' facilities).

namespace qm {

namespace {
DeviceTools::AdvertisedFilter &advertisedFilter() {
    static DeviceTools::AdvertisedFilter filter;
    return filter;
}
DeviceTools::ComputerUseLevel &computerUseLevel() {
    static DeviceTools::ComputerUseLevel level;
    return level;
}
DeviceTools::LibraryAvailable &libraryAvailable() {
    static DeviceTools::LibraryAvailable available;
    return available;
}
} // namespace

void DeviceTools::setAdvertisedFilter(AdvertisedFilter filter) { advertisedFilter() = std::move(filter); }

void DeviceTools::setComputerUseLevel(ComputerUseLevel level) { computerUseLevel() = std::move(level); }

void DeviceTools::setLibraryAvailable(LibraryAvailable available) { libraryAvailable() = std::move(available); }

bool DeviceTools::libraryWorksHere() {
    try {
        const LibraryAvailable available = libraryAvailable();
        return available && available();
    } catch (...) {
        return false; // not offered when the check fails
    }
}

QCoro::Task<QStringList> DeviceTools::services() const {
    // The library tools read the media library that the local helper service keeps.
    static const QStringList kServices{QStringLiteral("activity_coordinator"), QStringLiteral("render_composition"),
                                       QStringLiteral("export_project"),       QStringLiteral("record_app_demo"),
                                       QStringLiteral("hyperframes_add"),      QStringLiteral("fetch_to_library"),
                                       QStringLiteral("open_editor"),          QStringLiteral("close_editor"),
                                       QStringLiteral("library_search"),       QStringLiteral("library_thumb"),
                                       QStringLiteral("library_promote")};
    QStringList names;
    for (const QString &name : kServices) {
        if (worksHere(name))
            names << name;
    }
    // A copy: the call runs on even if another function is installed meanwhile.
    const ComputerUseLevel level = computerUseLevel();
    if (level) {
        try {
            auto asking = level();
            const std::optional<QString> working = co_await std::move(asking);
            if (working && !working->isEmpty())
                names << QStringLiteral("computer:") + *working;
        } catch (...) {
            // Not offered when the check fails.
        }
    }
    const AdvertisedFilter filter = advertisedFilter();
    co_return filter ? filter(names) : QStringList();
}

const QStringList &DeviceTools::capabilityNames() {
    static const QStringList kNames{QStringLiteral("activity_coordinator"),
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
    return kNames;
}

QStringList DeviceTools::advertisedCapabilities() const {
    QStringList working;
    for (const QString &name : capabilityNames()) {
        if (worksHere(name))
            working << name;
    }
    const AdvertisedFilter &filter = advertisedFilter();
    return filter ? filter(working) : QStringList();
}

} // namespace qm
