#include "services/mcp/mcp_transport.h"

#include "services/mcp/stdio_transport.h"
#include "services/mcp/streamable_http_transport.h"

namespace qm {

std::unique_ptr<McpTransport> McpTransport::forConfig(const McpServerConfig &config) {
    if (config.isStdio())
        return std::make_unique<StdioTransport>(config);
    return std::make_unique<StreamableHttpTransport>(config);
}

void McpTransport::note(const QString &line) {
    m_tail.append(line);
    while (m_tail.size() > kTailLines)
        m_tail.removeFirst();
}

void McpTransport::finish() {
    if (m_done)
        return;
    m_done = true;
    Q_EMIT ended();
}

} // namespace qm
