#include "services/mcp/mcp_host.h"

namespace qm {

namespace {

McpHost::LaunchResolver &launchResolver() {
    static McpHost::LaunchResolver resolver;
    return resolver;
}

McpHost::ComputerServer &computer() {
    static McpHost::ComputerServer server;
    return server;
}

McpHost::ComputerToolFilter &computerTools() {
    static McpHost::ComputerToolFilter filter;
    return filter;
}

} // namespace

void McpHost::setLaunchResolver(LaunchResolver resolver) { launchResolver() = std::move(resolver); }

void McpHost::setComputerServer(ComputerServer server, ComputerToolFilter isAgentTool) {
    computer() = std::move(server);
    computerTools() = std::move(isAgentTool);
}

McpLaunch McpHost::plainLaunch(const McpServerConfig &config) {
    McpLaunch launch{config.command, config.args, QProcessEnvironment::systemEnvironment()};
    for (auto it = config.env.cbegin(); it != config.env.cend(); ++it)
        launch.env.insert(it.key(), it.value());
    return launch;
}

QCoro::Task<McpLaunch> McpHost::resolveLaunch(McpServerConfig config) {
    const LaunchResolver resolver = launchResolver();
    if (!resolver)
        co_return plainLaunch(config);
    auto resolving = resolver(config);
    McpLaunch launch = co_await std::move(resolving);
    co_return launch;
}

QCoro::Task<std::optional<McpServerConfig>> McpHost::computerServer() {
    const ComputerServer server = computer();
    if (!server)
        co_return std::nullopt;
    auto finding = server();
    std::optional<McpServerConfig> found = co_await std::move(finding);
    co_return found;
}

bool McpHost::isComputerAgentTool(const QString &tool) {
    const ComputerToolFilter &filter = computerTools();
    return filter && filter(tool);
}

} // namespace qm
