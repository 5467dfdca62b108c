#include "features/approvals/sheets/social_post/social_post_sheet.h"

#include "core/account_scope.h"
#include "core/failure_words.h"
#include "core/screen_requests.h"
#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "features/approvals/sheets/sheet_route.h"
#include "features/approvals/sheets/social_post/social_post_media.h"
#include "features/loops/model/board/post_review.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/editor/editor_launcher.h"
#include "services/publishing/reviews/video_review_service.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

const QColor kPostGreen = QColor::fromRgbF(0.08f, 0.40f, 0.22f, 0.95f);
const QColor kPostDarkRed = QColor::fromRgbF(0.55f, 0.09f, 0.09f, 0.95f);
const QColor kPostRed = QColor::fromRgbF(0.8f, 0.16f, 0.16f, 0.9f);
const QColor kPostOrange = QColor::fromRgbF(0.93f, 0.52f, 0.12f, 0.95f);
const QColor kPostAccent = QColor::fromRgbF(0.29f, 0.61f, 0.85f, 0.95f);

// Each line carries its own tag ("[APPROVALS-SHEET] " or "[ApprovalSheet] ").
void sheetLog(const QString &line) { log::debug(line); }

QString spText(const QVariant &value) { return textOrNumber(value).trimmed(); }

// The longer lines show a value only as there (a check mark) or empty (an empty-set
// sign), never the value: addresses and ids stay out of the log.
QString mark(bool present) { return present ? QStringLiteral("\u2713") : QStringLiteral("\u2205"); }
QString marked(const char *label, bool present) {
    return QLatin1Char(' ') + QString::fromLatin1(label) + QLatin1Char('=') + mark(present);
}
// Whether a document's value is there: text that is not blank, a list or map that is not
// empty, any other value. Whatever its kind: the log reads what a faulty document holds.
bool held(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString)
        return !value.toString().trimmed().isEmpty();
    if (isList(value))
        return !listOf(value).isEmpty();
    if (isMap(value))
        return !mapOf(value).isEmpty();
    return true;
}
bool heldAny(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (held(data.value(QString::fromLatin1(key))))
            return true;
    return false;
}
// What an event or draft snapshot holds of the post's media.
QString snapshotPresence(const QString &kind, const QVariantMap &data) {
    if (kind == QLatin1String("draft"))
        return marked("audio", heldAny(data, {"audio_url", "audioUrl", "music_url", "musicUrl"})) +
               marked("video", heldAny(data, {"video_url", "videoUrl"})) +
               marked("image", heldAny(data, {"image_url", "imageUrl"})) +
               marked("imageUrls", heldAny(data, {"image_urls", "imageUrls"})) +
               marked("contentType", heldAny(data, {"content_type"}));
    const QVariant config = data.value(QStringLiteral("widgetConfig"));
    const QVariantMap map = isMap(config) ? mapOf(config) : QVariantMap();
    return marked("widgetConfig", held(config)) +
           marked("mediaUrl", heldAny(map, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl",
                                            "music_url", "musicUrl", "image_url", "imageUrl"})) +
           marked("mediaType", heldAny(map, {"media_type", "mediaType"})) +
           marked("contentType", heldAny(map, {"content_type", "contentType"})) +
           marked("thumbnail", !SocialPostMedia::artworkUrl(map).isEmpty()) +
           marked("mediaUrls", heldAny(map, {"media_urls", "mediaUrls"})) +
           marked("pendingExecutions", heldAny(map, {"pending_execution_ids"}));
}
// What the sheet holds of the post's media after an update.
QString mediaPresence(const QString &url, const QString &type, const QString &contentType, const QString &thumbnail,
                      const QStringList &urls) {
    return marked("mediaUrl", !url.isEmpty()) + marked("mediaType", !type.isEmpty()) +
           marked("contentType", !contentType.isEmpty()) + marked("thumbnail", !thumbnail.isEmpty()) +
           marked("mediaUrls", !urls.isEmpty());
}
// The names of a document's fields, for the log; none of their values.
QString keysOf(const QVariantMap &data) {
    return data.isEmpty() ? mark(false) : QStringList(data.keys()).join(QLatin1Char(','));
}

QDateTime localNow() { return Clock::instance().now().toLocalTime(); }

