#pragma once
// The agent's `plugins` tool: everything it may reach besides its fixed tools, in one
// answer, without starting anything: the four content editors, the switched-on
// tool-server apps and the switched-on skills, each as a plugin entry that names how to
// reach it, plus the browser app web tasks must use and what to do next.

#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

// {"success": true, "protocol_version": 2, "plugins", "mcp", "preferred_browser" (only
// when a browser app is switched on), "skills", "next"}. Loads the two registries when
// they have not been; reports no failures of its own.
QCoro::Task<QVariantMap> discoverAgentPlugins();
// The order in which the agent reads the members of the answer and of every map in it
// (one list serves all: no name stands in two kinds of map at different places).
const QStringList &agentPluginsKeyOrder();

} // namespace qm
