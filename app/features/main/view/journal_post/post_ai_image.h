#pragma once
// Reading the generation document of an AI picture for a post
// ("generation_processes/{executionId}") and waiting on it for the picture's address.
// Every reader takes text values only, trimmed, and a blank text counts as absent.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::post_ai_image {

// The first of keys whose value is non-blank text, trimmed.
std::optional<QString> readString(const QVariantMap &map, const QStringList &keys);
std::optional<QString> extractExecutionId(const QVariantMap &doc);
// Lower-cased; "" when the document has none.
QString normalizeStatus(const QVariantMap &doc);
// At the top, else inside "result", else inside "output".
std::optional<QString> extractImageUrl(const QVariantMap &doc);
// "Image generation failed" when the document gives no reason.
QString extractError(const QVariantMap &doc);
bool isFinishedStatus(const QString &status);
bool isFailedStatus(const QString &status);

// What one snapshot says of the generation.
struct Verdict {
    enum class Kind { wait, done, failed } kind = Kind::wait;
    QString imageUrl; // done
    QString error;    // failed
};
Verdict judge(const QVariantMap &doc, const QString &executionId);

inline constexpr qint64 kTimeoutMs = 120'000;

// Follows the generation's document until it gives the picture's address (answered),
// reports a failure, or timeoutMs passes on the process clock (thrown, with the
// document's reason or "Image generation timed out after 2 minutes"). The listener
// and the timer end with the wait.
QCoro::Task<QString> waitForImage(QString executionId, qint64 timeoutMs = kTimeoutMs);
// How many waits are under way (their listener and timer set), for the screens' checks.
int waitsUnderWay();

} // namespace qm::post_ai_image
