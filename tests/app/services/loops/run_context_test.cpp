// What a card's turn is told: the task object and its instructions, the person's answer
// inside a claim's prompt, and the two readings of a claim's card record.
#include "services/loops/run_context.h"

#include "foundation/values.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kContextCard = QStringLiteral("lp_0123456789abcdef0123456789abcdef");

// The task object (the second line of the context text), decoded.
QVariantMap contextTaskOf(const QString &context) {
    const QStringList lines = context.split(QLatin1Char('\n'));
    return json::decodeMap(lines.value(1).toUtf8()).value_or(QVariantMap());
}

TEST(RunContextTest, TheContextTextOpensWithTheTaskAndEndsWithTheInstructions) {
    const QVariantMap run{{QStringLiteral("prompt"), QStringLiteral("  Make a short video about tea  ")},
                          {QStringLiteral("stages"), QVariantList{QStringLiteral("Script"), QStringLiteral("Cut")}},
                          {QStringLiteral("stage"), 2},
                          {QStringLiteral("executor_device"), QStringLiteral("desk-1")}};
    const QVariantMap context{{QStringLiteral("series_title"), QStringLiteral("Tea")},
                              {QStringLiteral("content_title"), QStringLiteral("Green")},
                              {QStringLiteral("season_number"), 2}};
    const QVariantMap auth{{QStringLiteral("generation"), true}, {QStringLiteral("publish"), QStringLiteral("ask")}};
    const QString text = activityTurnContext(auth, context, kContextCard, QStringLiteral("My answer: yes"), run,
                                             QStringLiteral("Tea video"));

    EXPECT_TRUE(text.startsWith(QStringLiteral("CURRENT ACTIVITY TASK\n{\"activity_id\":\"") + kContextCard +
                                QStringLiteral("\",\"title\":\"Tea video\",\"original_brief\":")));
    const QVariantMap task = contextTaskOf(text);
    EXPECT_EQ(task.value(QStringLiteral("original_brief")), QStringLiteral("Make a short video about tea"));
    EXPECT_EQ(task.value(QStringLiteral("stages")).toList().size(), 2);
    EXPECT_EQ(task.value(QStringLiteral("stage")).toInt(), 2);
    EXPECT_EQ(task.value(QStringLiteral("context")), QVariant(context));
    EXPECT_EQ(mapOf(task.value(QStringLiteral("authorization"))).value(QStringLiteral("publish")),
              QStringLiteral("ask"));
    EXPECT_EQ(task.value(QStringLiteral("executor_device")), QStringLiteral("desk-1"));
    // The keys keep their order, the executor last.
    const QString objectLine = text.split(QLatin1Char('\n')).value(1);
    EXPECT_LT(objectLine.indexOf(QStringLiteral("\"stages\"")), objectLine.indexOf(QStringLiteral("\"stage\":")));
    EXPECT_TRUE(objectLine.endsWith(QStringLiteral(",\"executor_device\":\"desk-1\"}")));
    // The context is written in the order its keys are read: title, series, season.
    EXPECT_TRUE(objectLine.contains(
        QStringLiteral("\"context\":{\"content_title\":\"Green\",\"series_title\":\"Tea\",\"season_number\":2}")));

    EXPECT_TRUE(text.split(QLatin1Char('\n'))
                    .value(2)
                    .startsWith(QStringLiteral("This task was handed over (authorization.generation = true")));
    EXPECT_TRUE(text.contains(QStringLiteral("Use activity_run with activity_id=\"") + kContextCard +
                              QStringLiteral("\" to update this card.")));
    EXPECT_TRUE(text.contains(QStringLiteral("call activity_run(action=\"complete\", activity_id=\"") + kContextCard));
    EXPECT_FALSE(text.contains(QStringLiteral("{card id}")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Never publish or schedule without the user's authorization.\n")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 2 + 1 + 9);
}

TEST(RunContextTest, TheTaskObjectKeepsOnlyWhatHolds) {
    struct Case {
        const char *name;
        QVariant authorization;
        QVariantMap run;
        QString claimPrompt;
        bool brief;
        bool authorizationKey;
        bool handedOver;
    };
    const QVariantMap same{{QStringLiteral("prompt"), QStringLiteral(" Do it ")}};
    const Case cases[] = {
        {"brief equal to the claim's prompt", QVariant(), same, QStringLiteral("Do it  "), false, false, false},
        {"empty stored brief", QVariant(), QVariantMap{{QStringLiteral("prompt"), QStringLiteral("  ")}},
         QStringLiteral("Do it"), false, false, false},
        {"authorization as text", QStringLiteral("auto"), same, QStringLiteral("Other"), true, false, false},
        {"authorization as a list", QVariantList{QStringLiteral("a")}, same, QStringLiteral("Other"), true, false,
         false},
        {"generation false", QVariantMap{{QStringLiteral("generation"), false}}, same, QStringLiteral("Do it"), false,
         true, false},
        {"generation true", QVariantMap{{QStringLiteral("generation"), true}}, same, QStringLiteral("Do it"), false,
         true, true},
    };
    for (const Case &c : cases) {
        const QString text =
            activityTurnContext(c.authorization, {}, kContextCard, c.claimPrompt, c.run, QStringLiteral("T"));
        const QVariantMap task = contextTaskOf(text);
        EXPECT_EQ(task.contains(QStringLiteral("original_brief")), c.brief) << c.name;
        EXPECT_EQ(task.contains(QStringLiteral("authorization")), c.authorizationKey) << c.name;
        EXPECT_EQ(text.contains(QStringLiteral("This task was handed over")), c.handedOver) << c.name;
    }

    // A run without stages or a stage, or no run at all.
    const QVariantMap bare = contextTaskOf(activityTurnContext({}, {}, kContextCard, {}, {}, QStringLiteral("T")));
    EXPECT_EQ(bare.value(QStringLiteral("stages")), QVariant(QVariantList()));
    EXPECT_EQ(bare.value(QStringLiteral("stage")).toInt(), 0);
    EXPECT_TRUE(bare.contains(QStringLiteral("stage")));
    EXPECT_EQ(bare.value(QStringLiteral("executor_device")), QString());
    EXPECT_EQ(bare.value(QStringLiteral("context")), QVariant(QVariantMap()));
}

TEST(RunContextTest, ThePersonsAnswerIsFoundInTheClaimsPrompt) {
    const QString added = QStringLiteral("THE PERSON ADDED, while this task was running:");
    const QString notify = QStringLiteral("This turn is a NOTIFICATION: the person is driving this chat.");
    struct Case {
        const char *name;
        QString prompt;
        QString answer;
    };
    const Case cases[] = {
        {"answer at the start", QStringLiteral("My answer: blue, please  "), QStringLiteral("blue, please")},
        {"answer after a line", QStringLiteral("You asked me: which colour?\nMy answer: red\nand quick"),
         QStringLiteral("red\nand quick")},
        {"mark inside a line", QStringLiteral("You asked me: which? My answer: red"), QString()},
        {"answer then an added block", QStringLiteral("My answer: yes\n\n") + added + QStringLiteral("\n- also this"),
         QStringLiteral("yes")},
        {"only an added block", QStringLiteral("Go on.\n") + added + QStringLiteral("\n- first\n\n-   second\n"),
         QStringLiteral("first\nsecond")},
        {"a dash after leading blanks stays",
         QStringLiteral("Go on.\n") + added + QStringLiteral("\n  - first\n-second"),
         QStringLiteral("- first\nsecond")},
        {"empty answer falls back on the added block",
         QStringLiteral("My answer: \n\n") + added + QStringLiteral("\n- later"), QStringLiteral("later")},
        {"notification without added notes", notify + QStringLiteral("\nMy answer: yes"), QString()},
        {"notification with added notes",
         notify + QStringLiteral("\nMy answer: yes\n\n") + added + QStringLiteral("\n- x"), QStringLiteral("yes")},
        {"nothing", QStringLiteral("Write hello"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(personAnswerOf(c.prompt), c.answer) << c.name;
}

TEST(RunContextTest, ALongAnswerIsCutOnCodePoints) {
    EXPECT_EQ(personAnswerOf(QStringLiteral("My answer: ") + QString(2500, QLatin1Char('a'))),
              QString(2000, QLatin1Char('a')));
    EXPECT_EQ(personAnswerOf(QStringLiteral("My answer: ") + QString(2000, QLatin1Char('b'))).size(), 2000);
    // An emoji across the 2000th place stays whole.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString answer = QString(1999, QLatin1Char('c'));
    for (int i = 0; i < 10; ++i)
        answer += smile;
    const QString cut = personAnswerOf(QStringLiteral("My answer: ") + answer);
    EXPECT_EQ(cut, QString(1999, QLatin1Char('c')) + smile);
}

TEST(RunContextTest, VideoReadingsOfTheClaimsCardRecord) {
    auto withRequires = [](const QVariant &requires_) {
        return QVariantMap{{QStringLiteral("agent_task"), QVariantMap{{QStringLiteral("requires"), requires_}}}};
    };
    struct DriveCase {
        const char *name;
        QVariantMap record;
        bool drives;
    };
    const DriveCase drives[] = {
        {"no record", {}, false},
        {"agent task not a map", QVariantMap{{QStringLiteral("agent_task"), QStringLiteral("x")}}, false},
        {"requires not a list", withRequires(QStringLiteral("video_driver")), false},
        {"video driver", withRequires(QVariantList{QStringLiteral("editors"), QStringLiteral("video_driver")}), true},
        {"trailing blank", withRequires(QVariantList{QStringLiteral("video_driver ")}), false},
    };
    for (const DriveCase &c : drives)
        EXPECT_EQ(drivesVideo(c.record), c.drives) << c.name;

    struct EpisodeCase {
        const char *name;
        QVariantMap record;
        bool episode;
    };
    const QVariantMap posts{{QStringLiteral("plan_kind"), QStringLiteral("posts")}};
    const EpisodeCase episodes[] = {
        {"no record", {}, false},
        {"blank series", QVariantMap{{QStringLiteral("series_loop_id"), QStringLiteral("  ")}}, false},
        {"series without context", QVariantMap{{QStringLiteral("series_loop_id"), QStringLiteral("lp_s")}}, true},
        {"series of posts",
         QVariantMap{{QStringLiteral("series_loop_id"), QStringLiteral("lp_s")}, {QStringLiteral("context"), posts}},
         false},
        {"series with another plan",
         QVariantMap{{QStringLiteral("series_loop_id"), QStringLiteral("lp_s")},
                     {QStringLiteral("context"), QVariantMap{{QStringLiteral("plan_kind"), QStringLiteral("season")}}}},
         true},
        {"context not a map",
         QVariantMap{{QStringLiteral("series_loop_id"), QStringLiteral("lp_s")},
                     {QStringLiteral("context"), QStringLiteral("posts")}},
         true},
    };
    for (const EpisodeCase &c : episodes)
        EXPECT_EQ(isVideoEpisode(c.record), c.episode) << c.name;
}

} // namespace
