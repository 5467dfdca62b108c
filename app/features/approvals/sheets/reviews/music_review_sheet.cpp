#include "features/approvals/sheets/reviews/music_review_sheet.h"

#include "core/failure_words.h"
#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/sheet_route.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/publishing/reviews/action_required_service.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <algorithm>

namespace qm {

namespace {

MusicReviewLibrary &installedLibrary() {
    static MusicReviewLibrary library;
    return library;
}

void tell(const QString &text) {
    QmToast::instance().showBottomSnackbar(text, QString(), QColor(), MusicReviewSheetModel::kNoticeMs);
}

QString trimmedOr(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

MusicReviewSheetModel::MusicReviewSheetModel(ActionRequiredItem item, QObject *parent)
    : QObject(parent), m_item(std::move(item)) {
    m_takes = takesOf(m_item);
    m_lyrics = m_item.config.lyricsSample.value_or(QString());
    m_style = m_item.config.musicStyle.value_or(QString());
    m_instrumental = m_item.config.instrumental;
    m_saveTimer = new Timer(this);
    connect(m_saveTimer, &Timer::timeout, this, [this] { writeEdits(); });
}

MusicReviewSheetModel::~MusicReviewSheetModel() = default;

DialogRoute *MusicReviewSheetModel::open(const ActionRequiredItem &item, QQuickItem *place) {
    return SheetRoute::openFor(place, QString::fromLatin1(kView), new MusicReviewSheetModel(item));
}

void MusicReviewSheetModel::setRoute(DialogRoute *route) {
    m_route = route;
    if (route)
        connect(route, &DialogRoute::closed, this, [this] { closedByRoute(); });
}

void MusicReviewSheetModel::setLibrary(MusicReviewLibrary library) { installedLibrary() = std::move(library); }
const MusicReviewLibrary &MusicReviewSheetModel::library() { return installedLibrary(); }

bool MusicReviewSheetModel::shown() const { return m_route && m_route->isOpen(); }

QStringList MusicReviewSheetModel::takesOf(const ActionRequiredItem &item) {
    QStringList takes;
    for (const QString &url : item.config.mediaUrls)
        if (!url.isEmpty())
            takes << url;
    if (takes.isEmpty()) {
        const QString main = trimmedOr(item.config.mediaUrl);
        if (!main.isEmpty())
            takes << main;
    }
    return takes;
}

// ---- what it shows ----

QString MusicReviewSheetModel::title() const {
    const QString track = m_item.config.trackTitle.value_or(QString());
    if (!track.isEmpty())
        return track;
    const QString content = m_item.config.contentTitle.value_or(QString());
    return content.isEmpty() ? QStringLiteral("Your track") : content;
}

QString MusicReviewSheetModel::hook() const { return m_item.config.hook.value_or(QString()); }

QVariant MusicReviewSheetModel::createdAt() const {
    return m_item.createdAt ? QVariant(*m_item.createdAt) : QVariant();
}

QString MusicReviewSheetModel::coverUrl() const { return trimmedOr(m_item.config.coverUrl); }

QString MusicReviewSheetModel::takesTitle() const {
    return m_takes.size() < 2 ? QStringLiteral("Your track") : QStringLiteral("Two takes \u2014 listen and pick");
}

QString MusicReviewSheetModel::takesNote() const {
    return m_takes.size() < 2 ? QString() : QStringLiteral("Tap a take to select it, then publish that one.");
}

int MusicReviewSheetModel::chosenIndex() const {
    if (m_takes.isEmpty())
        return 0;
    return std::clamp(m_selected, 0, int(m_takes.size()) - 1);
}

QString MusicReviewSheetModel::publishLabel() const {
    if (m_takes.size() < 2)
        return QStringLiteral("Publish");
    return QStringLiteral("Publish Take ") + QString::number(chosenIndex() + 1);
}

QVariantMap MusicReviewSheetModel::takeAttachment(int index) const {
    if (index < 0 || index >= m_takes.size())
        return {};
    QVariantMap song{{QStringLiteral("type"), QStringLiteral("music")},
                     {QStringLiteral("url"), m_takes.at(index)},
                     {QStringLiteral("title"), title()}};
    if (!coverUrl().isEmpty())
        song.insert(QStringLiteral("thumbnail_url"), coverUrl());
    return song;
}

// ---- edits ----

QVariantMap MusicReviewSheetModel::edits() const {
    return {{QStringLiteral("lyricsSample"), m_lyrics.trimmed()},
            {QStringLiteral("musicStyle"), m_style.trimmed()},
            {QStringLiteral("instrumental"), m_instrumental}};
}

bool MusicReviewSheetModel::savePending() const { return m_saveTimer->isActive(); }

void MusicReviewSheetModel::setLyrics(const QString &text) {
    if (text == m_lyrics)
        return;
    m_lyrics = text;
    queueSave();
}

void MusicReviewSheetModel::setStyle(const QString &text) {
    if (text == m_style)
        return;
    m_style = text;
    queueSave();
}

void MusicReviewSheetModel::setInstrumental(bool on) {
    if (on != m_instrumental) {
        m_instrumental = on;
        emit instrumentalChanged();
    }
    queueSave();
}

void MusicReviewSheetModel::select(int index) {
    if (index < 0 || index >= m_takes.size() || index == m_selected)
        return;
    m_selected = index;
    emit selectedChanged();
}

void MusicReviewSheetModel::queueSave() {
    m_saveTimer->stop();
    m_saveTimer->start(kSaveDelayMs);
}

void MusicReviewSheetModel::writeEdits() {
    // Not awaited: a failed write is retried by the next change.
    spawn([](QString eventId, QVariantMap values) -> QCoro::Task<void> {
        auto writing = ActionRequiredService::autosaveIdeaEdits(std::move(eventId), std::move(values));
        co_await std::move(writing);
    }(m_item.eventId, edits()));
}

QCoro::Task<bool> MusicReviewSheetModel::flushSave() {
    m_saveTimer->stop();
    auto writing = ActionRequiredService::autosaveIdeaEdits(m_item.eventId, edits());
    const bool written = co_await std::move(writing);
    co_return written;
}

void MusicReviewSheetModel::closedByRoute() {
    // An edit still waiting for its moment is written now, whichever way the sheet
    // closed; the write outlives the sheet.
    if (!savePending())
        return;
    m_saveTimer->stop();
    writeEdits();
}

void MusicReviewSheetModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

// ---- actions ----

QCoro::Task<std::optional<MusicTrack>> MusicReviewSheetModel::findTrack(QString url) {
    auto lookUp = [&url]() -> std::optional<MusicTrack> {
        const MusicReviewLibrary &lib = library();
        if (!lib.tracks)
            return std::nullopt;
        const QList<MusicTrack> tracks = lib.tracks();
        const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const MusicTrack &t) { return t.url == url; });
        return it == tracks.end() ? std::nullopt : std::optional<MusicTrack>(*it);
    };
    if (std::optional<MusicTrack> found = lookUp())
        co_return found;
    if (const auto reload = library().reload) {
        auto loading = reload();
        co_await std::move(loading);
    }
    co_return lookUp();
}

void MusicReviewSheetModel::publish() {
    if (m_busy || m_takes.isEmpty())
        return;
    setBusy(true);
    spawn(publishTask(this));
}

QCoro::Task<void> MusicReviewSheetModel::publishTask(QPointer<MusicReviewSheetModel> self) {
    const QString eventId = self->m_item.eventId;
    const QString url = self->m_takes.at(self->chosenIndex());
    std::exception_ptr failure;
    try {
        auto finding = findTrack(url);
        const std::optional<MusicTrack> track = co_await std::move(finding);
        if (!track) {
            if (self && self->shown()) {
                self->setBusy(false);
                tell(QString::fromUtf8(kTakeMissing));
            }
            co_return;
        }
        const auto publisher = library().publish;
        bool published = false;
        if (publisher) {
            auto publishing = publisher(*track);
            published = co_await std::move(publishing);
        }
        if (!published) {
            // Dismissed, or the library said why it failed: the idea still waits.
            if (self && self->shown())
                self->setBusy(false);
            co_return;
        }
        auto resolving = ActionRequiredService::resolveIdea(eventId);
        co_await std::move(resolving);
        if (self && self->shown())
            DialogHost::maybeClose(self->m_route);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    log::debug(QStringLiteral("music-review"), QStringLiteral("publish failed: ") + errorText(failure));
    if (self && self->shown()) {
        self->setBusy(false);
        tell(FailureWords::after(QString::fromUtf8(kPublishFailed), FailureWords::reasonOf(failure)));
    }
}

void MusicReviewSheetModel::remake() {
    if (m_busy)
        return;
    setBusy(true);
    spawn(remakeTask(this));
}

QCoro::Task<void> MusicReviewSheetModel::remakeTask(QPointer<MusicReviewSheetModel> self) {
    auto flushing = self->flushSave();
    co_await std::move(flushing);
    if (!self)
        co_return;
    // The item carries the edited words too, so nothing reads the old ones.
    ActionRequiredItem item = self->m_item;
    const QVariantMap values = self->edits();
    for (auto it = values.begin(); it != values.end(); ++it)
        item.widgetConfig.insert(it.key(), it.value());
    item.config.lyricsSample = values.value(QStringLiteral("lyricsSample")).toString();
    item.config.musicStyle = values.value(QStringLiteral("musicStyle")).toString();
    item.config.instrumental = values.value(QStringLiteral("instrumental")).toBool();
    auto starting = ActionRequiredService::generateFromIdea(std::move(item));
    const IdeaStartResult result = co_await std::move(starting);
    if (!self || !self->shown())
        co_return;
    if (result.started) {
        DialogHost::maybeClose(self->m_route);
        tell(QString::fromUtf8(kRemaking));
        co_return;
    }
    self->setBusy(false);
    tell(QString::fromUtf8(kRemakeFailed));
}

void MusicReviewSheetModel::newCover() {
    if (m_busy || m_takes.isEmpty())
        return;
    setBusy(true);
    spawn(coverTask(this));
}

QCoro::Task<void> MusicReviewSheetModel::coverTask(QPointer<MusicReviewSheetModel> self) {
    const QString url = self->m_takes.at(self->chosenIndex());
    std::optional<MusicTrack> track;
    try {
        auto finding = findTrack(url);
        track = co_await std::move(finding);
    } catch (const std::exception &e) {
        // A library that cannot be read has no track to give a cover.
        log::debug(QStringLiteral("music-review"),
                   QStringLiteral("cover lookup failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !self->shown())
        co_return;
    self->setBusy(false);
    if (!track || !track->musicId) {
        tell(QString::fromUtf8(kTrackMissing));
        co_return;
    }
    emit self->coverRequested(*track->musicId, self->m_item.eventId);
}

void MusicReviewSheetModel::discuss() {
    if (m_busy)
        return;
    spawn(talkTask(this));
}

QCoro::Task<void> MusicReviewSheetModel::talkTask(QPointer<MusicReviewSheetModel> self) {
    const auto &talk = ApprovalSheetSetup::hooks().talkAbout;
    if (!talk) {
        tell(QStringLiteral("Couldn't open the chat. Try again."));
        co_return;
    }
    QPointer<DialogRoute> route = self->m_route;
    const std::pair<QString, QString> target = talkTarget(self->m_item);
    auto talking = talk(target.second, target.first, [route] { DialogHost::maybeClose(route); });
    co_await std::move(talking);
}

std::pair<QString, QString> MusicReviewSheetModel::talkTarget(const ActionRequiredItem &item) {
    const QString eventId = item.eventId.trimmed();
    if (!eventId.isEmpty())
        return {QStringLiteral("approval"), eventId};
    return {QStringLiteral("post_draft"), item.reviewId.trimmed()};
}

void MusicReviewSheetModel::close() { DialogHost::maybeClose(m_route); }

} // namespace qm
