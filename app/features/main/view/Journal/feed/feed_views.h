#pragma once
// What the feed's screens work out from a post: the short forms of counts and ages,
// the content-type badge, which media a card shows, the menu's entries, the share
// text, the new-posts banner and the visible share of a card in its list. The views
// draw; these decide.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration>

#include "features/main/controller/journal_feed_controller.h"

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace qm {

class JournalFeedController;

class FeedViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr double kAtTopPx = 50;
    static constexpr double kNextPageAt = 0.8;
    static constexpr int kCardTextLines = 25;

    using QObject::QObject;
    static FeedViews *create(QQmlEngine *, QJSEngine *);

    // The feed's controller, registered when missing.
    Q_INVOKABLE static qm::JournalFeedController *controller();
    // Whether the composer bar is part of this build.
    Q_INVOKABLE static bool hasComposer();

    // 999, 1.0K, 10.0K (9,999), 10K, 1000K (999,999), 1.0M.
    Q_INVOKABLE static QString formatCount(int n);
    // The post page's counts: as the card's, but ten million and more without a
    // decimal too (12K, 1.2M, 25M).
    Q_INVOKABLE static QString formatPageCount(int n);
    // 59s, 1m, 23h, 6d, then "Mar 7"; a time after now reads 0s.
    Q_INVOKABLE static QString formatTimeAgo(const QVariant &time);
    static QString formatTimeAgo(const QDateTime &time, const QDateTime &now);
    // A comment's age: "Just now" under a minute (a time ahead of the clock too),
    // "5m ago", "3h ago", "6d ago", then the date as 3/7/2025.
    static QString formatCommentTime(const QDateTime &time, const QDateTime &now);
    // The post page's date line, "Mar 7, 2025 · 3:05 PM" in local time; a post without
    // a time it can read (missing, text) reads as now.
    Q_INVOKABLE static QString fullDateLine(const QVariant &time);
    static QString fullDateLine(const QDateTime &time);
    // The colours of the post's three strongest energy centres ("chakraScores", by
    // the size of their score, largest first); an unknown name is grey.
    Q_INVOKABLE static QStringList energyColors(const QVariant &scores, bool light);
    // {"shown", "label", "icon", "color"} for the post's source and content types.
    Q_INVOKABLE static QVariantMap badgeInfo(const QString &sourceType, const QString &contentType);
    // A copy of a post's keys, given as a map or as the controller's shared entry.
    Q_INVOKABLE static QVariantMap postValues(const QVariant &given);
    // The post's pictures: "mediaUrls" without empty ones, else a non-empty "mediaUrl".
    Q_INVOKABLE static QStringList pictures(const QVariant &given);
    Q_INVOKABLE static bool isMusicPost(const QVariant &given);
    Q_INVOKABLE static bool isVideoPost(const QVariant &given);
    // "music", "video", "pictures" or "none" for a card; the post page shows music or
    // its pictures.
    Q_INVOKABLE static QString cardMedia(const QVariant &given);
    Q_INVOKABLE static QString authorName(const QVariant &given);
    Q_INVOKABLE static bool isOwnPost(const QVariant &given);
    Q_INVOKABLE static bool profileReachable(const QVariant &given);
    // What the author's profile opens with: {"userId", "avatarId"} of the post.
    Q_INVOKABLE static QVariantMap profileArguments(const QVariant &given);
    // The post page's author name: "userName", "Anonymous" when missing.
    Q_INVOKABLE static QString postUserName(const QVariant &given);
    // The post page's author links to a profile: an account and avatar id
    // ("avatarId", else "avatar_id"), not deleted, named and pictured.
    Q_INVOKABLE static bool authorLinkable(const QVariant &given);
    // The menu's entries for the post: {"key", "label", "icon", "destructive"}.
    Q_INVOKABLE static QVariantList menuEntries(const QVariant &given);
    Q_INVOKABLE static QString shareText(const QString &byName, const QString &link);
    Q_INVOKABLE static QString bannerText(int count);
    Q_INVOKABLE static bool isAtTop(double offset);
    // The desktop Feed page shows its right rail from 1120 px of body width on.
    Q_INVOKABLE static bool showsRail(double width) { return width >= 1120; }
    Q_INVOKABLE static bool wantsNextPage(double offset, double maxExtent, bool loading, bool hasMore);
    // The share of item's area that lies inside viewport (0 to 1), from their
    // geometry; 0 for an item that is hidden or has no area.
    Q_INVOKABLE static double visibleFraction(QQuickItem *item, QQuickItem *viewport);
    // Sets "visibleShare" on every card of the list (each child of its content item that
    // has one) to its share inside the list's viewport, 0 for all while covered. Only
    // the cards whose share changed are written.
    Q_INVOKABLE static void updateVisibleShares(QQuickItem *list, bool covered);
    // The reasons a post can be reported for: {"code", "label"}.
    Q_INVOKABLE static QVariantList reportReasons();
    // Passes a card's visible share on to the impression counting.
    Q_INVOKABLE static void reportVisibility(const QString &postId, double fraction);
    // Puts the post's link on the clipboard and counts a share; false when there is
    // no id or the link could not be made.
    Q_INVOKABLE static bool copyPostLink(const QString &postId);
    // Puts the share text on the clipboard (the desktop's share sheet) and counts a
    // share. A failure is logged under tag: the card's "[feed]", the post page's "[post]".
    Q_INVOKABLE static bool sharePost(const QString &postId, const QString &byName,
                                      const QString &tag = QStringLiteral("[feed]"));
};

} // namespace qm
