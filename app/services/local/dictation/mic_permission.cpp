#include "services/local/dictation/mic_permission.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QString>

#include <exception>

namespace qm {

namespace {

struct InstalledPermissions {
    std::shared_ptr<PermissionService> service;
};

std::shared_ptr<PermissionService> service() { return StaticService<InstalledPermissions>::instance().service; }

} // namespace

void MicPermission::install(std::shared_ptr<PermissionService> service) {
    StaticService<InstalledPermissions>::instance().service = std::move(service);
}

QCoro::Task<bool> MicPermission::request() {
    std::shared_ptr<PermissionService> permissions = service();
    if (!permissions)
        co_return true;
    try {
        auto asking = permissions->requestMicrophone();
        const PermissionStatus status = co_await std::move(asking);
        co_return status != PermissionStatus::denied &&status != PermissionStatus::permanentlyDenied;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[mic] permission request failed: ") + QString::fromUtf8(e.what()));
    }
    co_return true;
}

QCoro::Task<bool> MicPermission::isGranted() {
    std::shared_ptr<PermissionService> permissions = service();
    if (!permissions)
        co_return true;
    try {
        auto reading = permissions->microphoneStatus();
        const PermissionStatus status = co_await std::move(reading);
        co_return status == PermissionStatus::granted;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[mic] permission check failed: ") + QString::fromUtf8(e.what()));
    }
    co_return true;
}

} // namespace qm
