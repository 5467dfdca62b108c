#include "services/agent/contract/contract_tables.h"

#include <QRegularExpression>
#include <QVariantList>

#include <cmath>
#include <memory>

namespace qm {

// ---------------------------------------------------------------------------------
// ContractValue

ContractValue ContractValue::map(std::vector<Entry> entries) {
    ContractValue v;
    v.m_kind = Kind::map;
    v.m_entries = std::move(entries);
    return v;
}

ContractValue ContractValue::list(std::vector<ContractValue> items) {
    ContractValue v;
    v.m_kind = Kind::list;
    v.m_items = std::move(items);
    return v;
}

ContractValue ContractValue::texts(const QStringList &items) {
    std::vector<ContractValue> values;
    values.reserve(items.size());
    for (const QString &item : items)
        values.emplace_back(item);
    return list(std::move(values));
}

const ContractValue &ContractValue::at(const QString &key) const {
    static const ContractValue missing;
    if (m_kind != Kind::map)
        return missing;
    for (const Entry &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return missing;
}

bool ContractValue::contains(const QString &key) const { return !at(key).isNone(); }

QString ContractValue::toText() const {
    switch (m_kind) {
    case Kind::text:
        return m_text;
    case Kind::integer:
        return QString::number(m_integer);
    case Kind::real:
        return QString::number(m_real);
    case Kind::boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

qint64 ContractValue::toWhole() const {
    if (m_kind == Kind::integer)
        return m_integer;
    if (m_kind == Kind::real && std::isfinite(m_real))
        return static_cast<qint64>(std::trunc(m_real));
    return 0;
}

double ContractValue::toReal() const {
    if (m_kind == Kind::integer)
        return static_cast<double>(m_integer);
    if (m_kind == Kind::real)
        return m_real;
    return 0;
}

QVariant ContractValue::toVariant() const {
    switch (m_kind) {
    case Kind::none:
        return {};
    case Kind::map: {
        QVariantMap out;
        for (const Entry &entry : m_entries)
            out.insert(entry.first, entry.second.toVariant());
        return out;
    }
    case Kind::list: {
        QVariantList out;
        for (const ContractValue &item : m_items)
            out.append(item.toVariant());
        return out;
    }
    case Kind::text:
        return m_text;
    case Kind::integer:
        return m_integer;
    case Kind::real:
        return m_real;
    case Kind::boolean:
        return m_boolean;
    }
    return {};
}

// ---------------------------------------------------------------------------------
// The tables

namespace {

using V = ContractValue;
using E = ContractValue::Entry;

V M(std::vector<E> entries) { return V::map(std::move(entries)); }
V L(std::vector<V> items) { return V::list(std::move(items)); }

V yesNo(const char *yes, const char *no) { return M({{"yes", yes}, {"no", no}}); }

V buildActivityTable() {
    V groups = L({
        M({{"key", "waiting"}, {"title", "Waiting on you"}, {"empty", "Nothing needs you."}}),
        M({{"key", "working"}, {"title", "Working now"}, {"empty", "Nothing is running."}}),
        M({{"key", "upnext"}, {"title", "Up next"}, {"empty", "Nothing is planned."}}),
        M({{"key", "done"}, {"title", "Done"}, {"empty", "Nothing is finished yet."}}),
    });

    V tones = M({
        {"accent", "Your move, and work in motion: the theme's own accent."},
        {"danger", "Could not finish, and delete."},
        {"neutral", "Everything else."},
        {"success", "Only the finished tick."},
    });

    auto status = [](const char *label, const char *tone, const char *icon) {
        return M({{"label", label}, {"tone", tone}, {"icon", icon}});
    };
    V statuses = M({
        {"yours", status("Waiting on you", "accent", "dot")},
        {"working", status("Working", "accent", "spinner")},
        {"starting", status("Starting on {device}", "accent", "spinner")},
        {"needs_computer", status("Waiting for your computer", "neutral", "none")},
        {"retrying", status("Trying again in {n} min", "neutral", "none")},
        {"paused", status("Paused", "neutral", "none")},
        {"scheduled", M({{"label", "{due}"}, {"tone", "neutral"}, {"icon", "none"}, {"lateTone", "danger"}})},
        {"done", status("Done", "neutral", "tick")},
        {"stopped", status("Stopped", "neutral", "none")},
        {"stopping", status("Stopping…", "neutral", "none")},
    });

    V inTurn = M({
        {"approval", "Waiting for your OK"},
        {"question", "Waiting for your answer"},
        {"review", "Waiting for your review"},
    });

    auto kind = [](const char *label, const char *icon) { return M({{"label", label}, {"icon", icon}}); };
    V requestKinds = M({
        {"approval", kind("Needs your OK", "shield")},
        {"question", kind("Has a question", "question")},
        {"review", kind("Ready to review", "eye")},
        {"problem", kind("Could not finish", "alert")},
    });

    V eventKinds = M({
        {"note", "What a stored document asks of the person. An event (users/{uid}/action_required_events) is "
                 "read in this order: suggestion, approvalKind and gatePrefix, widgetType, reviewIdPrefix "
                 "(longest prefix first), default. A run on a card is read: interrupted, reviewFlow, needsKind, "
                 "then runStatus."},
        {"suggestion", M({{"widgetType", "content_suggestion"},
                          {"requestStages", L({"review", "storyboarding"})},
                          {"workingStages", L({"generating"})}})},
        {"approvalKind", "approval"},
        {"gatePrefix", "gate-"},
        {"reviewIdPrefix", M({{"intr-", "approval"},
                              {"draft-", "review"},
                              {"story-reminder-", "none"},
                              {"story-", "review"},
                              {"jou-", "review"},
                              {"idea-", "suggestion"}})},
        {"widgetType", M({{"buttons", "question"},
                          {"mcq", "question"},
                          {"textinput", "question"},
                          {"rating", "question"},
                          {"info", "question"},
                          {"interaction_approval", "approval"},
                          {"journal_approval", "review"}})},
        {"default", "review"},
        {"openEventStatuses", L({"pending", "generating"})},
        {"needsKind",
         M({{"interrupted", "problem"}, {"approval", "approval"}, {"question", "question"}, {"", "question"}})},
        {"reviewFlow", M({{"screenplay", "review"}, {"generation", "review"}, {"pipeline", "review"}})},
        {"runStatus", M({{"failed", "problem"}, {"abandoned", "problem"}})},
        {"editorWindow", M({{"status", "waiting_for_editor"},
                            {"phase", "waiting_for_user"},
                            {"kind", "problem"},
                            {"note", "Which editor: run.editor_agent_id. Any other value is the video editor."},
                            {"nouns", M({{"board", "board"},
                                         {"image", "image editor"},
                                         {"music", "music editor"},
                                         {"video", "video editor"}})}})},
        {"deviceAsk", M({{"kind", "approval"}, {"openStatus", "pending_approval"}, {"readOnlyOn", L({"web"})}})},
        {"interactionCards", M({{"dm", "send"},
                                {"comment", "comment"},
                                {"comment_reply", "reply"},
                                {"reply", "reply"},
                                {"like", "like"},
                                {"repost", "repost"},
                                {"follow", "follow"}})},
        {"gateAnswerValues", L({"once", "no"})},
    });

    V placement = L({
        "A card that is archived (filed) with no open request, or dropped, is not on the board.",
        "A card whose state is done is in 'done' with the status done.",
        "An open card whose run the person stopped or cancelled is in 'done' with the status stopped.",
        "A run that needs input is in 'waiting' with the status yours. Its kind: problem when it was "
        "interrupted, else review when it carries a review, else approval or question by needs_kind.",
        "A request's title is its question, first letter capital. A question: what the run asks. An "
        "approval, a review, a failed run: what the run asks when that ends in a question mark, else the "
        "template for it (questions.approval.job, questions.review, questions.problem). An editor window: "
        "questions.editorWindow by the editor.",
        "A run that failed or was abandoned, with no retry ahead, is in 'waiting' as a problem. So is a run "
        "that waits for its editor window to be opened.",
        "A queued run with a retry time ahead is in 'working' with the status retrying.",
        "Any other queued run is in 'working': starting when a computer that can take it is online, else "
        "needs_computer.",
        "A running run is in 'working': paused when its last beat is older than limits.staleBeatSeconds, "
        "else working. A run whose editor is at work is working.",
        "A proposed card, and an open card with no run, is in 'upnext': scheduled when it has a due time or "
        "repeats, else no status.",
        "An open event is in 'waiting' with the status yours, by its kind. While it is being generated it is "
        "in 'working'. A suggestion nobody answered is in 'upnext' with no kind and no status.",
        "A device ask that is open and younger than limits.deviceAskLapseSeconds is in 'waiting' as an "
        "approval. Any other device ask is not on the board.",
    });

    V questions = M({
        {"interaction", M({{"dm", "Send this DM?"},
                           {"comment", "Post this comment?"},
                           {"comment_reply", "Post this reply?"},
                           {"reply", "Post this reply?"},
                           {"like", "Like this post?"},
                           {"repost", "Repost this?"},
                           {"follow", "Follow them?"},
                           {"default", "Approve this interaction?"}})},
        {"review", M({{"screenplay", "Approve the screenplay?"},
                      {"generation", "Start this generation?"},
                      {"pipeline", "Approve this track?"},
                      {"post", "Post to {platforms}?"},
                      {"postNoPlatform", "Publish this post?"},
                      {"journal", "Save this journal entry?"},
                      {"idea", "Publish this draft?"},
                      {"storyboard", "Lay out the shots for this idea?"},
                      {"work", "Approve this work?"}})},
        {"approval", M({{"job", "'{title}' needs your OK. Go ahead?"}})},
        {"editorWindow", M({{"board", "Open the board to carry on?"},
                            {"image", "Open the image editor to carry on?"},
                            {"music", "Open the music editor to carry on?"},
                            {"video", "Open the video editor to carry on?"}})},
        {"problem", M({{"failed", "'{title}' could not finish. Try again?"},
                       {"interrupted", "'{title}' stopped before it finished. Carry on?"},
                       {"board", "'{title}' needs its board open. Open it?"}})},
        {"question", M({{"fallback", "What should it do next?"}})},
        {"device", M({{"python", "Run this Python program?"},
                      {"command", "Run this command?"},
                      {"install", "Install {names} with {tool}?"},
                      {"fallback", "Allow this step?"}})},
    });

    V platformLabels = M({
        {"instagram", "Instagram"},
        {"x", "X"},
        {"twitter", "X"},
        {"facebook", "Facebook"},
        {"linkedin", "LinkedIn"},
        {"tiktok", "TikTok"},
        {"youtube", "YouTube"},
        {"threads", "Threads"},
        {"bluesky", "Bluesky"},
        {"pinterest", "Pinterest"},
        {"reddit", "Reddit"},
        {"whatsapp", "WhatsApp"},
        {"quillmere", "Quillmere"},
    });

    V jobFacts = M({
        {"note", "Each line is a label and its words: words for the scripts of a job, making for how its videos are "
                 "made, posting for how it posts. kept: the person still decides; handedOver: the agent does it "
                 "itself; held: what to tap to hand it over, with {where} from cardWhere. detail lists the titles "
                 "already approved and those it still asks about."},
        {"words", M({{"label", "Scripts"},
                     {"kept", "uses approved ones, asks about the rest"},
                     {"handedOver", "writes them itself"},
                     {"held", "To let me write them myself, tap the card {where}."}})},
        {"making", M({{"label", "Videos"},
                      {"planned", "made on each row's date"},
                      {"unplanned", "made each time it runs"},
                      {"today", "today's is being made now"},
                      {"rest", "the rest on their days"}})},
        {"posting", M({{"label", "Posting"},
                       {"kept", "asks you first"},
                       {"handedOver", "posts by itself to {platforms}"},
                       {"held", "still asks you first. To let me post them myself, tap the card {where}."}})},
        {"cardWhere", M({{"chat", "below"}, {"activity", "on your Activity"}})},
        {"detail", M({{"approved", "approved: {titles}"}, {"asks", "asks you about: {titles}"}})},
    });

    V cards = M({
        {"note", "Button words for requests that are not in permissions.cards. A key found here wins; any other key "
                 "is read from permissions.cards."},
        {"reply", yesNo("Reply", "Not now")},
        {"journal", yesNo("Save entry", "Don't save")},
        {"review", yesNo("Approve", "Ask for changes")},
        {"problem", yesNo("Try again", "Stop")},
        {"interrupted", yesNo("Resume", "Stop")},
        {"device_run", yesNo("Run it", "Don't run")},
        {"device_delete_one", yesNo("Delete", "Keep it")},
        {"device_delete_many", yesNo("Delete", "Keep them")},
        {"device_install", yesNo("Install", "Don't install")},
        {"device_other", yesNo("Allow", "Don't allow")},
    });

    V words = M({
        {"stop", "Stop"},
        {"resume", "Resume"},
        {"tryAgain", "Try again"},
        {"talkAboutThis", "Talk about this"},
        {"openChat", "Open chat"},
        {"openInActivity", "Open in Activity"},
        {"openTheBoard", "Open the board"},
        {"openTheEditor", "Open the {editor}"},
        {"openToCarryOn", "Open the {editor} to carry on"},
        {"review", "Review"},
        {"answer", "Answer"},
        {"view", "View"},
        {"dismiss", "Dismiss"},
        {"sendAnswer", "Send answer"},
        {"orTellIt", "…or tell it what to do"},
        {"showAll", "Show all ({n} lines)"},
        {"showLess", "Show less"},
        {"showAllRequests", "Show all {n}"},
        {"olderRequests", "{n} older requests"},
        {"olderRequest", "1 older request"},
        {"showMore", "Show more"},
        {"sending", "Sending…"},
        {"answered", "You said {answer}"},
        {"answeredAt", "You said {answer} · {time}"},
        {"answeredElsewhere", "Answered on another device"},
        {"lapsed", "This lapsed without an answer."},
        {"replaced", "Replaced by a newer request for the same step."},
        {"closedUnanswered", "Closed before it was answered."},
        {"notDelivered", "Your answer didn't go through. Try again."},
        {"lapsesIn", "Lapses in {time}"},
        {"waitsUntilAnswered", "Nothing runs until you answer."},
        {"deviceOnly", "Answer on your computer or phone."},
        {"toast", "{agent} needs your OK: {question}"},
        {"toastMore", "{agent} needs your OK: {question} (and {n} more)"},
        {"jump", "{n} waiting on you"},
        {"jumpAction", "Jump"},
        {"stopping", "Stopping. Anything already in progress will finish."},
        {"turnStopped", "Stopped"},
        {"stoppedStillArriving", "Stopped. The {what} already being made will still arrive in your Library."},
        {"stopFailed", "Couldn't stop it. Check your connection and try again."},
        {"mayStillFinish", "It may still finish on its own."},
        {"changeDirection", "Change direction (optional)"},
        {"whoIsWorking", "Who is working"},
        {"stepOf", "step {n} of {m}"},
        {"onComputer", "on {computer}"},
        {"tryingAgain", "Trying again"},
        {"tryingAgainIn", "Trying again in {n} min"},
        {"waitingOnYouCount", "Waiting on you ({n})"},
        {"countOver", "{n}+"},
        {"tabCount", "({n}) {title}"},
        {"emptyBoardTitle", "This is your Activity"},
        {"emptyBoardBody", "What you and your agents are working on shows here."},
        {"emptyBoardAction", "Add the first card"},
        {"loadError", "Couldn't load Activity."},
        {"offline", "You're offline. Showing what was last loaded."},
        {"emptyFilter", "Nothing here."},
        {"deviceNotice", "Background tasks run while Quillmere is open on a computer."},
        {"answeredPlain", "Answered"},
        {"scheduled", "Scheduled"},
        {"continue", "Continue"},
    });

    V devices = M({
        {"note", "A card's work runs on one device at a time. When that device drops out, a card handed over to the "
                 "agent continues on the next computer where Quillmere is open; a card run step by step waits until "
                 "the person carries it on, here or elsewhere."},
        {"continueHere", "Continue here"},
        {"carryOn", "Carry on"},
        {"waitingForDriver", "Waiting for Quillmere to be open on a computer"},
        {"browserClosed",
         M({{"handedOver",
             "The browser running this closed. It continues on the next computer where Quillmere is open."},
            {"stepByStep", "The browser running this closed. Carry on when you're ready."}})},
    });

    V retiredWords = L({
        "Needs you",
        "Needs attention",
        "Permission request",
        "Permission needed",
        "Your decision",
        "Your input needed",
        "Approval needed",
        "Allow it",
        "Don't",
        "Approve & Send",
        "Reject",
        "Already resolved",
        "Waiting for a device",
        "The browser running this closed. It will pick up again on the next device where Quillmere is open.",
        "The device running this stopped responding. It will pick it back up by itself (attempt 1 of 3).",
        "The browser running this closed. Continue here when you're ready.",
    });

    V limits = M({
        {"commandPreviewLines", 6},
        {"bodyMaxPaneShare", 0.4},
        {"quietAfterDays", 7},
        {"phonePinned", 3},
        {"rowOptionsMax", 2},
        {"questionOptionsMax", 4},
        {"titleMaxChars", 280},
        {"staleBeatSeconds", 240},
        {"deviceAskLapseSeconds", 300},
        {"workingPinned", 3},
        {"donePage", 50},
        {"countMax", 9},
    });

    V badge = M({
        {"counts", "The requests in the group 'waiting' that have a kind."},
        {"filter", "everything"},
        {"dedupeBy", "eventId"},
        {"childSteps", "own-request-only"},
        {"excludeOlderThanDays", 7},
        {"rules", L({
                      "Under the Everything filter: an agent's own housekeeping card (system, kind reflect, origin "
                      "agent) is never counted.",
                      "One request is counted once: a card that speaks for an event (source_ref, run.needs_event_id, "
                      "run.pending_questions) and that event are one.",
                      "A step of another card (run.parent_run_id) is counted only when it holds its own request (a run "
                      "that needs a decision); its problems belong to its parent while the parent is on the board.",
                      "A request asked more than limits.quietAfterDays days ago is not counted; it folds into the row "
                      "words.olderRequests (words.olderRequest for one).",
                      "Above limits.countMax the number is shown as words.countOver (9+).",
                  })},
    });

    return M({
        {"version", 1},
        {"groups", groups},
        {"tones", tones},
        {"statuses", statuses},
        {"inTurn", inTurn},
        {"requestKinds", requestKinds},
        {"eventKinds", eventKinds},
        {"placement", placement},
        {"questions", questions},
        {"platformLabels", platformLabels},
        {"jobFacts", jobFacts},
        {"cards", cards},
        {"words", words},
        {"devices", devices},
        {"retiredWords", retiredWords},
        {"limits", limits},
        {"badge", badge},
    });
}

V classRow(const char *title, const char *careful, const char *autoMode, const char *carefulTainted,
           const char *autoTainted) {
    return M({{"title", title},
              {"careful", careful},
              {"auto", autoMode},
              {"carefulTainted", carefulTainted},
              {"autoTainted", autoTainted}});
}

V buildPermissionsTable() {
    V settings = M({
        {"document", "agent_settings/approvals"},
        {"modeField", "mode"},
        {"saveEndpoint", "/api/studio/approval-policy"},
        {"section", "When should it ask you?"},
        {"careful", M({{"label", "Ask me first"},
                       {"description",
                        "It asks before it changes things on your computer, and before it sends or posts anything."}})},
        {"auto",
         M({{"label", "Run automatically"},
            {"description", "It goes ahead on its own, and asks only before it sends or posts something you did "
                            "not ask for."}})},
    });

    V decisionNotes = M({
        {"run", "Runs with no question."},
        {"ask", "One card; the person's tap (or typed yes) carries it out."},
        {"covered", "The intent check decides: the person asked for it in their own messages = run, anything "
                    "else = ask."},
        {"refuse", "Stays with the person. Refused with the reason, no card."},
        {"device", "Decided on the person's computer by the desktop app's own rules."},
    });

    V classes = M({
        {"A0", classRow("Everything not listed: reads, drafts, reminders, boards, documents, avatar settings", "run",
                        "run", "run", "run")},
        {"A1", classRow("Making media: pictures, video, sound, music, stories and the like", "run", "run", "covered",
                        "covered")},
        {"A3", classRow("Real money: ads create, budget change, turn a version on", "ask", "ask", "ask", "ask")},
        {"A4", classRow("Starting or deleting an ad campaign, changing the ads spend limit", "refuse", "refuse",
                        "refuse", "refuse")},
        {"A5", classRow("Content that goes out in the person's name", "ask", "covered", "ask", "covered")},
        {"A6", classRow("Light gestures: like, follow", "covered", "covered", "covered", "covered")},
        {"A7",
         classRow("Making something public, putting it on sale, changing a price", "ask", "covered", "ask", "covered")},
        {"A8", classRow("Deleting one of the person's things, cancelling or rescheduling an approved post", "ask",
                        "covered", "ask", "covered")},
        {"A9",
         classRow("Deleting something large and permanent: an avatar, a series, a course", "ask", "ask", "ask", "ask")},
        {"A10", classRow("Opening or handing work to an editor, or starting work on the person's own computer", "run",
                         "run", "covered", "covered")},
        {"C", classRow("Commands, files and control of the person's computer", "device", "device", "device", "device")},
    });

    std::vector<E> tools;
    for (const char *name : {"create_media",        "video_make_shots",
                             "video_make_sound",    "image_generation",
                             "img_generate",        "img_separate_layers",
                             "transform_audio",     "board_generate_media",
                             "board_generate_shot", "board_bridge_frame",
                             "gen_scene_audio",     "start_music_video",
                             "regenerate_cover",    "build_scenes_from_recording",
                             "compile_to_video",    "video_generation",
                             "music_generation",    "meditation_generation",
                             "carousel_generation", "app_demo",
                             "story_create",        "story_redraw_picture"})
        tools.emplace_back(name, M({{"class", "A1"}}));

    auto when = [](const char *cls, const char *card) { return M({{"class", cls}, {"card", card}}); };
    auto plain = [](const char *cls) { return M({{"class", cls}}); };
    auto tool = [](const char *cls, const char *card) { return M({{"class", cls}, {"card", card}}); };

    tools.emplace_back("ads_management",
                       M({{"class", "A3"},
                          {"card", "ads_change"},
                          {"owner", "app_server"},
                          {"by", "action"},
                          {"strictActions", true},
                          {"reads", L({"status", "account", "list_campaigns", "list_adsets", "list_ads", "get_report",
                                       "preview_ad", "suggest_audience", "search_locations", "instagram_insights",
                                       "list_conversion_actions", "connect", "results"})},
                          {"when", M({{"search_ad_library", plain("A0")},
                                      {"pause_campaign", plain("A0")},
                                      {"create_campaign", when("A3", "ads_create")},
                                      {"create_adset", when("A3", "ads_create")},
                                      {"create_ad", when("A3", "ads_create")},
                                      {"promote_media", when("A3", "ads_create")},
                                      {"create_search_campaign", when("A3", "ads_create")},
                                      {"set_budget", when("A3", "ads_change")},
                                      {"update_campaign", when("A3", "ads_change")},
                                      {"update_ad_status", when("A3", "ads_turn_on")},
                                      {"activate_campaign", plain("A4")},
                                      {"delete_campaign", plain("A4")},
                                      {"update_settings", plain("A4")}})}}));
    tools.emplace_back("feed_post", M({{"class", "A5"},
                                       {"card", "post"},
                                       {"destination", "quillmere"},
                                       {"bridge", "app_server"},
                                       {"carriedOut", true},
                                       {"label", "Post to the Quillmere feed"}}));
    tools.emplace_back("feed_comment", tool("A5", "comment"));
    tools.emplace_back("feed_repost", tool("A5", "repost"));
    tools.emplace_back("feed_share", tool("A5", "share"));
    tools.emplace_back(
        "publish",
        M({{"class", "A5"},
           {"card", "post"},
           {"destination", "platforms"},
           {"carriedOut", true},
           {"label", "Publish"},
           {"by", "action"},
           {"reads", L({"list_pending", "best_times", "status"})},
           {"when", M({{"draft", plain("A0")},
                       {"schedule", plain("A0")},
                       {"accounts", plain("A0")},
                       {"publish_now", M({{"class", "A5"}, {"card", "post"}, {"bridge", "app_server"}})},
                       {"publish_video", M({{"class", "A5"}, {"card", "publish"}, {"bridge", "app_server"}})},
                       {"reschedule", when("A8", "move_post")},
                       {"cancel_post", when("A8", "cancel_post")}})}}));
    tools.emplace_back("social_media_upload",
                       M({{"class", "A5"}, {"card", "post"}, {"destination", "platforms"}, {"owner", "review_card"}}));
    tools.emplace_back(
        "manage_scheduled_posts",
        M({{"class", "A5"},
           {"card", "post"},
           {"by", "action"},
           {"reads", L({"list"})},
           {"when", M({{"reschedule", when("A8", "move_post")}, {"cancel", when("A8", "cancel_post")}})}}));
    tools.emplace_back("draft_social_interaction", M({{"class", "A5"}, {"card", "send"}, {"owner", "review_card"}}));
    tools.emplace_back("whatsapp_send", M({{"class", "A5"}, {"card", "send"}, {"owner", "app_server"}}));
    tools.emplace_back("blog_post", M({{"class", "A5"},
                                       {"card", "publish"},
                                       {"by", "action"},
                                       {"reads", L({"list"})},
                                       {"when", M({{"delete", when("A8", "delete")}})}}));
    tools.emplace_back("connectors",
                       M({{"class", "A0"},
                          {"by", "action"},
                          {"reads", L({"list", "tools"})},
                          {"when", M({{"call", M({{"class", "A5"},
                                                  {"card", "send"},
                                                  {"field", "tool"},
                                                  {"pattern", "(^|[_.\\-])(send|reply|forward|invite|share|post|"
                                                              "publish|comment|message|email|dm|tweet)"}})}})}}));
    tools.emplace_back("feed_like", tool("A6", "like"));
    tools.emplace_back("feed_follow", tool("A6", "follow"));
    tools.emplace_back("collection_publish", M({{"class", "A7"},
                                                {"card", "make_public"},
                                                {"by", "isPublished"},
                                                {"when", M({{"false", when("A7", "make_private")}})}}));
    tools.emplace_back(
        "series_pricing",
        M({{"class", "A7"}, {"card", "set_price"}, {"by", "mode"}, {"when", M({{"free", when("A7", "make_free")}})}}));
    tools.emplace_back("publish_item", M({{"class", "A7"},
                                          {"card", "publish"},
                                          {"by", "action"},
                                          {"when", M({{"unpublish", when("A8", "unpublish")}})}}));
    tools.emplace_back("course_publish", M({{"class", "A7"},
                                            {"card", "put_on_sale"},
                                            {"by", "action"},
                                            {"when", M({{"unpublish", when("A7", "take_off_sale")}})}}));
    tools.emplace_back("course_emails", M({{"class", "A5"},
                                           {"card", "emails_on"},
                                           {"by", "action"},
                                           {"when", M({{"stop", when("A7", "emails_off")}})}}));
    tools.emplace_back("set_track_cover", tool("A7", "change_cover"));
    tools.emplace_back("publish_block", M({{"class", "A7"},
                                           {"card", "share"},
                                           {"bridge", "app_server"},
                                           {"by", "visibility"},
                                           {"when", M({{"private", plain("A0")}})}}));
    tools.emplace_back(
        "publish_project_assets",
        M({{"class", "A7"}, {"card", "make_public"}, {"by", "visibility"}, {"when", M({{"private", plain("A0")}})}}));
    tools.emplace_back("story_publish", tool("A7", "make_public"));
    tools.emplace_back("feed_delete", M({{"class", "A8"},
                                         {"card", "delete"},
                                         {"bridge", "app_server"},
                                         {"carriedOut", true},
                                         {"label", "Delete a Quillmere feed post"}}));
    tools.emplace_back("episode_delete", tool("A8", "delete"));
    tools.emplace_back("delete_block", tool("A8", "delete"));
    tools.emplace_back("whatsapp_unlink", M({{"class", "A8"}, {"card", "unlink"}, {"owner", "app_server"}}));
    tools.emplace_back("whatsapp_settings", M({{"class", "A8"}, {"card", "turn_off"}, {"owner", "app_server"}}));
    tools.emplace_back("avatar_delete", tool("A9", "delete"));
    tools.emplace_back("collections", M({{"class", "A0"},
                                         {"by", "action"},
                                         {"reads", L({"list", "get", "stats", "candidates"})},
                                         {"when", M({{"delete", when("A9", "delete")}})}}));
    tools.emplace_back("ask_editor", tool("A10", "editor"));
    tools.emplace_back("ask_linked_editor", tool("A10", "editor"));
    tools.emplace_back("open_editor", tool("A10", "editor"));
    tools.emplace_back("gen_start", tool("A10", "local_generation"));
    tools.emplace_back("render_composition", tool("A10", "local_generation"));
    tools.emplace_back("render_hyperframes", tool("A10", "local_generation"));
    tools.emplace_back("editors",
                       M({{"class", "A0"},
                          {"by", "action"},
                          {"when", M({{"reload", when("A10", "editor_tab")}, {"close", when("A10", "editor_tab")}})}}));
    for (const char *name : {"run_command", "run_python", "local_files", "computer_use", "gen_adopt", "gen_install",
                             "gen_restart", "android_create", "android_destroy"})
        tools.emplace_back(name, M({{"class", "C"}}));

    const char *ownComputerRender = "Renders a file on the person's own computer.";
    const char *projectEdit = "An edit inside the person's project.";
    V reviewedFree = M({
        {"research_board", "Keeps research the person asked about on their own board. It opens no window, spends "
                           "nothing and sends nothing, so it runs with no card, after outside words too."},
        {"read_board", "Reads the person's own board. A board that holds research from web pages is outside "
                       "words (taint.boardMarks)."},
        {"sheet_post", "Makes post drafts; each has its own review card and nothing posts without it."},
        {"social_scraper", "Reads public posts; it sends nothing and its results are outside words."},
        {"sync_social_analytics", "Reads the person's own analytics from their connected accounts."},
        {"get_post_comments", "Reads comments; it sends nothing and its results are outside words."},
        {"feed_comments", "Reads comments on the Quillmere feed; it sends nothing."},
        {"feed_timeline", "Reads the Quillmere feed; it sends nothing."},
        {"get_recent_posts", "Reads the person's recent posts; it sends nothing."},
        {"manage_tasks", "Keeps the person's own task list."},
        {"notify_user", "A notification to the person themselves."},
        {"request_decision", "Asks the person a question; the answer is theirs."},
        {"whatsapp_sales", "Recording a sale or telling Meta waits on its own person-only card."},
        {"whatsapp_link", "Shows the person a link to connect their own WhatsApp; nothing is sent."},
        {"whatsapp_connect", "Starts connecting the person's own WhatsApp, which they finish themselves."},
        {"whatsapp_leads", "Reads the person's own leads; it sends nothing."},
        {"use_shared_block", "Copies a block shared with the person into their own library."},
        {"save_block", "Saves into the person's own library; nothing is published."},
        {"import_web_media", "Brings media from the web into the person's library; its results are outside words."},
        {"fetch_to_library", "Saves a file into the person's library; its results are outside words."},
        {"export_video", ownComputerRender},
        {"export_project", ownComputerRender},
        {"render_video", ownComputerRender},
        {"video_render", ownComputerRender},
        {"img_export", ownComputerRender},
        {"img_render_pages", ownComputerRender},
        {"sheet_export", ownComputerRender},
        {"create_render", ownComputerRender},
        {"remove_clip", projectEdit},
        {"remove_range", projectEdit},
        {"board_delete_shot", projectEdit},
        {"board_remove_media", projectEdit},
        {"board_remove_take", projectEdit},
        {"board_remove_graphic", projectEdit},
        {"img_remove_background", projectEdit},
        {"android_screen_open", "Opens a view of the person's own phone screen; the phone asks them itself."},
        {"story_update", "Changes a story draft that is not yet published."},
        {"record_on_phone", "Asks the person's phone to record; the person starts it there."},
        {"record_app_demo", "Records a demo on the person's own computer; nothing is sent."},
        {"recordings", "Lists and reads the person's own recordings."},
        {"library_promote", "Moves an item within the person's own library."},
        {"content_schedule", "Plans content on the person's own calendar; nothing posts without a review card."},
        {"content_ideas", "Suggests ideas to the person; nothing is sent."},
        {"content_plan", "Writes a plan for the person; nothing is sent."},
        {"list_open_tabs", "Lists the editor tabs that are open; it changes nothing."},
        {"read_open_tab", "Reads an open tab; its results are outside words."},
        {"close_editor", "Closes an editor tab this agent opened."},
        {"check_editor", "Looks at how an editor is doing; it changes nothing."},
        {"stop_editor", "Stops work this agent started in an editor."},
        {"document_open", "Opens one of the person's documents for them to see."},
        {"board_record_shot", "Records a shot into the person's own board."},
    });

    V cards = M({
        {"send", yesNo("Send", "Don't send")},
        {"post", yesNo("Post", "Not now")},
        {"comment", yesNo("Comment", "Not now")},
        {"repost", yesNo("Repost", "Not now")},
        {"share", yesNo("Share", "Not now")},
        {"publish", yesNo("Publish", "Not now")},
        {"unpublish", yesNo("Unpublish", "Keep it")},
        {"like", yesNo("Like", "Not now")},
        {"follow", yesNo("Follow", "Not now")},
        {"make_public", yesNo("Make public", "Not now")},
        {"make_private", yesNo("Make private", "Not now")},
        {"make_free", yesNo("Make free", "Not now")},
        {"set_price", yesNo("Set price", "Not now")},
        {"put_on_sale", yesNo("Put on sale", "Not now")},
        {"take_off_sale", yesNo("Take off sale", "Not now")},
        {"emails_on", yesNo("Turn on emails", "Not now")},
        {"emails_off", yesNo("Stop emails", "Not now")},
        {"change_cover", yesNo("Change cover", "Not now")},
        {"move_post", yesNo("Move it", "Not now")},
        {"cancel_post", yesNo("Cancel post", "Keep it")},
        {"delete", yesNo("Delete", "Keep it")},
        {"unlink", yesNo("Unlink", "Keep it")},
        {"turn_off", yesNo("Turn off", "Keep it on")},
        {"ads_create", yesNo("Create", "Not now")},
        {"ads_change", yesNo("Change it", "Not now")},
        {"ads_turn_on", yesNo("Turn on", "Not now")},
        {"editor", yesNo("Start it", "Not now")},
        {"local_generation", yesNo("Start it", "Not now")},
        {"editor_tab", yesNo("Do it", "Not now")},
        {"generic", yesNo("Do it", "Not now")},
    });

    V reasons = M({
        {"careful", "You chose \"Ask me first\", so this waits for your OK."},
        {"not_asked", "You did not ask for this in your messages, so it waits for your OK."},
        {"outside_words", "Asked after reading someone else's words (a message, a form or a page), so it waits "
                          "for your OK."},
        {"real_money", "This spends real money, so it always waits for your OK."},
        {"permanent", "This cannot be undone, so it always waits for your OK."},
        {"stays_with_person", "This stays with you: it is never done by an agent."},
        {"via_key", "Asked by your Claude or Codex over MCP, so it waits for your OK."},
        {"late", "This video was finished after its day, so it waits for your OK before it posts."},
        {"declined", "They said no to that step."},
    });

    V taint = M({
        {"tools", L({"web_search",
                     "read_page",
                     "browser_use",
                     "social_scraper",
                     "fetch_inspiration_tone",
                     "get_post_comments",
                     "get_social_activity",
                     "draft_social_interaction",
                     "mcp_call",
                     "mcp_tools",
                     "analyze_video",
                     "fetch_to_library",
                     "android_screen_open",
                     "android_screen_answer",
                     "android_screen_sources",
                     "read_board",
                     "read_open_tab",
                     "find_web_media",
                     "import_web_media",
                     "connectors",
                     "plugins"})},
        {"nameFragments",
         L({"feed", "comment", "document", "web", "page", "import", "scrape", "inbox", "email", "whatsapp", "sheet"})},
        {"resultFlag", "untrusted"},
        {"boardMarks", L({"research"})},
        {"boardMarksRule",
         "A board whose row carries one of these marks holds text taken from web pages (research_board writes "
         "it). READING such a board is an outside-words source, like reading the page: read_board, an editor "
         "read or an editor tool run on it answers with the result flag, and a board agent's turn on it starts "
         "tainted."},
        {"rememberSeconds", 3600},
    });

    V intent = M({
        {"endpoint", "/api/agent/intent-check"},
        {"replyEndpoint", "/api/agent/approval-reply"},
        {"maxMessages", 12},
        {"maxMessageChars", 2000},
        {"maxActionTextChars", 200},
        {"timeoutSeconds", 6},
        {"maxOutputTokens", 150},
    });

    return M({
        {"version", 1},
        {"modes", L({"careful", "auto"})},
        {"defaultMode", "careful"},
        {"settings", settings},
        {"decisions", L({"run", "ask", "covered", "refuse", "device"})},
        {"decisionNotes", decisionNotes},
        {"classes", classes},
        {"spend", M({{"withinAllowance", "A1"}})},
        {"preauthorized",
         "A call whose entry names a destination runs with no question when the person's saved policy "
         "pre-authorises that destination (the box \"Let it post to the Quillmere feed without asking\" names "
         "quillmere for feed_post)."},
        {"tools", V::map(std::move(tools))},
        {"reviewedFree", reviewedFree},
        {"personOnlyCardKinds", L({"ads_change", "whatsapp_sale"})},
        {"cards", cards},
        {"reasons", reasons},
        {"taint", taint},
        {"intent", intent},
    });
}

// The test stand-in for words, statuses and the media-making tools.
struct Override {
    QVariantMap words;
    QVariantMap statuses;
    QStringList namedSpend;
};

std::unique_ptr<Override> &testOverride() {
    static std::unique_ptr<Override> value;
    return value;
}

QString textAt(const ContractValue &table, const QStringList &path, const QString &fallback = {}) {
    const ContractValue &value = Contract::at(table, path);
    return value.isNone() ? fallback : value.toText();
}

} // namespace

// ---------------------------------------------------------------------------------
// Contract

const ContractValue &Contract::activityTable() {
    static const ContractValue table = buildActivityTable();
    return table;
}

const ContractValue &Contract::permissionsTable() {
    static const ContractValue table = buildPermissionsTable();
    return table;
}

const ContractValue &Contract::at(const ContractValue &table, const QStringList &path) {
    static const ContractValue missing;
    if (path.isEmpty())
        return table;
    const ContractValue *node = &table;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        node = &node->at(path[i]);
        if (!node->isMap())
            return missing;
    }
    return node->at(path.last());
}

QString Contract::fillWords(const QString &text, const QVariantMap &values) {
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (values.isEmpty() || !text.contains(QLatin1Char('{')))
        return text;
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        out += values.contains(name) ? values.value(name).toString() : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QVariantMap Contract::mapOf(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QStringList Contract::listOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant &item : value.toList())
        out.append(item.toString());
    return out;
}

QString Contract::question(const QString &group, const QString &key, const QVariantMap &values) {
    return fillWords(textAt(activityTable(), {QStringLiteral("questions"), group, key}), values);
}

QString Contract::reviewQuestion(const QString &key, const QVariantMap &values) {
    return question(QStringLiteral("review"), key, values);
}

QString Contract::word(const QString &key, const QVariantMap &values) {
    if (const auto &stand = testOverride())
        return fillWords(stand->words.value(key).toString(), values);
    return fillWords(textAt(activityTable(), {QStringLiteral("words"), key}), values);
}

ContractStatus Contract::status(const QString &key) {
    if (const auto &stand = testOverride())
        return {stand->statuses.value(key).toString(), QStringLiteral("neutral")};
    const ContractValue &entry = at(activityTable(), {QStringLiteral("statuses"), key});
    const ContractValue &label = entry.at(QStringLiteral("label"));
    const ContractValue &tone = entry.at(QStringLiteral("tone"));
    return {label.isNone() ? QString() : label.toText(), tone.isNone() ? QStringLiteral("neutral") : tone.toText()};
}

QString Contract::inTurn() { return textAt(activityTable(), {QStringLiteral("inTurn"), QStringLiteral("approval")}); }

qint64 Contract::limit(const QString &key, qint64 fallback) {
    const ContractValue &value = at(activityTable(), {QStringLiteral("limits"), key});
    return value.isNumber() ? value.toWhole() : fallback;
}

std::optional<double> Contract::limitValue() {
    const ContractValue &value = at(activityTable(), {QStringLiteral("limits"), QStringLiteral("bodyMaxPaneShare")});
    if (!value.isNumber())
        return std::nullopt;
    return value.toReal();
}

QString Contract::requestKindLabel(const QString &kind) {
    return textAt(activityTable(), {QStringLiteral("requestKinds"), kind, QStringLiteral("label")});
}

QString Contract::platformLabel(const QString &id) {
    return textAt(activityTable(), {QStringLiteral("platformLabels"), id});
}

QString Contract::editorNoun(const QString &kind) {
    return textAt(activityTable(),
                  {QStringLiteral("eventKinds"), QStringLiteral("editorWindow"), QStringLiteral("nouns"), kind});
}

QString Contract::interactionCardKey(const QString &kind) {
    return textAt(activityTable(), {QStringLiteral("eventKinds"), QStringLiteral("interactionCards"), kind},
                  QStringLiteral("generic"));
}

std::optional<CardWords> Contract::cardWords(const QString &cardKind) {
    const ContractValue *entry = &at(activityTable(), {QStringLiteral("cards"), cardKind});
    if (!entry->isMap() || entry->entries().empty())
        entry = &at(permissionsTable(), {QStringLiteral("cards"), cardKind});
    if (!entry->isMap() || entry->entries().empty())
        return std::nullopt;
    const ContractValue &yes = entry->at(QStringLiteral("yes"));
    const ContractValue &no = entry->at(QStringLiteral("no"));
    return CardWords{yes.toText(), no.toText()};
}

QString Contract::intentEndpoint() {
    return textAt(permissionsTable(), {QStringLiteral("intent"), QStringLiteral("endpoint")});
}

QString Contract::intentReplyEndpoint() {
    return textAt(permissionsTable(), {QStringLiteral("intent"), QStringLiteral("replyEndpoint")});
}

namespace {
qint64 wholeAt(const QStringList &path, qint64 fallback) {
    const ContractValue &value = Contract::at(Contract::permissionsTable(), path);
    return value.isNumber() ? value.toWhole() : fallback;
}
} // namespace

qint64 Contract::intentMaxMessages() { return wholeAt({QStringLiteral("intent"), QStringLiteral("maxMessages")}, 12); }

qint64 Contract::intentMaxActionChars() {
    return wholeAt({QStringLiteral("intent"), QStringLiteral("maxActionTextChars")}, 200);
}

std::chrono::seconds Contract::intentTimeout() {
    return std::chrono::seconds(wholeAt({QStringLiteral("intent"), QStringLiteral("timeoutSeconds")}, 6));
}

QVariantMap Contract::intent() { return mapOf(permissionsTable().at(QStringLiteral("intent")).toVariant()); }

QString Contract::modeField() {
    return textAt(permissionsTable(), {QStringLiteral("settings"), QStringLiteral("modeField")},
                  QStringLiteral("mode"));
}

QVariantMap Contract::settings() { return mapOf(permissionsTable().at(QStringLiteral("settings")).toVariant()); }

QString Contract::settingsSection() {
    return textAt(permissionsTable(), {QStringLiteral("settings"), QStringLiteral("section")});
}

QString Contract::modeLabel(const QString &modeWord) {
    return textAt(permissionsTable(), {QStringLiteral("settings"), modeWord, QStringLiteral("label")});
}

QString Contract::modeDescription(const QString &modeWord) {
    return textAt(permissionsTable(), {QStringLiteral("settings"), modeWord, QStringLiteral("description")});
}

QString Contract::taintResultFlag() {
    return textAt(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("resultFlag")},
                  QStringLiteral("untrusted"));
}

QVariantMap Contract::taint() { return mapOf(permissionsTable().at(QStringLiteral("taint")).toVariant()); }

QStringList Contract::taintNameFragments() {
    return listOf(at(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("nameFragments")}).toVariant());
}

QSet<QString> Contract::taintTools() {
    const QStringList tools =
        listOf(at(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("tools")}).toVariant());
    return QSet<QString>(tools.begin(), tools.end());
}

QString Contract::reason(const QString &key) { return textAt(permissionsTable(), {QStringLiteral("reasons"), key}); }

bool Contract::isNamedSpend(const QString &toolName) {
    const QString name = toolName.trimmed();
    if (const auto &stand = testOverride())
        return stand->namedSpend.contains(name);
    const ContractValue &entry = at(permissionsTable(), {QStringLiteral("tools"), name});
    const QString spendClass = textAt(permissionsTable(), {QStringLiteral("spend"), QStringLiteral("withinAllowance")});
    if (spendClass.isEmpty() || !entry.isMap())
        return false;
    return entry.at(QStringLiteral("class")).toText() == spendClass && !entry.contains(QStringLiteral("by"));
}

void Contract::setTables(const QVariantMap &words, const QVariantMap &statuses, const QStringList &namedSpend) {
    testOverride() = std::make_unique<Override>(Override{words, statuses, namedSpend});
}

void Contract::restoreDefaults() { testOverride().reset(); }

} // namespace qm