QStringList spStrings(const QVariant &value) {
    QStringList out;
    if (!isList(value))
        return out;
    for (const QVariant &element : listOf(value)) {
        const QString text = spText(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace

SocialPostApprovalSheetModel::SocialPostApprovalSheetModel(ActionRequiredItem item, QObject *parent)
    : QObject(parent), m_item(std::move(item)) {
    m_edits.title = SocialPostRules::startingTitle(m_item);
    m_edits.caption = SocialPostRules::startingCaption(m_item);
    m_mediaUrl = m_item.config.mediaUrl.value_or(QString());
    m_mediaType = m_item.config.mediaType.value_or(QString());
    m_mediaUrls = m_item.config.mediaUrls;
    m_resolvedContentType = m_item.config.contentType.value_or(QString());
    m_thumbnailUrl = m_item.config.thumbnailUrl.value_or(QString());
    sheetLog(
        QStringLiteral("[APPROVALS-SHEET] init event=%1 review=%2 content=%3 hasMedia=%4 hasThumb=%5 "
                       "pendingExec=%6")
            .arg(m_item.eventId, m_item.reviewId,
                 m_resolvedContentType.isEmpty() ? SocialPostRules::inferContentType(m_item) : m_resolvedContentType,
                 m_mediaUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                 m_thumbnailUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
            .arg(m_item.config.pendingExecutionIds.value_or(QStringList()).size()));
    sheetLog(QStringLiteral("[ApprovalSheet] init") + marked("event", !m_item.eventId.isEmpty()) +
             marked("review", !m_item.reviewId.isEmpty()) + marked("mediaUrl", !m_mediaUrl.isEmpty()) +
             marked("mediaType", !m_mediaType.isEmpty()) + marked("contentType", !m_resolvedContentType.isEmpty()) +
             marked("thumbnail", !m_thumbnailUrl.isEmpty()) + marked("mediaUrls", !m_mediaUrls.isEmpty()) +
             marked("pendingExecutions", !m_item.config.pendingExecutionIds.value_or(QStringList()).isEmpty()));
    m_autosaveTimer = new Timer(this);
    connect(m_autosaveTimer, &Timer::timeout, this, &SocialPostApprovalSheetModel::saveEdits);
    m_postNowTimer = new Timer(this);
    connect(m_postNowTimer, &Timer::timeout, this, [this] {
        if (!shown())
            return;
        m_postNowArmed = false;
        Q_EMIT changed();
    });
}

SocialPostApprovalSheetModel::~SocialPostApprovalSheetModel() {
    if (!m_disposed)
        dispose();
}

DialogRoute *SocialPostApprovalSheetModel::open(const ActionRequiredItem &item, QQuickItem *place) {
    auto *model = new SocialPostApprovalSheetModel(item);
    QPointer<SocialPostApprovalSheetModel> guard(model);
    DialogRoute *route = SheetRoute::openFor(place, QString::fromLatin1(kView), model);
    if (route && guard)
        spawn(guard->loadConnectedPlatforms());
    return route;
}

void SocialPostApprovalSheetModel::setRoute(DialogRoute *route) {
    m_route = route;
    if (route)
        connect(route, &DialogRoute::closed, this, [this] { dispose(); });
}

void SocialPostApprovalSheetModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    saveEdits();
    m_eventListener.reset();
    m_draftListener.reset();
    cancelAllGenerationListeners();
    m_postNowTimer->stop();
    dropVideo();
}

// ---- posting accounts -------------------------------------------------------------------

void SocialPostApprovalSheetModel::openAccountSetup(const QString &platform) {
    if (m_accountSetup || m_submitting || m_disposed)
        return;
    if (!SocialPostAccountSetup::specFor(platform) || avatarId().isEmpty())
        return;
    m_accountSetup =
        new SocialPostAccountSetup(platform, avatarId(), avatarName(), m_socialHandles.value(platform), this);
    connect(m_accountSetup, &SocialPostAccountSetup::finished, this,
            &SocialPostApprovalSheetModel::accountSetupFinished);
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::accountSetupFinished(bool saved, const QVariantMap &accounts, bool hasAccounts) {
    SocialPostAccountSetup *setup = m_accountSetup;
    m_accountSetup = nullptr;
    if (setup)
        setup->deleteLater();
    if (saved && hasAccounts && !m_disposed) {
        m_socialHandles = accounts;
        const QVariant reddit = accounts.value(QStringLiteral("reddit"));
        if (setup && setup->platform() == QLatin1String("reddit") && m_edits.subreddit.trimmed().isEmpty() &&
            reddit.typeId() == QMetaType::QVariantMap) {
            const QString sub = reddit.toMap().value(QStringLiteral("subreddit")).toString();
            if (!sub.isEmpty())
                setSubreddit(sub);
        }
    }
    Q_EMIT changed();
}

// ---- header ---------------------------------------------------------------------------

bool SocialPostApprovalSheetModel::postDraft() const { return m_item.reviewId.startsWith(QLatin1String("draft-")); }

QString SocialPostApprovalSheetModel::avatarId() const {
    const QString fromDraft = spText(m_draft.value(QStringLiteral("avatarId")));
    return fromDraft.isEmpty() ? m_item.avatarId.trimmed() : fromDraft;
}

QString SocialPostApprovalSheetModel::avatarName() const {
    const QString fromDraft = spText(m_draft.value(QStringLiteral("avatarName")));
    if (!fromDraft.isEmpty())
        return fromDraft;
    const QString fromItem = m_item.avatarName.trimmed();
    return fromItem.isEmpty() ? QStringLiteral("Your avatar") : fromItem;
}

QString SocialPostApprovalSheetModel::sourceAgent() const {
    return m_item.sourceAgent.isEmpty() ? QStringLiteral("image") : m_item.sourceAgent;
}

QString SocialPostApprovalSheetModel::headerLine() const {
    if (!postDraft())
        return m_item.title.trimmed();
    QStringList parts;
    parts.append(avatarName());
    if (PostReview::isStory(placement()))
        parts.append(QStringLiteral("story"));
    parts.append(hasFutureTime() ? plannedText() : QStringLiteral("no time set"));
    return parts.join(QStringLiteral(" · "));
}

// ---- post content and autosave --------------------------------------------------------

void SocialPostApprovalSheetModel::setTitle(const QString &title) {
    if (title == m_edits.title)
        return;
    m_edits.title = title;
    Q_EMIT changed();
    onEdited();
}

void SocialPostApprovalSheetModel::setCaption(const QString &caption) {
    if (caption == m_edits.caption)
        return;
    m_edits.caption = caption;
    Q_EMIT changed();
    onEdited();
}

void SocialPostApprovalSheetModel::setSubreddit(const QString &subreddit) {
    if (subreddit == m_edits.subreddit)
        return;
    m_edits.subreddit = subreddit;
    Q_EMIT changed();
    onEdited();
}

void SocialPostApprovalSheetModel::setFacebookPageId(const QString &pageId) {
    if (pageId == m_facebookPageId)
        return;
    m_facebookPageId = pageId;
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::setCaptionFocused(bool focused) {
    if (focused == m_captionFocused)
        return;
    m_captionFocused = focused;
    Q_EMIT changed();
}

QVariantMap SocialPostApprovalSheetModel::meterMap() const {
    const CaptionMeter m = meter();
    return {{QStringLiteral("shown"), m.shown},          {QStringLiteral("message"), m.message},
            {QStringLiteral("countLine"), m.countLine},  {QStringLiteral("label"), m.label},
            {QStringLiteral("amber"), m.amber},          {QStringLiteral("over"), m.over},
            {QStringLiteral("count"), m.count},          {QStringLiteral("limit"), m.limit},
            {QStringLiteral("overflowAt"), m.overflowAt}};
}

void SocialPostApprovalSheetModel::onEdited() {
    if (m_draftPath.isEmpty() || m_decided || m_submitting || m_disposed)
        return;
    if (m_savedEdits && *m_savedEdits == m_edits)
        return;
    m_autosaveTimer->start(SocialPostRules::kAutosaveMs);
}

void SocialPostApprovalSheetModel::saveEdits() {
    m_autosaveTimer->stop();
    if (m_draftPath.isEmpty() || m_decided)
        return;
    if (m_savedEdits && *m_savedEdits == m_edits)
        return;
    showSaveStatus(QStringLiteral("Saving…"));
    spawn(writeEdits(QPointer<SocialPostApprovalSheetModel>(this), m_draftPath, m_edits));
}

QCoro::Task<void> SocialPostApprovalSheetModel::writeEdits(QPointer<SocialPostApprovalSheetModel> self, QString path,
                                                           SocialPostEdits edits) {
    QString failure;
    try {
        const QVariantMap reviewEdits{{QStringLiteral("title"), edits.title},
                                      {QStringLiteral("description"), edits.caption},
                                      {QStringLiteral("subreddit"), edits.subreddit},
                                      {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}};
        auto writing = platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(path), QVariantMap{{QStringLiteral("review_edits"), reviewEdits}});
        co_await std::move(writing);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        sheetLog(QStringLiteral("[ApprovalSheet] autosave failed: ") + failure);
        if (self)
            self->showSaveStatus(QStringLiteral("Not saved"));
        co_return;
    }
    if (!self)
        co_return;
    self->m_savedEdits = edits;
    if (self->m_edits == edits)
        self->showSaveStatus(QStringLiteral("Saved"));
}

void SocialPostApprovalSheetModel::showSaveStatus(const QString &status) {
    if (m_disposed || status == m_saveStatus)
        return;
    m_saveStatus = status;
    Q_EMIT changed();
}

// ---- media ------------------------------------------------------------------------------

QString SocialPostApprovalSheetModel::contentType() const {
    return m_resolvedContentType.isEmpty() ? SocialPostRules::inferContentType(m_item) : m_resolvedContentType;
}

QString SocialPostApprovalSheetModel::effectiveMediaUrl() const {
    if (!m_mediaUrl.isEmpty())
        return m_mediaUrl;
    return m_item.config.mediaUrl.value_or(QString());
}

QString SocialPostApprovalSheetModel::effectiveMediaType() const {
    if (!m_mediaType.isEmpty())
        return m_mediaType;
    const QString configured = m_item.config.mediaType.value_or(QString());
    return configured.isEmpty() ? contentType() : configured;
}

QStringList SocialPostApprovalSheetModel::effectiveMediaUrls() const {
    if (!m_mediaUrls.isEmpty())
        return m_mediaUrls;
    if (!m_item.config.mediaUrls.isEmpty())
        return m_item.config.mediaUrls;
    const QString url = effectiveMediaUrl();
    return url.isEmpty() ? QStringList() : QStringList{url};
}

QString SocialPostApprovalSheetModel::thumbnail() const {
    if (!m_thumbnailUrl.isEmpty())
        return m_thumbnailUrl;
    return m_item.config.thumbnailUrl.value_or(QString());
}

bool SocialPostApprovalSheetModel::mediaGenerating() const {
    if (!m_item.config.pendingExecutionIds.value_or(QStringList()).isEmpty())
        return true;
    if (!m_item.createdAt)
        return false;
    return m_item.createdAt->msecsTo(Clock::instance().now()) < 15 * 60 * 1000;
}

bool SocialPostApprovalSheetModel::hasMediaToShow() const {
    if (contentType() == QLatin1String("text"))
        return false;
    if (contentType() == QLatin1String("carousel") && !effectiveMediaUrls().isEmpty())
        return true;
    if (!effectiveMediaUrl().isEmpty() || !thumbnail().isEmpty())
        return true;
    return mediaGenerating();
}

QString SocialPostApprovalSheetModel::displayMediaType(const QString &url) const {
    const QString type = effectiveMediaType();
    if (type == QLatin1String("music") || type == QLatin1String("audio") ||
        (type == QLatin1String("video") && SocialPostRules::isAudioUrl(url)))
        return QStringLiteral("music");
    return type;
}

bool SocialPostApprovalSheetModel::showVideoThumbFallback() const {
    const QString url = effectiveMediaUrl();
    return url.isEmpty() && displayMediaType(url) == QLatin1String("video") && !thumbnail().isEmpty();
}

QString SocialPostApprovalSheetModel::previewKind() const {
    // More than three slides of a carousel show as a strip; none of them usable, the
    // picture placeholder.
    if (contentType() == QLatin1String("carousel") && effectiveMediaUrls().size() > 3)
        return carouselUrls().isEmpty() ? QStringLiteral("placeholder") : QStringLiteral("carousel");
    const QString url = effectiveMediaUrl();
    const QString type = displayMediaType(url);
    if (!url.isEmpty()) {
        if (type == QLatin1String("video") || type == QLatin1String("music"))
            return type;
        return SocialPostRules::isValidNetworkUrl(url) ? QStringLiteral("image") : QStringLiteral("placeholder");
    }
    if (showVideoThumbFallback() && SocialPostRules::isValidNetworkUrl(thumbnail()))
        return QStringLiteral("thumbnail");
    return QStringLiteral("placeholder");
}

QString SocialPostApprovalSheetModel::placeholderKind() const {
    // A strip-sized carousel with no usable address, and a picture whose address is no
    // network address, are waited for as one picture; a syncing video whose poster is no
    // network address as a video.
    if (contentType() == QLatin1String("carousel") && effectiveMediaUrls().size() > 3)
        return QStringLiteral("image");
    if (!effectiveMediaUrl().isEmpty())
        return QStringLiteral("image");
    if (showVideoThumbFallback())
        return QStringLiteral("video");
    return contentType();
}

QStringList SocialPostApprovalSheetModel::carouselUrls() const {
    QStringList kept;
    for (const QString &url : effectiveMediaUrls()) {
        if (SocialPostRules::isValidNetworkUrl(url))
            kept.append(url);
    }
    return kept;
}

QStringList SocialPostApprovalSheetModel::viewerUrls() const {
    if (contentType() == QLatin1String("carousel") && !effectiveMediaUrls().isEmpty())
        return effectiveMediaUrls();
    const QString url = effectiveMediaUrl();
    return url.isEmpty() ? QStringList() : QStringList{url};
}

QString SocialPostApprovalSheetModel::viewerReviewId() const {
    return contentType() == QLatin1String("carousel") ? m_item.reviewId : QString();
}

QVariantMap SocialPostApprovalSheetModel::musicAttachment() const {
    const QString title = m_item.title.isEmpty() ? QStringLiteral("Generated music") : m_item.title;
    QVariantMap song{{QStringLiteral("type"), QStringLiteral("music")},
                     {QStringLiteral("url"), effectiveMediaUrl()},
                     {QStringLiteral("title"), title}};
    if (!thumbnail().isEmpty())
        song.insert(QStringLiteral("thumbnail_url"), thumbnail());
    return song;
}

QString SocialPostApprovalSheetModel::placeholderLabel() const {
    if (!mediaGenerating())
        return QStringLiteral("Preview unavailable");
    return SocialPostRules::placeholderLabel(placeholderKind());
}

// ---- platforms ----------------------------------------------------------------------------

bool SocialPostApprovalSheetModel::viaBrowser() const {
    return spText(m_draft.value(QStringLiteral("publish_via"))) == QLatin1String("browser");
}

QString SocialPostApprovalSheetModel::placement() const { return spText(m_draft.value(QStringLiteral("placement"))); }

bool SocialPostApprovalSheetModel::chosenHas(const QString &id) const {
    return std::any_of(m_chosen.cbegin(), m_chosen.cend(),
                       [&id](const QString &chosen) { return chosen.toLower() == id; });
}

QStringList SocialPostApprovalSheetModel::offeredPlatforms() const {
    QStringList list;
    for (const QString &id : m_connected + m_chosen) {
        if (!id.isEmpty() && !list.contains(id))
            list.append(id);
    }
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        const bool aOwn = a == QLatin1String("quillmere");
        const bool bOwn = b == QLatin1String("quillmere");
        if (aOwn != bOwn)
            return aOwn;
        return a < b;
    });
    return list;
}

QVariantList SocialPostApprovalSheetModel::platformChips() const {
    QVariantList chips;
    for (const QString &id : offeredPlatforms()) {
        QString subtitle;
        const QString key = id.toLower();
        if (key == QLatin1String("reddit")) {
            QString sub = m_edits.subreddit.trimmed();
            if (sub.isEmpty())
                sub = m_storedSubreddit;
            if (!sub.isEmpty())
                subtitle = QStringLiteral("r/") + sub;
        } else if (key == QLatin1String("facebook")) {
            QString page = m_facebookPageId.trimmed();
            if (page.isEmpty())
                page = readString(readMap(m_accountDetails, "facebook"), {"page_id", "pageId"});
            if (!page.isEmpty())
                subtitle = QStringLiteral("Page: ") + page;
        } else if (key == QLatin1String("youtube")) {
            subtitle = readString(readMap(m_accountDetails, "youtube"), {"channel_name", "channelName"});
        }
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), SocialPostRules::sectionLabel(id)},
                                 {QStringLiteral("chosen"), m_chosen.contains(id)},
                                 {QStringLiteral("subtitle"), subtitle}});
    }
    return chips;
}

