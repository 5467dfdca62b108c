#include "features/main/view/video/widgets/publish_platform_dialog_state.h"

#include "core/screen_requests.h"
#include "foundation/values.h"
#include "services/requests/review_media.h"
#include "services/theme/app_theme_service.h"
#include "utils/image_utils.h"
#include "widgets/dialogs/dialog_host.h"

#include <QColor>
#include <QQmlEngine>
#include <QUrl>

namespace qm {

namespace {

QString publishDialogAt(const QVariantMap &details, QAnyStringView a, QAnyStringView b, QAnyStringView c = {}) {
    for (QAnyStringView key : {a, b, c}) {
        if (key.isEmpty())
            continue;
        const QVariant value = details.value(key.toString());
        if (value.isValid() && !value.isNull())
            return scalarText(value);
    }
    return {};
}

void publishDialogRefuse(const QString &title, const QString &message) {
    QColor orange(0xFF, 0x98, 0x00);
    orange.setAlphaF(0.9f);
    // On the orange, in the theme's own text colour.
    screens::showInkedSnackbar(message, title, orange, AppThemeService::instance().textPrimary());
}

} // namespace

PublishPlatformDialogState::PublishPlatformDialogState(PublishPlatformInput input, QObject *parent)
    : QObject(parent), m_input(std::move(input)) {
    m_title = m_input.title.value_or(QString()).left(kTitleLimit);
    m_description = m_input.description;
    m_subreddit = m_input.initialSubreddit.value_or(QString());
    m_facebookPageId = m_input.initialFacebookPageId.value_or(QString());
    m_selected = {QStringLiteral("quillmere")};
}

QString PublishPlatformDialogState::headerTitle() const {
    switch (m_input.contentType) {
    case PostContentType::Video:
        return QStringLiteral("Publish Video");
    case PostContentType::Image:
        return QStringLiteral("Publish Image");
    case PostContentType::Carousel:
        return QStringLiteral("Publish Carousel");
    case PostContentType::Text:
        return QStringLiteral("Publish Post");
    case PostContentType::Music:
        return QStringLiteral("Publish Music");
    }
    return {};
}

QString PublishPlatformDialogState::badgeLabel() const {
    switch (m_input.contentType) {
    case PostContentType::Video:
        return QStringLiteral("Video");
    case PostContentType::Image:
        return QStringLiteral("Image");
    case PostContentType::Carousel:
        return QStringLiteral("Carousel");
    case PostContentType::Text:
        return QStringLiteral("Text");
    case PostContentType::Music:
        return QStringLiteral("Music");
    }
    return {};
}

QString PublishPlatformDialogState::badgeGlyph() const {
    switch (m_input.contentType) {
    case PostContentType::Video:
        return QStringLiteral("\uf03d"); // video camera
    case PostContentType::Image:
        return QStringLiteral("\uf03e"); // picture
    case PostContentType::Carousel:
        return QStringLiteral("\uf302"); // pictures
    case PostContentType::Text:
        return QStringLiteral("\uf15c"); // article
    case PostContentType::Music:
        return QStringLiteral("\uf001"); // music note
    }
    return {};
}

QString PublishPlatformDialogState::overlayGlyph() const {
    if (m_input.contentType == PostContentType::Video)
        return QStringLiteral("\uf04b");
    if (m_input.contentType == PostContentType::Music)
        return QStringLiteral("\uf001");
    return {};
}

QString PublishPlatformDialogState::previewText() const {
    const QString text = m_input.description;
    if (text.size() <= kPreviewChars)
        return text;
    return text.left(kPreviewChars) + QChar(0x2026);
}

QString PublishPlatformDialogState::thumbnail() const {
    const QString cleaned = ImageUtils::sanitizeGcsUrl(m_input.thumbnailUrl.value_or(QString()));
    if (cleaned.isEmpty())
        return {};
    const QUrl url(cleaned);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return cleaned;
    return isOurStorageUrl(cleaned) ? cleaned : QString();
}

void PublishPlatformDialogState::setTitle(const QString &title) {
    const QString limited = title.left(kTitleLimit);
    if (limited == m_title)
        return;
    m_title = limited;
    emit textsChanged();
}

void PublishPlatformDialogState::setDescription(const QString &description) {
    if (description == m_description)
        return;
    m_description = description;
    emit textsChanged();
}

void PublishPlatformDialogState::setSubreddit(const QString &subreddit) {
    if (subreddit == m_subreddit)
        return;
    m_subreddit = subreddit;
    emit textsChanged();
}

void PublishPlatformDialogState::setFacebookPageId(const QString &pageId) {
    if (pageId == m_facebookPageId)
        return;
    m_facebookPageId = pageId;
    emit textsChanged();
}

QList<SocialPlatform> PublishPlatformDialogState::availablePlatforms() const {
    QList<SocialPlatform> platforms;
    if (!isMusic())
        platforms << *SocialPlatform::getById(QStringLiteral("quillmere"));
    for (const QString &id : m_input.connectedPlatforms) {
        if (id == QLatin1String("quillmere"))
            continue;
        if (const auto known = SocialPlatform::getById(id))
            platforms << *known;
    }
    return platforms;
}

bool PublishPlatformDialogState::hasConnectedSocials() const {
    for (const QString &id : m_input.connectedPlatforms)
        if (id != QLatin1String("quillmere"))
            return true;
    return false;
}

QString PublishPlatformDialogState::infoText() const {
    if (isMusic())
        return hasConnectedSocials()
                   ? QStringLiteral("Your track is in Trending Music. Optionally share it to:")
                   : QStringLiteral("Your track is in Trending Music. Connect socials in Avatar Settings to share "
                                    "externally.");
    if (!hasConnectedSocials())
        return QStringLiteral("Connect social accounts in Avatar Settings to publish to more platforms");
    return {};
}

QString PublishPlatformDialogState::accountLine(const QString &platformId) const {
    if (platformId == QLatin1String("quillmere"))
        return m_input.avatarName;
    const QVariant raw = m_input.platformDetails.value(platformId);
    if (!isMap(raw))
        return QStringLiteral("Connected");
    const QVariantMap details = raw.toMap();
    if (platformId == QLatin1String("reddit")) {
        QString sub = publishDialogAt(details, u"subreddit", u"subreddit_name", u"subredditName");
        if (sub.startsWith(QLatin1String("/r/")))
            sub = sub.mid(3);
        else if (sub.startsWith(QLatin1String("r/")))
            sub = sub.mid(2);
        if (!sub.isEmpty())
            return QStringLiteral("r/") + sub;
    }
    if (platformId == QLatin1String("facebook")) {
        const QString page = publishDialogAt(details, u"page_name", u"pageName");
        if (!page.isEmpty())
            return page;
    }
    const QString display = publishDialogAt(details, u"display_name", u"displayName");
    if (!display.isEmpty())
        return QStringLiteral("@") + display;
    const QString user = publishDialogAt(details, u"username", {});
    if (!user.isEmpty())
        return user.size() <= 20 ? QStringLiteral("@") + user : QStringLiteral("Connected");
    return QStringLiteral("Connected");
}

QString PublishPlatformDialogState::glyphFor(const QString &iconKey) {
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("tiktok"), QStringLiteral("\ue07b")},
        {QStringLiteral("instagram"), QStringLiteral("\uf16d")},
        {QStringLiteral("youtube"), QStringLiteral("\uf167")},
        {QStringLiteral("facebook"), QStringLiteral("\uf09a")},
        {QStringLiteral("x-twitter"), QStringLiteral("\ue61b")},
        {QStringLiteral("threads"), QStringLiteral("\ue618")},
        {QStringLiteral("linkedin"), QStringLiteral("\uf08c")},
        {QStringLiteral("pinterest"), QStringLiteral("\uf0d2")},
        {QStringLiteral("reddit-alien"), QStringLiteral("\uf281")},
    };
    return glyphs.value(iconKey, QStringLiteral("\uf0ac"));
}

