#include "features/onboarding/first_time_flow_controller.h"

#include "features/quizandknowledgecard/preferences_controller.h"

#include "core/log_redaction.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/user_document.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/avatar_option.h"
#include "services/avatar/current_avatar_service.h"

#include <QQmlEngine>

#include <algorithm>

namespace qm {

namespace {

void flowLog(const QString &message) { log::print(message); }

std::optional<QString> signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

QString textOf(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return isNull(value) ? QString() : scalarText(value);
}

// What is known of the avatar before it is finalised.
QVariantMap pendingAvatar(const QVariant &avatarId, const QVariant &name, const QVariant &description) {
    return QVariantMap{{QStringLiteral("success"), false},
                       {QStringLiteral("avatar_id"), avatarId},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("description"), description}};
}

QCoro::Task<void> makeCurrent(AvatarOption option) { co_await CurrentAvatarService::switchTo(option); }

std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

FirstTimeFlowController::FirstTimeFlowController(QObject *parent) : QObject(parent) {}

FirstTimeFlowController::~FirstTimeFlowController() { dropSubscription(); }

std::shared_ptr<FirstTimeFlowController> FirstTimeFlowController::registered() {
    auto &services = Services::instance();
    if (auto existing = services.tryFind<FirstTimeFlowController>())
        return existing;
    auto made = std::make_shared<FirstTimeFlowController>();
    QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
    return services.put(made);
}

bool FirstTimeFlowController::isRegistered() { return Services::instance().isRegistered<FirstTimeFlowController>(); }

FirstTimeFlowController *FirstRunQml::controller() const { return FirstTimeFlowController::registered().get(); }

// ---- inputs ----------------------------------------------------------------

void FirstTimeFlowController::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setSelfiePath(const QString &path) {
    if (m_selfiePath == path)
        return;
    m_selfiePath = path;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setUseSelfieAsIs(bool asIs) {
    if (m_useSelfieAsIs == asIs)
        return;
    m_useSelfieAsIs = asIs;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setAge(const QString &age) {
    if (m_age == age)
        return;
    m_age = age;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setGender(const QString &gender) {
    m_gender = nonEmpty(gender);
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setBio(const QString &bio) {
    if (m_bio == bio)
        return;
    m_bio = bio;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setAvatarDescription(const QString &description) {
    if (m_avatarDescription == description)
        return;
    m_avatarDescription = description;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setSelectedStyles(const QStringList &styles) {
    if (m_selectedStyles == styles)
        return;
    m_selectedStyles = styles;
    keepDraft();
    Q_EMIT inputsChanged();
}

void FirstTimeFlowController::setAnswer(const QString &question, const QString &answer) {
    m_answers.insert(question, answer);
    keepDraft();
    Q_EMIT answersChanged();
}

// ---- the kept draft --------------------------------------------------------

namespace {

QString draftKey(const QString &uid) { return QString::fromLatin1(FirstTimeFlowController::kDraftKeyPrefix) + uid; }

} // namespace

QVariantMap FirstTimeFlowController::keptDraft(const QString &uid) {
    const auto stored = platform::Platform::instance().preferences().getString(draftKey(uid));
    if (!stored)
        return {};
    return json::decodeMap(stored->toUtf8()).value_or(QVariantMap());
}

void FirstTimeFlowController::keepDraft() {
    const auto uid = signedInUid();
    if (!uid)
        return;
    QVariantList styles;
    for (const QString &style : m_selectedStyles)
        styles.append(style);
    const QVariantMap draft{{QStringLiteral("step"), qint64(m_draftStep)},
                            {QStringLiteral("name"), m_name},
                            {QStringLiteral("selfiePath"), m_selfiePath},
                            {QStringLiteral("useSelfieAsIs"), m_useSelfieAsIs},
                            {QStringLiteral("age"), m_age},
                            {QStringLiteral("gender"), m_gender.value_or(QString())},
                            {QStringLiteral("bio"), m_bio},
                            {QStringLiteral("description"), m_avatarDescription},
                            {QStringLiteral("styles"), styles},
                            {QStringLiteral("answers"), m_answers}};
    try {
        platform::Platform::instance().preferences().setString(draftKey(*uid), QString::fromUtf8(json::encode(draft)));
    } catch (const std::exception &e) {
        flowLog(QStringLiteral("The first run's answers were not kept: ") + QString::fromUtf8(e.what()));
    }
}

void FirstTimeFlowController::dropDraft() {
    if (const auto uid = signedInUid())
        platform::Platform::instance().preferences().remove(draftKey(*uid));
}

void FirstTimeFlowController::noteStep(int step) {
    const int clamped = std::clamp(step, 1, kLastDraftStep);
    if (clamped == m_draftStep)
        return;
    m_draftStep = clamped;
    keepDraft();
}

int FirstTimeFlowController::restoreDraft() {
    const auto uid = signedInUid();
    if (!uid)
        return 1;
    const QVariantMap draft = keptDraft(*uid);
    if (draft.isEmpty())
        return 1;
    const auto fill = [&draft](QString &field, const char *key) {
        if (field.isEmpty())
            field = textOf(draft, key);
    };
    fill(m_name, "name");
    if (m_selfiePath.isEmpty()) {
        m_selfiePath = textOf(draft, "selfiePath");
        m_useSelfieAsIs = !m_selfiePath.isEmpty() && draft.value(QStringLiteral("useSelfieAsIs")).toBool();
    }
    fill(m_age, "age");
    if (!m_gender)
        m_gender = nonEmpty(textOf(draft, "gender"));
    fill(m_bio, "bio");
    fill(m_avatarDescription, "description");
    if (m_selectedStyles.isEmpty()) {
        for (const QVariant &style : draft.value(QStringLiteral("styles")).toList()) {
            if (!scalarText(style).isEmpty())
                m_selectedStyles.append(scalarText(style));
        }
    }
    const QVariantMap answers = draft.value(QStringLiteral("answers")).toMap();
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (!m_answers.contains(it.key()))
            m_answers.insert(it.key(), scalarText(it.value()));
    }
    // A step is only come back to with the fields that lead to it.
    int step = std::clamp(int(draft.value(QStringLiteral("step")).toLongLong()), 1, kLastDraftStep);
    if (m_name.isEmpty())
        step = 1;
    else if (m_avatarDescription.isEmpty())
        step = std::min(step, 2);
    m_draftStep = step;
    Q_EMIT inputsChanged();
    Q_EMIT answersChanged();
    return step;
}

void FirstTimeFlowController::setIsGenerating(bool generating) { setFlags(generating, std::nullopt); }

void FirstTimeFlowController::setFlags(std::optional<bool> generating, std::optional<bool> failed) {
    bool changed = false;
    if (generating && *generating != m_isGenerating) {
        m_isGenerating = *generating;
        changed = true;
    }
    if (failed && *failed != m_generationFailed) {
        m_generationFailed = *failed;
        changed = true;
    }
    if (changed)
        Q_EMIT generationChanged();
}

// ---- the picture -----------------------------------------------------------

void FirstTimeFlowController::startUploadSelfieEarly() { spawn(uploadSelfieEarly()); }

QCoro::Task<void> FirstTimeFlowController::uploadSelfieEarly() {
    auto keep = shared_from_this();
    if (m_uploadInFlight) {
        // The upload on its way gives the address; a second one would store the
        // picture twice.
        Completer<void> running = *m_uploadInFlight;
        co_await running;
        co_return;
    }
    const auto uid = signedInUid();
    if (m_selfiePath.isEmpty() || !m_selfieUrl.isEmpty() || !uid)
        co_return;
    m_uploadInFlight.emplace();
    m_isUploadingSelfie = true;
    Q_EMIT generationChanged();
    QString failure;
    try {
        auto &storage = platform::Platform::instance().storage();
        const QString objectPath = QStringLiteral("user_selfies/") + *uid + QLatin1Char('/') +
                                   QString::number(Clock::instance().nowMs()) + QStringLiteral(".jpg");
        auto upload = storage.putFile(objectPath, m_selfiePath, QStringLiteral("image/jpeg"));
        co_await upload->result();
        const QUrl address = co_await storage.downloadUrl(objectPath);
        m_selfieUrl = address.toString();
        flowLog(QStringLiteral("Selfie uploaded early: ") + addressForLog(m_selfieUrl));
        Q_EMIT inputsChanged();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        flowLog(QStringLiteral("Early selfie upload failed: ") + failure);
    m_isUploadingSelfie = false;
    Q_EMIT generationChanged();
    Completer<void> done = *m_uploadInFlight;
    m_uploadInFlight.reset();
    done.complete();
}

// ---- starting --------------------------------------------------------------

void FirstTimeFlowController::startGeneration() { spawn(startAvatarGenerationEarly()); }

QCoro::Task<void> FirstTimeFlowController::startAvatarGenerationEarly() {
    auto keep = shared_from_this();
    if (m_startInFlight) {
        Completer<void> running = *m_startInFlight;
        co_await running;
        co_return;
    }
    if (m_generationStarted || !signedInUid())
        co_return;
    m_startInFlight.emplace();
    QString failure;
    try {
        co_await startJob();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        flowLog(QStringLiteral("Early avatar generation failed: ") + failure);
    Completer<void> done = *m_startInFlight;
    m_startInFlight.reset();
    done.complete();
}

QCoro::Task<void> FirstTimeFlowController::startJob() {
    const bool resumed = co_await checkAndResumePendingAvatarTask();
    if (resumed) {
        flowLog(QStringLiteral("startAvatarGenerationEarly: resumed existing pending task (") + executionId() +
                QStringLiteral("), skipping /avatars/start"));
        co_return;
    }
    if (!m_selfiePath.isEmpty() && m_selfieUrl.isEmpty())
        co_await uploadSelfieEarly();
    const auto uid = signedInUid();
    if (!uid)
        co_return;
    const bool skip = m_useSelfieAsIs && !m_selfieUrl.isEmpty();
    m_snapshotCount = 0;
    m_listenerStopped = false;
    setFlags(std::nullopt, false);

    AvatarCreationRequest request;
    request.userId = *uid;
    request.userName = nonEmpty(m_name);
    request.isUsernameProvided = !m_name.isEmpty();
    request.age = m_age;
    request.gender = m_gender;
    request.bio = m_bio;
    request.avatarDescription = m_avatarDescription;
    request.referenceImageUrl = nonEmpty(m_selfieUrl);
    if (!m_selectedStyles.isEmpty())
        request.requestedStyle = m_selectedStyles.join(QStringLiteral(", "));
    request.skipImageGeneration = skip;

    QVariantMap answer;
    QString failure;
    try {
        answer = co_await m_api.startAvatarCreation(request);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        flowLog(QStringLiteral("Early avatar generation failed: ") + failure);
        // No job exists: the confirmation screen offers "Try Again".
        setFlags(false, true);
        co_return;
    }
    if (!readBool(answer, "success")) {
        flowLog(QStringLiteral("Early avatar generation failed: the backend did not start the job"));
        setFlags(false, true);
        co_return;
    }
    m_executionId = textOf(answer, "execution_id");
    m_avatarId = textOf(answer, "avatar_id");
    m_generationStarted = true;
    m_isGenerating = true;
    m_jobStartedMs = Clock::instance().elapsedMs();
    m_generatedAvatar = pendingAvatar(answer.value(QStringLiteral("avatar_id")), answer.value(QStringLiteral("name")),
                                      answer.value(QStringLiteral("description")));
    Q_EMIT generationChanged();
    flowLog(QStringLiteral("Avatar generation started early with execution_id: ") + executionId() +
            QStringLiteral(" (skip_gen=") + QString::fromLatin1(skip ? "true" : "false") + QLatin1Char(')'));

    QString persistFailure;
    try {
        const QVariantMap task{{QStringLiteral("executionId"), answer.value(QStringLiteral("execution_id"))},
                               {QStringLiteral("avatarId"), answer.value(QStringLiteral("avatar_id"))},
                               {QStringLiteral("name"), answer.value(QStringLiteral("name"))},
                               {QStringLiteral("description"), answer.value(QStringLiteral("description"))},
                               {QStringLiteral("startedAt"), platform::FieldValue::serverTimestamp()}};
        const QVariantMap merge{{QString::fromLatin1(UserDocument::kPendingAvatarTask), task}};
        co_await platform::Platform::instance().documents().set(platform::DocumentStore::doc(UserDocument::path(*uid)),
                                                                merge, platform::SetOptions::mergeAll());
        flowLog(QStringLiteral("Persisted pendingAvatarTask to Firestore"));
    } catch (const std::exception &e) {
        persistFailure = QString::fromUtf8(e.what());
    }
    if (!persistFailure.isEmpty())
        flowLog(QStringLiteral("Failed to persist executionId: ") + persistFailure);
    if (skip)
        co_await finalizeAvatarCreation(m_selfieUrl);
}

// ---- listening -------------------------------------------------------------

void FirstTimeFlowController::dropSubscription() {
    if (m_subscription) {
        m_subscription->remove();
        m_subscription.reset();
    }
}

void FirstTimeFlowController::startListeningToAvatarGeneration() {
    if (!m_executionId || m_executionId->isEmpty()) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: no execution_id, cannot listen"));
        return;
    }
    dropSubscription();
    m_listenerStopped = false;
    m_snapshotCount = 0;
    flowLog(QStringLiteral("startListeningToAvatarGeneration: listening to generation_processes/") + *m_executionId);
    QPointer<FirstTimeFlowController> self(this);
    m_subscription = platform::Platform::instance().documents().listen(
        platform::DocumentStore::doc(QStringLiteral("generation_processes/") + *m_executionId),
        [self](const platform::DocumentSnapshot &snapshot) {
            if (self)
                self->onSnapshot(snapshot);
        },
        [](const platform::DocumentStoreError &error) {
            flowLog(QStringLiteral("startListeningToAvatarGeneration error: ") + QString::fromUtf8(error.what()));
        });
}

void FirstTimeFlowController::onSnapshot(const platform::DocumentSnapshot &snapshot) {
    if (m_listenerStopped)
        return;
    ++m_snapshotCount;
    if (!snapshot.exists) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: document does not exist yet (attempt ") +
                QString::number(m_snapshotCount) + QLatin1Char(')'));
        if (m_snapshotCount > kMaxMissingSnapshots) {
            flowLog(QStringLiteral("startListeningToAvatarGeneration: timeout reached"));
            failGeneration();
        }
        return;
    }
    if (snapshot.data.isEmpty())
        return;
    const QString status = textOf(snapshot.data, "status");
    const QString imageUrl = textOf(snapshot.data, "image_url");
    flowLog(QStringLiteral("startListeningToAvatarGeneration: status=") + status + QStringLiteral(", imageUrl=") +
            (imageUrl.isEmpty() ? QString() : addressForLog(imageUrl)));
    if (status == QLatin1String("completed") && !imageUrl.isEmpty()) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: generation completed, calling finalize"));
        m_listenerStopped = true;
        // The handle stays held, so that no later poll attaches a new listener.
        if (m_subscription)
            m_subscription->remove();
        spawn(finalizeAvatarCreation(imageUrl));
    } else if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: generation failed"));
        failGeneration();
    } else if (status == QLatin1String("processing") || status == QLatin1String("pending")) {
        flowLog(QStringLiteral("startListeningToAvatarGeneration: still processing..."));
    }
}

void FirstTimeFlowController::failGeneration() {
    m_listenerStopped = true;
    if (m_subscription)
        m_subscription->remove();
    setFlags(false, true);
}

void FirstTimeFlowController::stopListeningToAvatarGeneration() {
    dropSubscription();
    m_listenerStopped = true;
}

void FirstTimeFlowController::pollAvatarStatus() {
    if (readBool(m_generatedAvatar, "success") || m_listenerStopped || !m_executionId || m_executionId->isEmpty() ||
        m_subscription)
        return;
    startListeningToAvatarGeneration();
}

bool FirstTimeFlowController::expireIfOverdue() {
    if (m_jobStartedMs < 0 || readBool(m_generatedAvatar, "success") || m_generationFailed)
        return false;
    if (Clock::instance().elapsedMs() - m_jobStartedMs < kGenerationLimitMs)
        return false;
    flowLog(QStringLiteral("avatar generation still unfinished after ") + QString::number(kGenerationLimitMs / 1000) +
            QStringLiteral(" s; counting it as failed"));
    stopListeningToAvatarGeneration();
    setFlags(false, true);
    return true;
}

// ---- finalising ------------------------------------------------------------

QCoro::Task<void> FirstTimeFlowController::finalizeAvatarCreation(QString imageUrl) {
    auto keep = shared_from_this();
    const auto uid = signedInUid();
    if (!uid || !m_executionId || m_executionId->isEmpty()) {
        flowLog(QStringLiteral("_finalizeAvatarCreation: user or executionId is null"));
        setFlags(false, true);
        co_return;
    }
    const QString job = *m_executionId;
    if (m_finalizingJob == job) {
        flowLog(QStringLiteral("_finalizeAvatarCreation: already finalising ") + job);
        co_return;
    }
    m_finalizingJob = job;
    flowLog(QStringLiteral("_finalizeAvatarCreation: calling finalize endpoint for ") + job);
    QString failure;
    bool succeeded = false;
    try {
        const QVariantMap answer = co_await m_api.finalizeAvatar(job, imageUrl);
        if (readBool(answer, "success")) {
            const QVariant image = answer.value(QStringLiteral("image_url"));
            flowLog(QStringLiteral("_finalizeAvatarCreation: success! avatar_id=") + textOf(answer, "avatar_id"));
            m_generatedAvatar =
                QVariantMap{{QStringLiteral("success"), true},
                            {QStringLiteral("avatar_id"), answer.value(QStringLiteral("avatar_id"))},
                            {QStringLiteral("name"), answer.value(QStringLiteral("name"))},
                            {QStringLiteral("description"), answer.value(QStringLiteral("description"))},
                            {QStringLiteral("image_url"), image}};
            m_isGenerating = false;
            Q_EMIT generationChanged();
            if (image.typeId() != QMetaType::QString)
                throw std::runtime_error("the finalised avatar has no image address");
            AvatarOption option;
            option.id = textOf(answer, "avatar_id");
            option.name = textOf(answer, "name");
            option.imageUrl = image.toString();
            option.description = textOf(answer, "description");
            co_await CurrentAvatarService::switchTo(option);
            co_await clearPendingAvatarTask();
            succeeded = true;
        } else {
            flowLog(QStringLiteral("_finalizeAvatarCreation: finalize returned success=false"));
            setFlags(false, true);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        flowLog(QStringLiteral("_finalizeAvatarCreation error: ") + failure);
        setFlags(false, true);
    }
    if (!succeeded && m_finalizingJob == job)
        m_finalizingJob.clear(); // a later recovery may try this job again
}

void FirstTimeFlowController::hydrateFromFinalizedResponse(const QVariantMap &response) {
    const QString image = textOf(response, "image_url");
    QString id = textOf(response, "avatar_id");
    if (id.isEmpty())
        id = avatarId();
    QString name = textOf(response, "name");
    if (name.isEmpty())
        name = m_name;
    const QString description = textOf(response, "description");
    m_generatedAvatar = QVariantMap{{QStringLiteral("success"), true},
                                    {QStringLiteral("avatar_id"), id},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("description"), description},
                                    {QStringLiteral("image_url"), image}};
    m_isGenerating = false;
    m_generationFailed = false;
    if (m_executionId)
        m_finalizingJob = *m_executionId;
    stopListeningToAvatarGeneration();
    Q_EMIT generationChanged();
    if (signedInUid() && !id.isEmpty() && !image.isEmpty()) {
        spawn(makeCurrent(AvatarOption{id, name, image, description}));
    }
    spawn(clearPendingAvatarTask());
}

// ---- resuming --------------------------------------------------------------

QCoro::Task<bool> FirstTimeFlowController::checkAndResumePendingAvatarTask() {
    auto keep = shared_from_this();
    const auto uid = signedInUid();
    if (!uid)
        co_return false;
    QString failure;
    try {
        const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(UserDocument::path(*uid)));
        if (!snap.exists)
            co_return false;
        const auto task = UserDocument::pendingAvatarTask(snap.data);
        if (!task)
            co_return false;
        flowLog(QStringLiteral("Found pending avatar task: ") + task->executionId);
        m_executionId = task->executionId;
        m_avatarId = task->avatarId;
        m_generationStarted = true;
        m_isGenerating = true;
        if (m_jobStartedMs < 0)
            m_jobStartedMs = Clock::instance().elapsedMs();
        m_generatedAvatar = pendingAvatar(task->avatarId, task->name, task->description);
        m_name = task->name;
        Q_EMIT inputsChanged();
        Q_EMIT generationChanged();
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    flowLog(QStringLiteral("Error checking pending avatar task: ") + failure);
    co_return false;
}

QCoro::Task<QString> FirstTimeFlowController::recoverPendingTaskFromServer() {
    auto keep = shared_from_this();
    if (!m_executionId || m_executionId->isEmpty())
        co_return QStringLiteral("not_found");
    QVariantMap answer;
    QString failure;
    try {
        answer = co_await m_api.getAvatarJobStatus(*m_executionId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        flowLog(QStringLiteral("recoverPendingTaskFromServer: network error: ") + failure);
        co_return QStringLiteral("error");
    }
    QString status = textOf(answer, "status");
    if (status.isEmpty())
        status = QStringLiteral("error");
    flowLog(QStringLiteral("recoverPendingTaskFromServer: server status=") + status + QStringLiteral(", resp=") +
            QString::fromUtf8(json::encode(answer)));
    if (status == QLatin1String("finalized")) {
        hydrateFromFinalizedResponse(answer);
        co_return status;
    }
    if (status == QLatin1String("ready_to_finalize")) {
        const QString image = textOf(answer, "image_url");
        if (image.isEmpty()) {
            setFlags(false, true);
            co_return QStringLiteral("stuck");
        }
        m_generatedAvatar =
            pendingAvatar(answer.value(QStringLiteral("avatar_id")), answer.value(QStringLiteral("name")),
                          answer.value(QStringLiteral("description")));
        Q_EMIT generationChanged();
        co_await finalizeAvatarCreation(image);
        co_return status;
    }
    if (status == QLatin1String("in_progress")) {
        setFlags(true, false);
        if (!m_subscription)
            startListeningToAvatarGeneration();
        co_return status;
    }
    if (status == QLatin1String("stuck") || status == QLatin1String("failed")) {
        stopListeningToAvatarGeneration();
        setFlags(false, true);
        co_return status;
    }
    if (status == QLatin1String("not_found")) {
        stopListeningToAvatarGeneration();
        co_await clearPendingAvatarTask();
        m_executionId.reset();
        m_avatarId.reset();
        m_generationStarted = false;
        m_isGenerating = false;
        m_jobStartedMs = -1;
        Q_EMIT generationChanged();
        co_return status;
    }
    setFlags(true, std::nullopt);
    if (!m_subscription)
        startListeningToAvatarGeneration();
    co_return QStringLiteral("error");
}

QCoro::Task<void> FirstTimeFlowController::clearPendingAvatarTask() {
    const auto uid = signedInUid();
    if (!uid)
        co_return;
    QString failure;
    try {
        const QVariantMap fields{
            {QString::fromLatin1(UserDocument::kPendingAvatarTask), platform::FieldValue::deleteField()}};
        co_await platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(UserDocument::path(*uid)), fields);
        flowLog(QStringLiteral("Cleared pendingAvatarTask from Firestore"));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        flowLog(QStringLiteral("Failed to clear pendingAvatarTask: ") + failure);
}

void FirstTimeFlowController::resetGenerationState() {
    stopListeningToAvatarGeneration();
    m_generationStarted = false;
    m_isGenerating = false;
    m_generationFailed = false;
    m_snapshotCount = 0;
    m_executionId.reset();
    m_avatarId.reset();
    m_generatedAvatar.clear();
    m_finalizingJob.clear();
    m_jobStartedMs = -1;
    Q_EMIT generationChanged();
}

// ---- names and completion --------------------------------------------------

QCoro::Task<QVariantMap> FirstTimeFlowController::validateAvatarName(QString name) {
    QString failure;
    try {
        const QVariantMap answer = co_await m_api.validateAvatarName(name);
        co_return answer;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    flowLog(QStringLiteral("Error checking username availability: ") + failure);
    co_return QVariantMap{{QStringLiteral("available"), false}, {QStringLiteral("error"), failure}};
}

QCoro::Task<void> FirstTimeFlowController::completeOnboarding() {
    auto keep = shared_from_this();
    const auto uid = signedInUid();
    if (!uid)
        co_return;
    QString failure;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        prefs.setBool(QStringLiteral("firstLoginAfterOnboarding"), true);
        prefs.setBool(QStringLiteral("onboardingComplete"), true);
        const QVariantMap fields{
            {QString::fromLatin1(UserDocument::kOnboardingComplete), true},
            {QString::fromLatin1(UserDocument::kOnboardingCompletedAt), platform::FieldValue::serverTimestamp()}};
        co_await platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(UserDocument::path(*uid)), fields);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        flowLog(QStringLiteral("Error completing onboarding: ") + failure);
        co_return;
    }
    // What the first run was told stays the person's preferences (the Preferences
    // screen shows it, the music studio's voice follows the gender).
    QVariantMap answers = m_answers;
    if (m_gender)
        answers.insert(PreferencesCatalogue::kSelfDescriptionQuestion, *m_gender);
    auto keeping = PreferencesController::keepFirstRunAnswers(answers);
    co_await std::move(keeping);
    dropDraft();
    co_await seedLifeContext();
}

QCoro::Task<void> FirstTimeFlowController::seedLifeContext() {
    QString id = avatarId();
    if (id.isEmpty())
        id = textOf(m_generatedAvatar, "avatar_id");
    const auto uid = signedInUid();
    if (!uid || id.isEmpty())
        co_return;
    // seedLifeContext never throws; its answer is not read.
    co_await m_api.seedLifeContext(id, *uid);
    flowLog(QStringLiteral("Life context seeded for avatar ") + id);
}

} // namespace qm
