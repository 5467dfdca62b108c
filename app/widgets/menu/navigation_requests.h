#pragma once
// Where the shared controls ask to go. The menu drawer, the avatar picker and the
// assistant button do not build the pages they lead to; they ask by route name and
// the root (which owns the navigator) connects to `requested` and opens the page.
//
// Route names: "agent_chat" (the agent chat), "agent_dock" (bring up the agent
// dock), "avatars" (the list of the person's avatars).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class NavigationRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr const char *kAgentChat = "agent_chat";
    static constexpr const char *kAgentDock = "agent_dock";
    static constexpr const char *kAvatars = "avatars";

    // The process instance (never freed); also the QML singleton.
    static NavigationRequests &instance();
    static NavigationRequests *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Q_INVOKABLE void request(const QString &route);

Q_SIGNALS:
    void requested(const QString &route);

private:
    NavigationRequests() = default;
};

} // namespace qm