std::optional<QString> PublishPlatformDialogState::brandColorFor(const QString &platformId) {
    static const QHash<QString, QString> colors{
        {QStringLiteral("tiktok"), QString()},
        {QStringLiteral("instagram"), QStringLiteral("#E4405F")},
        {QStringLiteral("youtube"), QStringLiteral("#FF0000")},
        {QStringLiteral("facebook"), QStringLiteral("#1877F2")},
        {QStringLiteral("x"), QString()},
        {QStringLiteral("threads"), QString()},
        {QStringLiteral("linkedin"), QStringLiteral("#0A66C2")},
        {QStringLiteral("pinterest"), QStringLiteral("#BD081C")},
        {QStringLiteral("reddit"), QStringLiteral("#FF5700")},
    };
    const auto it = colors.constFind(platformId);
    if (it == colors.constEnd())
        return std::nullopt;
    return *it;
}

QVariantList PublishPlatformDialogState::tiles() const {
    QVariantList tiles;
    for (const SocialPlatform &p : availablePlatforms()) {
        const std::optional<QString> color = brandColorFor(p.id);
        tiles << QVariantMap{{QStringLiteral("id"), p.id},
                             {QStringLiteral("name"), p.name},
                             {QStringLiteral("account"), accountLine(p.id)},
                             {QStringLiteral("glyph"), glyphFor(p.iconName)},
                             {QStringLiteral("logo"), p.isInApp},
                             {QStringLiteral("brandColor"), color.value_or(QString())},
                             {QStringLiteral("muted"), !p.isInApp && !color}};
    }
    return tiles;
}

