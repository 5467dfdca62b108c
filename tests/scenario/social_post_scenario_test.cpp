// A social post from the agent chat to the Activity board, in the real program: the
// agent drafts an Instagram post through the backend's publish tool, the person edits
// its card and saves, opens the social post sheet from it, meets Instagram's caption
// limit, posts now with two taps, and the approved post waits on the board as a queued
// card, since no posting browser is signed in to Instagram on this computer (the
// fixture and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

// Its own namespace: the scenario files build as one unit.
namespace social_post_scenario {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;
using qm::test::scenario::unscripted;

class SocialPostScenario : public qm::test::scenario::ScenarioTest {};

// What the person adds to the draft on its card: the words, saved, then the "!".
const QString kAdded = QStringLiteral(" See you Saturday");

// The agent's caption: sentences of a length that the person's words and "!" bring to
// 2,201 characters, one more than Instagram takes.
QString draftCaption() {
    const QString sentence = QStringLiteral("The studio opens its doors for spring with new prints on every wall. ");
    QString caption;
    const qsizetype length = 2201 - kAdded.size() - 1;
    while (caption.size() < length)
        caption += sentence;
    caption.truncate(length);
    while (caption.endsWith(QLatin1Char(' ')))
        caption.chop(1);
    while (caption.size() < length)
        caption += QLatin1Char('.');
    return caption;
}

QVariantMap draftArguments() {
    return {{"caption", draftCaption()},
            {"platforms", QVariantList{"instagram"}},
            {"title", "Spring opening at the studio"}};
}

// From the workspace the program opens on, to the Activity page.
Script &toActivity(Script &s) { return s.see("#railItem_reminders", 30000).click("#railItem_reminders"); }

TEST_F(SocialPostScenario, AnInstagramDraftIsEditedPostedWithTwoTapsAndWaitsQueuedOnTheBoard) {
    QString drafted;        // the drafting tool's answer, as the agent got it
    QStringList unexpected; // the model calls the scenario did not script
    m_answer = [&](const RecordedRequest &request) {
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        if (reply && reply->callId.startsWith("call_draft")) {
            // The social tools load on their first call, which then waits for the next round.
            if (!reply->content.contains("post_draft") && reply->callId == "call_draft_1")
                return toolCallAnswer("call_draft_2", "draft_post", draftArguments());
            drafted = reply->content;
            return streamedAnswer({"Here is the draft ", "for Instagram."});
        }
        if (!reply && lastUserText(request).contains("Instagram post"))
            return toolCallAnswer("call_draft_1", "draft_post", draftArguments());
        // The post card's run would be one: it must not start on this computer.
        unexpected << lastUserText(request).left(200);
        return unscripted();
    };
    // The companion's first look comes after a while, later on a busy machine, and would
    // be one more model call: this road is the post's alone.
    m_env.insert(QStringLiteral("QM_COMPANION"), QStringLiteral("0"));
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please draft an Instagram post about the spring opening");
    s.key("Return").see("Here is the draft for Instagram.", 30000).see("#draft_card", 30000).shot("05-draft-card");
    // Waiting for approval, the card sends the person to Activity until they edit it.
    s.within("#draft_card", "Waiting for approval").see("#draft_card_activity").gone("#draft_card_post", 0);
    // The person adds words at the end of the caption on the card and saves them.
    s.click("#draft_card_text").key("Ctrl+End").type(kAdded).within("#draft_card", "Edited");
    s.see("#draft_card_save").see("#draft_card_post").shot("06-card-edited");
    s.click("#draft_card_save").gone("#draft_card_save").within("#draft_card", "Saved").shot("07-card-saved");
    // One more character, and "Post or schedule" saves it and opens the sheet on the caption
    // of 2,201 characters, whose last one is over the limit; the post is the selected
    // avatar's, as the agent named none.
    s.type("!").click("#draft_card_post").see("#socialPostSheet").see("See you Saturday!");
    s.see("1 character over the Instagram limit").within("#review_header", "Nova").shot("08-sheet-over-limit");
    s.click("#review_caption").key("Ctrl+End").key("Backspace").gone("1 character over the Instagram limit");
    // One tap arms "Post now" for 4 s; left alone it goes back, and the second tap posts.
    s.within("#review_primary", "Post now").click("#review_primary").within("#review_primary", "Tap again to post now");
    s.shot("09-post-now-armed").idle(4500).within("#review_primary", "Post now").gone("Tap again to post now", 0);
    s.click("#review_primary").within("#review_primary", "Tap again to post now").click("#review_primary");
    s.gone("#socialPostSheet").see("Post approved").shot("10-approved");
    // The approved post's card is queued on the board; nothing here can post to Instagram
    // (no BrowserOS, no saved sign-in), so it is still queued after the scheduler's next
    // sweep (every 30 s), and the chat's card never says it went out.
    toActivity(s).within("#desk_working", "Spring opening at the studio").within("#desk_working", "Starting on");
    s.shot("11-board-queued").idle(35000);
    s.within("#desk_working", "Spring opening at the studio").within("#desk_working", "Starting on", 0);
    s.gone("Done today · 1", 0).shot("12-board-still-queued");
    // The card shows the caption as approved, its last character trimmed in the sheet.
    s.click("#railItem_agent").see("#draft_card").see("See you Saturday").gone("See you Saturday!");
    s.gone("Posting…", 0).gone("Posted", 0).gone("Partly posted", 0);
    s.shot("13-card-after");
    const Outcome outcome = play(QStringLiteral("post"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(drafted.contains("post_draft")) << qPrintable(drafted);
    EXPECT_TRUE(unexpected.isEmpty()) << qPrintable(unexpected.join('\n'));
}

} // namespace social_post_scenario