QVariantList SocialPostApprovalSheetModel::destinations() const {
    QVariantList values;
    for (const QString &id : m_connected + m_chosen)
        values.append(id);
    QVariantList rows;
    for (const QString &id : PostReview::sortPlatforms(values)) {
        const std::optional<QString> account =
            SocialPostRules::accountFor(id, m_socialHandles, avatarName(), m_edits.subreddit);
        QString setup;
        if (id != QLatin1String("quillmere") && id != QLatin1String("whatsapp"))
            setup = account ? QStringLiteral("Change") : QStringLiteral("Set up");
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("place"), PostReview::placeName(id, placement())},
                                {QStringLiteral("account"), account.value_or(QStringLiteral("No account set"))},
                                {QStringLiteral("hasAccount"), account.has_value()},
                                {QStringLiteral("detail"), PostReview::accountDetail(id, m_socialHandles.value(id))},
                                {QStringLiteral("chosen"), chosenHas(id)},
                                {QStringLiteral("setupLabel"), setup}});
    }
    return rows;
}

QString SocialPostApprovalSheetModel::selectAllLabel() const {
    const QStringList list = offeredPlatforms();
    if (list.size() <= 2)
        return {};
    return m_chosen.size() == list.size() ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
}

void SocialPostApprovalSheetModel::togglePlatform(const QString &id) {
    if (id.isEmpty())
        return;
    if (viaBrowser() && m_submitting)
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        if (m_chosen.at(i).toLower() == id.toLower())
            at = i;
    }
    if (at >= 0)
        m_chosen.removeAt(at);
    else
        m_chosen.append(id);
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::toggleAll() {
    const QStringList list = offeredPlatforms();
    if (list.size() <= 2)
        return;
    m_chosen = m_chosen.size() == list.size() ? QStringList() : list;
    Q_EMIT changed();
}