QString PublishPlatformDialogState::publishLabel() const {
    if (m_selected == QStringList{QStringLiteral("quillmere")})
        return QStringLiteral("Publish to Quillmere");
    QStringList others = m_selected;
    others.removeAll(QStringLiteral("quillmere"));
    if (others.isEmpty())
        return QStringLiteral("Publish");
    const qsizetype n = m_selected.size();
    return QStringLiteral("Publish to %1 platform%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString());
}

void PublishPlatformDialogState::toggle(const QString &platformId) {
    if (m_selected.contains(platformId))
        m_selected.removeAll(platformId);
    else
        m_selected << platformId;
    emit selectionChanged();
}

void PublishPlatformDialogState::selectAll() {
    m_selected.clear();
    for (const SocialPlatform &p : availablePlatforms())
        m_selected << p.id;
    emit selectionChanged();
}

void PublishPlatformDialogState::selectNone() {
    m_selected.clear();
    emit selectionChanged();
}

bool PublishPlatformDialogState::publish() {
    const QString caption = m_description.trimmed();
    if (caption.isEmpty()) {
        publishDialogRefuse(QStringLiteral("Description Required"),
                            QStringLiteral("Please add a caption for your post"));
        return false;
    }
    if (m_selected.isEmpty() && !isMusic()) {
        publishDialogRefuse(QStringLiteral("Select Platforms"),
                            QStringLiteral("Please select at least one platform to publish to"));
        return false;
    }
    PublishPlatformResult result;
    result.platforms = m_selected;
    result.title = m_title.trimmed();
    result.description = caption;
    if (!m_subreddit.trimmed().isEmpty())
        result.subreddit = m_subreddit.trimmed();
    if (!m_facebookPageId.trimmed().isEmpty())
        result.facebookPageId = m_facebookPageId.trimmed();
    m_result = result;
    if (m_sink)
        *m_sink = result;
    if (m_route)
        DialogHost::maybeClose(m_route, true);
    return true;
}

void PublishPlatformDialogState::cancel() {
    m_result.reset();
    if (m_route)
        DialogHost::maybeClose(m_route);
}

QCoro::Task<std::optional<PublishPlatformResult>> PublishPlatformDialog::show(PublishPlatformInput input,
                                                                              QQuickItem *place) {
    QQuickItem *shownOn = place && place->window() ? place : DialogHost::instance().navigatorPlace();
    if (!shownOn || !shownOn->window())
        co_return std::nullopt;
    auto *state = new PublishPlatformDialogState(std::move(input));
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    QPointer<DialogRoute> route =
        DialogHost::instance().open(shownOn, QString::fromLatin1(PublishPlatformDialogState::kView),
                                    {{QStringLiteral("controller"), QVariant::fromValue(state)}});
    if (!route) {
        delete state;
        co_return std::nullopt;
    }
    auto sink = std::make_shared<std::optional<PublishPlatformResult>>();
    state->setParent(route);
    state->setRoute(route);
    state->setResultSink(sink);
    QCoro::Task<QVariant> closing = route->result();
    co_await std::move(closing);
    const std::optional<PublishPlatformResult> result = *sink;
    co_return result;
}

} // namespace qm
