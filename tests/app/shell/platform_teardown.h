#pragma once
// Closes the platform services before the test's process ends, so the document
// store is not left to static destruction.

#include "platform/platform.h"

namespace qm::test {

struct PlatformTeardown {
    PlatformTeardown() = default;
    PlatformTeardown(const PlatformTeardown &) = delete;
    PlatformTeardown &operator=(const PlatformTeardown &) = delete;
    ~PlatformTeardown() { qm::platform::Platform::instance().reset(); }
};

} // namespace qm::test
