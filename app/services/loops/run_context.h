#pragma once
// What the agent turn of a claimed card is told about the card, and three readings of
// the card record a claim carries. Pure functions without state.

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qm {

// The text that opens a card's turn: "CURRENT ACTIVITY TASK", the task as compact JSON
// ("activity_id", "title", "original_brief" when the stored brief differs from the
// claim's prompt, "stages", "stage", "context", "authorization" when it is a map,
// "executor_device"), the handed-over line when the authorization says "generation"
// true, and the fixed instructions on how to report back through the card's tools.
// `authorization` is the agent task's "authorization" as stored (anything but a map
// counts as absent); `run` is the card's run map (empty when it has none).
QString activityTurnContext(const QVariant &authorization, const QVariantMap &displayContext, const QString &cardId,
                            const QString &claimPrompt, const QVariantMap &run, const QString &cardText);

// The person's own answer inside the prompt the backend made for a claim: the text
// after a "My answer: " at the start of the prompt or of a line (up to an added-notes
// block), else the lines of the added-notes block ("THE PERSON ADDED, while this
// task"); empty in a notification turn without added notes. At most 2000 characters
// (cut on code points).
QString personAnswerOf(const QString &prompt);

// The card record's agent task requires "video_driver" (an element written exactly
// so). An empty record counts as absent.
bool drivesVideo(const QVariantMap &cardRecord);

// The card record is an episode of a video series job: it names a series
// ("series_loop_id") and its context is not a plan of posts.
bool isVideoEpisode(const QVariantMap &cardRecord);

} // namespace qm
