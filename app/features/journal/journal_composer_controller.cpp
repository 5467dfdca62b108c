#include "features/journal/journal_composer_controller.h"

#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/journal/journal_migration_service.h"
#include "services/local/media/ffmpeg_wrapper.h"
#include "utils/image_utils.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <cmath>

namespace qm {

JournalComposerController::JournalComposerController(QObject *parent)
    : QObject(parent), m_field(new TextEditingController(this)) {
    // A dictation failure only ends the listening; the box redraws.
    m_dictation = new DictationToggle(
        m_field, [this](const QString &) { Q_EMIT changed(); }, this);
    connect(m_dictation, &DictationToggle::changed, this, &JournalComposerController::changed);
    connect(m_field, &TextEditingController::valueChanged, this, [this] {
        if (m_field->text() == m_text)
            return;
        m_text = m_field->text();
        Q_EMIT changed();
    });
}

JournalComposerController::~JournalComposerController() {
    *m_alive = false;
    m_dictation->dispose();
}

QString JournalComposerController::capitalizeText(const QString &text) {
    if (text.isEmpty())
        return text;
    const QString stop = QStringLiteral(". ");
    QStringList pieces = text.split(stop);
    for (QString &piece : pieces)
        if (!piece.isEmpty())
            piece[0] = piece.at(0).toUpper();
    return pieces.join(stop);
}

void JournalComposerController::setText(const QString &text) {
    // Sentence starts become capitals as the person types; the length never changes,
    // so the caret keeps its place. Dictated words stay as they were recognised.
    const QString written = m_desktopPage || m_dictation->listening() ? text : capitalizeText(text);
    if (written == m_text)
        return;
    m_text = written;
    if (m_field->text() != written)
        m_field->setText(written);
    Q_EMIT changed();
}

void JournalComposerController::toggleDictation() {
    if (!m_submitting)
        m_dictation->toggle();
}

QString JournalComposerController::action() const {
    if (m_dictation->listening())
        return QStringLiteral("stop");
    return m_text.trimmed().isEmpty() ? QStringLiteral("mic") : QStringLiteral("send");
}

void JournalComposerController::act() { spawn(actAsync()); }

QCoro::Task<void> JournalComposerController::actAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_dictation->listening() && m_dictation->session().isStopping()) {
        auto settling = m_dictation->stop();
        co_await std::move(settling);
        if (!*alive)
            co_return;
    }
    const bool empty = m_text.trimmed().isEmpty();
    if (m_dictation->listening()) {
        m_dictation->toggle();
        co_return;
    }
    if (!empty) {
        if (canSubmit())
            co_await save();
        co_return;
    }
    toggleDictation();
}

void JournalComposerController::setSelectedImagePath(const QString &path) {
    if (path == m_attachment)
        return;
    m_attachment = path;
    Q_EMIT changed();
}

namespace {

// The part of a path after its last backslash or slash.
QString composerFileName(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

} // namespace

QString JournalComposerController::attachmentName() const { return composerFileName(m_attachment); }

void JournalComposerController::setSelectedVideoPath(const QString &path) {
    if (path == m_video)
        return;
    m_video = path;
    Q_EMIT changed();
}

QString JournalComposerController::videoName() const { return composerFileName(m_video); }

bool JournalComposerController::isVideoFile(const QString &path) {
    static const QStringList kinds{QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("m4v"),
                                   QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("avi")};
    const QString name = composerFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && kinds.contains(name.mid(dot + 1).toLower());
}

void JournalComposerController::takePicked(const QString &path) {
    if (path.isEmpty())
        return;
    if (isVideoFile(path))
        setSelectedVideoPath(path);
    else
        setSelectedImagePath(path);
}

void JournalComposerController::selectMedia() {
    if (m_submitting)
        return;
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QStringLiteral("Attach a picture or a video to this entry"), QString(),
        QStringLiteral("Pictures and videos (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.mp4 *.mov *.m4v *.mkv *.webm "
                       "*.avi)"));
    takePicked(path);
}

