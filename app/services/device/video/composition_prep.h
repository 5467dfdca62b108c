#pragma once
// Making a composition renderable: a still's duration, the frame size, the no-timeline
// mark, start times and ids of media, CSS variables of inline animations resolved, and
// the media files of this computer that the document names staged into the project's
// assets folder. Each step is a text transformation; only staging touches files.
//
// Staging links only media files (pictures, video and audio by their name, regular
// files whose real target is one as well) into the project, since a render may be
// uploaded: any other local path the document names is refused, never linked.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct StagedComposition {
    QString html;
    // References to files that are not on this computer, in the order met.
    QStringList missing;
    // References to local files that are not media, which were not staged.
    QStringList refused;
};

struct StagingTable {
    QHash<QString, QString> staged; // absolute path -> the reference that replaced it
    QStringList missing;
    QStringList refused;
};

class CompositionPrep {
public:
    static QString ensureStillDuration(const QString &html);
    static QString ensureCompositionFrame(const QString &html, const QVariantMap &args);
    static QString ensureNoTimeline(const QString &html);
    static QString ensureMediaTiming(const QString &html);
    static QString resolveAnimationVars(const QString &html);
    static StagedComposition stageLocalMedia(const QString &html, const QString &project, const QString &uid);
    // The new reference of one, or none to keep it as it is.
    static std::optional<QString> stageOne(const QString &reference, const QString &assets, const QString &uid,
                                           StagingTable &table);
    static std::optional<QString> localPathFor(const QString &reference, const QString &uid);
    static QString unescapeHtml(const QString &text);
    // Whether a file name is a picture, video or audio file the renderer may load.
    static bool isMediaName(const QString &name);
    // The composition tag: the first tag carrying data-composition-id.
    static QString compositionTag(const QString &html);
};

} // namespace qm
