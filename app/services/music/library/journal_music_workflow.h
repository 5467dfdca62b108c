#pragma once
// The one client of the journal music workflow: POST /n8n/execute/journal-music on the
// main backend, {"user_id", "journal_data"}, where the journal data carries the current
// avatar's profile, its journal entries, what the person asked for and their
// preferences. Status 200 with a JSON object is a started generation (the answer names
// the job under "execution_id"); anything else is a start that did not happen, with the
// backend's reason ("detail", "message" or "error") when it gave one. The music studio
// and the retry of an unfinished track both start their songs here.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct JournalMusicRequest {
    QString customContext;
    QString mood;
    QString musicStyle;
    std::optional<QString> title;
    bool instrumental = false;
    std::optional<QString> vocalGender;
};

struct JournalMusicStart {
    std::optional<QVariantMap> answer; // the decoded answer of a started generation
    QString error;                     // otherwise why not, when known
    bool failed = false;               // the request broke on the way (no answer to read)
    bool started() const { return answer.has_value(); }
};

class JournalMusicWorkflow {
public:
    static constexpr const char *kPath = "/n8n/execute/journal-music";
    // Never throws: a failure on the way is a start that did not happen, with its reason.
    static QCoro::Task<JournalMusicStart> triggerJournalMusicWorkflow(JournalMusicRequest request);

    // "Music Style: …, Mood: …, Instrumental: Yes|No[, Vocal Gender: …]".
    static QString userPreferences(const JournalMusicRequest &request);
    // The avatar part of the request from its private and public documents (the public
    // one wins field by field).
    static QVariantMap avatarData(const QString &id, const QVariantMap &privateDoc, const QVariantMap &publicDoc);
    // The backend's reason in an answer: "detail", "message" or "error", looked for in
    // nested maps too; empty when there is none.
    static QString reasonIn(const QVariant &answer);
};

} // namespace qm
