#pragma once
// The tool-server (MCP) apps configured on this computer. The device channel reads
// the apps it advertises and follows their changes. Until the registry reads its
// configuration files no app is configured, so nothing is advertised.

#include <QObject>
#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace qm {

class McpRegistry : public QObject {
    Q_OBJECT
public:
    static McpRegistry &instance();

    // One map per enabled app that is not development tooling: "key", "running" and,
    // while it runs, "toolCount".
    QCoro::Task<QVariantList> advertisedApps();
    // Replaces the advertised apps and announces the change (the loader fills them).
    void setAdvertisedApps(QVariantList apps);

Q_SIGNALS:
    // After each change of the apps.
    void changed();

private:
    QVariantList m_apps;
};

} // namespace qm
