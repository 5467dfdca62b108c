#pragma once
// The agent chat's controller. Start-up registers one for the whole process when
// none is registered; the session clean-up deletes it at sign-out, which closes it.
// Its start and close are where the agent chat's hooks, history and sign-in watcher
// attach once the agent chat is built; for now they only mark the state.

#include <QObject>

namespace qm {

class SearchAgentController : public QObject {
    Q_OBJECT
public:
    explicit SearchAgentController(QObject *parent = nullptr) : QObject(parent) { onInit(); }
    ~SearchAgentController() override { onClose(); }

    bool isStarted() const { return m_started; }

private:
    void onInit() { m_started = true; }
    void onClose() { m_started = false; }
    bool m_started = false;
};

} // namespace qm