// ---- time ---------------------------------------------------------------------------------

std::optional<QDateTime> SocialPostApprovalSheetModel::plannedTime() const {
    if (m_pickedTime)
        return m_pickedTime;
    return PostReview::postTime(m_draft.value(QStringLiteral("scheduled_time")));
}

bool SocialPostApprovalSheetModel::hasFutureTime() const {
    return postDraft() && SocialPostRules::isFutureTime(plannedTime(), Clock::instance().now());
}

QString SocialPostApprovalSheetModel::plannedText() const {
    const std::optional<QDateTime> time = plannedTime();
    return time ? PostReview::formatPostTime(*time) : QString();
}

bool SocialPostApprovalSheetModel::showWhen() const { return postDraft() && (viaBrowser() || plannedTime()); }

QString SocialPostApprovalSheetModel::whenText() const {
    return hasFutureTime() ? plannedText() : QStringLiteral("No time set");
}

QString SocialPostApprovalSheetModel::browserNoticeText() const {
    if (!viaBrowser())
        return {};
    return PostReview::browserNotice(hasFutureTime() ? std::optional<QString>(plannedText()) : std::nullopt);
}

QString SocialPostApprovalSheetModel::blocker() const {
    PostBlockerInput input;
    input.chosen = m_chosen;
    input.viaBrowser = viaBrowser();
    input.placement = placement();
    input.socialHandles = m_socialHandles;
    input.avatarName = avatarName();
    input.subreddit = m_edits.subreddit;
    return SocialPostRules::blocker(input);
}

