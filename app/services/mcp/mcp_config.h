#pragma once
// The person's tool-server (MCP) apps as the configuration files on this computer list
// them: the Claude desktop app's file, Claude Code's ".claude.json" and
// ".claude/mcp.json", and this program's own ~/.quillmere/mcp.json, read in that order
// (a later file's entry replaces an earlier one of the same key, which keeps its place).
//
// Every change of this program's own file goes through one writer (updateOwnFile):
// changes are applied one after another to what the file holds at that moment, on a
// worker, under a lock file, and the file is replaced atomically, so overlapping
// installs and imports never lose each other's entries.

#include "foundation/ordered_map.h"
#include "services/mcp/mcp_server_config.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class McpConfig {
public:
    // ~/.quillmere/mcp.json (the folder is made when missing, the file is not).
    static QString quillmereConfigFile();
    // The existing configuration files, in the order they are read.
    static QStringList candidateFiles();
    // The servers of every file, one per key.
    static QList<McpServerConfig> discover();
    // The names under "mcpServers" of a configuration's text, in the text's order
    // (QJsonObject sorts them); empty when the text is not a JSON object.
    static QStringList serverNamesInOrder(const QByteArray &text);
    // The "mcpServers" object of a configuration read in order (empty when missing or
    // not an object).
    static OrderedMap serversOf(const OrderedMap &root);
    // The servers of one file; empty when anything about the file fails.
    static QList<McpServerConfig> parse(const QString &file);

    // Changes this program's own file: change gets the file's whole object (empty when
    // the file is missing or holds no JSON object) and edits it in place; it runs on a
    // worker thread, after every change asked before it has been written. Throws
    // std::runtime_error when the file cannot be written (nothing is lost then: the
    // old file stays as it was).
    // The file keeps its members' order: the person's entries stay where they are, a new
    // one goes last, and it is written indented by two spaces.
    static QCoro::Task<void> updateOwnFile(std::function<void(OrderedMap &)> change);
    // The same for one server: sets (or replaces, in its place) its entry under "mcpServers".
    static QCoro::Task<void> writeServer(QString key, OrderedMap entry);
    // The entry the file keeps for a server, in this order: "type", then "command",
    // "args", "env" and "url" when they are given (headers are not written).
    static OrderedMap entryFor(const McpServerConfig &config);
};

} // namespace qm
