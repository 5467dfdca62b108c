#pragma once
// Publishing to outside platforms: one request to the automation server's webhook
// (POST /webhook/confirm-post on the automation address) that carries every outside
// platform at once, and the reading of its answer. The outcome is one for the whole
// request.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ExternalPublishInput {
    QString accountId;
    std::optional<QVariantMap> avatar; // "id", "name"
    std::optional<QString> uploadPostProfile;
    QString text;
    QString title;
    QStringList platforms; // the chosen ids other than "quillmere"
    QStringList imageUrls;
    QStringList videoUrls;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
};

struct WebhookOutcome {
    bool ok = false;
    QString error;        // the reason when not ok
    QStringList warnings; // to show, whatever the outcome
    QStringList incompatible;
    QString status;        // the answer's "status"
    QString message;       // the answer's "message"
    bool answered = false; // the body was a JSON object
};

class ExternalPublish {
public:
    static constexpr const char *kPath = "/webhook/confirm-post";
    static constexpr const char *kNotConfigured =
        "External posting is not configured for this avatar. Please connect social accounts in Avatar Dashboard.";

    // Trimmed, lower-case; "x-twitter" becomes "x".
    static QString normalizePlatformId(const QString &id);
    // Normalised, empty ones and repeats dropped (the first kept).
    static QStringList normalizePlatforms(const QStringList &ids);
    // "video" with any video, else "text", "image" or "carousel" by the pictures.
    static QString contentType(int images, int videos);
    // Why the request cannot be sent, or none.
    static std::optional<QString> precondition(const ExternalPublishInput &input);
    // The request body; ms gives the review and video ids.
    static QVariantMap body(const ExternalPublishInput &input, qint64 reviewMs, qint64 videoMs);
    // What the answer means.
    static WebhookOutcome readAnswer(int status, const QByteArray &body);
    // Sends the request and reads its answer; log gets the lines worth keeping.
    static QCoro::Task<WebhookOutcome> send(ExternalPublishInput input, std::function<void(const QString &)> log);
};

} // namespace qm