void SocialPostApprovalSheetModel::openPicker() {
    if (m_submitting)
        return;
    const QDateTime now = localNow();
    QDateTime start = hasFutureTime() ? plannedTime()->toLocalTime() : now.addSecs(3600);
    start.setTime(QTime(start.time().hour(), start.time().minute()));
    const QDate last = now.date().addDays(SocialPostRules::kPickDaysAhead);
    if (start.date() > last)
        start.setDate(last);
    m_pickerMoment = start;
    m_pickerOpen = true;
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::shiftPickerDay(int days) {
    if (!m_pickerOpen)
        return;
    const QDate today = localNow().date();
    QDate day = m_pickerMoment.date().addDays(days);
    day = std::clamp(day, today, today.addDays(SocialPostRules::kPickDaysAhead));
    m_pickerMoment.setDate(day);
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::shiftPickerMinutes(int minutes) {
    if (!m_pickerOpen)
        return;
    const int total = (m_pickerMoment.time().hour() * 60 + m_pickerMoment.time().minute() + minutes) % (24 * 60);
    const int wrapped = total < 0 ? total + 24 * 60 : total;
    m_pickerMoment.setTime(QTime(wrapped / 60, wrapped % 60));
    Q_EMIT changed();
}

QString SocialPostApprovalSheetModel::pickerDayText() const {
    if (!m_pickerOpen)
        return {};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(m_pickerMoment.date(), QStringLiteral("ddd d MMM yyyy"));
}

QString SocialPostApprovalSheetModel::pickerTimeText() const {
    if (!m_pickerOpen)
        return {};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(m_pickerMoment.time(), QStringLiteral("h:mm AP"));
}

void SocialPostApprovalSheetModel::confirmPick() {
    if (!m_pickerOpen)
        return;
    if (pickTime(m_pickerMoment)) {
        m_pickerOpen = false;
        Q_EMIT changed();
    }
}

void SocialPostApprovalSheetModel::cancelPick() {
    if (!m_pickerOpen)
        return;
    m_pickerOpen = false;
    Q_EMIT changed();
}

bool SocialPostApprovalSheetModel::pickTime(const QDateTime &moment) {
    QDateTime picked = moment.toLocalTime();
    picked.setTime(QTime(picked.time().hour(), picked.time().minute()));
    if (!SocialPostRules::isFutureTime(picked, Clock::instance().now())) {
        screens::showSnackbar(QStringLiteral("That time has already passed."), QStringLiteral("Pick a later time"),
                              kPostDarkRed);
        return false;
    }
    m_pickedTime = picked;
    Q_EMIT changed();
    return true;
}

// ---- the bar ------------------------------------------------------------------------------

bool SocialPostApprovalSheetModel::isVideoPost() const {
    return effectiveMediaType().trimmed().toLower() == QLatin1String("video") ||
           contentType().trimmed().toLower() == QLatin1String("video");
}

QString SocialPostApprovalSheetModel::primaryLabel() const {
    const QString postNowLabel = m_postNowArmed ? QStringLiteral("Tap again to post now") : QStringLiteral("Post now");
    if (!postDraft())
        return isVideoPost() ? QStringLiteral("Publish") : QStringLiteral("Post now");
    return hasFutureTime() ? PostReview::approveFor(plannedText()) : postNowLabel;
}

QString SocialPostApprovalSheetModel::secondaryLabel() const {
    const QString postNowLabel = m_postNowArmed ? QStringLiteral("Tap again to post now") : QStringLiteral("Post now");
    if (!postDraft())
        return QStringLiteral("Schedule");
    return hasFutureTime() ? postNowLabel : QStringLiteral("Pick a time");
}

void SocialPostApprovalSheetModel::primary() {
    if (!postDraft()) {
        spawn(decide(QStringLiteral("approve")));
        return;
    }
    if (hasFutureTime())
        spawn(decide(QStringLiteral("schedule")));
    else
        postNow();
}

void SocialPostApprovalSheetModel::secondary() {
    if (!postDraft()) {
        spawn(decide(QStringLiteral("schedule")));
        return;
    }
    if (hasFutureTime())
        postNow();
    else
        openPicker();
}

void SocialPostApprovalSheetModel::reject() { spawn(decide(QStringLiteral("reject"))); }

void SocialPostApprovalSheetModel::disarmPostNow() {
    m_postNowTimer->stop();
    if (!m_postNowArmed)
        return;
    m_postNowArmed = false;
    Q_EMIT changed();
}

void SocialPostApprovalSheetModel::postNow() {
    if (m_submitting)
        return;
    if (m_postNowArmed) {
        disarmPostNow();
        spawn(decide(QStringLiteral("approve")));
        return;
    }
    m_postNowArmed = true;
    m_postNowTimer->start(SocialPostRules::kPostNowConfirmMs);
    Q_EMIT changed();
}

QCoro::Task<void> SocialPostApprovalSheetModel::decide(QString decision) {
    if (m_submitting || m_decided)
        co_return;
    const bool approving = decision == QLatin1String("approve") || decision == QLatin1String("schedule");
    if (approving && postDraft()) {
        const QString blocked = blocker();
        if (!blocked.isEmpty()) {
            screens::showSnackbar(blocked, QStringLiteral("Not ready yet"), kPostDarkRed);
            co_return;
        }
    }
    if (approving && m_chosen.isEmpty()) {
        screens::showTopSnackbar(QStringLiteral("Choose at least one platform to publish to"),
                                 QStringLiteral("Select platforms"), kPostOrange, 3000);
        co_return;
    }
    QPointer<SocialPostApprovalSheetModel> self(this);
    m_submitting = true;
    m_autosaveTimer->stop();
    Q_EMIT changed();

    ActionRequiredAnswer answer;
    answer.approve = approving;
    answer.decision = decision;
    if (!m_item.reviewId.isEmpty())
        answer.reviewId = m_item.reviewId;
    const QString caption = m_edits.caption.trimmed();
    if (!caption.isEmpty())
        answer.description = caption;
    const QString title = m_edits.title.trimmed();
    if (!title.isEmpty())
        answer.title = title;
    if (approving)
        answer.selectedPlatforms = m_chosen;
    const QString subreddit = m_edits.subreddit.trimmed();
    if (!subreddit.isEmpty())
        answer.subreddit = subreddit;
    const QString pageId = m_facebookPageId.trimmed();
    if (!viaBrowser() && !pageId.isEmpty())
        answer.facebookPageId = pageId;
    if (decision == QLatin1String("schedule") && m_pickedTime)
        answer.scheduledTime = m_pickedTime->toUTC();

    const ActionRequiredItem item = m_item;
    SheetAnswerResult result;
    QString failure;
    bool failed = false;
    try {
        auto responding = ApprovalSheetSetup::respondInChat(item, answer);
        result = co_await std::move(responding);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("approvals"), QStringLiteral("answer not sent: ") + QString::fromUtf8(e.what()));
        failure = FailureWords::reasonOf(e);
        failed = true;
    }
    if (!self)
        co_return;
    if (!failed && result.success)
        self->m_decided = true;
    if (!self->shown())
        co_return;
    if (failed) {
        self->m_submitting = false;
        Q_EMIT self->changed();
        screens::showTopSnackbar(QStringLiteral("Failed to process: ") + failure, QStringLiteral("Error"), kPostRed,
                                 3000);
        co_return;
    }
    if (!result.success) {
        self->m_submitting = false;
        Q_EMIT self->changed();
        const QString message = result.message.trimmed().isEmpty()
                                    ? QStringLiteral("Something went wrong. Please try again.")
                                    : result.message;
        screens::showSnackbar(message, QStringLiteral("Publishing failed"), kPostDarkRed, 5000);
        co_return;
    }
    QString heading = QStringLiteral("Post approved");
    if (decision == QLatin1String("schedule"))
        heading = QStringLiteral("Post scheduled");
    else if (decision == QLatin1String("reject"))
        heading = QStringLiteral("Post rejected");
    const QString message = result.message;
    self->close();
    screens::showSnackbar(message, heading, kPostGreen, 3000);
}

void SocialPostApprovalSheetModel::talkAbout() {
    if (m_submitting)
        return;
    const auto &talk = ApprovalSheetSetup::hooks().talkAbout;
    if (!talk) {
        screens::showSnackbar(QStringLiteral("Couldn't open the chat. Try again."), QString(), kPostRed, 4000);
        return;
    }
    const bool byEvent = !m_item.eventId.trimmed().isEmpty();
    const QString id = byEvent ? m_item.eventId.trimmed() : m_item.reviewId.trimmed();
    const QString kind = byEvent ? QStringLiteral("approval") : QStringLiteral("post_draft");
    QPointer<DialogRoute> route = m_route;
    spawn(talk(id, kind, [route] { DialogHost::maybeClose(route); }));
}

void SocialPostApprovalSheetModel::copyText() {
    const QString text = m_edits.caption.trimmed();
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    screens::showTopSnackbar(QStringLiteral("Post text copied to clipboard"), QStringLiteral("Copied"), kPostAccent,
                             2000);
}

void SocialPostApprovalSheetModel::download() {
    // Only the web and our own storage are opened; any other scheme (file paths
    // elsewhere, javascript:, custom handlers) is refused.
    const std::optional<QUrl> target = SocialPostRules::downloadTarget(effectiveMediaUrl());
    if (!target || !QDesktopServices::openUrl(*target))
        screens::showTopSnackbar(QStringLiteral("Could not open media URL"), QStringLiteral("Error"), kPostRed, 2000);
}

std::optional<QUrl> SocialPostApprovalSheetModel::editorTarget() const {
    QString type = effectiveMediaType();
    if (type.isEmpty())
        type = contentType();
    return EditorLauncher::urlFor(m_item.config.editorUrl.value_or(QString()), type, effectiveMediaUrl());
}

QString SocialPostApprovalSheetModel::editLabel() const {
    if (contentType() == QLatin1String("text") || !hasMediaToShow())
        return {};
    if (contentType() == QLatin1String("carousel") && effectiveMediaUrls().size() >= 4)
        return {};
    if (opensVideoStudio())
        return QStringLiteral("Edit video");
    if (!editorTarget())
        return {};
    const QString type = effectiveMediaType().trimmed().toLower();
    if (type == QLatin1String("music"))
        return QStringLiteral("Edit music");
    if (type == QLatin1String("carousel"))
        return QStringLiteral("Edit slides");
    return QStringLiteral("Edit picture");
}

bool SocialPostApprovalSheetModel::opensVideoStudio() const {
    return isVideoPost() &&
           (!effectiveMediaUrl().isEmpty() || showVideoThumbFallback() || !m_item.reviewId.trimmed().isEmpty());
}

void SocialPostApprovalSheetModel::edit() {
    if (editLabel().isEmpty())
        return;
    if (opensVideoStudio()) {
        spawn(openVideoStudio());
        return;
    }
    QString type = effectiveMediaType();
    if (type.isEmpty())
        type = contentType();
    QPointer<SocialPostApprovalSheetModel> self(this);
    spawn(
        [](QPointer<SocialPostApprovalSheetModel> self, QString link, QString type, QString url) -> QCoro::Task<void> {
            auto opening = EditorLauncher::open(std::move(link), QString(), std::move(type), std::move(url));
            const bool opened = co_await std::move(opening);
            if (!opened && self && self->shown())
                QmToast::instance().showBottomSnackbar(QString::fromUtf8(kEditorUnopened), QString(), QColor(),
                                                       kEditorUnopenedMs);
        }(self, m_item.config.editorUrl.value_or(QString()), type, effectiveMediaUrl()));
}

void SocialPostApprovalSheetModel::close() { DialogHost::maybeClose(m_route); }

namespace {

QString spDraftText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// A document id read from outside: one path segment, never a path.
bool spDocumentId(const QString &id) { return !id.isEmpty() && !id.contains(QLatin1Char('/')); }

} // namespace

QCoro::Task<std::optional<QString>> SocialPostApprovalSheetModel::sceneListFor(QString reviewId) {
    if (reviewId.isEmpty())
        co_return std::nullopt;
    auto &documents = platform::Platform::instance().documents();
    const QString uid = currentAccountId();
    std::optional<QString> id;
    const QString draftPath = QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, reviewId);
    if (!uid.isEmpty() && spDocumentId(reviewId)) {
        try {
            auto reading = documents.get(platform::DocumentStore::doc(draftPath));
            const platform::DocumentSnapshot draft = co_await std::move(reading);
            if (draft.exists) {
                id = spDraftText(draft.data, {"scene_list_id", "sceneListId"});
                if (id->isEmpty()) {
                    const QString execution = spDraftText(draft.data, {"executionId", "execution_id"});
                    if (spDocumentId(execution)) {
                        try {
                            auto process = documents.get(
                                platform::DocumentStore::doc(QStringLiteral("generation_processes/") + execution));
                            const platform::DocumentSnapshot found = co_await std::move(process);
                            const QVariant listId = found.data.value(QStringLiteral("scene_list_id"));
                            if (found.exists && listId.typeId() == QMetaType::QString && !listId.toString().isEmpty())
                                id = listId.toString();
                        } catch (const std::exception &) {
                        }
                    }
                }
                if (id->isEmpty()) {
                    const QVariantList stored = listOf(draft.data.value(QStringLiteral("stored_scene_list_ids")));
                    if (!stored.isEmpty() && stored.first().typeId() == QMetaType::QString)
                        id = stored.first().toString();
                }
            }
        } catch (const std::exception &error) {
            sheetLog(QStringLiteral("[ApprovalSheet] reading the draft for the studio failed: ") +
                     QString::fromUtf8(error.what()));
        }
    }
    if (!id || id->isEmpty()) {
        auto resolving = VideoReviewService::resolveSceneListIdForReview(reviewId, std::nullopt);
        id = co_await std::move(resolving);
    }
    if (id && !id->isEmpty() && !uid.isEmpty()) {
        try {
            if (!spDocumentId(*id))
                throw std::runtime_error("not a document id");
            auto checking =
                documents.get(platform::DocumentStore::doc(QStringLiteral("users/%1/scene_lists/%2").arg(uid, *id)));
            const platform::DocumentSnapshot list = co_await std::move(checking);
            if (!list.exists) {
                QString execution;
                if (spDocumentId(reviewId)) {
                    auto again = documents.get(platform::DocumentStore::doc(draftPath));
                    const platform::DocumentSnapshot draft = co_await std::move(again);
                    if (draft.exists)
                        execution = spDraftText(draft.data, {"executionId", "execution_id"});
                }
                if (execution.isEmpty()) {
                    id.reset();
                } else {
                    auto querying = documents.query(
                        platform::DocumentStore::collection(QStringLiteral("users/%1/scene_lists").arg(uid))
                            .where(QStringLiteral("execution_id"), platform::FilterOp::Equal, execution)
                            .limit(1));
                    const platform::QuerySnapshot byRun = co_await std::move(querying);
                    if (byRun.documents.isEmpty())
                        id.reset();
                    else
                        id = byRun.documents.first().id;
                }
            }
        } catch (const std::exception &error) {
            sheetLog(QStringLiteral("[ApprovalSheet] checking the scene list failed: ") +
                     QString::fromUtf8(error.what()));
        }
    }
    if (!id || id->isEmpty())
        co_return std::nullopt;
    co_return id;
}

