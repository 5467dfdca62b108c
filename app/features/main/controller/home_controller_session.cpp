// The home controller's start-up, lifecycle, composer with its dictation, the
// person's profile text, the launch counter and the suggestion checkboxes.

#include "features/main/controller/home_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "features/main/controller/global_data.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "services/avatar/social/block_service.h"
#include "services/local/dictation/mic_permission.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/theme/app_theme_service.h"
#include "services/usage/user_activity_service.h"

#include <QColor>
#include <QPointer>

namespace qm {

namespace {

const QColor kErrorSnack(0xE5, 0x48, 0x4D);
const QColor kWarningSnack(0xF5, 0xA5, 0x24);

// The dictation snack bars' text: dark on the light theme, white on the dark one.
QColor snackInk() { return AppThemeService::instance().isLightMode() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white); }

platform::SettingsBox *sessionBox() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    return box.isOpen() ? &box : nullptr;
}

void sessionLog(const QString &m) { log::debug(QStringLiteral("HomeController"), m); }

} // namespace

// ---- start-up --------------------------------------------------------------------

void HomeController::onInit() {
    if (m_initialised)
        return;
    m_initialised = true;
    primeAvatarColdStartFromGetStorage();
    spawn(initializeController());
}

QCoro::Task<void> HomeController::initializeController() {
    const std::shared_ptr<bool> alive = m_alive;
    auto bootstrapping = bootstrapHomeSessionStart();
    co_await std::move(bootstrapping);
    if (!*alive)
        co_return;
    spawn(getAllEntries());
    spawn(avatarThenUsualEnergy());
    refreshBlockList();
    notifyListeners();
    // Hiding or showing an entry, the reveal switch, a lock or unlock: the filtered
    // entries are read again.
    disconnect(m_privacyWorker);
    if (const auto privacy = JournalPrivacyService::registered()) {
        m_privacyWorker = connect(privacy.get(), &JournalPrivacyService::versionChanged, this, [this] {
            Q_EMIT entriesChanged();
            notifyListeners();
        });
    }
    if (m_journalText.text() != GlobalData::composerText)
        m_journalText.setText(GlobalData::composerText);
    if (!m_lifecycleToken) {
        const QPointer<HomeController> self(this);
        m_lifecycleToken = screens::installLifecycleHandler([self](const QString &state) {
            if (self)
                self->didChangeAppLifecycleState(state);
        });
    }
    if (auto *box = sessionBox()) {
        const auto stored = toInt(box->get(QString::fromLatin1(kSessionKey)));
        m_sessionCount = int(stored.value_or(1)) + 1;
        box->put(QString::fromLatin1(kSessionKey), m_sessionCount);
        Q_EMIT sessionChanged();
    }
    // The avatar listener starts afresh for this session, then the short videos are
    // fetched ahead so that the feed opens on them.
    listenToAvatarChanges();
    prefetchVideos();
}

