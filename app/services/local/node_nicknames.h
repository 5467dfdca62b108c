#pragma once
// The person's device nicknames (device id to nickname), registered for the whole
// process at start-up, and the mesh's start-up pieces. The mesh and its nicknames
// arrive with the local machine services; until then the map stays empty.

#include "foundation/services.h"

#include <QObject>
#include <QVariantMap>

namespace qm {

class NodeNicknames : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap nicknames READ nicknames NOTIFY nicknamesChanged)
public:
    using QObject::QObject;
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }
    QVariantMap nicknames() const { return m_nicknames; }
    // The person's nickname for a device (the entry "device:" + its id); empty when
    // there is none.
    QString displayDevice(const QString &deviceId) const {
        return m_nicknames.value(QStringLiteral("device:") + deviceId).toString();
    }
    // Replaces the nicknames (the mesh fills them once it runs).
    void setNicknames(QVariantMap nicknames) {
        if (nicknames == m_nicknames)
            return;
        m_nicknames = std::move(nicknames);
        Q_EMIT nicknamesChanged();
    }

Q_SIGNALS:
    void nicknamesChanged();

private:
    bool m_started = false;
    QVariantMap m_nicknames;
};

class NodeAutoJoin {
public:
    static NodeAutoJoin &instance() { return StaticService<NodeAutoJoin>::instance(); }
    // Once per process; returns at once.
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace qm
