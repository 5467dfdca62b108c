#pragma once
// The server-written record of one media job: generation_processes/{executionId} in
// the project's default database. The backend creates it when it starts making a
// video, a song or a picture for the person, reports the job's progress in "status"
// ("completed" and "failed" are final) and puts the result's addresses into it, often
// nested in "result", "output", "final_output" or "media" maps and lists. The program
// never writes these documents; it reads them to fill in media that was still being
// made when an approval was raised.

#include <QString>
#include <QVariantMap>

namespace qm {

struct GenerationProcess {
    static constexpr const char *kCollection = "generation_processes";
    // Searches of the result go no deeper than this many levels (the document is level 0).
    static constexpr int kSearchDepth = 6;

    QString executionId; // the document id
    QString status;      // trimmed; empty when none
    QVariantMap data;    // the whole document as stored

    // The finished media of a job, as the queue stores it on an event's configuration:
    // "media_url", "media_type" ("video", "music" or "image") and, when the document
    // names one at its top level, "thumbnail_url". Empty when the document holds no
    // address.
    QVariantMap media() const { return extractMediaFromGenerationDoc(data); }
    bool isFinal() const { return status == QLatin1String("completed") || status == QLatin1String("failed"); }

    // The document path of an execution id.
    static QString pathFor(const QString &executionId);
    static GenerationProcess fromFirestore(const QString &id, const QVariantMap &data);

    // The media of a document's data. The first of these groups of keys that finds a
    // non-blank text anywhere in the document (six levels deep) decides:
    //   video_url, generated_video_url, rendered_video_url  -> "video"
    //   audio_url, music_url, track_url                     -> "music"
    //   result_url, media_url, file_url, url                -> by the address: .mp4/.mov
    //                                                          video, .mp3/.wav/.m4a music,
    //                                                          else image
    //   image_url, generated_image_url                      -> "image"
    static QVariantMap extractMediaFromGenerationDoc(const QVariantMap &data);
};

} // namespace qm
