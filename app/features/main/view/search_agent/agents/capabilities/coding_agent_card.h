#pragma once
// What the "Coding" card of the agent chat settings shows and does: the coding agent
// of this computer (CodexRuntime) switched on and off, its download and set-up, and a
// retry after a failed download. The card follows the runtime's changes while it is
// shown; the runtime keeps the switch and the installed copy.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

enum class CodingAgentState;

class CodingAgentCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "off", "notInstalled", "installing", "ready", "failed".
    Q_PROPERTY(QString state READ stateWord NOTIFY changed)
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    Q_PROPERTY(QString progress READ progress NOTIFY changed)
    Q_PROPERTY(QString readyLine READ readyLine NOTIFY changed)

public:
    explicit CodingAgentCardModel(QObject *parent = nullptr);
    ~CodingAgentCardModel() override;

    // "<n> MB on disk" (bytes / 1,048,576, rounded), empty for 0.
    static QString sizeText(qint64 bytes);
    static QString stateLineFor(CodingAgentState state, const QString &model);

    QString stateWord() const;
    QString stateLine() const;
    bool switchOn() const;
    QString progress() const { return m_progress; }
    // "Ready · version 0.147.0 · 350 MB on disk".
    QString readyLine() const;

    Q_INVOKABLE void toggle(bool on);
    Q_INVOKABLE void retry();
    QCoro::Task<void> refreshAsync();
    QCoro::Task<void> toggleAsync(bool on);
    QCoro::Task<void> retryAsync();

Q_SIGNALS:
    void changed();

private:
    std::function<void(QString)> progressSink();

    CodingAgentState m_state;
    qint64 m_bytes = 0;
    QString m_progress;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
