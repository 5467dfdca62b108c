#pragma once
// What the approvals card of the agent chat settings shows and does: the account's
// approval mode ("careful" or "auto", ApprovalModeChoiceModel) and whether the agent
// may post to the Quillmere feed without asking (AgentApprovalsCardModel). Both
// settings belong to the account and are read and saved through AccountApprovalMode;
// nothing of them is stored here. Each part loads once when it is made, runs one save
// at a time and drops results that come back after it was closed.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ApprovalModeChoiceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "careful", "auto", or empty while the mode is not known.
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static constexpr const char *kSaveFailed = "Could not save that. Nothing changed.";
    static constexpr const char *kNote =
        "It always asks before deleting an avatar, a series or a course, and before real-money ad spend.";

    explicit ApprovalModeChoiceModel(QObject *parent = nullptr);
    ~ApprovalModeChoiceModel() override;

    QString selected() const { return m_selected; }
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }

    // The option's label and description ("careful", "auto") from the contract table.
    Q_INVOKABLE QString label(const QString &word) const;
    Q_INVOKABLE QString description(const QString &word) const;
    Q_INVOKABLE QString note() const { return QString::fromLatin1(kNote); }
    // A tap on an option.
    Q_INVOKABLE void pick(const QString &word);

    QCoro::Task<void> load();
    QCoro::Task<void> pickAsync(QString word);

Q_SIGNALS:
    void changed();

private:
    QString m_selected;
    bool m_saving = false;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class AgentApprovalsCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool publishOn READ publishOn NOTIFY changed)
    // The switch can be used: a policy is loaded and no save runs.
    Q_PROPERTY(bool publishEnabled READ publishEnabled NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static constexpr const char *kLoadFailed = "Could not load your approval settings.";
    // Why, when the backend is the one on this computer: it keeps no such setting, and
    // without one every post to the feed waits for the person's OK.
    static constexpr const char *kNotKeptHere =
        "Quillmere on this computer does not keep this setting, so the agent asks before every post to the feed.";
    // The load failure's line: with the reason above when the backend is this computer's.
    static QString loadFailedText(bool embedded);
    static constexpr const char *kSaveFailed = "Could not save that. Nothing changed.";

    explicit AgentApprovalsCardModel(QObject *parent = nullptr);
    ~AgentApprovalsCardModel() override;

    QString title() const;
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool publishOn() const { return publishOnFor(m_policy); }
    bool publishEnabled() const { return m_policy.has_value() && !m_saving; }
    QString error() const { return m_error; }
    const std::optional<QVariantMap> &policy() const { return m_policy; }

    // The feed is pre-authorised: "publish" is "preauthorized" and "destinations" is
    // a list holding "quillmere" (trimmed, any case).
    static bool publishOnFor(const std::optional<QVariantMap> &policy);
    // The map a save sends: the loaded "publish" (else "ask") and list "destinations",
    // with the changes put over them and entries without a value left out.
    static QVariantMap mergedForSave(const std::optional<QVariantMap> &policy, const QVariantMap &changes);

    Q_INVOKABLE void setPublish(bool on);

    QCoro::Task<void> load();
    QCoro::Task<void> save(QVariantMap changes);

Q_SIGNALS:
    void changed();

private:
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QVariantMap> m_policy;
    QString m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
