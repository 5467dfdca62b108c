#pragma once
// What the "Models" section of the agent chat settings sheet shows and does: the
// studio model catalogue (StudioModelCatalog, read from the website each time the
// sheet opens), the chosen model of each kind and the chosen resolution of images
// and videos (fields of the person's user document, the same on every device), the
// chat model and its thinking effort (held by the agent chat controller when one is
// registered), and the pickers' rows.
//
// A choice shows at once and is written at once, a spinner on its field while the
// write runs; a failed write is silent. Nothing is written while loading.

#include "foundation/list_model.h"
#include "services/avatar/studio/studio_model_catalog.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

class AgentChatSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString modelsState READ modelsState NOTIFY changed)
    // While failed: the line that says so and why, and whether trying again can help
    // (not when the backend offers no catalogue at all).
    Q_PROPERTY(QString modelsFailedText READ modelsFailedText NOTIFY changed)
    Q_PROPERTY(bool modelsRetryable READ modelsRetryable NOTIFY changed)
    // The rows of every kind but "agent": kind, label, text, saving, showResolution,
    // resolutionText, resolutionSaving.
    Q_PROPERTY(QObject *modelRows READ modelRowsModel CONSTANT)
    Q_PROPERTY(bool hasController READ hasController NOTIFY changed)
    Q_PROPERTY(QString agentText READ agentSelectedText NOTIFY changed)
    Q_PROPERTY(bool agentSaving READ agentSaving NOTIFY changed)
    Q_PROPERTY(bool showEffort READ showEffort NOTIFY changed)
    Q_PROPERTY(QString effortText READ effortText NOTIFY changed)
    // The chat model picker's rows: id, title, subtitle, checked.
    Q_PROPERTY(QVariantList agentOptions READ agentOptionRows NOTIFY changed)
    // Why the chat model picker has no options, when the model list could not be had.
    Q_PROPERTY(QString agentModelsProblem READ agentModelsProblem NOTIFY changed)

public:
    static constexpr const char *kChatModelField = "automationChatModel";
    static constexpr const char *kCatalogFailed = "Couldn't load the model catalog.";
    static constexpr const char *kNoCatalogHere =
        "Quillmere on this computer has no model catalogue, so the studio models cannot be picked here; "
        "the AI model below is one of the model server's.";
    // The failed line for a catalogue answer (status 0: none came).
    static QString catalogFailedText(int status, const QByteArray &body);
    static bool catalogRetryable(int status, const QByteArray &body);

    struct Kind {
        const char *kind;
        const char *label;
        const char *modelField;
        const char *resolutionField; // nullptr when the kind has none
        const char *startResolution; // nullptr when the kind has none
    };
    static const QList<Kind> &kinds();
    static const Kind *kindOf(const QString &kind);

    explicit AgentChatSettingsModel(QObject *parent = nullptr);
    ~AgentChatSettingsModel() override;

    // The chat model picker's options for a model list and a catalogue.
    static QVariantList pickerOptions(const QVariantList &models, const std::optional<StudioModelCatalog> &catalog);
    // The catalogue's "agent" model an option id stands for, if any.
    static std::optional<StudioModel> studioAgentMatch(const std::optional<StudioModelCatalog> &catalog,
                                                       const QString &id);
    // An option's text: its catalogue match's label, else its "label", else its "id".
    static QString agentOptionText(const std::optional<StudioModelCatalog> &catalog, const QVariantMap &option);

    QString modelsState() const;
    QString modelsFailedText() const { return m_failed ? m_failedText : QString(); }
    bool modelsRetryable() const { return m_failed && m_retryable; }
    VariantListModel *modelRowsModel() const { return m_rows; }
    bool hasController() const;
    QString agentSelectedText() const;
    QString agentModelsProblem() const;
    bool agentSaving() const { return m_inFlight.contains(QString::fromLatin1(kChatModelField)); }
    bool showEffort() const;
    QString effortText() const;
    QVariantList agentOptionRows() const;
    QString chosenModel(const QString &kind) const { return m_chosen.value(kind); }
    QString chosenResolution(const QString &kind) const { return m_resolutions.value(kind); }
    const std::optional<StudioModelCatalog> &catalog() const { return m_catalog; }

    // The pickers' rows: id (or value), title, subtitle, enabled, checked.
    Q_INVOKABLE QVariantList modelOptions(const QString &kind) const;
    Q_INVOKABLE QVariantList resolutionOptions(const QString &kind) const;
    Q_INVOKABLE QVariantList effortOptions() const;
    // Whether the resolution picker opens (the kind has a chosen catalogue model).
    Q_INVOKABLE bool canPickResolution(const QString &kind) const;
    // The chat model picker opens: the model list is asked for when it is empty.
    Q_INVOKABLE bool openAgentPicker();

    Q_INVOKABLE void load();
    Q_INVOKABLE void pickModel(const QString &kind, const QString &id);
    Q_INVOKABLE void pickResolution(const QString &kind, const QString &resolution);
    Q_INVOKABLE void pickAgent(const QString &id);
    Q_INVOKABLE void pickEffort(const QString &level);

    QCoro::Task<void> loadAsync();
    // Merge-writes { field: value } into the person's user document.
    QCoro::Task<void> persistAsync(QString field, QVariant value);

Q_SIGNALS:
    void changed();

private:
    SearchAgentController *controller() const;
    std::optional<StudioModel> selectedModel(const QString &kind) const;
    void rebuildRows();

    std::optional<StudioModelCatalog> m_catalog;
    bool m_failed = false;
    QString m_failedText;
    bool m_retryable = true;
    QHash<QString, QString> m_chosen;
    QHash<QString, QString> m_resolutions;
    // Fields whose write is under way (a second write of a field ends its spinner with
    // the first of them).
    QSet<QString> m_inFlight;
    VariantListModel *m_rows = nullptr;
    QPointer<QObject> m_controllerObject;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
