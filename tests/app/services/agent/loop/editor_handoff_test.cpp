#include "services/agent/loop/editor_handoff.h"

#include "core/api_client.h"
#include "services/agent/loop/loop_guards.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap started(const QString &editor, const QString &url = {}, bool steered = false) {
    QVariantMap r{{"started", true}, {"success", true}, {"editor", editor}};
    if (!url.isEmpty())
        r.insert("editor_url", url);
    if (steered)
        r.insert("steered", true);
    return r;
}

QVariantMap held() { return {{"awaiting_approval", true}, {"approval_id", " ap_1 "}, {"success", true}}; }

QVariantMap refused(const QString &error) { return {{"success", false}, {"error", error}}; }

} // namespace

TEST(EditorHandoff, AcceptedWaitingAndRefused) {
    EXPECT_TRUE(EditorHandoff::handoffAccepted({{"started", true}}));
    EXPECT_FALSE(EditorHandoff::handoffAccepted({{"started", true}, {"ok", false}}));
    EXPECT_FALSE(EditorHandoff::handoffAccepted({{"started", true}, {"success", false}}));
    EXPECT_FALSE(EditorHandoff::handoffAccepted({{"started", "true"}}));
    EXPECT_TRUE(EditorHandoff::waitsOnCard(held()));
    EXPECT_FALSE(EditorHandoff::waitsOnCard({{"awaiting_approval", true}, {"approval_id", "  "}}));
    EXPECT_FALSE(EditorHandoff::waitsOnCard({{"approval_id", "ap"}}));
}

TEST(EditorHandoff, NounsOfEditorKinds) {
    const QList<QPair<QString, QString>> cases = {{"board", "board"},         {" image ", "image editor"},
                                                  {"studio", "video editor"}, {"video", "video editor"},
                                                  {"music", "music editor"},  {"canvas", "editor"}};
    for (const auto &[kind, noun] : cases)
        EXPECT_EQ(EditorHandoff::editorNoun(kind), noun) << kind.toStdString();
}

TEST(EditorHandoff, OneStartedEditorLinksToItsPage) {
    EXPECT_EQ(EditorHandoff::editorHandoffSummary({started("video", "/ai")}, "make a video"),
              "The video editor has started. [Open the video editor](" + EnvConfig::websiteBaseUrl() +
                  "/ai) to watch it work, or follow it in Activity.");
    EXPECT_EQ(EditorHandoff::oneEditorStarted(started("board", "https://x"), "x"),
              "The board has started. Follow its progress in Activity.");
}

TEST(EditorHandoff, SteeredHandoffCarriesTheGistOfTheRequest) {
    EXPECT_EQ(EditorHandoff::oneEditorStarted(started("video", {}, true), "okay, also make the intro shorter!"),
              "Sent to the video editor: make the intro shorter. It'll pick that up after its current step. Follow "
              "its progress in Activity.");
    EXPECT_EQ(EditorHandoff::oneEditorStarted(started("music", {}, true), QString(141, 'a')),
              "Sent to the music editor. It'll pick that up after its current step. Follow its progress in Activity.");
}