void HomeController::prefetchVideos() {
    try {
        const auto reels = Services::instance().tryFind<ReelsRepository>();
        if (!reels) {
            sessionLog(QStringLiteral("Video prefetch skipped: no ReelsRepository registered"));
            return;
        }
        auto prefetching = [](std::shared_ptr<ReelsRepository> repo) -> QCoro::Task<void> {
            try {
                auto loading = repo->prefetchVideos();
                co_await std::move(loading);
            } catch (const std::exception &e) {
                sessionLog(QStringLiteral("Video prefetch failed: ") + QString::fromUtf8(e.what()));
            }
        };
        spawn(prefetching(reels));
    } catch (const std::exception &e) {
        sessionLog(QStringLiteral("Video prefetch failed to start: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> HomeController::avatarThenUsualEnergy() {
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = getCurrentAvatar();
    co_await std::move(reading);
    if (!*alive)
        co_return;
    auto energy = loadUsualEnergy();
    co_await std::move(energy);
}

QCoro::Task<void> HomeController::bootstrapHomeSessionStart() {
    const std::shared_ptr<bool> alive = m_alive;
    const QString uid = currentAccountId();
    auto *box = sessionBox();
    const QString last = box ? box->get(QString::fromLatin1(kLastInitUidKey)).toString() : QString();
    if (!uid.isEmpty() && !last.isEmpty() && last != uid) {
        // Another account signed in since the last start: nothing of the last one stays.
        screens::clearDecodedImages();
        if (m_currentAvatar) {
            m_currentAvatar.reset();
            ++m_avatarVersion;
            Q_EMIT avatarChanged();
        }
        try {
            if (box)
                box->remove(QString::fromLatin1(kColdStartAvatarKey));
        } catch (const std::exception &) {
            // A copy that could not be removed is never read for this account.
        }
    }
    if (!uid.isEmpty() && box)
        box->put(QString::fromLatin1(kLastInitUidKey), uid);
    if (!m_currentAvatar && !uid.isEmpty()) {
        auto reading = StoragePrefs::getCachedCurrentAvatarMap();
        const std::optional<QVariantMap> cached = co_await std::move(reading);
        if (*alive && isOpenFor(uid) && cached && !m_currentAvatar) {
            m_currentAvatar = cached;
            persistAvatarColdStartToGetStorage(*cached);
            ++m_avatarVersion;
            Q_EMIT avatarChanged();
            notifyListeners();
        }
    }
}

void HomeController::refreshBlockList() {
    if (currentAccountId().isEmpty())
        return;
    spawn(BlockService::instance().load(true));
}

void HomeController::didChangeAppLifecycleState(const QString &state) {
    if (state == QLatin1String("resumed"))
        refreshBlockList();
}

// ---- the composer ------------------------------------------------------------------

void HomeController::setComposerText(const QString &text) {
    if (text != m_journalText.text())
        m_journalText.setText(text);
}

DictationSession &HomeController::dictation() {
    if (!m_dictation) {
        m_voiceStt = std::make_unique<VoiceStt>();
        const QPointer<HomeController> self(this);
        m_dictation = new DictationSession(
            m_voiceStt.get(), &m_journalText,
            [self] {
                if (self)
                    self->onDictationChanged();
            },
            [self](QString message) {
                if (self)
                    self->onDictationFatal(message);
            },
            QStringLiteral("en_US"), this);
    }
    return *m_dictation;
}

QCoro::Task<void> HomeController::requestMicrophonePermission() {
    auto asking = MicPermission::request();
    co_await std::move(asking);
}

void HomeController::toggleDictation() { spawn(toggleRecording()); }

QCoro::Task<void> HomeController::toggleRecording() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isRecording) {
        m_isRecording = false;
        Q_EMIT recordingChanged();
        auto stopping = dictation().stop();
        co_await std::move(stopping);
        if (!*alive)
            co_return;
        trackDictationEnd();
        Q_EMIT recordingChanged();
        co_return;
    }
    QString failure;
    try {
        auto asking = requestMicrophonePermission();
        co_await std::move(asking);
        if (!*alive)
            co_return;
        m_isRecording = true;
        m_recordingStartedAt = Clock::instance().now();
        Q_EMIT recordingChanged();
        auto starting = dictation().start();
        const bool started = co_await std::move(starting);
        if (!*alive)
            co_return;
        if (started)
            UserActivityService::trackVoiceRecordingStarted();
        else
            failure = QStringLiteral("the speech engine did not start");
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty() || !*alive)
        co_return;
    log::print(QStringLiteral("Error starting recording: ") + failure);
    m_isRecording = false;
    m_recordingStartedAt.reset();
    Q_EMIT recordingChanged();
    UserActivityService::trackError(QStringLiteral("toggleRecording_start"), QStringLiteral("voice_recording_error"));
    screens::showInkedSnackbar(QString::fromLatin1(kRecordingErrorText), QString::fromLatin1(kRecordingErrorTitle),
                               kErrorSnack, snackInk());
}

QCoro::Task<void> HomeController::settleDictation() {
    if (!m_dictation)
        co_return;
    auto stopping = m_dictation->stop();
    co_await std::move(stopping);
}

void HomeController::trackDictationEnd() {
    const std::optional<QDateTime> started = std::exchange(m_recordingStartedAt, std::nullopt);
    if (!started)
        return;
    try {
        UserActivityService::trackVoiceRecordingUsed(started->secsTo(Clock::instance().now()));
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error updating STT usage: ") + QString::fromUtf8(e.what()));
    }
}

void HomeController::onDictationChanged() { notifyListeners(); }

void HomeController::onDictationFatal(const QString &message) {
    m_isRecording = false;
    trackDictationEnd();
    Q_EMIT recordingChanged();
    notifyListeners();
    screens::showInkedSnackbar(message, QString::fromLatin1(kRecordingStoppedTitle), kWarningSnack, snackInk());
}

// ---- profile, showcase, checkboxes ---------------------------------------------------

void HomeController::loadProfile() { spawn(getProfile()); }

QCoro::Task<void> HomeController::getProfile() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QString uid = currentAccountId();
        if (uid.isEmpty())
            throw std::runtime_error("nobody is signed in");
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive)
            co_return;
        if (!doc.exists)
            throw std::runtime_error("there is no user document");
        const QVariant profile = doc.data.value(QStringLiteral("profile"));
        if (!isMap(profile))
            throw std::runtime_error("the user document has no profile");
        m_profile = profile.toMap();
        m_fullName = stringText(m_profile.value(QStringLiteral("full_name")));
        m_profileDescription = stringText(m_profile.value(QStringLiteral("description")));
        Q_EMIT profileChanged();
        notifyListeners();
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error fetching profile data: ") + QString::fromUtf8(e.what()));
    }
}

void HomeController::setShowcaseValue() {
    auto *box = sessionBox();
    m_journalShowcaseSeen = box ? box->get(QString::fromLatin1(kShowcaseKey)).toBool() : false;
    Q_EMIT sessionChanged();
}

QVariantList HomeController::checkboxes() const {
    QVariantList out;
    for (const bool b : m_checkboxes)
        out.append(b);
    return out;
}

void HomeController::initializeCheckboxes(int count, const QVariantList &selected) {
    m_checkboxes = QList<bool>(qMax(0, count), false);
    for (const QVariant &v : selected) {
        const auto i = toInt(v);
        if (i && *i >= 0 && *i < count)
            m_checkboxes[int(*i)] = true;
    }
    // Told after the frame that asked is drawn.
    const QPointer<HomeController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                Q_EMIT self->checkboxesChanged();
                self->notifyListeners();
            }
        },
        Qt::QueuedConnection);
}

void HomeController::changeIndex() { notifyListeners(); }

} // namespace qm
