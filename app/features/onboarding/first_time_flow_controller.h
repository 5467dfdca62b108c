#pragma once
// The first run's state and the creation of the person's first avatar.
//
// The first-run screens write what the person enters (the avatar's name, picture,
// age range, gender, bio, description, styles and the answers to the questions);
// the controller uploads the picture, starts the creation job on the main backend,
// follows it through the server-written document generation_processes/{job},
// finalises the avatar, makes it the current avatar and finally marks onboarding
// complete. A pending-task record in the user document lets a restart resume the
// job (see models/journal/user_document.h).
//
// One instance lives in the dependency container (registered() makes it when
// missing); the screens read it through the QML singleton FirstRun.
//
// Guarantees beyond the plain steps:
//  - one start at a time: a start asked for while another is on its way joins it
//    instead of creating a second job;
//  - one finalising per job: the document listener and the recovery from the
//    backend can both see the job finished; the second one does nothing;
//  - a start that fails, or that the backend answers without success, marks the
//    creation failed, so the confirmation screen offers "Try Again" instead of
//    waiting for a job that does not exist;
//  - a job still unfinished kGenerationLimitMs after it started counts as failed;
//  - what the person enters is kept as it is given, with the step they reached, in the
//    preferences under "first_run_draft_<uid>": a restart in the middle of the first
//    run comes back to that step with its fields filled in (restoreDraft). The draft
//    goes once onboarding is complete.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"
#include "platform/documents/document_store.h"
#include "services/avatar/api_service.h"

namespace qm {

class FirstTimeFlowController : public QObject, public std::enable_shared_from_this<FirstTimeFlowController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The first-run controller lives in the dependency container (FirstRun.controller).")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    Q_PROPERTY(QString selfiePath READ selfiePath WRITE setSelfiePath NOTIFY inputsChanged)
    Q_PROPERTY(bool useSelfieAsIs READ useSelfieAsIs WRITE setUseSelfieAsIs NOTIFY inputsChanged)
    Q_PROPERTY(QString age READ age WRITE setAge NOTIFY inputsChanged)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY inputsChanged)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarDescription READ avatarDescription WRITE setAvatarDescription NOTIFY inputsChanged)
    Q_PROPERTY(QStringList selectedStyles READ selectedStyles WRITE setSelectedStyles NOTIFY inputsChanged)
    Q_PROPERTY(QString selfieUrl READ selfieUrl NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap answers READ answers NOTIFY answersChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY generationChanged)
    Q_PROPERTY(bool isUploadingSelfie READ isUploadingSelfie NOTIFY generationChanged)
    Q_PROPERTY(bool generationFailed READ generationFailed NOTIFY generationChanged)
    Q_PROPERTY(QVariantMap generatedAvatar READ generatedAvatar NOTIFY generationChanged)
    Q_PROPERTY(QString executionId READ executionId NOTIFY generationChanged)