TEST(EditorHandoff, SteerGist) {
    const QList<QPair<QString, QString>> cases = {
        {"okay, also make the intro shorter!", "make the intro shorter"},
        {"  Hmmm... Wait - Brighter colours please?! ", "brighter colours please"},
        {"so and also no shorter", "no shorter"}, // at most three fillers go
        {"Actually.", ""},
        {"line one\nline two", ""},
        {QString(140, 'B'), QString(1, 'b') + QString(139, 'B')},
        {QString(141, 'b'), ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(EditorHandoff::steerGist(in), out) << in.toStdString();
}

TEST(EditorHandoff, MixedRoundSummary) {
    const QList<QVariantMap> results{started("board"), started("image"), held(), refused("Wrong doc id")};
    EXPECT_EQ(EditorHandoff::editorHandoffSummary(results, "go"),
              "2 editors have started. Follow their progress in Activity.\n\nWaiting for your OK. Nothing runs until "
              "you answer.\n\nAnother part could not be handed off yet. Tell me to retry it when you are ready.");
    EXPECT_TRUE(EditorHandoff::summaryIsAnswer(results));
}

TEST(EditorHandoff, OnlyHeldGivesTheHeldLine) {
    EXPECT_EQ(EditorHandoff::editorHandoffSummary({held()}, "go"), EditorHandoff::heldHandoffLine());
    EXPECT_EQ(EditorHandoff::heldHandoffLine(), "Waiting for your OK. Nothing runs until you answer.");
}

TEST(EditorHandoff, PermissionRefusalsGetNoRepairAndEndAsAnError) {
    const QList<QVariantMap> results{refused("You do not own this board"), refused("Not allowed while signed out")};
    EXPECT_FALSE(EditorHandoff::canRepairEditorHandoff(results));
    EXPECT_FALSE(EditorHandoff::summaryIsAnswer(results));
    EXPECT_EQ(EditorHandoff::editorHandoffSummary(results, "go"),
              "I couldn't hand this to the right editor, so nothing has started. Tell me to retry and I will try "
              "again.");
}

TEST(EditorHandoff, RepairOnlyForAFailureThatIsNotAboutPermission) {
    EXPECT_TRUE(EditorHandoff::canRepairEditorHandoff(
        {refused("You do not own this board"), refused("No document with id k3jd92kd0s2")}));
    EXPECT_TRUE(EditorHandoff::canRepairEditorHandoff({{{"ok", false}, {"message", "Editor busy"}}}));
    // A failure without a reason can be repaired; held and started ones are not failures.
    EXPECT_TRUE(EditorHandoff::canRepairEditorHandoff({{{"success", false}}}));
    QVariantMap heldButFailed = held();
    heldButFailed.insert("success", false);
    EXPECT_FALSE(EditorHandoff::canRepairEditorHandoff({heldButFailed, started("board")}));
    EXPECT_FALSE(EditorHandoff::canRepairEditorHandoff({}));
}

TEST(EditorHandoff, NotAnEditorJobOnlyWhenEveryResultSaysSo) {
    EXPECT_TRUE(EditorHandoff::allNotEditorJobs({refused("Not an editor job: use image_generation")}));
    EXPECT_FALSE(EditorHandoff::allNotEditorJobs(
        {refused("Not an editor job: use image_generation"), refused("No such board")}));
    EXPECT_FALSE(EditorHandoff::allNotEditorJobs({}));
}

TEST(EditorHandoff, NoteEditorRoundTellsTheLedger) {
    RunContext ctx;
    auto ledger = std::make_shared<RunFailureLedger>();
    ledger->toolFailure = Failure::of("editor_unavailable", "No editor open");
    ctx.set<RunFailureLedger>(ledger);

    // A refused hand-off round without a failure of its own takes the tool failure.
    const auto failure = EditorHandoff::noteEditorRound(ctx, "ask_editor", {refused("Nope")});
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, "editor_unavailable");
    EXPECT_TRUE(ledger->editorStepSeen);
    EXPECT_TRUE(ledger->editorRoundFailed);
    EXPECT_EQ(ledger->editorRoundFailure, failure);
    EXPECT_FALSE(ledger->toolFailure.has_value());

    // A result's own failure wins.
    QVariantMap withFailure = refused("Timed out");
    withFailure.insert("failure", Failure::of("timeout", "Editor did not answer").toJson());
    EXPECT_EQ(EditorHandoff::noteEditorRound(ctx, "open_editor", {withFailure})->code, "timeout");

    // A held hand-off is no failure for ask_editor.
    EXPECT_FALSE(EditorHandoff::noteEditorRound(ctx, "ask_editor", {refused("x"), held()}).has_value());
    EXPECT_TRUE(ledger->editorStepSeen);
    EXPECT_FALSE(ledger->editorRoundFailed);
    EXPECT_FALSE(ledger->editorRoundFailure.has_value());

    // Without a ledger the rule still answers.
    EXPECT_EQ(EditorHandoff::noteEditorRound(RunContext{}, "check_editor", {withFailure})->code, "timeout");
}

TEST(EditorHandoff, EditorNamedByTheRequest) {
    struct Case {
        const char *request;
        std::optional<EditorRequestTarget> target;
    };
    const Case cases[] = {
        {"open board k3jd92kd0s2 and the image editor", std::nullopt},
        {"fix the typo on board k3jd92kd0s2", EditorRequestTarget{"board", "k3jd92kd0s2"}},
        {"render board k3jd92kd0s2", std::nullopt},
        {"In the video editor, trim doc_id: Proj_ABC-12345 a bit", EditorRequestTarget{"studio", "Proj_ABC-12345"}},
        {"change the sky in the image, document=img_0123456789", EditorRequestTarget{"image", "img_0123456789"}},
        {"music editor: project abcdefghij1 needs a softer bridge", EditorRequestTarget{"music", "abcdefghij1"}},
        {"fix board k3jd92kd0s2 and board zz00000000001", std::nullopt},
        {"fix the typo on board short", std::nullopt},
        {"tidy doc k3jd92kd0s2", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EditorHandoff::explicitEditorTargetForRequest(c.request), c.target) << c.request;
    EXPECT_EQ(EditorHandoff::targetNote({"board", "k3jd92kd0s2"}).left(69),
              "The request identifies editor board and document k3jd92kd0s2. Reuse t");
}
