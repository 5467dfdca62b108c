#pragma once
// Progress steps of delegated work (a sub-agent task, a coding job). A delegate
// owns a DelegateReporter, which publishes its steps to whoever listens and keeps
// a short list of recent progress lines.

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

enum class DelegateStepState { Waiting, Running, Done, Failed };

QString delegateStepStateName(DelegateStepState state);

struct DelegateStep {
    QString id;
    QString label;
    std::optional<QString> detail;
    DelegateStepState state = DelegateStepState::Running;

    // A copy with the same id, the given label and state, and the given detail
    // (the old one when none is given).
    DelegateStep copyWith(const QString &newLabel, DelegateStepState newState,
                          std::optional<QString> newDetail = std::nullopt) const;
    // "DelegateStep(<id>, <state>, <label>)"
    QString toString() const;
    bool operator==(const DelegateStep &) const = default;
};

class DelegateReporter : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgressLimit = 60;

    explicit DelegateReporter(QObject *parent = nullptr);

    // Begins a step and returns its id ("ds_1", "ds_2", ...).
    QString beginStep(const QString &label, const std::optional<QString> &detail,
                      DelegateStepState state = DelegateStepState::Running);
    // Ends an open step (or stands one in when the id is not open).
    void endStep(const QString &id, const std::optional<QString> &detail, bool failed, const QString &finalLabel);
    // A step that is finished as soon as it is made.
    void logStep(const QString &label, const std::optional<QString> &detail = std::nullopt, bool failed = false);
    // Publishes every open step as interrupted and stops publishing.
    void closeSteps();
    bool isClosed() const { return m_closed; }

    QStringList recentProgress(int count = 8) const;
    QStringList progress() const { return m_progress; }

    // Step text of a tool call.
    static QString clip(const QString &text, int max);
    static QString subjectOf(const QVariantMap &arguments);
    static std::optional<QString> argsBlock(const std::optional<QVariantMap> &arguments);
    static std::optional<QString> resultBlock(const std::optional<QVariantMap> &result);

Q_SIGNALS:
    // Every published step; a listener receives only what is published after it connected.
    void stepPublished(const qm::DelegateStep &step);

private:
    QString nextId();
    void publish(const DelegateStep &step);

    QStringList m_progress;
    QHash<QString, DelegateStep> m_open;
    QStringList m_openOrder;
    int m_counter = 0;
    bool m_closed = false;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::DelegateStep)
