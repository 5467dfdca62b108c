#pragma once
// The microphone permission, as the operating system's permission service sees it.
// This Linux desktop has no such service for a program outside a sandbox (the speech
// page's own microphone request is answered by DesktopSttService), so none is
// installed and both answers are true: dictation is attempted and the recogniser
// reports what fails. A build with a permission service installs it.

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

enum class PermissionStatus { granted, denied, permanentlyDenied, restricted, limited, provisional };

class PermissionService {
public:
    virtual ~PermissionService() = default;
    // Asks the person when needed; throws when the service fails.
    virtual QCoro::Task<PermissionStatus> requestMicrophone() = 0;
    virtual QCoro::Task<PermissionStatus> microphoneStatus() = 0;
};

class MicPermission {
public:
    // False only when the permission is denied (or permanently); true otherwise, and
    // when there is no permission service or it fails.
    static QCoro::Task<bool> request();
    // True only when granted; true as well without a service or when it fails.
    static QCoro::Task<bool> isGranted();

    // nullptr: none (the desktop's default).
    static void install(std::shared_ptr<PermissionService> service);
};

} // namespace qm
