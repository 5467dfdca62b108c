#include "features/approvals/sheets/decisions/interaction_sheet_rules.h"

#include "utils/code_points.h"

namespace qm {

namespace {

QString ruleText(const std::optional<QString> &value) { return value.value_or(QString()); }

QString quoteOf(const ActionRequiredItem &item) {
    const QString preview = ruleText(item.config.postContentPreview).trimmed();
    if (codePointCount(preview) > InteractionSheetRules::kQuoteLimit)
        return firstCodePoints(preview, InteractionSheetRules::kQuoteLimit) + QStringLiteral("…");
    return preview;
}

QString upperFirst(const QString &text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

} // namespace

QString InteractionSheetRules::typeOf(const ActionRequiredItem &item) {
    return ruleText(item.config.interactionType).toLower();
}

InteractionType InteractionSheetRules::type(const QString &lowerType) {
    if (lowerType == QLatin1String("dm"))
        return {QStringLiteral("Review Direct Message"),
                QStringLiteral("\uf1d8"),
                true,
                QStringLiteral("Message"),
                QStringLiteral("comment"),
                QStringLiteral("send"),
                QStringLiteral("sent"),
                {}};
    if (lowerType == QLatin1String("comment"))
        return {QStringLiteral("Review Comment"),
                QStringLiteral("\uf075"),
                true,
                QStringLiteral("Reply"),
                QStringLiteral("comment"),
                QStringLiteral("post"),
                QStringLiteral("posted"),
                {}};
    if (lowerType == QLatin1String("comment_reply"))
        return {QStringLiteral("Review Reply"),
                QStringLiteral("\uf075"),
                true,
                QStringLiteral("Reply"),
                QStringLiteral("comment"),
                QStringLiteral("post"),
                QStringLiteral("posted"),
                {}};
    if (lowerType == QLatin1String("repost"))
        return {QStringLiteral("Review Repost"),
                QStringLiteral("\uf363"),
                true,
                QStringLiteral("Repost quote (optional)"),
                QStringLiteral("quote"),
                QStringLiteral("repost"),
                QStringLiteral("reposted"),
                {}};
    if (lowerType == QLatin1String("like"))
        return {QStringLiteral("Approve Like"),
                QStringLiteral("\uf004"),
                false,
                {},
                {},
                {},
                {},
                QStringLiteral("No need to like it yourself.")};
    if (lowerType == QLatin1String("follow"))
        return {QStringLiteral("Approve Follow"),
                QStringLiteral("\uf234"),
                false,
                {},
                {},
                {},
                {},
                QStringLiteral("No need to follow them yourself.")};
    return {QStringLiteral("Review Interaction"),
            QStringLiteral("\uf0f3"),
            false,
            {},
            {},
            QStringLiteral("post"),
            QStringLiteral("posted"),
            {}};
}

bool InteractionSheetRules::isExternalPlatform(const QString &platform) {
    const QString p = platform.trimmed().toLower();
    return !p.isEmpty() && p != QLatin1String("quillmere");
}

QString InteractionSheetRules::openLabel(const QString &platform) {
    const QString p = platform.toLower();
    if (p == QLatin1String("twitter"))
        return QStringLiteral("Open in X");
    if (p == QLatin1String("instagram"))
        return QStringLiteral("Open in Instagram");
    if (p == QLatin1String("reddit"))
        return QStringLiteral("Open in Reddit");
    if (p == QLatin1String("facebook"))
        return QStringLiteral("Open in Facebook");
    if (p == QLatin1String("linkedin"))
        return QStringLiteral("Open in LinkedIn");
    return QStringLiteral("Open post");
}

QString InteractionSheetRules::platformIcon(const QString &platform) {
    const QString p = platform.toLower();
    if (p == QLatin1String("twitter"))
        return QStringLiteral("\u0040");
    if (p == QLatin1String("instagram"))
        return QStringLiteral("\uf030");
    if (p == QLatin1String("reddit"))
        return QStringLiteral("\uf086");
    if (p == QLatin1String("facebook"))
        return QStringLiteral("\uf09a");
    if (p == QLatin1String("linkedin"))
        return QStringLiteral("\uf0b1");
    return QStringLiteral("\uf1ea");
}

bool InteractionSheetRules::platformIconIsBrand(const QString &platform) {
    return platform.toLower() == QLatin1String("facebook");
}

std::optional<QString> InteractionSheetRules::deepLink(const QString &platform, const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QStringList segments = path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
    const auto encoded = [](const QString &segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); };
    const auto after = [&segments](const char *name) -> std::optional<QString> {
        const qsizetype at = segments.indexOf(QString::fromLatin1(name));
        if (at < 0 || at + 1 >= segments.size() || segments.at(at + 1).isEmpty())
            return std::nullopt;
        return segments.at(at + 1);
    };
    if (platform == QLatin1String("twitter")) {
        const auto id = after("status");
        if (id)
            return QStringLiteral("twitter://status?id=") + encoded(*id);
        return std::nullopt;
    }
    if (platform == QLatin1String("instagram")) {
        const auto id = after("p");
        if (id)
            return QStringLiteral("instagram://media?id=") + encoded(*id);
        return std::nullopt;
    }
    if (platform == QLatin1String("facebook")) {
        if (segments.isEmpty())
            return std::nullopt;
        return QStringLiteral("fb://post/") + encoded(segments.last());
    }
    return std::nullopt;
}

std::optional<QUrl> InteractionSheetRules::safePostAddress(const QString &address) {
    const QString text = address.trimmed();
    if (!text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

QString InteractionSheetRules::subheading(const ActionRequiredItem &item) {
    const QString kind = typeOf(item);
    QString name = ruleText(item.config.targetAvatarName);
    if (!item.config.targetAvatarName)
        name = ruleText(item.config.targetAvatarId);
    const QString quote = quoteOf(item);
    if (kind == QLatin1String("dm") && !name.isEmpty())
        return QStringLiteral("DM to ") + name;
    if (kind == QLatin1String("follow") && !name.isEmpty())
        return QStringLiteral("Follow ") + name;
    const QString q = QStringLiteral("\"") + quote + QStringLiteral("\"");
    const bool hasName = !name.isEmpty();
    const bool hasQuote = !quote.isEmpty();
    if (kind == QLatin1String("like")) {
        if (hasName && hasQuote)
            return QStringLiteral("Like ") + name + QStringLiteral("'s post: ") + q;
        if (hasName)
            return QStringLiteral("Like a post by ") + name;
        return hasQuote ? QStringLiteral("Like: ") + q : QStringLiteral("Like a Quillmere post");
    }
    if (kind == QLatin1String("comment")) {
        if (hasName && hasQuote)
            return QStringLiteral("Comment on ") + name + QStringLiteral("'s post: ") + q;
        if (hasName)
            return QStringLiteral("Comment on a post by ") + name;
        return hasQuote ? QStringLiteral("Comment on: ") + q : QStringLiteral("Comment on a Quillmere post");
    }
    if (kind == QLatin1String("repost")) {
        if (hasName && hasQuote)
            return QStringLiteral("Repost ") + name + QStringLiteral(": ") + q;
        if (hasName)
            return QStringLiteral("Repost a post by ") + name;
        return hasQuote ? QStringLiteral("Repost: ") + q : QStringLiteral("Repost a Quillmere post");
    }
    if (kind == QLatin1String("comment_reply")) {
        if (hasName && hasQuote)
            return QStringLiteral("Reply to ") + name + QStringLiteral(": ") + q;
        if (hasName)
            return QStringLiteral("Reply to ") + name + QStringLiteral("'s comment");
        return hasQuote ? QStringLiteral("Reply to: ") + q : QStringLiteral("Reply to a comment on your post");
    }
    return item.title;
}

QString InteractionSheetRules::summary(const ActionRequiredItem &item) {
    const QString kind = typeOf(item);
    if (type(kind).editable)
        return QString();
    const bool shown = item.config.targetAvatarName.has_value() || item.config.targetAvatarId.has_value() ||
                       !ruleText(item.config.postId).isEmpty();
    if (!shown)
        return QString();
    if (kind != QLatin1String("follow"))
        return QStringLiteral("Like this post.");
    QString who = ruleText(item.config.targetAvatarName);
    if (who.isEmpty())
        who = ruleText(item.config.targetAvatarId);
    if (who.isEmpty())
        who = QStringLiteral("this avatar");
    return QStringLiteral("Follow ") + who + QStringLiteral(".");
}

QString InteractionSheetRules::externalNotice(const QString &lowerType) {
    const InteractionType row = type(lowerType);
    if (!row.notice.isEmpty())
        return row.notice;
    return QStringLiteral("No need to ") + row.verb + QStringLiteral(" it yourself. If you do, it will be ") +
           row.past + QStringLiteral(" twice.");
}

QString InteractionSheetRules::accountLine(const QString &avatarName) {
    QString name = avatarName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("your avatar");
    return QStringLiteral("Your computer does it from ") + name + QStringLiteral("'s account in your browser.");
}

QString InteractionSheetRules::postFallback(const QString &preview, const QString &address, const QString &postId) {
    if (!preview.isEmpty()) {
        if (codePointCount(preview) > kPreviewLimit)
            return firstCodePoints(preview, kPreviewLimit) + QStringLiteral("…");
        return preview;
    }
    if (!address.isEmpty())
        return address;
    return QStringLiteral("Post: ") + postId;
}

QString InteractionSheetRules::startingText(const ActionRequiredItem &item) {
    return item.description.isEmpty() ? item.body : item.description;
}

QString InteractionSheetRules::copyLabel(const QString &noun) { return QStringLiteral("Copy ") + upperFirst(noun); }

QString InteractionSheetRules::copiedWords(const QString &noun) {
    return upperFirst(noun) + QStringLiteral(" copied.");
}

InteractionOutcome InteractionSheetRules::outcome(bool approve, bool external, bool success, const QString &message) {
    const QColor green = QColor::fromRgbF(0.13f, 0.55f, 0.27f, 0.9f);
    const QColor red = QColor::fromRgbF(0.8f, 0.16f, 0.16f, 0.9f);
    if (!success)
        return {QStringLiteral("Action Failed"), message, red};
    QString words = message;
    if (words.isEmpty())
        words = approve ? QStringLiteral("Interaction approved.") : QStringLiteral("Interaction rejected.");
    if (!approve)
        return {QStringLiteral("Dismissed"), words, red};
    return {external ? QStringLiteral("Approved") : QStringLiteral("Sent"), words, green};
}

} // namespace qm
