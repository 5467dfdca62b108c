#include "services/agent/tools/local_tool_catalogue.h"

#include "foundation/values.h"
#include "services/agent/contract/contract_json.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/tool_loading.h"
#include "services/agent/tools/tool_names.h"

#include <QFile>

#include <stdexcept>

namespace qm {

namespace schema {

QVariantMap str(const QString &description) {
    return {{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("description"), description}};
}

QVariantMap integer(const QString &description) {
    return {{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("description"), description}};
}

QVariantMap boolean(const QString &description) {
    return {{QStringLiteral("type"), QStringLiteral("boolean")}, {QStringLiteral("description"), description}};
}

QVariantMap enumOf(const QStringList &values, const QString &description) {
    return {{QStringLiteral("type"), QStringLiteral("string")},
            {QStringLiteral("enum"), values},
            {QStringLiteral("description"), description}};
}

QVariantMap obj(const QVariantMap &properties, const QStringList &required) {
    QVariantMap out{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    if (!required.isEmpty())
        out.insert(QStringLiteral("required"), required);
    return out;
}

QString withGuidance(const QString &description, const QStringList &guidance) {
    return description + QStringLiteral("\n\nTool-specific guidance:\n") + guidance.join(QLatin1Char('\n'));
}

} // namespace schema

namespace {

[[noreturn]] void bad(const QString &what) { throw std::runtime_error(what.toStdString()); }

// The value of a table entry as a decoded value, with the order of its maps lost.
QVariant plain(const ContractValue &value) { return value.toVariant(); }

struct SchemaReader {
    const ContractValue &shared;
    QString tool;

    // A property list (name to schema, in order) as an object schema's "properties"
    // and "required"; the order of the names is kept in order.
    QVariantMap objectOf(const ContractValue &properties, bool closed, QStringList *order = nullptr) const {
        if (!properties.isMap())
            bad(tool + QStringLiteral(": parameters are not a map"));
        QVariantMap props;
        QStringList required;
        for (const auto &[name, entry] : properties.entries()) {
            if (order)
                order->append(name);
            if (props.contains(name))
                bad(tool + QStringLiteral(": the property ") + name + QStringLiteral(" is given twice"));
            if (entry.isMap() && entry.at(QStringLiteral("required")).toBool())
                required.append(name);
            props.insert(name, property(entry, closed, name));
        }
        QVariantMap out = schema::obj(props, required);
        if (closed)
            out.insert(QStringLiteral("additionalProperties"), false);
        return out;
    }