void JournalComposerController::setHome(std::shared_ptr<HomeController> home) { m_home = home; }

QString JournalComposerController::generateTempId(qint64 ms) {
    const qint64 milli = ((ms % 1000) + 1000) % 1000;
    const long number = std::lround(double(milli) / 1000.0 * 9000.0 + 1000.0);
    return QStringLiteral("temp_%1_%2").arg(QString::number(ms), QString::number(number));
}

Analysis JournalComposerController::makeTempEntry(const QString &text, const QDateTime &nowUtc, bool desktopForm) {
    Analysis a;
    a.date = nowUtc.toUTC();
    a.title = QString::fromUtf8(Analysis::kPendingTitle);
    a.analysis = QString::fromUtf8(HomeController::kPendingAnalysis);
    if (desktopForm) {
        a.id = QStringLiteral("temp_") + QString::number(nowUtc.toMSecsSinceEpoch());
        a.entry = text.trimmed();
        a.chakras = QList<Chakra>();
        a.character_suggestions = QList<CharacterSuggestion>();
        a.scenario_suggestions = QList<ScenarioSuggestion>();
        a.source = QStringLiteral("DESKTOP");
        return a;
    }
    a.id = generateTempId(nowUtc.toMSecsSinceEpoch());
    a.entry = QString(text).remove(QLatin1Char('\\'));
    Chakra loading;
    loading.name = QStringLiteral("Loading");
    loading.attributes = QStringList{QStringLiteral("Loading")};
    loading.score = 0.0;
    loading.explanation = QStringLiteral("Loading");
    a.chakras = QList<Chakra>{loading};
    a.character_suggestions = QList<CharacterSuggestion>();
    a.scenario_suggestions = QList<ScenarioSuggestion>();
    a.source = QStringLiteral("MOBILE");
    return a;
}

QCoro::Task<void> JournalComposerController::addJournalEntryData() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return;
    try {
        co_await JournalMigrationService::ensureCurrentUserMigrated();
        const bool counted = co_await JournalMigrationService::addJournalEntry(uid);
        if (counted) {
            const qint64 total = co_await JournalMigrationService::getTotalEntriesCount(uid);
            qDebug().noquote() << "[journal-composer] entry counted; the account has" << total << "entries";
        }
    } catch (...) {
        qDebug().noquote() << "[journal-composer] the entry was not counted:"
                           << log::describe(std::current_exception());
    }
}

Analysis *JournalComposerController::tempRow(const QString &id) {
    for (Analysis &row : m_temps)
        if (row.id == id)
            return &row;
    return nullptr;
}

void JournalComposerController::storeImageUrlForEntry(const QString &text, const QString &url) {
    m_imageUrlsByText->insert(text, url);
}

void JournalComposerController::monitorProcessingTimeout(const QString &text) {
    Timer::singleShot(kStuckAfterMs, this, [this, text] {
        const QString waitingTitle = QString::fromUtf8(Analysis::kPendingTitle);
        const QString waitingText = QString::fromUtf8(HomeController::kPendingAnalysis);
        const auto waiting = [&](const Analysis &e) {
            return e.entry == text && (e.title == waitingTitle || e.analysis == waitingText);
        };
        // The temporary rows stand first in the list.
        std::optional<Analysis> stuck;
        for (const Analysis &e : std::as_const(m_temps))
            if (waiting(e)) {
                stuck = e;
                break;
            }
        if (!stuck)
            if (const std::shared_ptr<HomeController> home = m_home.lock())
                for (const Analysis &e : home->entries())
                    if (waiting(e)) {
                        stuck = e;
                        break;
                    }
        if (!stuck) {
            qDebug().noquote() << "[journal-composer] no waiting row after 30 s for" << text;
            return;
        }
        if (stuck->title == waitingTitle)
            handleProcessingTimeout(stuck->id.value_or(QString()), text);
    });
    monitorForErrorEntries(text);
}

