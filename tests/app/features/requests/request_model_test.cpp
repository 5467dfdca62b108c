// The request value and the lines a request card derives from it: headline and body,
// the fit of a long title, the meta line's age and lapse words, the settled line, the
// row's buttons and quote, and the command preview.

#include "features/requests/request_model.h"

#include "app/features/loops/model/run_cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm;
using qm::test::run_cards::cardWithRun;
using qm::test::run_cards::kNow;

namespace {

const QString kModelEmoji = QStringLiteral("\U0001F600");

RequestModel modelQuestion(const QString &title, QList<RequestThing> things = {}) {
    RequestModel request;
    request.id = QStringLiteral("lp_1");
    request.kind = RequestKind::question;
    request.title = title;
    request.things = std::move(things);
    return request;
}

RequestButton modelButton(const char *value, const char *label, RequestButtonRole role) {
    return RequestButton{QString::fromUtf8(value), QString::fromUtf8(label), role};
}

QStringList modelRowValues(const QList<RequestButton> &buttons) {
    QStringList out;
    for (const auto &b : buttons)
        out.append(b.value + QLatin1Char('=') + b.label);
    return out;
}

} // namespace

TEST(RequestModel, EnumerationsKeepTheirOrderAndNames) {
    EXPECT_EQ(requestStateName(RequestState::waiting), QStringLiteral("waiting"));
    EXPECT_EQ(requestStateName(RequestState::undelivered), QStringLiteral("undelivered"));
    EXPECT_EQ(static_cast<int>(RequestState::stopped), 6);
    EXPECT_EQ(requestSizeName(RequestSize::line), QStringLiteral("line"));
    EXPECT_EQ(requestButtonRoleName(RequestButtonRole::quiet), QStringLiteral("quiet"));
    EXPECT_EQ(requestSourceName(RequestSource::gate), QStringLiteral("gate"));
    EXPECT_EQ(requestKindLabel(RequestKind::approval), QStringLiteral("Needs your OK"));
    EXPECT_EQ(requestKindLabel(RequestKind::review), QStringLiteral("Ready to review"));
    EXPECT_EQ(requestKindLabel(RequestKind::problem), QStringLiteral("Could not finish"));
}

TEST(RequestModel, SettledStatesAreTheFourThatNeedNoAnswer) {
    struct Case {
        RequestState state;
        bool settled;
    };
    const QList<Case> cases{{RequestState::waiting, false}, {RequestState::sending, false},
                            {RequestState::answered, true}, {RequestState::elsewhere, true},
                            {RequestState::lapsed, true},   {RequestState::undelivered, false},
                            {RequestState::stopped, true}};
    for (const Case &c : cases) {
        RequestModel request;
        request.state = c.state;
        EXPECT_EQ(request.settled(), c.settled) << requestStateName(c.state).toStdString();
    }
}

TEST(RequestModel, CopyWithReplacesOnlyWhatIsGiven) {
    RequestModel request = modelQuestion(QStringLiteral("Which one?"));
    request.asker = QStringLiteral("Ava");
    request.askedAt = kNow;
    const RequestModel sending = request.copyWith({.state = RequestState::sending, .sending = QStringLiteral("a")});
    EXPECT_EQ(sending.state, RequestState::sending);
    EXPECT_EQ(sending.sending, QStringLiteral("a"));
    EXPECT_EQ(sending.title, request.title);
    EXPECT_EQ(sending.askedAt, request.askedAt);
    EXPECT_EQ(sending.asker, QStringLiteral("Ava"));
    const RequestModel answered = sending.copyWith(
        {.state = RequestState::answered, .answer = QStringLiteral("A"), .answeredAt = kNow, .sending = QString()});
    EXPECT_EQ(answered.state, RequestState::answered);
    EXPECT_EQ(answered.answer, QStringLiteral("A"));
    EXPECT_EQ(answered.answeredAt, kNow);
    EXPECT_TRUE(answered.sending.isEmpty());
    EXPECT_EQ(request.state, RequestState::waiting); // the original is untouched
}

