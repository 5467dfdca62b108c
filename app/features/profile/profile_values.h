#pragma once
// The small rules of the avatar profile: whole numbers read from documents, the
// compact count text, the palette swatches of a picture and their luminance, the halo
// behind the portrait, the header's foreground rule, the engagement totals kept for
// the whole process and the own profile's snapshot.

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm::profile {

inline constexpr int kPostsPage = 7;
inline constexpr int kMusicPage = 9;
inline constexpr int kMusicFallbackLimit = 60;
inline constexpr int kVideosPage = 30;
inline constexpr int kVideosMaxPages = 10;
inline constexpr int kVideosFallbackLimit = 300;
inline constexpr qint64 kRevealRefreshMs = 120'000;
inline constexpr qint64 kEngagementFreshUs = 1'800'000'000; // 30 minutes
inline constexpr double kDarkForegroundLuminance = 0.58;
inline constexpr int kHaloColours = 16;
inline constexpr int kCoverColours = 20;
inline constexpr qint64 kPictureWaitMs = 15'000;
inline const QString kSnapshotKey = QStringLiteral("profile:self");

// An integer unchanged, another number cut toward zero, a text holding a whole number
// parsed; anything else gives the fallback.
qint64 asInt(const QVariant &value, qint64 fallback = 0);
// 999 -> "999", 1500 -> "1.5K", 10500 -> "11K", 10^12 -> "1.0T".
QString formatCount(qint64 n);

// The dominant colour and the six usual targets of palette extraction.
struct Swatches {
    std::optional<QColor> dominant;
    std::optional<QColor> vibrant;
    std::optional<QColor> lightVibrant;
    std::optional<QColor> darkVibrant;
    std::optional<QColor> muted;
    std::optional<QColor> lightMuted;
    std::optional<QColor> darkMuted;
};
// Quantises a downscaled copy of the picture into at most maxColours colours; a null
// picture gives no swatch.
Swatches swatchesOf(const QImage &image, int maxColours);
// WCAG 2.0 relative luminance, 0 to 1.
double relativeLuminance(const QColor &colour);
// Mean luminance of the dominant colour and the six swatches that are present; none
// when there is none.
std::optional<double> coverLuminance(const Swatches &swatches);
// Dark text over a cover whose luminance is at least 0.58 (none counts as 0).
bool prefersDarkForeground(const QString &coverUrl, std::optional<double> luminance);

// The halo behind the portrait: a radial gradient of two colours and transparency.
struct Halo {
    QColor first;  // at stop 0.0
    QColor second; // at stop 0.6
};
Halo haloFallback(); // #7C4DFF at 50 %, #00E5FF at 20 %
Halo haloFailed();   // the two fallback colours fully opaque
Halo haloOf(const Swatches &swatches);

struct EngagementTotals {
    qint64 content = 0;
    qint64 plays = 0;
    qint64 likes = 0;
    qint64 computedAtUs = 0;
};
// Totals of an avatar over its music, videos and journal documents.
EngagementTotals sumEngagement(const QList<QVariantMap> &music, const QList<QVariantMap> &videos,
                               const QList<QVariantMap> &journals, qint64 nowUs);
// The process-wide totals by avatar id, fresh for 30 minutes on the process clock.
std::optional<EngagementTotals> freshEngagement(const QString &avatarId);
void rememberEngagement(const QString &avatarId, const EngagementTotals &totals);
void forgetEngagementForTests();

// The own profile's snapshot map and back.
struct ProfileSnapshot {
    QString avatarId;
    QString avatarName;
    QString avatarImageUrl;
    QString coverImageUrl;
    QString avatarDescription;
    qint64 followers = 0;
    qint64 following = 0;
    qint64 publishedSongs = 0;
    qint64 publishedLoops = 0;
    qint64 unpublishedSongs = 0;
    qint64 unpublishedLoops = 0;

    QVariantMap toMap() const;
    static ProfileSnapshot fromMap(const QVariantMap &map);
};

// Text of a stored value: none stays none (empty), text unchanged, others their text form.
QString asText(const QVariant &value);
// A store timestamp, a date-time or ISO-8601 text; none otherwise.
std::optional<QDateTime> dateOf(const QVariant &value);

} // namespace qm::profile
