#pragma once
// Starting a generation of two songs from the journal on the main backend's workflow
// endpoint POST /n8n/execute/journal-music. The answer names the job ("execution_id")
// or the reason it did not start ("detail", or "message"/"error").

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct StudioMusicRequest {
    QString description;
    QString mood;
    QString style;
    std::optional<QString> title;
    bool instrumental = false;
    std::optional<QString> vocalGender;
};

struct JournalMusicStart {
    std::optional<QString> executionId; // set when the job started
    QString error;                      // otherwise why not
};

class JournalMusicWorkflow {
public:
    static constexpr const char *kPath = "/n8n/execute/journal-music";
    static constexpr qint64 kTimeoutMs = 60'000;
    // Never throws: a failure of the request is a start with its reason.
    static QCoro::Task<JournalMusicStart> trigger(StudioMusicRequest request);
};

} // namespace qm
