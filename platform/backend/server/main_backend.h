#pragma once
// The main backend: the HTTP service the program's API client and model client talk
// to ("/api/agent/inference", "/api/agent/context" ...). Elsewhere it is a remote
// service; on a machine without one, EmbeddedBackend serves its main-road endpoints
// on this computer.

#include <QObject>
#include <QString>

namespace qm::platform {

class MainBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MainBackend() override = default;

    // The address the clients use, without a trailing slash ("http://127.0.0.1:<port>").
    virtual QString baseUrl() const = 0;
};

} // namespace qm::platform