QCoro::Task<void> SocialPostApprovalSheetModel::openVideoStudio() {
    QPointer<SocialPostApprovalSheetModel> self(this);
    const QString caption = m_edits.caption.trimmed();
    auto finding = sceneListFor(m_item.reviewId);
    const std::optional<QString> sceneList = co_await std::move(finding);
    if (!self || !self->shown())
        co_return;
    self->close();
    QVariantMap arguments{{QStringLiteral("fromQueueNotification"), true}, {QStringLiteral("fromVideoReviews"), true}};
    if (sceneList && !sceneList->isEmpty())
        arguments.insert(QStringLiteral("sceneListId"), *sceneList);
    if (!caption.isEmpty())
        arguments.insert(QStringLiteral("video_description"), caption);
    if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
        NavigationRequest request;
        request.target = QStringLiteral("/video-studio-editor");
        request.arguments = arguments;
        navigator->navigate(request);
    }
}

// ---- loading ------------------------------------------------------------------------------

// ---- live media -------------------------------------------------------------------------

void SocialPostApprovalSheetModel::startEventListener() {
    const QString uid = currentAccountId();
    if (m_disposed || m_eventListener)
        return;
    if (uid.isEmpty() || m_item.eventId.isEmpty()) {
        sheetLog(QStringLiteral("[APPROVALS-SHEET] event-listener NOT started uid=") +
                 (uid.isEmpty() ? QStringLiteral("null") : uid) + QStringLiteral(" event=") + m_item.eventId);
        sheetLog(QStringLiteral("[ApprovalSheet] event listener not started") + marked("uid", !uid.isEmpty()) +
                 marked("event", !m_item.eventId.isEmpty()));
        return;
    }
    m_eventListener = listenLogged(QStringLiteral("users/%1/action_required_events/%2").arg(uid, m_item.eventId),
                                   QStringLiteral("event"), QStringLiteral("event"), m_item.eventId,
                                   &SocialPostApprovalSheetModel::takeEventSnapshot);
}

std::unique_ptr<platform::ListenerRegistration>
SocialPostApprovalSheetModel::listenLogged(const QString &path, const QString &kind, const QString &idLabel,
                                           const QString &id,
                                           void (SocialPostApprovalSheetModel::*take)(const QVariantMap &)) {
    QPointer<SocialPostApprovalSheetModel> self(this);
    sheetLog(QStringLiteral("[APPROVALS-SHEET] ") + kind + QStringLiteral("-listener started ") + idLabel +
             QLatin1Char('=') + id);
    sheetLog(QStringLiteral("[ApprovalSheet] ") + kind + QStringLiteral(" listener started") + marked("uid", true) +
             QLatin1Char(' ') + idLabel + QLatin1Char('=') + mark(!id.isEmpty()));
    return std::make_unique<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
        platform::DocumentStore::doc(path),
        [self, kind, idLabel, id, take](const platform::DocumentSnapshot &snapshot) {
            sheetLog(QStringLiteral("[APPROVALS-SHEET] ") + kind + QStringLiteral("-snapshot exists=") +
                     (snapshot.exists ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(' ') + idLabel +
                     QLatin1Char('=') + id);
            sheetLog(QStringLiteral("[ApprovalSheet] ") + kind + QStringLiteral(" snapshot") +
                     marked("exists", snapshot.exists) + snapshotPresence(kind, snapshot.data) +
                     QStringLiteral(" keys=") + keysOf(snapshot.data));
            if (!self || !self->shown())
                return;
            if (!snapshot.exists) {
                sheetLog(QStringLiteral("[ApprovalSheet] ") + kind + QStringLiteral(" document does not exist: ") + id);
                return;
            }
            (self.data()->*take)(snapshot.data);
        },
        [kind](const platform::DocumentStoreError &error) {
            sheetLog(QStringLiteral("[ApprovalSheet] ") + kind + QStringLiteral(" listener failed: ") +
                     error.message());
        }));
}

void SocialPostApprovalSheetModel::startDraftListener() {
    const QString uid = currentAccountId();
    if (m_disposed || m_draftListener)
        return;
    if (!postDraft()) {
        sheetLog(QStringLiteral("[APPROVALS-SHEET] draft-listener NOT started review=") + m_item.reviewId);
        sheetLog(QStringLiteral("[ApprovalSheet] draft listener not started: no post draft") +
                 marked("review", !m_item.reviewId.isEmpty()));
        return;
    }
    if (uid.isEmpty()) {
        sheetLog(QStringLiteral("[APPROVALS-SHEET] draft-listener NOT started: no user"));
        sheetLog(QStringLiteral("[ApprovalSheet] draft listener not started") + marked("uid", false) +
                 marked("review", true));
        return;
    }
    if (!spDocumentId(m_item.reviewId))
        return;
    m_draftListener = listenLogged(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, m_item.reviewId),
                                   QStringLiteral("draft"), QStringLiteral("review"), m_item.reviewId,
                                   &SocialPostApprovalSheetModel::takeDraftSnapshot);
}

bool SocialPostApprovalSheetModel::takeMedia(const QString &url, const QString &type, const QString &contentType,
                                             const QStringList &urls, const QString &artwork) {
    bool changedAny = false;
    if (!url.isEmpty() && url != m_mediaUrl) {
        m_mediaUrl = url;
        changedAny = true;
    }
    if (!type.isEmpty() && type != m_mediaType) {
        m_mediaType = type;
        changedAny = true;
    }
    if (!contentType.isEmpty() && contentType != m_resolvedContentType) {
        m_resolvedContentType = contentType;
        changedAny = true;
    }
    if (!urls.isEmpty() && urls.size() != m_mediaUrls.size()) {
        m_mediaUrls = urls;
        changedAny = true;
    }
    if (!artwork.isEmpty() && artwork != m_thumbnailUrl) {
        m_thumbnailUrl = artwork;
        changedAny = true;
    }
    return changedAny;
}