    // One property's schema: the table's keys but "required" and "shared"; nested
    // objects and list items read the same way.
    QVariantMap property(const ContractValue &entry, bool closed, const QString &name) const {
        if (!entry.isMap())
            bad(tool + QStringLiteral(": the property ") + name + QStringLiteral(" is not a schema"));
        const QString sharedName = entry.at(QStringLiteral("shared")).toText();
        if (!sharedName.isEmpty()) {
            if (!shared.contains(sharedName))
                bad(tool + QStringLiteral(": no shared schema ") + sharedName);
            return property(shared.at(sharedName), closed, name);
        }
        QVariantMap out;
        for (const auto &[key, value] : entry.entries()) {
            if (key == QLatin1String("required"))
                continue;
            if (key == QLatin1String("properties")) {
                const QVariantMap object = objectOf(value, false);
                out.insert(key, object.value(key));
                if (object.contains(QStringLiteral("required")))
                    out.insert(QStringLiteral("required"), object.value(QStringLiteral("required")));
            } else if (key == QLatin1String("items")) {
                out.insert(key, property(value, closed, name + QStringLiteral("[]")));
            } else if (key == QLatin1String("anyOf")) {
                QVariantList options;
                for (const ContractValue &option : value.items())
                    options.append(property(option, closed, name));
                out.insert(key, options);
            } else {
                out.insert(key, plain(value));
            }
        }
        if (closed && out.value(QStringLiteral("type")).toString() == QLatin1String("object") &&
            out.contains(QStringLiteral("properties")))
            out.insert(QStringLiteral("additionalProperties"), false);
        return out;
    }
};

QVariantMap withKey(QVariantMap args, const QString &key, const QVariant &value) {
    args.insert(key, value);
    return args;
}

// The mapper of a table entry.
std::function<ToolRoute(const QVariantMap &)> mapperFor(const QString &tool, const QString &route, QString kind) {
    static const QSet<QString> toolMarkers{QStringLiteral("__server__"), QStringLiteral("__server_user__"),
                                           QStringLiteral("__website__"), QStringLiteral("__video_driver__")};
    if (kind.isEmpty())
        kind = toolMarkers.contains(route) ? QStringLiteral("tool") : QStringLiteral("copy");
    const QString action = QStringLiteral("action");
    if (kind == QLatin1String("copy"))
        return [route](const QVariantMap &args) { return ToolRoute{route, args}; };
    if (kind == QLatin1String("tool"))
        return [route, tool](const QVariantMap &args) {
            return ToolRoute{route, withKey(args, QStringLiteral("_tool"), tool)};
        };
    if (kind.startsWith(QLatin1String("action:"))) {
        const QString value = kind.mid(7);
        return [route, action, value](const QVariantMap &args) {
            return ToolRoute{route, withKey(args, action, value)};
        };
    }
    if (kind.startsWith(QLatin1String("op:"))) {
        const QString value = kind.mid(3);
        return [route, value](const QVariantMap &args) {
            return ToolRoute{route, withKey(args, QStringLiteral("op"), value)};
        };
    }
    if (kind == QLatin1String("info"))
        return [route, action](const QVariantMap &) { return ToolRoute{route, {{action, QStringLiteral("info")}}}; };
    if (kind == QLatin1String("empty"))
        return [route](const QVariantMap &) { return ToolRoute{route, {}}; };
    if (kind == QLatin1String("date"))
        return [route](const QVariantMap &args) {
            const QString date = QStringLiteral("date");
            return ToolRoute{route, {{date, args.contains(date) ? args.value(date) : QVariant(QString(""))}}};
        };
    if (kind == QLatin1String("glob"))
        return [route, action](const QVariantMap &args) {
            QVariantMap out{{action, QStringLiteral("search")},
                            {QStringLiteral("path"), args.value(QStringLiteral("path"))},
                            {QStringLiteral("name"), args.value(QStringLiteral("pattern"))}};
            if (args.contains(QStringLiteral("limit")))
                out.insert(QStringLiteral("limit"), args.value(QStringLiteral("limit")));
            return ToolRoute{route, out};
        };
    if (kind == QLatin1String("grep"))
        return [route, action](const QVariantMap &args) {
            QVariantMap out{{action, QStringLiteral("search")},
                            {QStringLiteral("path"), args.value(QStringLiteral("path"))},
                            {QStringLiteral("contains"), args.value(QStringLiteral("query"))}};
            if (args.contains(QStringLiteral("pattern")))
                out.insert(QStringLiteral("name"), args.value(QStringLiteral("pattern")));
            for (const char *key : {"regex", "case_sensitive", "context", "limit"}) {
                const QString k = QString::fromLatin1(key);
                if (args.contains(k))
                    out.insert(k, args.value(k));
            }
            return ToolRoute{route, out};
        };
    if (kind == QLatin1String("whatsapp"))
        return [route, action](const QVariantMap &args) {
            QVariantMap out = args;
            out.remove(action);
            const QString given = args.contains(action) ? textForm(args.value(action)) : QStringLiteral("status");
            out.insert(QStringLiteral("_tool"), QStringLiteral("whatsapp_") + given);
            return ToolRoute{route, out};
        };
    bad(tool + QStringLiteral(": unknown mapper ") + kind);
}

LocalTool toolOf(const ContractValue &entry, const ContractValue &shared) {
    LocalTool tool;
    tool.name = entry.at(QStringLiteral("name")).toText();
    const QString route = entry.at(QStringLiteral("route")).toText();
    if (tool.name.isEmpty() || route.isEmpty())
        bad(QStringLiteral("a tool of the table has no name or no route"));
    for (const ContractValue &flag : entry.at(QStringLiteral("flags")).items()) {
        if (flag.toText() == QLatin1String("readOnly"))
            tool.readOnly = true;
        else if (flag.toText() == QLatin1String("slow"))
            tool.slow = true;
        else
            bad(tool.name + QStringLiteral(": unknown flag ") + flag.toText());
    }
    tool.mapper = mapperFor(tool.name, route, entry.at(QStringLiteral("mapper")).toText());
    if (entry.at(QStringLiteral("fromToolLoading")).toBool()) {
        // The groups and their description belong to the tool-loading register.
        tool.description = ToolLoading::description();
        tool.parameters = ToolLoading::parameters();
        tool.propertyOrder = {QStringLiteral("groups")};
        return tool;
    }
    const QString description = entry.at(QStringLiteral("description")).toText();
    if (description.isEmpty())
        bad(tool.name + QStringLiteral(": no description"));
    QStringList guidance;
    for (const ContractValue &line : entry.at(QStringLiteral("guidance")).items())
        guidance.append(line.toText());
    tool.description = guidance.isEmpty() ? description : schema::withGuidance(description, guidance);
    const SchemaReader reader{shared, tool.name};
    tool.parameters = reader.objectOf(entry.at(QStringLiteral("parameters")),
                                      entry.at(QStringLiteral("closed")).toBool(), &tool.propertyOrder);
    return tool;
}

struct Catalogue {
    QList<LocalTool> tools;
    QHash<QString, LocalTool> byName;
    QList<LocalTool> videoRoute;
};

Catalogue readCatalogue(const QByteArray &text) {
    QString error;
    const std::optional<ContractValue> table = parseContractJson(text, &error);
    if (!table || !table->isMap())
        bad(QStringLiteral("the tool table is not a JSON object: ") + error);
    const ContractValue &shared = table->at(QStringLiteral("shared"));
    Catalogue out;
    for (const ContractValue &entry : table->at(QStringLiteral("videoRouteTools")).items())
        out.videoRoute.append(toolOf(entry, shared));
    const QString insertAfter = table->at(QStringLiteral("insertVideoRouteToolsAfter")).toText();
    bool inserted = out.videoRoute.isEmpty();
    for (const ContractValue &entry : table->at(QStringLiteral("tools")).items()) {
        out.tools.append(toolOf(entry, shared));
        if (out.tools.last().name == insertAfter) {
            out.tools.append(out.videoRoute);
            inserted = true;
        }
    }
    if (!inserted)
        bad(QStringLiteral("the video route tools have no place: no tool ") + insertAfter);
    for (const LocalTool &tool : out.tools) {
        if (out.byName.contains(tool.name))
            bad(QStringLiteral("the tool ") + tool.name + QStringLiteral(" is in the table twice"));
        out.byName.insert(tool.name, tool);
    }
    return out;
}

const Catalogue &catalogue() {
    static const Catalogue built = [] {
        QFile file(QString::fromLatin1(kLocalToolTableResource));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the tool table %s cannot be read: %s", kLocalToolTableResource, qPrintable(file.errorString()));
        try {
            return readCatalogue(file.readAll());
        } catch (const std::exception &e) {
            qFatal("the tool table %s is broken: %s", kLocalToolTableResource, e.what());
        }
    }();
    return built;
}

} // namespace

QList<LocalTool> localToolsFromTable(const QByteArray &tableText) { return readCatalogue(tableText).tools; }

const QList<LocalTool> &kLocalTools() { return catalogue().tools; }
const QHash<QString, LocalTool> &kLocalToolsByName() { return catalogue().byName; }
const QList<LocalTool> &kVideoRouteTools() { return catalogue().videoRoute; }

QStringList localToolNames() {
    QStringList names;
    for (const LocalTool &tool : kLocalTools())
        names.append(tool.name);
    return names;
}

QVariantMap toProviderJson(const LocalTool &tool) {
    const QVariantMap function{{QStringLiteral("name"), tool.name},
                               {QStringLiteral("description"), tool.description},
                               {QStringLiteral("parameters"), tool.parameters}};
    return {{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}};
}

QVariantList localToolsAsProviderJson(const QList<LocalTool> &tools, std::optional<AgentProfile> agent,
                                      const QSet<QString> &exclude, const std::optional<QSet<QString>> &only,
                                      const std::optional<QStringList> &loadedGroups) {
    if (!agent)
        agent = AgentRegistry::instance().active();
    QStringList kept;
    QHash<QString, const LocalTool *> byName;
    for (const LocalTool &tool : tools) {
        byName.insert(tool.name, &tool);
        if (tool.name == tools::kLoadTools || exclude.contains(tool.name))
            continue;
        if (only && !only->contains(tool.name))
            continue;
        if (agent && !agent->allows(tool.name))
            continue;
        kept.append(tool.name);
    }
    QStringList names = kept;
    if (loadedGroups && !only)
        names = ToolLoading::offered(kept, *loadedGroups);
    QVariantList out;
    for (const QString &name : names) {
        if (const LocalTool *tool = byName.value(name))
            out.append(toProviderJson(*tool));
    }
    return out;
}

QVariantList localToolsAsProviderJson(std::optional<AgentProfile> agent, const QSet<QString> &exclude,
                                      const std::optional<QSet<QString>> &only,
                                      const std::optional<QStringList> &loadedGroups) {
    return localToolsAsProviderJson(kLocalTools(), std::move(agent), exclude, only, loadedGroups);
}

} // namespace qm
