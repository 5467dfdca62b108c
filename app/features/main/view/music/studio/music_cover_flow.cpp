#include "features/main/view/music/studio/music_cover_flow.h"

#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/music/studio/music_cover_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "widgets/toast/qm_toast.h"

namespace qm {

namespace {

void coverDialogLog(const QString &message) { log::devLog(QStringLiteral("music-cover"), message); }

bool isFinal(const QString &status) {
    return status == QLatin1String("completed") || status == QLatin1String("failed");
}

QString textOf(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

} // namespace

MusicCoverFlow::MusicCoverFlow(QObject *parent) : QObject(parent) {
    m_poll = new Timer(this);
    m_timeout = new Timer(this);
    connect(m_poll, &Timer::timeout, this, [this] { poll(); });
    connect(m_timeout, &Timer::timeout, this, [this] {
        if (m_stage != QLatin1String("preview") || isFinal(m_status))
            return;
        m_status = QStringLiteral("failed");
        m_error = kTimeoutText;
        Q_EMIT changed();
    });
}

MusicCoverFlow::~MusicCoverFlow() {
    *m_alive = false;
    stopFollowing();
}

void MusicCoverFlow::setStage(const QString &stage) {
    if (m_stage == stage)
        return;
    m_stage = stage;
    ++m_openCount;
    Q_EMIT changed();
}

bool MusicCoverFlow::open(const QString &musicId, const QString &uploadScopeId) {
    auto controller = MusicLibraryController::getOrCreate();
    const QString id = musicId.trimmed();
    for (const QList<MusicTrack> *list : {&controller->avatarTracks(), &controller->tracks()}) {
        for (const MusicTrack &t : *list) {
            if (!id.isEmpty() && t.musicId && t.musicId->trimmed() == id) {
                openTrack(t, uploadScopeId);
                return true;
            }
        }
    }
    return false;
}

void MusicCoverFlow::openTrack(const MusicTrack &track, const QString &uploadScopeId) {
    stopFollowing();
    m_controller = MusicLibraryController::getOrCreate();
    m_track = track;
    m_uploadScopeId = uploadScopeId.trimmed();
    m_promptText.clear();
    m_references.clear();
    m_avatarPortrait.clear();
    setStage(QStringLiteral("prompt"));
    Q_EMIT changed();
    spawn(seedPortrait());
}

QCoro::Task<void> MusicCoverFlow::seedPortrait() {
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const int shown = m_openCount;
    try {
        auto reading = home->getCurrentAvatar(false);
        const std::optional<QVariantMap> avatar = co_await std::move(reading);
        if (!*alive || shown != m_openCount || !avatar)
            co_return;
        QString portrait = textOf(avatar->value(QStringLiteral("imageUrl")));
        if (portrait.isEmpty())
            portrait = textOf(avatar->value(QStringLiteral("image_url")));
        portrait = portrait.trimmed();
        if (!portrait.startsWith(QLatin1String("http")))
            co_return;
        m_avatarPortrait = portrait;
        if (!m_references.contains(portrait))
            m_references.prepend(portrait);
        Q_EMIT changed();
    } catch (const std::exception &e) {
        coverDialogLog(QStringLiteral("portrait not seeded: ") + QString::fromUtf8(e.what()));
    }
}

QString MusicCoverFlow::trackTitle() const { return music_cover::shownTitle(m_track); }

void MusicCoverFlow::setReferences(const QStringList &references) {
    if (m_references == references)
        return;
    m_references = references;
    Q_EMIT changed();
}

void MusicCoverFlow::removeReference(int index) {
    if (index < 0 || index >= m_references.size())
        return;
    m_references.removeAt(index);
    Q_EMIT changed();
}

QString MusicCoverFlow::uploadScope() const {
    if (!m_uploadScopeId.isEmpty())
        return m_uploadScopeId;
    const QString id = m_track.musicId.value_or(QString()).trimmed();
    return id.isEmpty() ? QStringLiteral("track") : id;
}

QString MusicCoverFlow::infoLine() const {
    if (!m_avatarPortrait.isEmpty())
        return QStringLiteral(
            "Your avatar is added by default \u2014 remove it above if you don't want it in the art.");
    return QStringLiteral("Added images steer the look of the cover.");
}

void MusicCoverFlow::dismissPrompt() {
    if (m_stage == QLatin1String("prompt"))
        setStage(QStringLiteral("closed"));
}

void MusicCoverFlow::generate() {
    if (m_stage != QLatin1String("prompt"))
        return;
    const QString trimmed = m_promptText.trimmed();
    const std::optional<QString> prompt = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    const QStringList references = m_references;
    const std::optional<bool> includeAvatar =
        m_avatarPortrait.isEmpty() ? std::nullopt : std::optional<bool>(references.contains(m_avatarPortrait));
    setStage(QStringLiteral("starting"));
    spawn(start(prompt, references, includeAvatar));
}

QCoro::Task<void> MusicCoverFlow::start(std::optional<QString> prompt, QStringList references,
                                        std::optional<bool> includeAvatar) {
    const std::shared_ptr<bool> alive = m_alive;
    auto controller = m_controller ? m_controller : MusicLibraryController::getOrCreate();
    auto starting = controller->startCoverRegeneration(m_track, references, prompt, includeAvatar);
    const std::optional<QString> executionId = co_await std::move(starting);
    if (!*alive || m_stage != QLatin1String("starting"))
        co_return;
    if (!executionId) {
        // The controller told the person why.
        setStage(QStringLiteral("closed"));
        co_return;
    }
    openPreview(*executionId);
}

void MusicCoverFlow::openPreview(const QString &executionId) {
    m_executionId = executionId;
    m_status = QStringLiteral("generating");
    m_tempImageUrl.reset();
    m_error.reset();
    m_busy = false;
    setStage(QStringLiteral("preview"));
    m_registration = m_controller->listenToCoverGeneration(
        executionId, [this](const QVariantMap &update) { apply(update); },
        [](const QString &error) { coverDialogLog(QStringLiteral("[cover] snapshot stream error: ") + error); });
    m_poll->startPeriodic(kPollMs);
    m_timeout->start(kTimeoutMs);
    Q_EMIT changed();
}

void MusicCoverFlow::poll() {
    if (m_stage != QLatin1String("preview") || m_busy || isFinal(m_status))
        return;
    const std::shared_ptr<bool> alive = m_alive;
    auto fetch = [](MusicCoverFlow *self, std::shared_ptr<bool> alive,
                    std::shared_ptr<MusicLibraryController> controller, QString id) -> QCoro::Task<void> {
        try {
            auto reading = controller->fetchCoverGenerationOnce(id);
            const std::optional<QVariantMap> update = co_await std::move(reading);
            if (*alive && update && !update->isEmpty() && self->m_executionId == id)
                self->apply(*update);
        } catch (const std::exception &e) {
            coverDialogLog(QStringLiteral("[cover] poll failed: ") + QString::fromUtf8(e.what()));
        }
    };
    spawn(fetch(this, alive, m_controller, m_executionId));
}

bool MusicCoverFlow::polling() const { return m_poll->isActive() || m_timeout->isActive(); }

void MusicCoverFlow::apply(const QVariantMap &update) {
    if (m_stage != QLatin1String("preview") || m_busy)
        return;
    const QString status = textOf(update.value(QStringLiteral("status")));
    if (status == QLatin1String("not_found"))
        return;
    m_status = status.isEmpty() ? QStringLiteral("unknown") : status;
    const QString image = textOf(update.value(QStringLiteral("temp_image_url")));
    m_tempImageUrl = image.isEmpty() ? std::nullopt : std::optional<QString>(image);
    const QString error = textOf(update.value(QStringLiteral("error")));
    m_error = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    if (isFinal(m_status)) {
        m_poll->stop();
        m_timeout->stop();
    }
    Q_EMIT changed();
}

void MusicCoverFlow::stopFollowing() {
    m_registration.remove();
    if (m_poll)
        m_poll->stop();
    if (m_timeout)
        m_timeout->stop();
}

void MusicCoverFlow::discard() {
    if (m_stage != QLatin1String("preview"))
        return;
    spawn(cancelThenClose());
}

QCoro::Task<void> MusicCoverFlow::cancelThenClose() {
    const std::shared_ptr<bool> alive = m_alive;
    const int shown = m_openCount;
    auto controller = m_controller;
    auto cancelling = controller->cancelCoverRegeneration(m_executionId);
    co_await std::move(cancelling);
    if (!*alive || shown != m_openCount)
        co_return;
    stopFollowing();
    setStage(QStringLiteral("closed"));
}

void MusicCoverFlow::closePreview() {
    if (m_stage != QLatin1String("preview"))
        return;
    stopFollowing();
    setStage(QStringLiteral("closed"));
}

void MusicCoverFlow::keep() {
    if (m_stage != QLatin1String("preview") || m_busy || !m_tempImageUrl)
        return;
    spawn(keepPicture());
}

QCoro::Task<void> MusicCoverFlow::keepPicture() {
    m_busy = true;
    // Nothing later changes what the person chose.
    m_registration.remove();
    Q_EMIT changed();
    const std::shared_ptr<bool> alive = m_alive;
    const int shown = m_openCount;
    auto controller = m_controller;
    auto confirming = controller->confirmCoverImage(m_track, *m_tempImageUrl, m_executionId);
    const bool stored = co_await std::move(confirming);
    if (!*alive || shown != m_openCount)
        co_return;
    m_busy = false;
    if (stored) {
        // What was said about the job is over with it.
        QmToast::instance().hideSnackbars();
        stopFollowing();
        setStage(QStringLiteral("closed"));
        co_return;
    }
    Q_EMIT changed();
}

// ---------------------------------------------------------------- what the preview shows

QString MusicCoverFlow::headerTitle() const {
    if (m_status == QLatin1String("completed"))
        return QStringLiteral("Preview Ready");
    if (m_status == QLatin1String("failed"))
        return QStringLiteral("Generation Failed");
    return QStringLiteral("Creating Cover...");
}

QString MusicCoverFlow::accent() const {
    if (m_status == QLatin1String("completed"))
        return QStringLiteral("green");
    if (m_status == QLatin1String("failed"))
        return QStringLiteral("red");
    return QStringLiteral("purple");
}

bool MusicCoverFlow::showsWait() const {
    return m_status == QLatin1String("generating") || m_status == QLatin1String("processing");
}

QString MusicCoverFlow::statusLine() const {
    if (m_status == QLatin1String("completed"))
        return QStringLiteral("Do you want to use this cover art for your track?");
    if (m_status == QLatin1String("failed"))
        return m_error.value_or(QStringLiteral("Failed to generate cover. Please try again."));
    if (m_status == QLatin1String("generating"))
        return QStringLiteral("This may take up to 2 minutes...");
    return QStringLiteral("Processing...");
}

QString MusicCoverFlow::buttons() const {
    if (m_status == QLatin1String("completed") && m_tempImageUrl)
        return QStringLiteral("keep");
    if (m_status == QLatin1String("failed"))
        return QStringLiteral("close");
    return QStringLiteral("cancel");
}

QString MusicCoverFlow::previewContent() const {
    if (m_status == QLatin1String("completed") && m_tempImageUrl)
        return QStringLiteral("image");
    if (m_status == QLatin1String("failed"))
        return QStringLiteral("failed");
    return QStringLiteral("progress");
}

QString MusicCoverFlow::previewError() const { return m_error.value_or(QStringLiteral("An error occurred")); }

} // namespace qm
