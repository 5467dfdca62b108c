#include "features/requests/review/review_media.h"

#include "foundation/values.h"
#include "services/requests/review_media.h"
#include "utils/code_points.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The value of the first key present with a value.
QVariant reviewMediaField(const QVariantMap &map, const char *key, const char *otherKey = nullptr) {
    const QVariant value = map.value(QLatin1String(key));
    if (!isNull(value) || !otherKey)
        return value;
    return map.value(QLatin1String(otherKey));
}

} // namespace

QString reviewMediaLabel(const QVariant &label) {
    const QString text = scalarText(label);
    QString clean;
    clean.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank && !clean.isEmpty())
            clean.append(QLatin1Char(' '));
        blank = false;
        clean.append(c);
    }
    return cutWithEllipsis(clean, kReviewMediaLabelLimit);
}

QList<ReviewMediaItem> reviewMedia(const QVariant &offered) {
    QList<ReviewMediaItem> items;
    if (!isList(offered))
        return items;
    QSet<QString> taken;
    for (const QVariant &element : listOf(offered)) {
        if (items.size() >= kReviewMediaLimit)
            break;
        if (!isMap(element))
            continue;
        const QVariantMap map = mapOf(element);
        const QString kind = scalarText(reviewMediaField(map, "type", "kind")).toLower();
        if (kind != QLatin1String("image") && kind != QLatin1String("video"))
            continue;
        const QString url = scalarText(map.value(QStringLiteral("url"))).trimmed();
        if (url.isEmpty() || taken.contains(url) || !isOurStorageUrl(url))
            continue;
        ReviewMediaItem item;
        item.kind = kind;
        item.url = url;
        item.label = reviewMediaLabel(map.value(QStringLiteral("label")));
        const QVariant poster = map.value(QStringLiteral("poster"));
        if (kind == QLatin1String("video") && poster.typeId() == QMetaType::QString) {
            const QString address = poster.toString().trimmed();
            if (isOurStorageUrl(address))
                item.poster = address;
        }
        taken.insert(url);
        items.append(item);
    }
    return items;
}

QList<ReviewMediaItem> runQuestionMedia(const QVariant &run) {
    if (!isMap(run))
        return {};
    const QVariantMap map = mapOf(run);
    if (scalarText(map.value(QStringLiteral("status"))) != QLatin1String("needs_input"))
        return {};
    const QVariant pending = map.value(QStringLiteral("pending_questions"));
    if (isList(pending) && !listOf(pending).isEmpty()) {
        const QString asked = scalarText(map.value(QStringLiteral("question_id")));
        for (const QVariant &entry : listOf(pending)) {
            if (isMap(entry) && scalarText(mapOf(entry).value(QStringLiteral("question_id"))) == asked)
                return reviewMedia(mapOf(entry).value(QStringLiteral("needs_media")));
        }
        return {};
    }
    return reviewMedia(map.value(QStringLiteral("needs_media")));
}

ReviewMediaGridLayout ReviewMediaGridLayout::forWidth(double width) {
    constexpr int kGap = 8;
    const double w = std::isfinite(width) && width >= 0 ? width : 320.0;
    ReviewMediaGridLayout layout;
    layout.columns = std::clamp(static_cast<int>(std::floor((w + kGap) / 100.0)), 1, 8);
    layout.side = std::max(0, static_cast<int>(std::floor((w - (layout.columns - 1) * kGap) / layout.columns)));
    return layout;
}

std::optional<int> reviewMediaOpenAfter(const QList<ReviewMediaItem> &before, const QList<ReviewMediaItem> &after,
                                        std::optional<int> open) {
    if (!open || *open < 0 || before.size() != after.size() || *open >= after.size())
        return std::nullopt;
    return before.at(*open) == after.at(*open) ? open : std::nullopt;
}

int ReviewMediaRules::openAfter(const QVariantList &before, const QVariantList &after, int open) {
    const auto itemsOf = [](const QVariantList &maps) {
        QList<ReviewMediaItem> items;
        for (const QVariant &value : maps) {
            const QVariantMap map = mapOf(value);
            items.append(ReviewMediaItem{
                scalarText(map.value(QStringLiteral("kind"))), scalarText(map.value(QStringLiteral("url"))),
                scalarText(map.value(QStringLiteral("label"))), scalarText(map.value(QStringLiteral("poster")))});
        }
        return items;
    };
    return reviewMediaOpenAfter(itemsOf(before), itemsOf(after), open < 0 ? std::nullopt : std::optional<int>(open))
        .value_or(-1);
}

namespace {

struct ReviewMediaBuilders {
    QUrl player;
    ReviewMediaView::ImageSource image;
};

ReviewMediaBuilders &reviewMediaBuilders() {
    static ReviewMediaBuilders builders;
    return builders;
}

} // namespace

QUrl ReviewMediaView::player() { return reviewMediaBuilders().player; }

void ReviewMediaView::setPlayer(const QUrl &component) { reviewMediaBuilders().player = component; }

void ReviewMediaView::setImage(ImageSource source) { reviewMediaBuilders().image = std::move(source); }

QUrl ReviewMediaView::image(const QString &address) {
    if (address.isEmpty())
        return {};
    if (const ImageSource &source = reviewMediaBuilders().image)
        return source(address);
    return QUrl(address);
}

} // namespace qm
