#include "models/agent/post_draft_card.h"

#include <QHash>

namespace qm {

QString PostDraftCard::textOf(const QVariantMap &draft) {
    for (const char *key : {"content", "body", "caption", "description"}) {
        const QVariant value = draft.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString();
    }
    return {};
}

QString PostDraftCard::recordState(const QString &status) {
    static const QHash<QString, QString> states = {
        {QStringLiteral("published"), QStringLiteral("posted")},
        {QStringLiteral("posted"), QStringLiteral("posted")},
        {QStringLiteral("completed"), QStringLiteral("posted")},
        {QStringLiteral("success"), QStringLiteral("posted")},
        {QStringLiteral("publishing"), QStringLiteral("posting")},
        {QStringLiteral("posting"), QStringLiteral("posting")},
        {QStringLiteral("posting_on_device"), QStringLiteral("posting")},
        {QStringLiteral("processing"), QStringLiteral("posting")},
        {QStringLiteral("partial"), QStringLiteral("partial")},
        {QStringLiteral("partially_posted"), QStringLiteral("partial")},
        {QStringLiteral("error"), QStringLiteral("failed")},
        {QStringLiteral("failed"), QStringLiteral("failed")},
        {QStringLiteral("scheduled"), QStringLiteral("scheduled")},
        {QStringLiteral("approved_scheduled"), QStringLiteral("scheduled")},
        {QStringLiteral("approved"), QStringLiteral("scheduled")},
        {QStringLiteral("pending_approval"), QStringLiteral("approval")},
        {QStringLiteral("awaiting_approval"), QStringLiteral("approval")},
    };
    return states.value(status.trimmed().toLower());
}

QString PostDraftCard::platformLabel(const QStringList &platforms) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("twitter"), QStringLiteral("X")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("threads"), QStringLiteral("Threads")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("quillmere"), QStringLiteral("Quillmere")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
    };
    QStringList shown;
    for (const QString &platform : platforms) {
        const QString key = platform.trimmed().toLower();
        const QString name = names.value(key, platform.trimmed());
        if (!name.isEmpty() && !shown.contains(name))
            shown.append(name);
    }
    return shown.join(QStringLiteral(" + "));
}

} // namespace qm
