#pragma once
// The pictures and clips a request offers for review: only those in the
// program's own storage (services/requests/review_media.h), each address once,
// at most eight, each with a short clean label; and the media of the question a
// card run waits on. Pure: nothing here reads anything but the values handed in
// and the storage rule.

#include "features/requests/request_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace qm {

// At most this many media per request, so a card never loads more pictures.
inline constexpr int kReviewMediaLimit = 8;
// A label longer than this many characters is cut with "…".
inline constexpr int kReviewMediaLabelLimit = 40;

// The media of an offered value (a list of maps with "type" or "kind", "url",
// "poster" for clips and "label"); empty when the value is not a list.
QList<ReviewMediaItem> reviewMedia(const QVariant &offered);

// The media of the question a card run waits on ("needs_input"): the pending
// question named by the run's "question_id" when the run lists pending
// questions, else the run's own "needs_media". Empty for no run (a value that
// is no map) or another status.
QList<ReviewMediaItem> runQuestionMedia(const QVariant &run);

// A label as a request shows it: control characters and runs of white space
// become one blank, trimmed, cut to 40 characters (code points) with "…".
QString reviewMediaLabel(const QVariant &label);

// The tile grid's measures for the width it is given: columns of about 100 with 8
// between them (1 to 8 columns), and the side of a closed tile. A width that is not a
// number or unbounded counts as 320.
struct ReviewMediaGridLayout {
    int columns = 1;
    int side = 0;

    static ReviewMediaGridLayout forWidth(double width);
};

// The tile that stays open when the grid is given a new list: the open one only when
// the list has the same length and the same item at that index; else none.
std::optional<int> reviewMediaOpenAfter(const QList<ReviewMediaItem> &before, const QList<ReviewMediaItem> &after,
                                        std::optional<int> open);

// The grid's rules for its QML view.
class ReviewMediaRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReviewMediaRules)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static int columnsFor(double width) { return ReviewMediaGridLayout::forWidth(width).columns; }
    Q_INVOKABLE static int sideFor(double width) { return ReviewMediaGridLayout::forWidth(width).side; }
    // The open index after the list changed from before to after (maps with "kind",
    // "url", "label", "poster"); -1 for none.
    Q_INVOKABLE static int openAfter(const QVariantList &before, const QVariantList &after, int open);
};

// The two process-wide builders the grid and the strip use for every address: the
// view that plays a clip (a QML component file whose item takes `source`, `autoplay`
// and `looping`; none: the shared video player, playing at once, not looping) and the
// source of a picture (by default the address itself, loaded from the network).
class ReviewMediaView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReviewMediaView)
    QML_SINGLETON
    // The clip player's component file; empty for the shared video player.
    Q_PROPERTY(QUrl player READ player CONSTANT)

public:
    using ImageSource = std::function<QUrl(const QString &address)>;

    using QObject::QObject;

    static QUrl player();
    // nullptr or an empty address restores the defaults.
    static void setPlayer(const QUrl &component);
    static void setImage(ImageSource source);
    // The picture source of an address.
    Q_INVOKABLE static QUrl image(const QString &address);
};

} // namespace qm