void JournalComposerController::monitorForErrorEntries(const QString &text) {
    // The error-row watch outlives the page: it belongs to the home controller when
    // there is one.
    const std::shared_ptr<HomeController> home = m_home.lock();
    auto *watch = new Timer(home ? static_cast<QObject *>(home.get()) : static_cast<QObject *>(this));
    auto looks = std::make_shared<int>(0);
    const QPointer<JournalComposerController> self(this);
    const std::weak_ptr<HomeController> weakHome = m_home;
    const std::shared_ptr<QHash<QString, QString>> urls = m_imageUrlsByText;
    connect(watch, &Timer::timeout, watch, [watch, looks, self, weakHome, urls, text] {
        ++*looks;
        const auto lostItsPicture = [&text](const Analysis &e) { return e.entry == text && e.isError && !e.picture; };
        const QString url = urls->value(text);
        bool found = false;
        if (self)
            for (Analysis &row : self->m_temps)
                if (lostItsPicture(row)) {
                    found = true;
                    if (!url.isEmpty()) {
                        row = HomeController::withRestoredPicture(row, url);
                        Q_EMIT self->tempEntryChanged();
                    }
                    break;
                }
        const std::shared_ptr<HomeController> h = found ? nullptr : weakHome.lock();
        if (h) {
            for (const Analysis &e : h->entries()) {
                if (lostItsPicture(e)) {
                    found = true;
                    if (!url.isEmpty())
                        h->restoreEntryPicture(e.id.value_or(QString()), url);
                    break;
                }
            }
        }
        if (found || *looks >= kWatchLooks) {
            watch->stop();
            watch->deleteLater();
            return;
        }
        if (*looks % 10 == 0) {
            QStringList rows;
            if (const std::shared_ptr<HomeController> h = weakHome.lock())
                for (const Analysis &e : h->entries())
                    if (e.entry == text)
                        rows << QStringLiteral("%1 \"%2\" error=%3")
                                    .arg(e.id.value_or(QString()), e.title.value_or(QString()),
                                         e.isError ? QStringLiteral("true") : QStringLiteral("false"));
            qDebug().noquote() << "[journal-composer] still no error row to mend for" << text
                               << "; rows of it:" << rows.join(QStringLiteral(", "));
        }
    });
    watch->startPeriodic(kWatchEveryMs);
}

void JournalComposerController::handleProcessingTimeout(const QString &id, const QString &text) {
    const QString url = getStoredImageUrl(text);
    const std::optional<QString> picture = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    const std::shared_ptr<HomeController> home = m_home.lock();
    if (Analysis *row = tempRow(id)) {
        *row = HomeController::timeoutItemFor(*row, text, picture);
        if (home)
            home->markEntryFailed(id);
        Q_EMIT tempEntryChanged();
        return;
    }
    // The home controller leaves an entry whose analysis still runs alone.
    if (home)
        home->timeOutStuckEntry(id, text, picture);
}

void JournalComposerController::pickImage() {
    if (m_submitting)
        return;
    const QString path =
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("Attach an image to this entry"), QString(),
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    if (!path.isEmpty())
        setSelectedImagePath(path);
}

void JournalComposerController::submit() {
    if (!canSubmit())
        return;
    spawn(save());
}

