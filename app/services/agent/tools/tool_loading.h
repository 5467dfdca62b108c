#pragma once
// Keeps the model's tool list short. The tools that most work needs are offered at
// once; the rest sit in named groups that the model loads on demand with the tool
// "load_tools". A loaded group's tools are offered from the model's next call and
// stay offered for the life of the loop (one conversation). A call of a tool whose
// group is not loaded yet is not run: the group is loaded on the spot and the model
// is told to call again.
//
// Static functions over fixed tables; the only state is the list of loaded groups,
// owned by the loop and passed in.

#include "services/agent/tools/local_tools.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

class ToolLoading {
public:
    // A group of the group table: its name, the line that describes it to the model
    // and its tools.
    struct Group {
        QString name;
        QString description;
        QStringList tools;
    };

    // The fourteen groups, in table order ("computer" last).
    static const QList<Group> &groupTable();
    // The group names of the table, in table order.
    static QStringList groupNames();
    // The groups that "load_tools" accepts: every group of the table but "computer".
    static QStringList loadableGroupNames();
    // The tools that are offered although they sit in a group.
    static const QSet<QString> &alwaysOffered();
    // The set offered in production mode, in its order.
    static const QStringList &editorProductionTools();

    // The tool's group: the fixed named groups first, then "core" for the core
    // tools, then the first table group that holds it, else "computer" (so a tool
    // that no table names is always offered).
    static QString groupOf(const QString &toolName);
    // Whether the tool belongs to a group that can be held back.
    static bool inAGroup(const QString &toolName);
    // Whether the tool is held back now, given the loaded groups.
    static bool isDeferred(const QString &toolName, const QStringList &loadedGroups);

    // The names to offer, in offering order: the names outside groups (given order),
    // "load_tools" when anything is deferred or anything was loaded, then the names
    // of each loaded group in load order.
    static QStringList offered(const QStringList &catalogueNames, const QStringList &loadedGroups);
    // The production-mode list: the editor production tools among names, in the
    // production order; never "load_tools".
    static QStringList offeredInProduction(const QStringList &names);
    // The tool declarations of a model call ({"type": "function", "function":
    // {"name", ...}}) kept and ordered as offered() keeps their names.
    static QVariantList offerDeclarations(const QVariantList &declarations, const QStringList &loadedGroups);

    // Group name to the given names of that group, for every table group that has
    // one (table order; "computer" never appears).
    static QList<QPair<QString, QStringList>> groupsOf(const QStringList &names);

    // The description of "load_tools".
    static QString description();
    // The parameter schema of "load_tools".
    static QVariantMap parameters();
    // The catalogue entry of "load_tools".
    static LocalTool loadToolsTool();

    // Answers a "load_tools" call. availableTools are the names this agent may use
    // in the current mode; loadedGroups grows with every group that loads.
    static QVariantMap load(const QVariantMap &arguments, const QStringList &availableTools, QStringList &loadedGroups);
    // The answer to a call of a held-back tool; loads its group.
    static QVariantMap notLoadedYet(const QString &toolName, QStringList &loadedGroups);

    // What the loop knows about a call before it runs it.
    struct CallFacts {
        bool excluded = false;       // excluded for this agent
        bool localTool = false;      // a tool of the local catalogue
        bool available = false;      // among the tools available to this agent
        bool productionMode = false; // the turn runs in production mode
        bool attended = true;        // the turn is attended
        bool coordinator = false;    // a coordinator turn
    };
    // Whether the call must be answered with notLoadedYet instead of running.
    static bool holdsBack(const QString &toolName, const QStringList &loadedGroups, const CallFacts &facts);
};

} // namespace qm
