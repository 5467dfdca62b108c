#include "features/loops/model/activity_contract.h"

#include "utils/code_points.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct WordCase {
    const char *name;
    QString got;
    QString expected;
};

} // namespace

// Every group, tone, status, in-turn word, request kind, question, platform label,
// job-fact word, general word, device word and editor noun, read by key.
TEST(ActivityContract, EveryWordOfTheSurfaceByKey) {
    const QList<WordCase> cases = {
        {"group waiting title", ActivityContract::group("waiting", "title"), "Waiting on you"},
        {"group waiting empty", ActivityContract::group("waiting", "empty"), "Nothing needs you."},
        {"group working title", ActivityContract::group("working", "title"), "Working now"},
        {"group working empty", ActivityContract::group("working", "empty"), "Nothing is running."},
        {"group upnext title", ActivityContract::group("upnext", "title"), "Up next"},
        {"group upnext empty", ActivityContract::group("upnext", "empty"), "Nothing is planned."},
        {"group done title", ActivityContract::group("done", "title"), "Done"},
        {"group done empty", ActivityContract::group("done", "empty"), "Nothing is finished yet."},
        {"tone accent", ActivityContract::tone("accent"), "Your move, and work in motion: the theme's own accent."},
        {"tone danger", ActivityContract::tone("danger"), "Could not finish, and delete."},
        {"tone neutral", ActivityContract::tone("neutral"), "Everything else."},
        {"tone success", ActivityContract::tone("success"), "Only the finished tick."},
        {"status yours", ActivityContract::status("yours"), "Waiting on you"},
        {"status yours tone", ActivityContract::statusTone("yours"), "accent"},
        {"status yours icon", ActivityContract::statusIcon("yours"), "dot"},
        {"status working", ActivityContract::status("working"), "Working"},
        {"status working tone", ActivityContract::statusTone("working"), "accent"},
        {"status working icon", ActivityContract::statusIcon("working"), "spinner"},
        {"status starting", ActivityContract::status("starting"), "Starting on {device}"},
        {"status starting tone", ActivityContract::statusTone("starting"), "accent"},
        {"status starting icon", ActivityContract::statusIcon("starting"), "spinner"},
        {"status needs_computer", ActivityContract::status("needs_computer"), "Waiting for your computer"},
        {"status needs_computer tone", ActivityContract::statusTone("needs_computer"), "neutral"},
        {"status needs_computer icon", ActivityContract::statusIcon("needs_computer"), "none"},
        {"status retrying", ActivityContract::status("retrying"), "Trying again in {n} min"},
        {"status retrying tone", ActivityContract::statusTone("retrying"), "neutral"},
        {"status retrying icon", ActivityContract::statusIcon("retrying"), "none"},
        {"status paused", ActivityContract::status("paused"), "Paused"},
        {"status paused tone", ActivityContract::statusTone("paused"), "neutral"},
        {"status paused icon", ActivityContract::statusIcon("paused"), "none"},
        {"status scheduled", ActivityContract::status("scheduled"), "{due}"},
        {"status scheduled tone", ActivityContract::statusTone("scheduled"), "neutral"},
        {"status scheduled icon", ActivityContract::statusIcon("scheduled"), "none"},
        {"status done", ActivityContract::status("done"), "Done"},
        {"status done tone", ActivityContract::statusTone("done"), "neutral"},
        {"status done icon", ActivityContract::statusIcon("done"), "tick"},
        {"status stopped", ActivityContract::status("stopped"), "Stopped"},
        {"status stopped tone", ActivityContract::statusTone("stopped"), "neutral"},
        {"status stopped icon", ActivityContract::statusIcon("stopped"), "none"},
        {"status stopping", ActivityContract::status("stopping"), "Stopping…"},
        {"status stopping tone", ActivityContract::statusTone("stopping"), "neutral"},
        {"status stopping icon", ActivityContract::statusIcon("stopping"), "none"},
        {"in turn approval", ActivityContract::inTurn("approval"), "Waiting for your OK"},
        {"in turn question", ActivityContract::inTurn("question"), "Waiting for your answer"},
        {"in turn review", ActivityContract::inTurn("review"), "Waiting for your review"},
        {"request kind approval", ActivityContract::requestKind("approval"), "Needs your OK"},
        {"request kind approval icon", ActivityContract::requestKindIcon("approval"), "shield"},
        {"request kind question", ActivityContract::requestKind("question"), "Has a question"},
        {"request kind question icon", ActivityContract::requestKindIcon("question"), "question"},
        {"request kind review", ActivityContract::requestKind("review"), "Ready to review"},
        {"request kind review icon", ActivityContract::requestKindIcon("review"), "eye"},
        {"request kind problem", ActivityContract::requestKind("problem"), "Could not finish"},
        {"request kind problem icon", ActivityContract::requestKindIcon("problem"), "alert"},
        {"noun board", ActivityContract::editorNoun("board"), "board"},
        {"noun image", ActivityContract::editorNoun("image"), "image editor"},
        {"noun music", ActivityContract::editorNoun("music"), "music editor"},
        {"noun video", ActivityContract::editorNoun("video"), "video editor"},
        {"question interaction.dm", ActivityContract::question("interaction", "dm"), "Send this DM?"},
        {"question interaction.comment", ActivityContract::question("interaction", "comment"), "Post this comment?"},
        {"question interaction.comment_reply", ActivityContract::question("interaction", "comment_reply"),
         "Post this reply?"},
        {"question interaction.reply", ActivityContract::question("interaction", "reply"), "Post this reply?"},
        {"question interaction.like", ActivityContract::question("interaction", "like"), "Like this post?"},
        {"question interaction.repost", ActivityContract::question("interaction", "repost"), "Repost this?"},
        {"question interaction.follow", ActivityContract::question("interaction", "follow"), "Follow them?"},
        {"question interaction.default", ActivityContract::question("interaction", "default"),
         "Approve this interaction?"},
        {"question review.screenplay", ActivityContract::question("review", "screenplay"), "Approve the screenplay?"},
        {"question review.generation", ActivityContract::question("review", "generation"), "Start this generation?"},
        {"question review.pipeline", ActivityContract::question("review", "pipeline"), "Approve this track?"},
        {"question review.post", ActivityContract::question("review", "post"), "Post to {platforms}?"},
        {"question review.postNoPlatform", ActivityContract::question("review", "postNoPlatform"),
         "Publish this post?"},
        {"question review.journal", ActivityContract::question("review", "journal"), "Save this journal entry?"},
        {"question review.idea", ActivityContract::question("review", "idea"), "Publish this draft?"},
        {"question review.storyboard", ActivityContract::question("review", "storyboard"),
         "Lay out the shots for this idea?"},
        {"question review.work", ActivityContract::question("review", "work"), "Approve this work?"},
        {"question approval.job", ActivityContract::question("approval", "job"), "'{title}' needs your OK. Go ahead?"},
        {"question editorWindow.board", ActivityContract::question("editorWindow", "board"),
         "Open the board to carry on?"},
        {"question editorWindow.image", ActivityContract::question("editorWindow", "image"),
         "Open the image editor to carry on?"},
        {"question editorWindow.music", ActivityContract::question("editorWindow", "music"),
         "Open the music editor to carry on?"},
        {"question editorWindow.video", ActivityContract::question("editorWindow", "video"),
         "Open the video editor to carry on?"},
        {"question problem.failed", ActivityContract::question("problem", "failed"),
         "'{title}' could not finish. Try again?"},
        {"question problem.interrupted", ActivityContract::question("problem", "interrupted"),
         "'{title}' stopped before it finished. Carry on?"},
        {"question problem.board", ActivityContract::question("problem", "board"),
         "'{title}' needs its board open. Open it?"},
        {"question question.fallback", ActivityContract::question("question", "fallback"), "What should it do next?"},
        {"question device.python", ActivityContract::question("device", "python"), "Run this Python program?"},
        {"question device.command", ActivityContract::question("device", "command"), "Run this command?"},
        {"question device.install", ActivityContract::question("device", "install"), "Install {names} with {tool}?"},
        {"question device.fallback", ActivityContract::question("device", "fallback"), "Allow this step?"},
        {"platform instagram", ActivityContract::platformLabel("instagram"), "Instagram"},
        {"platform x", ActivityContract::platformLabel("x"), "X"},
        {"platform twitter", ActivityContract::platformLabel("twitter"), "X"},
        {"platform facebook", ActivityContract::platformLabel("facebook"), "Facebook"},
        {"platform linkedin", ActivityContract::platformLabel("linkedin"), "LinkedIn"},
        {"platform tiktok", ActivityContract::platformLabel("tiktok"), "TikTok"},
        {"platform youtube", ActivityContract::platformLabel("youtube"), "YouTube"},
        {"platform threads", ActivityContract::platformLabel("threads"), "Threads"},
        {"platform bluesky", ActivityContract::platformLabel("bluesky"), "Bluesky"},
        {"platform pinterest", ActivityContract::platformLabel("pinterest"), "Pinterest"},
        {"platform reddit", ActivityContract::platformLabel("reddit"), "Reddit"},
        {"platform whatsapp", ActivityContract::platformLabel("whatsapp"), "WhatsApp"},
        {"platform quillmere", ActivityContract::platformLabel("quillmere"), "Quillmere"},
        {"job fact words.label", ActivityContract::jobFact("words", "label"), "Scripts"},
        {"job fact words.kept", ActivityContract::jobFact("words", "kept"), "uses approved ones, asks about the rest"},
        {"job fact words.handedOver", ActivityContract::jobFact("words", "handedOver"), "writes them itself"},
        {"job fact words.held", ActivityContract::jobFact("words", "held"),
         "To let me write them myself, tap the card {where}."},
        {"job fact making.label", ActivityContract::jobFact("making", "label"), "Videos"},
        {"job fact making.planned", ActivityContract::jobFact("making", "planned"), "made on each row's date"},
        {"job fact making.unplanned", ActivityContract::jobFact("making", "unplanned"), "made each time it runs"},
        {"job fact making.today", ActivityContract::jobFact("making", "today"), "today's is being made now"},
        {"job fact making.rest", ActivityContract::jobFact("making", "rest"), "the rest on their days"},
        {"job fact posting.label", ActivityContract::jobFact("posting", "label"), "Posting"},
        {"job fact posting.kept", ActivityContract::jobFact("posting", "kept"), "asks you first"},
        {"job fact posting.handedOver", ActivityContract::jobFact("posting", "handedOver"),
         "posts by itself to {platforms}"},
        {"job fact posting.held", ActivityContract::jobFact("posting", "held"),
         "still asks you first. To let me post them myself, tap the card {where}."},
        {"job fact cardWhere.chat", ActivityContract::jobFact("cardWhere", "chat"), "below"},
        {"job fact cardWhere.activity", ActivityContract::jobFact("cardWhere", "activity"), "on your Activity"},
        {"job fact detail.approved", ActivityContract::jobFact("detail", "approved"), "approved: {titles}"},
        {"job fact detail.asks", ActivityContract::jobFact("detail", "asks"), "asks you about: {titles}"},
        {"word stop", ActivityContract::word("stop"), "Stop"},
        {"word resume", ActivityContract::word("resume"), "Resume"},
        {"word tryAgain", ActivityContract::word("tryAgain"), "Try again"},
        {"word talkAboutThis", ActivityContract::word("talkAboutThis"), "Talk about this"},
        {"word openChat", ActivityContract::word("openChat"), "Open chat"},
        {"word openInActivity", ActivityContract::word("openInActivity"), "Open in Activity"},
        {"word openTheBoard", ActivityContract::word("openTheBoard"), "Open the board"},
        {"word openTheEditor", ActivityContract::word("openTheEditor"), "Open the {editor}"},
        {"word openToCarryOn", ActivityContract::word("openToCarryOn"), "Open the {editor} to carry on"},
        {"word review", ActivityContract::word("review"), "Review"},
        {"word answer", ActivityContract::word("answer"), "Answer"},
        {"word view", ActivityContract::word("view"), "View"},
        {"word dismiss", ActivityContract::word("dismiss"), "Dismiss"},
        {"word sendAnswer", ActivityContract::word("sendAnswer"), "Send answer"},
        {"word orTellIt", ActivityContract::word("orTellIt"), "…or tell it what to do"},
        {"word showAll", ActivityContract::word("showAll"), "Show all ({n} lines)"},
        {"word showLess", ActivityContract::word("showLess"), "Show less"},
        {"word showAllRequests", ActivityContract::word("showAllRequests"), "Show all {n}"},
        {"word olderRequests", ActivityContract::word("olderRequests"), "{n} older requests"},
        {"word olderRequest", ActivityContract::word("olderRequest"), "1 older request"},
        {"word showMore", ActivityContract::word("showMore"), "Show more"},
        {"word sending", ActivityContract::word("sending"), "Sending…"},
        {"word answered", ActivityContract::word("answered"), "You said {answer}"},
        {"word answeredAt", ActivityContract::word("answeredAt"), "You said {answer} · {time}"},
        {"word answeredElsewhere", ActivityContract::word("answeredElsewhere"), "Answered on another device"},
        {"word lapsed", ActivityContract::word("lapsed"), "This lapsed without an answer."},
        {"word replaced", ActivityContract::word("replaced"), "Replaced by a newer request for the same step."},
        {"word closedUnanswered", ActivityContract::word("closedUnanswered"), "Closed before it was answered."},
        {"word notDelivered", ActivityContract::word("notDelivered"), "Your answer didn't go through. Try again."},
        {"word lapsesIn", ActivityContract::word("lapsesIn"), "Lapses in {time}"},
        {"word waitsUntilAnswered", ActivityContract::word("waitsUntilAnswered"), "Nothing runs until you answer."},
        {"word deviceOnly", ActivityContract::word("deviceOnly"), "Answer on your computer or phone."},
        {"word toast", ActivityContract::word("toast"), "{agent} needs your OK: {question}"},
        {"word toastMore", ActivityContract::word("toastMore"), "{agent} needs your OK: {question} (and {n} more)"},
        {"word jump", ActivityContract::word("jump"), "{n} waiting on you"},
        {"word jumpAction", ActivityContract::word("jumpAction"), "Jump"},
        {"word stopping", ActivityContract::word("stopping"), "Stopping. Anything already in progress will finish."},
        {"word turnStopped", ActivityContract::word("turnStopped"), "Stopped"},
        {"word stoppedStillArriving", ActivityContract::word("stoppedStillArriving"),
         "Stopped. The {what} already being made will still arrive in your Library."},
        {"word stopFailed", ActivityContract::word("stopFailed"),
         "Couldn't stop it. Check your connection and try again."},
        {"word mayStillFinish", ActivityContract::word("mayStillFinish"), "It may still finish on its own."},
        {"word changeDirection", ActivityContract::word("changeDirection"), "Change direction (optional)"},
        {"word whoIsWorking", ActivityContract::word("whoIsWorking"), "Who is working"},
        {"word stepOf", ActivityContract::word("stepOf"), "step {n} of {m}"},
        {"word onComputer", ActivityContract::word("onComputer"), "on {computer}"},
        {"word tryingAgain", ActivityContract::word("tryingAgain"), "Trying again"},
        {"word tryingAgainIn", ActivityContract::word("tryingAgainIn"), "Trying again in {n} min"},
        {"word waitingOnYouCount", ActivityContract::word("waitingOnYouCount"), "Waiting on you ({n})"},
        {"word countOver", ActivityContract::word("countOver"), "{n}+"},
        {"word tabCount", ActivityContract::word("tabCount"), "({n}) {title}"},
        {"word emptyBoardTitle", ActivityContract::word("emptyBoardTitle"), "This is your Activity"},
        {"word emptyBoardBody", ActivityContract::word("emptyBoardBody"),
         "What you and your agents are working on shows here."},
        {"word emptyBoardAction", ActivityContract::word("emptyBoardAction"), "Add the first card"},
        {"word loadError", ActivityContract::word("loadError"), "Couldn't load Activity."},
        {"word offline", ActivityContract::word("offline"), "You're offline. Showing what was last loaded."},
        {"word emptyFilter", ActivityContract::word("emptyFilter"), "Nothing here."},
        {"word deviceNotice", ActivityContract::word("deviceNotice"),
         "Background tasks run while Quillmere is open on a computer."},
        {"word answeredPlain", ActivityContract::word("answeredPlain"), "Answered"},
        {"word scheduled", ActivityContract::word("scheduled"), "Scheduled"},
        {"word continue", ActivityContract::word("continue"), "Continue"},
        {"device continueHere", ActivityContract::device("continueHere"), "Continue here"},
        {"device carryOn", ActivityContract::device("carryOn"), "Carry on"},
        {"device waitingForDriver", ActivityContract::device("waitingForDriver"),
         "Waiting for Quillmere to be open on a computer"},
        {"device browserClosed/handedOver", ActivityContract::device("browserClosed", "handedOver"),
         "The browser running this closed. It continues on the next computer where Quillmere is open."},
        {"device browserClosed/stepByStep", ActivityContract::device("browserClosed", "stepByStep"),
         "The browser running this closed. Carry on when you're ready."},
    };
    QSet<QString> named;
    for (const WordCase &c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
        named.insert(QString::fromUtf8(c.name));
    }
    // Every general word of the table is checked here: one added to the table without its
    // case above fails.
    const ContractValue &words = ActivityContract::table().at("words");
    ASSERT_TRUE(words.isMap());
    ASSERT_FALSE(words.entries().empty());
    for (const ContractValue::Entry &word : words.entries())
        EXPECT_TRUE(named.contains("word " + word.first)) << "no case for the word " << word.first.toStdString();
}