TEST(RequestModel, FitTitleMovesALongOrBrokenTitleIntoTheBody) {
    struct Case {
        QString title;
        bool moves;
    };
    const QList<Case> cases{
        {QString(140, QLatin1Char('a')), false},
        {QStringLiteral("  ") + QString(140, QLatin1Char('a')) + QStringLiteral("  "), false},
        {QString(141, QLatin1Char('a')), true},
        {QStringLiteral("First line\nsecond line"), true},
        {QStringLiteral("First line\r\nsecond line"), true},
        // 140 emoji are 280 UTF-16 units but 140 characters.
        {kModelEmoji.repeated(140), false},
        {kModelEmoji.repeated(141), true},
    };
    const RequestNote note{QStringLiteral("kept")};
    for (const Case &c : cases) {
        const RequestModel fitted = modelQuestion(c.title, {note}).fitTitle();
        SCOPED_TRACE(c.title.left(20).toStdString());
        if (!c.moves) {
            EXPECT_EQ(fitted.title, c.title);
            EXPECT_EQ(fitted.things.size(), 1);
            EXPECT_FALSE(fitted.headlineFromBody());
            continue;
        }
        EXPECT_EQ(fitted.title, QStringLiteral("Has a question"));
        ASSERT_EQ(fitted.things.size(), 2);
        EXPECT_EQ(fitted.things[0], RequestThing(RequestText{c.title.trimmed(), false}));
        EXPECT_EQ(fitted.things[1], RequestThing(note));
        EXPECT_TRUE(fitted.headlineFromBody());
        EXPECT_EQ(fitted.headline(), c.title.trimmed());
        EXPECT_EQ(fitted.bodyThings(), (QList<RequestThing>{note}));
    }
}

TEST(RequestModel, HeadlineIsLiftedOnlyFromAFirstTextWithWords) {
    struct Case {
        QString title;
        QList<RequestThing> things;
        QString headline;
        qsizetype bodySize;
    };
    const QString label = QStringLiteral("Has a question");
    const QList<Case> cases{
        {label,
         {RequestText{QStringLiteral("  Which colour?  ")}, RequestNote{QStringLiteral("n")}},
         QStringLiteral("Which colour?"),
         1},
        {label, {RequestText{QStringLiteral("   \n ")}, RequestNote{QStringLiteral("n")}}, label, 2},
        {label, {RequestNote{QStringLiteral("Which colour?")}}, label, 1},
        {label, {}, label, 0},
        {QStringLiteral("Pick a colour"),
         {RequestText{QStringLiteral("Which colour?")}},
         QStringLiteral("Pick a colour"),
         1},
    };
    for (const Case &c : cases) {
        const RequestModel request = modelQuestion(c.title, c.things);
        EXPECT_EQ(request.headline(), c.headline);
        EXPECT_EQ(request.bodyThings().size(), c.bodySize);
    }
}

