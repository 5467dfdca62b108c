#pragma once
// The catalogue of the agent's 81 local tools, in the fixed order the model is offered
// them. Every tool's name, flags, route, description and parameter schema come from
// one table, local_tool_table.json beside this header (a resource of the library),
// read once on first use; the code here only turns the table into LocalTools and
// knows the few argument rewrites the routes need. The six video route tools are a
// list of their own that stands after "video_model_quote".

#include "services/agent/profiles/agent_profile.h"
#include "services/agent/tools/local_tools.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

inline constexpr const char *kLocalToolTableResource = ":/qt/qml/Quillmere/services/agent/tools/local_tool_table.json";

// The 81 tools in catalogue order, and the same tools by name; built on first read.
const QList<LocalTool> &kLocalTools();
const QHash<QString, LocalTool> &kLocalToolsByName();
// The six video route tools, in their order (also inside kLocalTools).
const QList<LocalTool> &kVideoRouteTools();
// The catalogue's names, in order.
QStringList localToolNames();

// {"type": "function", "function": {"name", "description", "parameters"}}.
QVariantMap toProviderJson(const LocalTool &tool);

// The tools to offer in one model request, in provider form. agent none: the active
// profile (which may be none). Keeps, in catalogue order, every tool but "load_tools"
// that is not excluded, is in only when only is given, and the profile allows. With
// no loaded groups given, or with only, that is the answer; otherwise the kept names
// go through ToolLoading::offered with the loaded groups, which may add "load_tools".
QVariantList localToolsAsProviderJson(const QList<LocalTool> &catalogue, std::optional<AgentProfile> agent,
                                      const QSet<QString> &exclude, const std::optional<QSet<QString>> &only,
                                      const std::optional<QStringList> &loadedGroups);
// The same over kLocalTools.
QVariantList localToolsAsProviderJson(std::optional<AgentProfile> agent, const QSet<QString> &exclude,
                                      const std::optional<QSet<QString>> &only,
                                      const std::optional<QStringList> &loadedGroups);

// Reading the table: the tools of a table text, in order. Throws std::runtime_error
// naming what is wrong (a tool without a name or route, an unknown mapper, a property
// that is not a schema, a repeated name).
QList<LocalTool> localToolsFromTable(const QByteArray &tableText);

namespace schema {
// The schema helpers: new maps of "type" and "description".
QVariantMap str(const QString &description);
QVariantMap integer(const QString &description);
QVariantMap boolean(const QString &description);
QVariantMap enumOf(const QStringList &values, const QString &description);
// An object schema: "type" "object", "properties" and, when any, "required".
QVariantMap obj(const QVariantMap &properties, const QStringList &required = {});
// A description followed by "\n\nTool-specific guidance:\n" and the lines joined by "\n".
QString withGuidance(const QString &description, const QStringList &guidance);
} // namespace schema

} // namespace qm