TEST(ActivityContract, ButtonWordsOfEveryRequestKind) {
    struct Case {
        const char *key;
        QString yes;
        QString no;
    };
    const QList<Case> cases = {
        {"reply", "Reply", "Not now"},
        {"journal", "Save entry", "Don't save"},
        {"review", "Approve", "Ask for changes"},
        {"problem", "Try again", "Stop"},
        {"interrupted", "Resume", "Stop"},
        {"device_run", "Run it", "Don't run"},
        {"device_delete_one", "Delete", "Keep it"},
        {"device_delete_many", "Delete", "Keep them"},
        {"device_install", "Install", "Don't install"},
        {"device_other", "Allow", "Don't allow"},
    };
    for (const Case &c : cases) {
        const auto words = ActivityContract::buttonWords(c.key);
        ASSERT_TRUE(words) << c.key;
        EXPECT_EQ(words->yes, c.yes) << c.key;
        EXPECT_EQ(words->no, c.no) << c.key;
    }
    // A kind the activity table lacks is read from the permissions table; an unknown one has none.
    EXPECT_EQ(ActivityContract::buttonWords("reply"), Contract::cardWords("reply"));
    EXPECT_FALSE(ActivityContract::buttonWords("no_such_request"));
}

TEST(ActivityContract, LimitsAreWholeNumbersAndUnknownOnesZero) {
    const QList<std::pair<const char *, qint64>> limits = {
        {"commandPreviewLines", 6}, {"bodyMaxPaneShare", 0},   {"quietAfterDays", 7},
        {"phonePinned", 3},         {"rowOptionsMax", 2},      {"questionOptionsMax", 4},
        {"titleMaxChars", 280},     {"staleBeatSeconds", 240}, {"deviceAskLapseSeconds", 300},
        {"workingPinned", 3},       {"donePage", 50},          {"countMax", 9},
        {"noSuchLimit", 0},
    };
    for (const auto &[key, value] : limits)
        EXPECT_EQ(ActivityContract::limit(key), value) << key;
    // The fraction is there for the readers that take it as a number.
    EXPECT_EQ(Contract::limitValue(), 0.4);
}