QCoro::Task<void> JournalComposerController::save() {
    if (!canSubmit())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Dictation settles before the text is read: a stop still under way writes its
    // last words first; a running one ends where it is.
    if (m_dictation->listening()) {
        m_dictation->discard();
    } else if (m_dictation->session().isStopping()) {
        auto stopping = m_dictation->stop();
        co_await std::move(stopping);
        if (!*alive || !canSubmit())
            co_return;
    }
    const QString text = m_text.trimmed();
    const QString attachment = m_attachment;
    const QString video = m_video;
    // The desktop page's box waits for this save; the phone layout's takes the next
    // entry at once while this one uploads.
    const bool locks = m_desktopPage;
    if (locks)
        m_submitting = true;
    m_text.clear();
    m_field->setText(QString());
    m_attachment.clear();
    m_video.clear();
    Q_EMIT changed();
    if (!m_desktopPage)
        Q_EMIT focusDropRequested();
    auto processing = processJournalWithImmediateUI(text, attachment, video);
    const bool taken = co_await std::move(processing);
    if (!*alive)
        co_return;
    if (!taken) {
        // Nothing was taken: the text and the picture come back, unless the person
        // already wrote something new.
        if (m_text.isEmpty()) {
            m_text = text;
            m_field->setText(text);
        }
        if (m_attachment.isEmpty())
            m_attachment = attachment;
        if (m_video.isEmpty())
            m_video = video;
        qDebug().noquote() << "[journal-composer] the entry was not taken; its text is kept";
    }
    if (locks)
        m_submitting = false;
    Q_EMIT changed();
    if (m_desktopPage)
        Q_EMIT focusReturnRequested();
}

QCoro::Task<bool> JournalComposerController::processJournalWithImmediateUI(QString text, QString imagePath,
                                                                           QString videoPath) {
    QString tempId;
    try {
        m_temps.prepend(makeTempEntry(text, Clock::instance().now().toUTC(), m_desktopForm));
        tempId = m_temps.first().id.value_or(QString());
        Q_EMIT tempEntryChanged();
        spawn(addJournalEntryData());
        monitorProcessingTimeout(text);
    } catch (...) {
        qDebug().noquote() << "[journal-composer] the entry could not be shown:"
                           << log::describe(std::current_exception());
        screens::showErrorToast(QStringLiteral("Server issue encountered. Please try again later."));
    }
    auto uploading = processWithMediaUpload(text, tempId, imagePath, videoPath);
    const bool taken = co_await std::move(uploading);
    co_return taken;
}

QCoro::Task<bool> JournalComposerController::processWithMediaUpload(QString text, QString tempId, QString imagePath,
                                                                    QString videoPath) {
    // The entry is handed over even when the page closed during the uploads: what
    // the hand-over needs is taken now, and nothing of the page is touched after.
    const std::shared_ptr<bool> alive = m_alive;
    // The desktop page tells nobody of a file left out; the log says it.
    const std::shared_ptr<bool> toasts = m_desktopPage ? std::make_shared<bool>(false) : alive;
    const HandOver handOverTo = m_handOver;
    const std::weak_ptr<HomeController> home = m_home;
    const std::shared_ptr<QHash<QString, QString>> urls = m_imageUrlsByText;
    const ImageUploader imageUploader = m_uploader ? m_uploader : ImageUploader([toasts](QString path) {
        return JournalComposerController::uploadImageFromPath(std::move(path), toasts);
    });
    const VideoUploader videoUploader = m_videoUploader ? m_videoUploader : VideoUploader([toasts](QString path) {
        return JournalComposerController::uploadVideoFromPath(std::move(path), toasts);
    });
    QString imageUrl;
    QString videoUrl;
    try {
        if (!imagePath.isEmpty()) {
            auto uploading = imageUploader(imagePath);
            const std::optional<QString> address = co_await std::move(uploading);
            imageUrl = address.value_or(QString());
            if (imageUrl.isEmpty() && *toasts)
                screens::showErrorToast(QStringLiteral("Couldn't attach the image - saving your entry without it."));
            // Kept at once for the watchers: a row that times out while the video still
            // uploads shows its picture.
            if (!imageUrl.isEmpty()) {
                if (*alive)
                    storeImageUrlForEntry(text, imageUrl);
                else
                    urls->insert(text, imageUrl);
            }
        }
        // The video after the picture, never at the same time.
        if (!videoPath.isEmpty()) {
            auto uploading = videoUploader(videoPath);
            const std::optional<QString> address = co_await std::move(uploading);
            videoUrl = address.value_or(QString());
            if (videoUrl.isEmpty() && *toasts)
                screens::showErrorToast(QStringLiteral("Couldn't attach the video - saving your entry without it."));
        }
    } catch (...) {
        qDebug().noquote() << "[journal-composer] submit failed:" << log::describe(std::current_exception());
    }
    // The temporary row goes in the same turn as the home controller shows its own.
    if (*alive && m_temps.removeIf([&tempId](const Analysis &e) { return e.id == tempId; }) > 0)
        Q_EMIT tempEntryChanged();
    if (handOverTo)
        co_return handOverTo(text, imageUrl, videoUrl);
    const std::shared_ptr<HomeController> h = home.lock();
    co_return h && h->submitEntry(text, imageUrl, videoUrl);
}

