#pragma once
// What the tool-server registry needs from the rest of this computer's services and
// cannot include itself (the local execution tools include the registry): how a stdio
// server's program and environment are resolved (the Node runtime for "node" and
// "npx"), and the built-in computer-use server "Computer" with the tools it may offer
// the agent. Start-up installs these; without them a command runs as configured with
// this process's environment and there is no "Computer" server.

#include "services/mcp/mcp_server_config.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// How one stdio server is started: the program itself with its argument list (never
// through a command shell) and its whole environment.
struct McpLaunch {
    QString program;
    QStringList args;
    QProcessEnvironment env;
};

class McpHost {
public:
    using LaunchResolver = std::function<QCoro::Task<McpLaunch>(McpServerConfig)>;
    // The "Computer" server when computer use is enrolled and its driver is healthy.
    using ComputerServer = std::function<QCoro::Task<std::optional<McpServerConfig>>()>;
    using ComputerToolFilter = std::function<bool(const QString &)>;

    static void setLaunchResolver(LaunchResolver resolver);
    static void setComputerServer(ComputerServer server, ComputerToolFilter isAgentTool);

    static QCoro::Task<McpLaunch> resolveLaunch(McpServerConfig config);
    static QCoro::Task<std::optional<McpServerConfig>> computerServer();
    // Whether the agent may call this tool of "Computer"; false for every tool when no
    // computer-use server is installed.
    static bool isComputerAgentTool(const QString &tool);

    // The launch without a resolver: the command and arguments as configured, this
    // process's environment with the configured variables over it.
    static McpLaunch plainLaunch(const McpServerConfig &config);
};

} // namespace qm
