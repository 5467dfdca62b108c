#pragma once
// What the "Agent browser" card of the agent chat settings shows and does: whether
// the agent's own browser (AgentChrome) runs, and starting it with its persistent
// profile (or bringing up its window) on request. The card asks the browser when it
// is shown and again after a start; it keeps nothing once it closes.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentBrowserCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)

public:
    static constexpr const char *kChecking = "Checking...";
    static constexpr const char *kReady = "Ready - persistent profile connected";
    static constexpr const char *kClosed = "Closed - opens automatically when needed";

    explicit AgentBrowserCardModel(QObject *parent = nullptr);
    ~AgentBrowserCardModel() override;

    // The status line for an answer (none: no answer yet).
    static QString statusFor(std::optional<bool> running);
    // The button's words: "Starting…" during a start, "Open" while running, else "Start".
    static QString buttonFor(std::optional<bool> running, bool starting);

    QString statusText() const { return statusFor(m_running); }
    QString buttonLabel() const { return buttonFor(m_running, m_starting); }
    bool starting() const { return m_starting; }

    Q_INVOKABLE void open();
    QCoro::Task<void> probeAsync();
    QCoro::Task<void> openAsync();

Q_SIGNALS:
    void changed();

private:
    std::optional<bool> m_running;
    bool m_starting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