QCoro::Task<std::optional<QString>> JournalComposerController::uploadImageFromPath(QString path,
                                                                                   std::shared_ptr<bool> shown) {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !QFileInfo::exists(path)) {
        qDebug().noquote() << "[journal-composer] no image to upload";
        co_return std::nullopt;
    }
    try {
        const QString compressed = co_await ImageUtils::compressImage(path);
        const QString target =
            QStringLiteral("journal_images/%1/%2.jpg").arg(uid, QString::number(Clock::instance().nowMs()));
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        // No content type is set: the store takes it from the compressed JPEG.
        std::shared_ptr<platform::UploadTask> task = storage.putFile(target, compressed);
        auto uploading = task->result();
        co_await std::move(uploading);
        const QUrl address = co_await storage.downloadUrl(target);
        co_return cleanStorageUrl(address.toString());
    } catch (...) {
        qDebug().noquote() << "[journal-composer] image upload failed:" << log::describe(std::current_exception());
        if (!shown || *shown)
            screens::showErrorToast(QStringLiteral("Error uploading image. Please try again."));
    }
    co_return std::nullopt;
}

std::pair<QString, QString> JournalComposerController::videoObject(const QString &uid, qint64 ms,
                                                                   const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const bool mov = extension == QLatin1String("mov");
    return {QStringLiteral("journal_videos/%1/%2.%3")
                .arg(uid, QString::number(ms), mov ? QStringLiteral("mov") : QStringLiteral("mp4")),
            mov ? QStringLiteral("video/quicktime") : QStringLiteral("video/mp4")};
}

QCoro::Task<std::optional<QString>> JournalComposerController::uploadVideoFromPath(QString path,
                                                                                   std::shared_ptr<bool> shown) {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !QFileInfo::exists(path)) {
        qDebug().noquote() << "[journal-composer] no video to upload";
        co_return std::nullopt;
    }
    try {
        auto compressing = FFmpegWrapper::compressForUpload(path);
        const QString upload = co_await std::move(compressing);
        // The name is the uploaded file's: a compressed copy is an mp4.
        const auto [target, contentType] = videoObject(uid, Clock::instance().nowMs(), composerFileName(upload));
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        // The compressed copy is the program's own temporary file: it goes once sent,
        // sent or not; the person's file is never touched.
        const auto dropCopy = qScopeGuard([&] {
            if (upload != path)
                QFile::remove(upload);
        });
        std::shared_ptr<platform::UploadTask> task = storage.putFile(target, upload, contentType);
        auto uploading = task->result();
        co_await std::move(uploading);
        const QUrl address = co_await storage.downloadUrl(target);
        co_return cleanStorageUrl(address.toString());
    } catch (...) {
        qDebug().noquote() << "[journal-composer] video upload failed:" << log::describe(std::current_exception());
        if (!shown || *shown)
            screens::showErrorToast(QStringLiteral("Error uploading video. Please try again."));
    }
    co_return std::nullopt;
}

} // namespace qm