void SocialPostApprovalSheetModel::takeEventSnapshot(const QVariantMap &event) {
    if (!shown())
        return;
    const QVariant config = event.value(QStringLiteral("widgetConfig"));
    if (config.typeId() != QMetaType::QVariantMap) {
        sheetLog(QStringLiteral("[ApprovalSheet] Event widgetConfig is ") +
                 QString::fromLatin1(config.isValid() ? config.typeName() : "missing") + QStringLiteral(", not Map"));
        tryStartGenerationListener(event);
        return;
    }
    const QVariantMap map = config.toMap();
    bool changedAny = false;
    try {
        changedAny = takeMedia(
            SocialPostMedia::primaryMediaUrl(map), SocialPostMedia::firstText(map, {"media_type", "mediaType"}),
            SocialPostMedia::firstText(map, {"content_type", "contentType"}),
            SocialPostMedia::textList(map, "media_urls", "mediaUrls"), SocialPostMedia::artworkUrl(map));
    } catch (const MediaKindError &) {
        // A document of another shape than the backend writes: this snapshot changes
        // nothing, the sheet keeps what it shows, and the next one is read as usual.
        log::reportUncaught(std::current_exception());
        return;
    }
    if (changedAny) {
        sheetLog(QStringLiteral("[APPROVALS-SHEET] event-update hasMedia=%1 hasThumb=%2 mediaType=%3")
                     .arg(m_mediaUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                          m_thumbnailUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"), m_mediaType));
        sheetLog(QStringLiteral("[ApprovalSheet] event update") +
                 mediaPresence(m_mediaUrl, m_mediaType, m_resolvedContentType, m_thumbnailUrl, m_mediaUrls));
        // One redraw shows the media and the player as this snapshot leaves them.
        initVideoIfNeeded();
        Q_EMIT changed();
    }
    tryStartGenerationListener(map);
}

void SocialPostApprovalSheetModel::takeDraftSnapshot(const QVariantMap &draft) {
    if (!shown())
        return;
    bool changedAny = false;
    try {
        const DraftMedia media = SocialPostMedia::draftMedia(draft, contentType(), m_resolvedContentType);
        changedAny = takeMedia(media.url, media.type, SocialPostMedia::firstText(draft, {"content_type"}),
                               SocialPostMedia::textList(draft, "image_urls", "imageUrls"), media.artwork);
    } catch (const MediaKindError &) {
        log::reportUncaught(std::current_exception());
        return;
    }
    if (changedAny) {
        sheetLog(QStringLiteral("[APPROVALS-SHEET] draft-update hasMedia=%1 hasThumb=%2 mediaType=%3 content=%4")
                     .arg(m_mediaUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                          m_thumbnailUrl.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"), m_mediaType,
                          m_resolvedContentType));
        sheetLog(QStringLiteral("[ApprovalSheet] draft update") +
                 mediaPresence(m_mediaUrl, m_mediaType, m_resolvedContentType, m_thumbnailUrl, m_mediaUrls));
        initVideoIfNeeded();
        Q_EMIT changed();
    }
    tryStartGenerationListener(draft);
}

// ---- generation processes ---------------------------------------------------------------

QStringList SocialPostApprovalSheetModel::listenedGenerationIds() const {
    QStringList ids;
    for (const auto &entry : m_generationListeners)
        ids.append(entry.first);
    return ids;
}

void SocialPostApprovalSheetModel::tryStartGenerationListener(const QVariantMap &map) {
    const bool waitingForCover = m_thumbnailUrl.isEmpty() && contentType() == QLatin1String("music");
    if (!m_mediaUrl.isEmpty() && !waitingForCover)
        return;
    // The last step of a snapshot's handling: a list of another kind ends it here, what
    // the snapshot changed before stays.
    const QVariant pending = map.value(QStringLiteral("pending_execution_ids"));
    if (pending.isValid() && !pending.isNull() && !isList(pending)) {
        log::reportUncaught(
            std::make_exception_ptr(MediaKindError(QStringLiteral("\"pending_execution_ids\" holds %1, not a list")
                                                       .arg(QString::fromLatin1(pending.typeName()))
                                                       .toStdString())));
        return;
    }
    const QStringList ids = spStrings(pending);
    if (ids.isEmpty())
        return;
    sheetLog(QStringLiteral("[ApprovalSheet] pending executions=%1").arg(ids.size()));
    for (const QString &id : ids)
        startGenerationProcessListener(id);
}

void SocialPostApprovalSheetModel::startGenerationProcessListener(const QString &id) {
    if (id.trimmed().isEmpty() || m_disposed || m_generationListeners.count(id) > 0)
        return;
    QPointer<SocialPostApprovalSheetModel> self(this);
    auto &documents = platform::Platform::instance().documents();
    m_generationListeners[id] = std::make_unique<platform::ListenerRegistration>(documents.listen(
        platform::DocumentStore::doc(QStringLiteral("generation_processes/") + id),
        [self, id](const platform::DocumentSnapshot &snapshot) {
            // A listener already let go may still hear the snapshot that was on its way.
            if (self && snapshot.exists && self->m_generationListeners.count(id) > 0)
                self->takeGenerationSnapshot(id, snapshot.data);
        },
        [self, id](const platform::DocumentStoreError &error) {
            sheetLog(QStringLiteral("[ApprovalSheet] generation listener %1 failed: %2").arg(id, error.message()));
            if (self)
                self->stopGenerationListener(QString(id));
        }));
}

void SocialPostApprovalSheetModel::takeGenerationSnapshot(QString id, QVariantMap process) {
    if (!shown())
        return;
    const QString status = spText(process.value(QStringLiteral("status")));
    sheetLog(QStringLiteral("[ApprovalSheet] generation %1 status=%2 keys=%3")
                 .arg(id, status, QStringList(process.keys()).join(QLatin1Char(','))));
    ResolvedMedia media;
    try {
        media = SocialPostMedia::resolvedMedia(process, id, contentType());
    } catch (const MediaKindError &) {
        log::reportUncaught(std::current_exception());
        return;
    }
    const QString artwork = SocialPostMedia::artworkUrl(process);
    bool mediaChanged = false;
    if (!media.url.isEmpty() && !media.type.isEmpty() &&
        SocialPostMedia::acceptsResolvedMedia(contentType(), media, id) &&
        (media.url != m_mediaUrl || media.type != m_mediaType)) {
        m_mediaUrl = media.url;
        m_mediaType = media.type;
        mediaChanged = true;
        sheetLog(QStringLiteral("[ApprovalSheet] media resolved by generation ") + id);
    }
    bool artworkChanged = false;
    if (!artwork.isEmpty() && artwork != m_thumbnailUrl) {
        m_thumbnailUrl = artwork;
        artworkChanged = true;
        sheetLog(QStringLiteral("[ApprovalSheet] artwork resolved by generation ") + id);
    }
    if (mediaChanged || artworkChanged) {
        initVideoIfNeeded();
        Q_EMIT changed();
    }
    const bool ended = status == QLatin1String("completed") || status == QLatin1String("failed");
    if (!m_mediaUrl.isEmpty() && (!m_thumbnailUrl.isEmpty() || contentType() != QLatin1String("music") || ended))
        cancelAllGenerationListeners();
    else if (ended)
        stopGenerationListener(id);
}

namespace {

// A listener may be stopped from inside its own callback: it is let go once that returns.
void releaseLater(QObject *context, std::unique_ptr<platform::ListenerRegistration> listener) {
    if (!listener)
        return;
    std::shared_ptr<platform::ListenerRegistration> held(std::move(listener));
    QMetaObject::invokeMethod(
        context, [held] { held->remove(); }, Qt::QueuedConnection);
}

} // namespace

void SocialPostApprovalSheetModel::stopGenerationListener(QString id) {
    auto found = m_generationListeners.find(id);
    if (found == m_generationListeners.end())
        return;
    std::unique_ptr<platform::ListenerRegistration> listener = std::move(found->second);
    m_generationListeners.erase(found);
    releaseLater(this, std::move(listener));
}

void SocialPostApprovalSheetModel::cancelAllGenerationListeners() {
    if (m_generationListeners.empty())
        return;
    for (auto &entry : m_generationListeners)
        releaseLater(this, std::move(entry.second));
    m_generationListeners.clear();
    sheetLog(QStringLiteral("[ApprovalSheet] all generation listeners stopped"));
}

// ---- video ------------------------------------------------------------------------------

QObject *SocialPostApprovalSheetModel::videoPlayer() const { return m_video.data(); }

void SocialPostApprovalSheetModel::dropVideo() {
    if (!m_video && !m_videoReady)
        return;
    if (m_video) {
        m_video->stop();
        m_video->deleteLater();
    }
    m_video = nullptr;
    m_videoAddress.clear();
    m_videoReady = false;
}

void SocialPostApprovalSheetModel::initVideoIfNeeded() {
    // Nothing is redrawn for a player let go: each caller redraws after this runs.
    if (effectiveMediaType() != QLatin1String("video")) {
        dropVideo();
        return;
    }
    const QString address = effectiveMediaUrl();
    if (!SocialPostRules::isValidNetworkUrl(address))
        return;
    if (m_video && m_videoAddress == address)
        return;
    dropVideo();
    if (m_disposed)
        return;
    auto *player = new QMediaPlayer(this);
    m_video = player;
    m_videoAddress = address;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (player != m_video || m_videoReady || !shown())
            return;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
            status == QMediaPlayer::BufferingMedia) {
            m_videoReady = true;
            Q_EMIT changed();
        }
    });
    // A video that fails to load leaves the sheet as it was.
    connect(player, &QMediaPlayer::errorOccurred, this, [address](QMediaPlayer::Error, const QString &message) {
        sheetLog(QStringLiteral("[ApprovalSheet] video %1 did not load: %2").arg(address, message));
    });
    player->setSource(QUrl(address));
    Q_EMIT changed();
}

