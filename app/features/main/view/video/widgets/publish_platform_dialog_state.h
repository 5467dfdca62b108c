#pragma once
// The dialog in which the person confirms a publication: what goes out (a picture,
// carousel or video thumbnail, a song's cover, or a text post's words), an optional
// title, the caption, the places to publish to (the in-app feed and the avatar's
// connected accounts) and a subreddit or Facebook page. It publishes nothing itself: it
// gives the choices, or nothing when the person backs out, and the caller publishes.

#include "features/main/view/video/widgets/publish_platform_dialog.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DialogRoute;

enum class PostContentType { Video, Image, Carousel, Text, Music };

struct PublishPlatformInput {
    QString avatarName;
    QStringList connectedPlatforms;
    QString description;
    std::optional<QString> title;
    QVariantMap platformDetails; // platform id -> account details
    std::optional<QString> thumbnailUrl;
    std::optional<QString> avatarImageUrl;
    PostContentType contentType = PostContentType::Video;
    std::optional<QString> initialFacebookPageId;
    std::optional<QString> initialSubreddit;
};

struct PublishPlatformResult {
    QStringList platforms; // in the order chosen; empty only for music
    QString title;         // trimmed; empty: the caller keeps its own
    QString description;   // trimmed; never empty
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
};

class PublishPlatformDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by PublishPlatformDialog::show")

    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString badgeLabel READ badgeLabel CONSTANT)
    Q_PROPERTY(QString badgeGlyph READ badgeGlyph CONSTANT)
    Q_PROPERTY(QString avatarLine READ avatarLine CONSTANT)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl CONSTANT)
    Q_PROPERTY(bool textPost READ textPost CONSTANT)
    Q_PROPERTY(QString overlayGlyph READ overlayGlyph CONSTANT)
    Q_PROPERTY(QString previewText READ previewText CONSTANT)
    Q_PROPERTY(QString thumbnail READ thumbnail CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY textsChanged)
    Q_PROPERTY(QString subreddit READ subreddit WRITE setSubreddit NOTIFY textsChanged)
    Q_PROPERTY(QString facebookPageId READ facebookPageId WRITE setFacebookPageId NOTIFY textsChanged)
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
    Q_PROPERTY(bool showAllNone READ showAllNone CONSTANT)
    Q_PROPERTY(QString infoText READ infoText CONSTANT)
    Q_PROPERTY(bool infoMusic READ isMusic CONSTANT)
    Q_PROPERTY(bool redditSelected READ redditSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool facebookSelected READ facebookSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString publishLabel READ publishLabel NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selected READ selected NOTIFY selectionChanged)

public:
    static constexpr const char *kView = "features/main/view/video/widgets/PublishPlatformDialog.qml";
    static constexpr int kTitleLimit = 255;
    static constexpr int kPreviewChars = 200;

    explicit PublishPlatformDialogState(PublishPlatformInput input, QObject *parent = nullptr);

    QString headerTitle() const;
    QString badgeLabel() const;
    QString badgeGlyph() const;
    QString avatarLine() const { return QStringLiteral("as ") + m_input.avatarName; }
    QString avatarImageUrl() const { return m_input.avatarImageUrl.value_or(QString()); }
    bool textPost() const { return m_input.contentType == PostContentType::Text; }
    bool isMusic() const { return m_input.contentType == PostContentType::Music; }
    QString overlayGlyph() const;
    QString previewText() const;
    // The preview picture: the cleaned address when it loads from the web (http or
    // https with a host) or from our own storage; empty otherwise.
    QString thumbnail() const;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    QString subreddit() const { return m_subreddit; }
    void setSubreddit(const QString &subreddit);
    QString facebookPageId() const { return m_facebookPageId; }
    void setFacebookPageId(const QString &pageId);

    // One map per available platform: "id", "name", "account", "glyph", "logo" (the
    // in-app feed shows the logo), "brandColor" ("" for the text colour), "muted" (an
    // unknown id, drawn grey). Whether one is chosen is in selected().
    QVariantList tiles() const;
    // The app's own feed first (not for music), then each known connected platform.
    QList<SocialPlatform> availablePlatforms() const;
    bool hasConnectedSocials() const;
    bool showAllNone() const { return availablePlatforms().size() >= 2; }
    QString infoText() const;
    bool redditSelected() const { return m_selected.contains(QStringLiteral("reddit")); }
    bool facebookSelected() const { return m_selected.contains(QStringLiteral("facebook")); }
    QString publishLabel() const;
    QStringList selected() const { return m_selected; }
    // The account line of a platform's tile.
    QString accountLine(const QString &platformId) const;

    Q_INVOKABLE void toggle(const QString &platformId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    // Checks and closes with the result; false (and a notice) when the caption is empty
    // or, outside music, no platform is chosen.
    Q_INVOKABLE bool publish();
    Q_INVOKABLE void cancel();

    // The result publish gives (also without a route).
    std::optional<PublishPlatformResult> result() const { return m_result; }
    void setRoute(DialogRoute *route) { m_route = route; }
    // Where publish also leaves the result, for whoever outlives the dialog.
    void setResultSink(std::shared_ptr<std::optional<PublishPlatformResult>> sink) { m_sink = std::move(sink); }

    // The brand glyph of an icon key (Font Awesome), a globe for any other key.
    static QString glyphFor(const QString &iconKey);
    // The icon colour of a platform: its brand colour as "#RRGGBB", "" for the text
    // colour (TikTok, X, Threads), or none for an id that is not in the catalogue.
    static std::optional<QString> brandColorFor(const QString &platformId);

signals:
    void textsChanged();
    void selectionChanged();

private:
    PublishPlatformInput m_input;
    QString m_title;
    QString m_description;
    QString m_subreddit;
    QString m_facebookPageId;
    QStringList m_selected;
    std::optional<PublishPlatformResult> m_result;
    QPointer<DialogRoute> m_route;
    std::shared_ptr<std::optional<PublishPlatformResult>> m_sink;
};

class PublishPlatformDialog {
public:
    // Shows the dialog on place (else the navigator's place) and gives the choices, or
    // none when the person cancels or there is no screen to show it on.
    static QCoro::Task<std::optional<PublishPlatformResult>> show(PublishPlatformInput input,
                                                                  QQuickItem *place = nullptr);
};

} // namespace qm
