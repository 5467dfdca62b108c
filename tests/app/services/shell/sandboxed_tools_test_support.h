#pragma once
// Set-up of the tests that run the agent's tools in the sandbox: the device tools'
// fixture with pushes reaching the person's devices, and the sandbox, its network gate's
// hosts and the shell tool's granted folders forgotten, so each case starts afresh.

#include "app/services/device/tools/device_tools_test_support.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"
#include "services/shell/shell_tool.h"

namespace qm::test {

class SandboxedToolsTest : public DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        pushesReach(true);
        Sandbox::forgetForTests();
        NetHosts::forgetForTests();
        ShellTool::forgetGrantedFolders();
        ShellTool::instance().forgetFolder();
    }
};

} // namespace qm::test