TEST(ActivityContract, UnknownKeysAndEntriesOfAnotherKindGiveEmptyText) {
    const QList<WordCase> cases = {
        {"unknown group", ActivityContract::group("later", "title"), ""},
        {"unknown group field", ActivityContract::group("done", "colour"), ""},
        {"group key is not a field", ActivityContract::group("done", "key"), "done"},
        {"unknown word", ActivityContract::word("nope"), ""},
        {"unknown status", ActivityContract::status("sleeping"), ""},
        {"unknown status tone", ActivityContract::statusTone("sleeping"), ""},
        {"unknown request kind", ActivityContract::requestKind("wish"), ""},
        {"unknown question section", ActivityContract::question("nope", "job"), ""},
        {"unknown question key", ActivityContract::question("approval", "nope"), ""},
        {"platform keys are lower case", ActivityContract::platformLabel("Instagram"), ""},
        {"unknown platform", ActivityContract::platformLabel("myspace"), ""},
        {"unknown job fact", ActivityContract::jobFact("posting", "nope"), ""},
        {"unknown noun", ActivityContract::editorNoun("studio"), ""},
        // A map where a text is asked for is no text.
        {"map as a device word", ActivityContract::device("browserClosed"), ""},
        {"a note is not read as a word", ActivityContract::jobFact("note", "words"), ""},
        {"late tone only where given", ActivityContract::statusTone("done", true), "neutral"},
        {"late scheduled card", ActivityContract::statusTone("scheduled", true), "danger"},
        {"say of an unknown key", ActivityContract::say("nope", {{"n", 3}}), ""},
    };
    for (const WordCase &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(ActivityContract, GroupsRetiredWordsAndEventKindsAsTabled) {
    EXPECT_EQ(ActivityContract::groupKeys(), QStringList({"waiting", "working", "upnext", "done"}));
    const QStringList retired = ActivityContract::retiredWords();
    ASSERT_EQ(retired.size(), 16);
    EXPECT_EQ(retired.first(), "Needs you");
    EXPECT_EQ(retired[9], "Approve & Send");
    EXPECT_EQ(retired.last(), "The browser running this closed. Continue here when you're ready.");
    // No word the surface shows is a retired one.
    for (const auto &[key, value] : ActivityContract::table().at("words").entries())
        EXPECT_FALSE(retired.contains(value.toText())) << key.toStdString();

    const ContractValue &kinds = ActivityContract::table().at("eventKinds");
    EXPECT_EQ(kinds.at("default").toText(), "review");
    EXPECT_EQ(kinds.at("gatePrefix").toText(), "gate-");
    EXPECT_EQ(kinds.at("approvalKind").toText(), "approval");
    EXPECT_EQ(kinds.at("suggestion").at("widgetType").toText(), "content_suggestion");
    EXPECT_EQ(kinds.at("openEventStatuses").toVariant(), QVariantList({"pending", "generating"}));
    EXPECT_EQ(kinds.at("needsKind").at("").toText(), "question");
    EXPECT_EQ(kinds.at("needsKind").at("interrupted").toText(), "problem");
    EXPECT_EQ(kinds.at("widgetType").at("textinput").toText(), "question");
    EXPECT_EQ(kinds.at("widgetType").at("journal_approval").toText(), "review");
    EXPECT_EQ(kinds.at("runStatus").at("abandoned").toText(), "problem");
    EXPECT_EQ(kinds.at("editorWindow").at("status").toText(), "waiting_for_editor");
    EXPECT_EQ(kinds.at("deviceAsk").at("openStatus").toText(), "pending_approval");
    EXPECT_EQ(kinds.at("interactionCards").at("comment_reply").toText(), "reply");
    EXPECT_EQ(kinds.at("gateAnswerValues").toVariant(), QVariantList({"once", "no"}));
    EXPECT_EQ(ActivityContract::table().at("placement").items().size(), 12u);
    EXPECT_EQ(ActivityContract::table().at("badge").at("excludeOlderThanDays").toWhole(), 7);
}

TEST(ActivityContract, FillAndSay) {
    EXPECT_EQ(ActivityContract::fill("{n} older requests", {{"n", 3}}), "3 older requests");
    EXPECT_EQ(ActivityContract::fill("Open the {editor}", {}), "Open the {editor}");
    EXPECT_EQ(ActivityContract::fill("{agent} needs your OK: {question}", {{"agent", "Ava"}}),
              "Ava needs your OK: {question}");
    EXPECT_EQ(ActivityContract::fill("step {n} of {m}", {{"n", 2}, {"m", QVariant()}}), "step 2 of ");
    EXPECT_EQ(ActivityContract::say("toastMore", {{"agent", "Ava"}, {"question", "Post this?"}, {"n", 2}}),
              "Ava needs your OK: Post this? (and 2 more)");
    EXPECT_EQ(ActivityContract::say("stopping"), "Stopping. Anything already in progress will finish.");
    EXPECT_EQ(ActivityContract::fill(ActivityContract::status("starting"), {{"device", "Desk"}}), "Starting on Desk");
}

TEST(ActivityContract, RequestTitleCutsOnCharactersAndCapitalises) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QString ellipsis = QStringLiteral("…");
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
        {"300 characters", QString(300, 'a'), "A" + QString(278, 'a') + ellipsis},
        {"280 characters stay", QString(280, 'b'), "B" + QString(279, 'b')},
        {"281 characters", QString(281, 'c'), "C" + QString(278, 'c') + ellipsis},
        {"blanks only", "   \t ", ""},
        {"empty", "", ""},
        {"trimmed and capitalised", "  post this? ", "Post this?"},
        {"end trimmed before the ellipsis", QString(270, 'd') + QString(20, ' ') + "tail",
         "D" + QString(269, 'd') + ellipsis},
        // 280 emoji are 280 characters though 560 UTF-16 units: kept whole.
        {"280 emoji stay", emoji.repeated(280), emoji.repeated(280)},
        // Cut at 279 characters: never half an emoji.
        {"emoji across the cut", QString(278, 'e') + emoji.repeated(5), "E" + QString(277, 'e') + emoji + ellipsis},
        {"capital of a non-Latin letter", QStringLiteral("élan"), QStringLiteral("Élan")},
        {"leading emoji untouched", emoji + "go", emoji + "go"},
    };
    for (const Case &c : cases) {
        const QString title = ActivityContract::requestTitle(c.text);
        EXPECT_EQ(title, c.expected) << c.name;
        EXPECT_LE(codePointCount(title), 280) << c.name;
        EXPECT_FALSE(!title.isEmpty() && title.back().isHighSurrogate()) << c.name;
    }
}