public:
    static constexpr int kMaxMissingSnapshots = 30;
    static constexpr qint64 kGenerationLimitMs = 10LL * 60 * 1000;
    static constexpr const char *kDraftKeyPrefix = "first_run_draft_";
    // The question screens are steps 3 to 5; step 6 is the creation itself.
    static constexpr int kLastDraftStep = 5;

    explicit FirstTimeFlowController(QObject *parent = nullptr);
    ~FirstTimeFlowController() override;

    // The registered controller, made and registered when none is.
    static std::shared_ptr<FirstTimeFlowController> registered();
    static bool isRegistered();

    // ---- inputs ----
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString selfiePath() const { return m_selfiePath; }
    void setSelfiePath(const QString &path);
    bool useSelfieAsIs() const { return m_useSelfieAsIs; }
    void setUseSelfieAsIs(bool asIs);
    QString age() const { return m_age; }
    void setAge(const QString &age);
    // Empty text stands for "no gender chosen".
    QString gender() const { return m_gender.value_or(QString()); }
    void setGender(const QString &gender);
    QString bio() const { return m_bio; }
    void setBio(const QString &bio);
    QString avatarDescription() const { return m_avatarDescription; }
    void setAvatarDescription(const QString &description);
    QStringList selectedStyles() const { return m_selectedStyles; }
    void setSelectedStyles(const QStringList &styles);
    QString selfieUrl() const { return m_selfieUrl; }
    QVariantMap answers() const { return m_answers; }
    Q_INVOKABLE QString answer(const QString &question) const { return m_answers.value(question).toString(); }
    Q_INVOKABLE void setAnswer(const QString &question, const QString &answer);

    // ---- the kept draft ----
    // The screen of that step (1 to 5) is shown: the draft remembers it.
    Q_INVOKABLE void noteStep(int step);
    // Fills the fields still empty from the signed-in person's draft and answers the
    // step it reached (1 when there is none).
    Q_INVOKABLE int restoreDraft();
    int draftStep() const { return m_draftStep; }
    // The draft of an account as it is kept (tests).
    static QVariantMap keptDraft(const QString &uid);

    // ---- generation state ----
    bool isGenerating() const { return m_isGenerating; }
    // "Try Again" shows the waiting look before the start call returns.
    Q_INVOKABLE void setIsGenerating(bool generating);
    bool isUploadingSelfie() const { return m_isUploadingSelfie; }
    bool generationFailed() const { return m_generationFailed; }
    QVariantMap generatedAvatar() const { return m_generatedAvatar; }
    QString executionId() const { return m_executionId.value_or(QString()); }
    QString avatarId() const { return m_avatarId.value_or(QString()); }
    bool generationStarted() const { return m_generationStarted; }
    bool listenerStopped() const { return m_listenerStopped; }
    bool isListening() const { return m_subscription.has_value(); }
    int snapshotCount() const { return m_snapshotCount; }

    // ---- operations (failures are logged and shown in the flags, never thrown) ----
    QCoro::Task<void> uploadSelfieEarly();
    QCoro::Task<void> startAvatarGenerationEarly();
    void startListeningToAvatarGeneration();
    void stopListeningToAvatarGeneration();
    Q_INVOKABLE void pollAvatarStatus();
    QCoro::Task<void> finalizeAvatarCreation(QString imageUrl);
    void hydrateFromFinalizedResponse(const QVariantMap &response);
    QCoro::Task<bool> checkAndResumePendingAvatarTask();
    // "finalized", "ready_to_finalize", "in_progress", "stuck", "failed", "not_found"
    // or "error".
    QCoro::Task<QString> recoverPendingTaskFromServer();
    QCoro::Task<void> clearPendingAvatarTask();
    Q_INVOKABLE void resetGenerationState();
    // {"available", "message"} as the backend said, or {"available": false, "error"}.
    QCoro::Task<QVariantMap> validateAvatarName(QString name);
    QCoro::Task<void> completeOnboarding();
    // Marks the creation failed when the job is still unfinished kGenerationLimitMs
    // after it started (the confirmation screen's watchdog asks).
    Q_INVOKABLE bool expireIfOverdue();

    // The screens start these without waiting for them.
    Q_INVOKABLE void startUploadSelfieEarly();
    Q_INVOKABLE void startGeneration();

Q_SIGNALS:
    void inputsChanged();
    void answersChanged();
    void generationChanged();

private:
    QCoro::Task<void> startJob();
    QCoro::Task<void> seedLifeContext();
    void onSnapshot(const platform::DocumentSnapshot &snapshot);
    void failGeneration();
    void setFlags(std::optional<bool> generating, std::optional<bool> failed);
    // Drops the listener without touching listenerStopped.
    void dropSubscription();
    // Writes the fields and the step reached to the signed-in person's draft.
    void keepDraft();
    void dropDraft();

    QString m_name;
    QString m_selfiePath;
    bool m_useSelfieAsIs = false;
    QString m_age;
    std::optional<QString> m_gender;
    QString m_bio;
    QString m_avatarDescription;
    QStringList m_selectedStyles;
    QString m_selfieUrl;
    QVariantMap m_answers;

    bool m_isGenerating = false;
    bool m_isUploadingSelfie = false;
    bool m_generationFailed = false;
    QVariantMap m_generatedAvatar;
    std::optional<QString> m_executionId;
    std::optional<QString> m_avatarId;
    bool m_generationStarted = false;
    int m_snapshotCount = 0;
    bool m_listenerStopped = false;
    std::optional<platform::ListenerRegistration> m_subscription;
    qint64 m_jobStartedMs = -1;
    int m_draftStep = 1;

    // The start on its way, which a second start joins.
    std::optional<Completer<void>> m_startInFlight;
    // The upload on its way, which the start joins.
    std::optional<Completer<void>> m_uploadInFlight;
    // The job whose finalising has begun (a second one for it does nothing).
    QString m_finalizingJob;

    ApiService m_api;
};

// The QML face of the registered controller.
class FirstRunQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FirstRun)
    QML_SINGLETON
public:
    using QObject::QObject;
    // The registered controller, registering one when none is.
    Q_INVOKABLE qm::FirstTimeFlowController *controller() const;
};

} // namespace qm
