#pragma once
// ImageTakeService: another version ("take") of a picture the agent made in the chat,
// made by the website's studio frame endpoint, and the picture card's context that
// keeps every take of one picture together (oldest first, the newest last).
//
// A request carries the signed-in person's ID token and an idempotency key that stays
// the same for every attempt of one call; busy answers (429, 502, 503, 504, 522, 524)
// and missing answers are tried again with growing pauses for up to 20 minutes.
// Every failure the person should read is an ImageTakeException with the sentence; a
// 200 answer whose body is not JSON fails with a plain std::runtime_error, which the
// cards word with messageFor's fallback.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

struct ImageTake {
    QString url; // always begins with "http"
    std::optional<QString> modelId;
};

// A failure with a finished sentence for the person; callers show it unchanged.
class ImageTakeException : public std::runtime_error {
public:
    explicit ImageTakeException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class ImageTakeService {
public:
    static constexpr const char *kPath = "/api/studio/gen-frame";
    static constexpr qint64 kAttemptTimeoutMs = 150'000;
    static constexpr qint64 kRetryWindowMs = 1'200'000;
    static constexpr qint64 kPauseStepMs = 2'500;
    static constexpr qint64 kPauseMaxMs = 15'000;
    static constexpr const char *kEditInstruction =
        "Edit the reference image as instructed. Preserve the identity, face, pose, composition, and core "
        "subjects from the source image. Apply only the requested transformation; do not invent extra props, "
        "settings, lighting, weather, or characters.";
    static constexpr const char *kPictureFallback = "The picture could not be made. Try again.";
    static constexpr const char *kUnreachable = "Could not reach Quillmere. Check your connection and try again.";
    static constexpr const char *kTakeFallback = "Couldn't make a new take. Try again.";
    static constexpr const char *kSlow = "This is taking longer than usual. Give it a minute before trying again.";
    static constexpr qint64 kAspectTimeoutMs = 15'000;

    // The aspect ratios a take can have, in the order of the image card's menu (which
    // also settles ties in nearestAspect).
    static const QStringList &aspectRatios();

    // A new picture for the prompt (with the edit instruction in front when edit is
    // set and there are references). Fails with ImageTakeException.
    static QCoro::Task<ImageTake> generate(QString aspectRatio, bool edit, QString prompt, QStringList references,
                                           std::optional<QString> model = std::nullopt);
    // The JSON body of a request, its keys in the order the endpoint documents.
    static QVariantMap requestBody(const QString &aspectRatio, bool edit, const QString &prompt,
                                   const QStringList &references, const std::optional<QString> &model);
    // The sentence for a failed answer: the server's "statusMessage" (else "message")
    // of a JSON object body, else the fallback; no answer at all (status 0) says the
    // server could not be reached.
    static QString reasonFor(int status, const QByteArray &body, const QString &fallback = kPictureFallback);
    // The sentence for any failure a card caught: an ImageTakeException's own text,
    // a time-out's, an unreachable server's (a transport failure, or a text naming a
    // failed host lookup or the connection), else the fallback.
    static QString messageFor(const std::exception &error, const QString &fallback = kTakeFallback);
    // The ratio of aspectRatios() nearest to width x height (by the distance of their
    // logarithms; a tie goes to the earlier one), or "" when either is below 1.
    static QString nearestAspect(qint64 width, qint64 height);
    // The nearest ratio of the picture at an http(s) address, read from its header
    // (15 s limit); "" when it cannot tell. Never fails.
    static QCoro::Task<QString> aspectOfUrl(QString url);
    // A copy of the context with the new take appended as the newest (listed once),
    // "cardKind" "image-gen", the prompt, references, aspect ratio and model of the
    // take, "takeIndex" the new take's position and "takeCount".
    static QVariantMap contextWithNewTake(const std::optional<QVariantMap> &context, const QString &cardUrl,
                                          const QString &newUrl, const QString &aspectRatio,
                                          const std::optional<QString> &modelId, const QString &prompt,
                                          const QStringList &references);
    // "imgtake-", the current milliseconds and a random number, both in base 36.
    static QString idempotencyKey();
};

} // namespace qm