QCoro::Task<void> SocialPostApprovalSheetModel::loadConnectedPlatforms() {
    QPointer<SocialPostApprovalSheetModel> self(this);
    initVideoIfNeeded();
    startEventListener();
    startDraftListener();
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return;
    if (!m_item.selectedPlatforms.isEmpty())
        m_chosen = m_item.selectedPlatforms;
    auto &documents = platform::Platform::instance().documents();
    const QString avatar = m_item.avatarId;
    const QString reviewId = m_item.reviewId;

    QStringList connected{QStringLiteral("quillmere")};
    QVariantMap details;
    bool platformsFailed = false;
    try {
        auto reading =
            documents.get(platform::DocumentStore::doc(QStringLiteral("avatar_automation_subscriptions/%1").arg(uid)));
        const platform::DocumentSnapshot subscription = co_await std::move(reading);
        if (!self)
            co_return;
        if (subscription.exists) {
            for (const QVariant &entry : readList(subscription.data, "automationAvatars")) {
                if (!isMap(entry))
                    continue;
                const QVariantMap map = mapOf(entry);
                if (stringText(map.value(QStringLiteral("avatarId"))) != avatar)
                    continue;
                for (const QVariant &platform : readList(map, "socialAccountsConnected"))
                    connected.append(textOrNumber(platform));
                const QVariant accountDetails = map.value(QStringLiteral("socialAccountDetails"));
                if (isMap(accountDetails)) {
                    const QVariantMap all = mapOf(accountDetails);
                    for (auto it = all.cbegin(); it != all.cend(); ++it)
                        details.insert(it.key(), isMap(it.value()) ? it.value() : QVariant(QVariantMap()));
                }
                break;
            }
        }
    } catch (const std::exception &error) {
        platformsFailed = true;
        sheetLog(QStringLiteral("[ApprovalSheet] loading the connected platforms failed: ") +
                 QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_connected = platformsFailed ? QStringList{QStringLiteral("quillmere")} : connected;
    m_accountDetails = details;

    QString draftPath;
    // A review id holding "/" would name another document than the post's draft.
    if (spDocumentId(reviewId)) {
        const QString path = QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, reviewId);
        try {
            auto reading = documents.get(platform::DocumentStore::doc(path));
            const platform::DocumentSnapshot draft = co_await std::move(reading);
            if (!self)
                co_return;
            if (draft.exists) {
                m_draft = draft.data;
                const QString subreddit = spText(m_draft.value(QStringLiteral("subreddit")));
                if (!subreddit.isEmpty())
                    m_storedSubreddit = subreddit;
                const QString draftTitle = spText(m_draft.value(QStringLiteral("title")));
                if (!draftTitle.isEmpty() && !SocialPostRules::isCaptionStart(draftTitle, m_edits.caption) &&
                    m_edits.title.trimmed().isEmpty())
                    m_edits.title = draftTitle;
                const QVariant edits = m_draft.value(QStringLiteral("review_edits"));
                if (isMap(edits)) {
                    const QVariantMap earlier = mapOf(edits);
                    const QVariant title = earlier.value(QStringLiteral("title"));
                    if (title.typeId() == QMetaType::QString)
                        m_edits.title = title.toString();
                    const QVariant description = earlier.value(QStringLiteral("description"));
                    if (description.typeId() == QMetaType::QString)
                        m_edits.caption = description.toString();
                    const QVariant subredditEdit = earlier.value(QStringLiteral("subreddit"));
                    if (subredditEdit.typeId() == QMetaType::QString)
                        m_storedSubreddit = subredditEdit.toString();
                }
                draftPath = path;
                if (m_chosen.isEmpty())
                    m_chosen = spStrings(m_draft.value(QStringLiteral("platforms")));
            }
        } catch (const std::exception &error) {
            sheetLog(QStringLiteral("[ApprovalSheet] loading the draft data failed: ") +
                     QString::fromUtf8(error.what()));
        }
    }
    if (!self)
        co_return;

    const QString avatarOfPost = avatarId();
    if (viaBrowser() && !avatarOfPost.isEmpty()) {
        QString kind = spText(m_draft.value(QStringLiteral("content_type")));
        if (kind.isEmpty())
            kind = contentType();
        m_connected = PostReview::browserPlatformsFor(kind, placement());
        // An avatar id holding "/" would name another document than the avatar's.
        if (spDocumentId(avatarOfPost)) {
            try {
                auto reading = documents.get(
                    platform::DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarOfPost)));
                const platform::DocumentSnapshot avatarDoc = co_await std::move(reading);
                if (!self)
                    co_return;
                const QVariant handles = avatarDoc.data.value(QStringLiteral("socialHandles"));
                if (isMap(handles)) {
                    m_socialHandles = mapOf(handles);
                    const QVariant reddit = m_socialHandles.value(QStringLiteral("reddit"));
                    if (m_storedSubreddit.isEmpty() && isMap(reddit))
                        m_storedSubreddit = spText(mapOf(reddit).value(QStringLiteral("subreddit")));
                }
            } catch (const std::exception &error) {
                sheetLog(QStringLiteral("[ApprovalSheet] accounts load failed: ") + QString::fromUtf8(error.what()));
            }
        }
    }
    if (!self)
        co_return;

    if (!m_storedSubreddit.isEmpty() && m_edits.subreddit.isEmpty()) {
        QString sub = m_storedSubreddit;
        if (sub.startsWith(QLatin1String("r/")))
            sub = sub.mid(2);
        m_edits.subreddit = sub;
    }
    const QVariantMap facebook = readMap(m_accountDetails, "facebook");
    const QString pageId = readString(facebook, {"page_id", "pageId"});
    if (!pageId.isEmpty() && m_facebookPageId.isEmpty())
        m_facebookPageId = pageId;
    if (m_disposed)
        co_return;
    m_savedEdits = m_edits;
    m_draftPath = draftPath;
    Q_EMIT changed();
}

} // namespace qm