TEST(RequestModel, FitBodyKeepsRoomForTheCard) {
    struct Case {
        double height;
        RequestFit fit;
    };
    const QList<Case> cases{
        {0, {784, 320, false}},
        {-5, {784, 320, false}},
        {std::numeric_limits<double>::infinity(), {784, 320, false}},
        {std::numeric_limits<double>::quiet_NaN(), {784, 320, false}},
        {800, {784, 320, false}},
        {300, {284, 72, true}},
        {400, {384, 154, false}},
        {318, {302, 72, false}}, // 302 - 230 is exactly 72
        {317, {301, 72, true}},
        {10, {0, 4, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestModel::fitBody(c.height), c.fit) << c.height;
    EXPECT_DOUBLE_EQ(RequestModel::bodyMaxPaneShare(), 0.4);
}

TEST(RequestModel, RequestAgoCountsWholeMinutesHoursDaysAndWeeks) {
    struct Case {
        qint64 seconds;
        const char *words;
    };
    const QList<Case> cases{
        {-600, "just now"},     {0, "just now"},        {59, "just now"},       {60, "1m ago"},
        {59 * 60, "59m ago"},   {60 * 60, "1h ago"},    {1439 * 60, "23h ago"}, {1440 * 60, "1d ago"},
        {10079 * 60, "6d ago"}, {10080 * 60, "1w ago"}, {20159 * 60, "1w ago"}, {20160 * 60, "2w ago"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestModel::requestAgo(kNow.addSeconds(-c.seconds), kNow), QString::fromUtf8(c.words)) << c.seconds;
}

TEST(RequestModel, LapseWordsRoundUpMinutesThenHoursThenDays) {
    struct Case {
        qint64 secondsAhead;
        const char *words;
    };
    const QList<Case> cases{
        {-60, ""},
        {0, ""},
        {1, "Lapses in 1 min"},
        {30, "Lapses in 1 min"},
        {60, "Lapses in 1 min"},
        {61, "Lapses in 2 min"},
        {59 * 60, "Lapses in 59 min"},
        {60 * 60, "Lapses in 1 h"},
        {89 * 60, "Lapses in 1 h"},
        {90 * 60, "Lapses in 2 h"}, // a half rounds away from zero
        {150 * 60, "Lapses in 3 h"},
        {2879 * 60, "Lapses in 48 h"},
        {2880 * 60, "Lapses in 2 days"},
        {3600 * 60, "Lapses in 3 days"}, // 2.5 days
        {3599 * 60, "Lapses in 2 days"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestModel::lapsesIn(kNow.addSeconds(c.secondsAhead), kNow), QString::fromUtf8(c.words))
            << c.secondsAhead;
    EXPECT_EQ(RequestModel::lapsesIn(std::nullopt, kNow), QString());
}

TEST(RequestModel, HasLapsedAtAndAfterTheLapseTime) {
    EXPECT_FALSE(RequestModel::hasLapsed(std::nullopt, kNow));
    EXPECT_FALSE(RequestModel::hasLapsed(kNow.addMicroseconds(1), kNow));
    EXPECT_TRUE(RequestModel::hasLapsed(kNow, kNow));
    EXPECT_TRUE(RequestModel::hasLapsed(kNow.addSeconds(-1), kNow));
}

TEST(RequestModel, MetaLineJoinsWhatIsGiven) {
    struct Case {
        QString asker;
        std::optional<LoopTime> askedAt;
        std::optional<LoopTime> lapsesAt;
        const char *line;
    };
    const QList<Case> cases{
        {QString(), std::nullopt, std::nullopt, ""},
        {QStringLiteral("  Ava "), std::nullopt, std::nullopt, "Ava"},
        {QStringLiteral("Ava"), kNow.addSeconds(-300), kNow.addSeconds(7200), "Ava · 5m ago · Lapses in 2 h"},
        {QString(), kNow.addSeconds(-300), std::nullopt, "5m ago"},
        {QString(), std::nullopt, kNow.addSeconds(120), "Lapses in 2 min"},
        {QStringLiteral("Ava"), std::nullopt, kNow.addSeconds(-5), "Ava"},
    };
    for (const Case &c : cases) {
        RequestModel request = modelQuestion(QStringLiteral("Q?"));
        request.asker = c.asker;
        request.askedAt = c.askedAt;
        request.lapsesAt = c.lapsesAt;
        EXPECT_EQ(request.metaLine(kNow), QString::fromUtf8(c.line));
    }
}

TEST(RequestModel, SettledLineIsOneLineOfLeadAndStateWords) {
    struct Case {
        QString title;
        RequestState state;
        QString answer;
        std::optional<LoopTime> answeredAt;
        QString line;
    };
    const LoopTime afternoon = *LoopTime::parse(u"2026-05-01T17:05:00");
    const QList<Case> cases{
        {QStringLiteral("Run this command?"), RequestState::answered, QStringLiteral("Run it"), std::nullopt,
         QStringLiteral("Run this command: You said Run it")},
        {QStringLiteral("Run this command?"), RequestState::answered, QStringLiteral("Run it"), afternoon,
         QStringLiteral("Run this command: You said Run it · 5:05 PM")},
        {QStringLiteral("Go on?!. "), RequestState::answered, QString(), std::nullopt, QStringLiteral("Go on")},
        {QStringLiteral("Post it?"), RequestState::elsewhere, QString(), std::nullopt,
         QStringLiteral("Post it: Answered on another device")},
        {QStringLiteral("Post it?"), RequestState::lapsed, QString(), std::nullopt,
         QStringLiteral("Post it: This lapsed without an answer.")},
        {QStringLiteral("Post it?"), RequestState::stopped, QString(), std::nullopt,
         QStringLiteral("Post it: Stopped")},
        {QStringLiteral("Post it?"), RequestState::waiting, QString(), std::nullopt, QStringLiteral("Post it")},
        {QStringLiteral("?"), RequestState::lapsed, QString(), std::nullopt,
         QStringLiteral("This lapsed without an answer.")},
    };
    for (const Case &c : cases) {
        RequestModel request = modelQuestion(c.title);
        request.state = c.state;
        request.answer = c.answer;
        request.answeredAt = c.answeredAt;
        const QString line = request.settledLine();
        EXPECT_EQ(line, c.line);
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(RequestModel::stoppedWord(), QStringLiteral("Stopped"));
}

TEST(RequestModel, SettledLineOfATwoLineTitleIsStillOneLine) {
    RequestModel request = modelQuestion(QStringLiteral("Which colour\nfor the banner?")).fitTitle();
    request.state = RequestState::elsewhere;
    EXPECT_EQ(request.settledLine(), QStringLiteral("Has a question: Answered on another device"));
}

TEST(RequestModel, AnsweredLabelIsTheButtonsLabelElseTheCutValue) {
    RequestModel request = modelQuestion(QStringLiteral("Q?"));
    request.buttons = {modelButton("once", "Run it", RequestButtonRole::primary)};
    struct Case {
        QString value;
        QString label;
    };
    const QString thirtyTwo = QString(32, QLatin1Char('x'));
    const QList<Case> cases{
        {QStringLiteral("once"), QStringLiteral("Run it")},
        {thirtyTwo, thirtyTwo},
        {QString(40, QLatin1Char('y')), QString(32, QLatin1Char('y')) + QStringLiteral("…")},
        {QString(31, QLatin1Char('z')) + QStringLiteral("  and more"),
         QString(31, QLatin1Char('z')) + QStringLiteral("…")},
        // Cut on characters: an emoji is never split in half.
        {QString(31, QLatin1Char('e')) + kModelEmoji.repeated(3),
         QString(31, QLatin1Char('e')) + kModelEmoji + QStringLiteral("…")},
        {kModelEmoji.repeated(32), kModelEmoji.repeated(32)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(request.answeredLabel(c.value), c.label);
}

TEST(RequestModel, RowButtonsNeverShowQuietOnesAndStayWithinTheLimit) {
    struct Case {
        RequestKind kind;
        QList<RequestButton> buttons;
        QStringList row;
    };
    const auto a = modelButton("a", "A", RequestButtonRole::option);
    const auto b = modelButton("b", "B", RequestButtonRole::option);
    const auto c3 = modelButton("c", "C", RequestButtonRole::option);
    const auto quiet = modelButton("always", "Always", RequestButtonRole::quiet);
    const auto yes = modelButton("once", "Run it", RequestButtonRole::primary);
    const auto no = modelButton("no", "Don't run", RequestButtonRole::decline);
    const QList<Case> cases{
        {RequestKind::question, {a, b, c3}, {"open=Answer"}},
        {RequestKind::question, {a, b}, {"a=A", "b=B"}},
        {RequestKind::question, {a, quiet, b}, {"a=A", "b=B"}},
        {RequestKind::question, {quiet}, {"open=Answer"}},
        {RequestKind::question, {}, {"open=Answer"}},
        {RequestKind::approval, {yes, no, quiet}, {"once=Run it", "no=Don't run"}},
        {RequestKind::approval, {a, b, c3}, {"open=Review"}},
        {RequestKind::problem, {}, {"open=Review"}},
        {RequestKind::review, {yes}, {"open=Review"}},
    };
    for (const Case &c : cases) {
        RequestModel request = modelQuestion(QStringLiteral("Q?"));
        request.kind = c.kind;
        request.buttons = c.buttons;
        const auto row = request.rowButtons();
        EXPECT_EQ(modelRowValues(row), c.row) << requestKindName(c.kind).toStdString();
        for (const auto &shown : row)
            EXPECT_NE(shown.role, RequestButtonRole::quiet);
    }
}

TEST(RequestModel, RowQuoteIsTheFirstLineOfTheBodyElseTheReason) {
    struct Case {
        QString title;
        QList<RequestThing> things;
        QString reason;
        QString quote;
    };
    const QString label = QStringLiteral("Has a question");
    const QList<Case> cases{
        {QStringLiteral("Q?"),
         {RequestNote{QStringLiteral("\n   \n  second line  \nthird")}},
         QStringLiteral("r"),
         QStringLiteral("second line")},
        {QStringLiteral("Q?"),
         {RequestMedia{}, RequestCommand{QStringLiteral("ls -la\nrm x")}},
         QString(),
         QStringLiteral("ls -la")},
        {QStringLiteral("Q?"), {}, QStringLiteral("  Ava asked for this.  "), QStringLiteral("Ava asked for this.")},
        // The part lifted into the headline is not quoted again.
        {label, {RequestText{QStringLiteral("Which colour?")}}, QStringLiteral("why"), QStringLiteral("why")},
        {label,
         {RequestText{QStringLiteral("Which colour?")}, RequestPlace{QStringLiteral("example.com"), false}},
         QString(),
         QStringLiteral("example.com")},
    };
    for (const Case &c : cases) {
        RequestModel request = modelQuestion(c.title, c.things);
        request.reason = c.reason;
        EXPECT_EQ(request.rowQuote(), c.quote);
    }
}

TEST(RequestModel, YesNoPutsTheYesFirst) {
    const auto buttons = RequestModel::yesNo(CardWords{QStringLiteral("Run it"), QStringLiteral("Don't run")},
                                             QStringLiteral("no"), QStringLiteral("once"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0],
              (RequestButton{QStringLiteral("once"), QStringLiteral("Run it"), RequestButtonRole::primary}));
    EXPECT_EQ(buttons[1],
              (RequestButton{QStringLiteral("no"), QStringLiteral("Don't run"), RequestButtonRole::decline}));
}

TEST(RequestModel, CommandViewShowsSixLinesUntilShowAll) {
    struct Case {
        QString command;
        bool showAll;
        qsizetype shown;
        bool isLong;
        QString toggle;
    };
    const QString seven = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n\n");
    const QList<Case> cases{
        {seven, false, 6, true, QStringLiteral("Show all (7 lines)")},
        {seven, true, 7, true, QStringLiteral("Show less")},
        {QStringLiteral("1\n2\n3\n4\n5\n6"), false, 6, false, QString()},
        {QStringLiteral("1\r\n2\r3\r\n4\n5\n6\r\n7\r\n"), false, 6, true, QStringLiteral("Show all (7 lines)")},
        {QStringLiteral("echo hi"), false, 1, false, QString()},
    };
    for (const Case &c : cases) {
        const CommandView view = RequestModel::commandView(c.command, c.showAll);
        EXPECT_EQ(view.lines.size(), c.shown);
        EXPECT_EQ(view.isLong, c.isLong);
        EXPECT_EQ(view.toggleLabel, c.toggle);
        for (const QString &line : view.lines)
            EXPECT_FALSE(line.contains(QLatin1Char('\r')));
    }
    EXPECT_EQ(RequestModel::commandView(seven, false).lines.first(), QStringLiteral("1"));
    EXPECT_EQ(RequestModel::commandView(seven, true).lines.last(), QStringLiteral("7"));
    EXPECT_EQ(RequestModel::commandPreviewLines(), 6);
}

TEST(RequestModel, KindOfACardRunChecksProblemsFirst) {
    struct Case {
        QVariantMap run;
        QString sourceRef;
        RequestKind kind;
    };
    const QVariantMap waiting{{"status", "needs_input"}, {"phase", "waiting_for_user"}};
    const auto with = [&waiting](std::initializer_list<std::pair<const char *, QVariant>> extra) {
        QVariantMap run = waiting;
        for (const auto &[key, value] : extra)
            run.insert(QString::fromUtf8(key), value);
        return run;
    };
    const QList<Case> cases{
        {with({{"needs_reason", "unclaimed"}}), QStringLiteral("question:q1"), RequestKind::problem},
        {with({{"needs_reason", "editor_stranded"}}), QString(), RequestKind::problem},
        {with({{"needs_reason", "failure"}, {"needs_kind", "approval"}}), QString(), RequestKind::problem},
        {QVariantMap{{"status", "failed"}}, QStringLiteral("question:q1"), RequestKind::problem},
        {QVariantMap{{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}}, QString(), RequestKind::problem},
        {with({{"needs", "Stopped — pick it up when you like"}}), QString(), RequestKind::problem},
        {with({{"needs_reason", "budget"}}), QStringLiteral("draft:d1"), RequestKind::approval},
        {with({{"needs_reason", "credits"}}), QString(), RequestKind::approval},
        {with({{"review_payload", QVariantMap{{"flow", "post"}}}}), QString(), RequestKind::review},
        {with({{"review_payload", QVariantMap{{"flow", ""}}}, {"needs_kind", "approval"}}), QString(),
         RequestKind::approval},
        {with({{"post_card", true}, {"needs_kind", "approval"}}), QString(), RequestKind::review},
        {with({{"post_card", "true"}}), QString(), RequestKind::question},
        {with({}), QStringLiteral("story:s1"), RequestKind::review},
        {with({}), QStringLiteral("idea:i1"), RequestKind::review},
        {with({{"needs_kind", "approval"}}), QStringLiteral("question:q1"), RequestKind::question},
        {with({}), QStringLiteral("gate:g1"), RequestKind::approval},
        {with({}), QStringLiteral("intr:i1"), RequestKind::approval},
        {with({{"needs_kind", "approval"}}), QString(), RequestKind::approval},
        {with({{"needs_kind", "question"}}), QString(), RequestKind::question},
        {with({}), QString(), RequestKind::question},
    };
    for (const Case &c : cases) {
        QVariantMap card;
        if (!c.sourceRef.isEmpty())
            card.insert(QStringLiteral("source_ref"), c.sourceRef);
        EXPECT_EQ(requestKindOf(cardWithRun(c.run, card)), c.kind)
            << c.sourceRef.toStdString() << " " << QVariant(c.run).toString().toStdString();
    }
}

TEST(RequestModel, MapForTheViewCarriesTheDerivedLines) {
    RequestModel request = modelQuestion(QStringLiteral("Has a question"), {RequestText{QStringLiteral("Which one?")},
                                                                            RequestCommand{QStringLiteral("ls")}});
    request.asker = QStringLiteral("Ava");
    request.askedAt = kNow.addSeconds(-120);
    request.buttons = {modelButton("a", "A", RequestButtonRole::option)};
    request.typed = RequestTyped{QStringLiteral("Say more"), QStringLiteral("Send"), 0};
    const QVariantMap map = request.toMap(kNow);
    EXPECT_EQ(map.value("state").toString(), QStringLiteral("waiting"));
    EXPECT_EQ(map.value("headline").toString(), QStringLiteral("Which one?"));
    EXPECT_EQ(map.value("metaLine").toString(), QStringLiteral("Ava · 2m ago"));
    EXPECT_EQ(map.value("rowQuote").toString(), QStringLiteral("ls"));
    const QVariantList body = map.value("bodyThings").toList();
    ASSERT_EQ(body.size(), 1);
    EXPECT_EQ(body[0].toMap().value("type").toString(), QStringLiteral("command"));
    EXPECT_EQ(map.value("typed").toMap().value("sendLabel").toString(), QStringLiteral("Send"));
    EXPECT_FALSE(map.value("holdNote").isValid());
    EXPECT_EQ(
        ReviewMediaItem({QStringLiteral("video"), QStringLiteral("file:///a"), QStringLiteral("Clip"), {}}).toString(),
        QStringLiteral("ReviewMediaItem(video, Clip)"));
}