TEST(ActivityContract, CountLabel) {
    const QList<std::pair<qint64, QString>> cases = {{0, ""}, {-3, ""}, {1, "1"}, {9, "9"}, {10, "9+"}, {250, "9+"}};
    for (const auto &[count, words] : cases)
        EXPECT_EQ(ActivityContract::countLabel(count), words) << count;
    EXPECT_EQ(ActivityContract::countLabel(10), ActivityContract::say("countOver", {{"n", 9}}));
}

TEST(ActivityContract, EditorKeyAndNoun) {
    const QList<std::pair<QString, QString>> cases = {{" Board ", "board"}, {"IMAGE", "image"}, {"music", "music"},
                                                      {"studio", "video"},  {"", "video"},      {"video", "video"}};
    for (const auto &[raw, key] : cases)
        EXPECT_EQ(ActivityContract::editorKey(raw), key) << raw.toStdString();
    EXPECT_EQ(ActivityContract::editorNoun(ActivityContract::editorKey("Music")), "music editor");
    EXPECT_EQ(ActivityContract::editorNoun(ActivityContract::editorKey("studio")), "video editor");
}

TEST(ActivityContract, EventsOffTheBoardByLongestPrefix) {
    const QList<std::pair<QString, bool>> cases = {
        {"story-reminder-12", true}, {"Story-Reminder-12", true}, {"STORY-REMINDER-", true}, {"story-12", false},
        {"idea-3", false},           {"draft-9", false},          {"reminder-9", false},     {"", false},
        {"story-remind", false},
    };
    for (const auto &[id, off] : cases)
        EXPECT_EQ(ActivityContract::eventIsOffBoard(id), off) << id.toStdString();
}
