// The two ledgers that keep a post from going out twice: outcome keys, the guard's
// decisions on the virtual clock, what an attempt records, damaged files kept aside
// with their drafts unclear, a writer killed mid-write and two writers at once.

#include "foundation/values.h"
#include "social_post_test_support.h"
#include "support/child_role.h"

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>

using namespace qm;
using qm::test::SocialPostTest;

namespace {

QVariantMap postArgs(std::initializer_list<std::pair<QString, QVariant>> items) {
    QVariantMap args;
    for (const auto &[key, value] : items)
        args.insert(key, value);
    return args;
}

QVariantMap xPost() {
    return postArgs({{QStringLiteral("platform"), QStringLiteral("x")},
                     {QStringLiteral("draft_id"), QStringLiteral("d1")},
                     {QStringLiteral("account"), QStringLiteral("@me")},
                     {QStringLiteral("caption"), QStringLiteral("Hello world")}});
}

QVariantMap unclearResult(const QString &error = QStringLiteral("submit: the page went away")) {
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("platform"), QStringLiteral("x")},
            {QStringLiteral("step"), QStringLiteral("submit")},
            {QStringLiteral("mayHavePosted"), true},
            {QStringLiteral("error"), error}};
}

class PostOutcomesTest : public SocialPostTest {
protected:
    QVariantMap outcomeLedger() { return mapOf(json::decode(readBytes(PostOutcomes::path())).value_or(QVariant())); }
};

// ---- keys -----------------------------------------------------------------------------

TEST_F(PostOutcomesTest, OutcomeKeysFollowTheDraftElseTheAccountAndTheCaption) {
    struct Case {
        QVariantMap args;
        QString key;
    } cases[] = {
        {xPost(), QStringLiteral("d1:x")},
        {postArgs({{QStringLiteral("platform"), QStringLiteral(" Instagram ")},
                   {QStringLiteral("draft_id"), QStringLiteral(" d1 ")},
                   {QStringLiteral("placement"), QStringLiteral("story")}}),
         QStringLiteral("d1:instagram_story")},
        {postArgs({{QStringLiteral("platform"), QStringLiteral("x")},
                   {QStringLiteral("account"), QStringLiteral("@me")},
                   {QStringLiteral("caption"), QStringLiteral("  Hello \n\t world ")}}),
         QStringLiteral("cap:13acc2b24530fc0a:x")},
        {postArgs({{QStringLiteral("platform"), QStringLiteral("reddit")},
                   {QStringLiteral("caption"), QStringLiteral("Hi")}}),
         QStringLiteral("cap:baaeaeb28e0f1d5f:reddit")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostOutcomes::keyOf(c.args), c.key) << json::encode(c.args).constData();

    const QVariantMap base = postArgs({{QStringLiteral("platform"), QStringLiteral("x")},
                                       {QStringLiteral("account"), QStringLiteral("@me")},
                                       {QStringLiteral("caption"), QStringLiteral("Hello world")}});
    QVariantMap otherAccount = base;
    otherAccount.insert(QStringLiteral("account"), QStringLiteral("@Me"));
    QVariantMap otherPlatform = base;
    otherPlatform.insert(QStringLiteral("platform"), QStringLiteral("linkedin"));
    EXPECT_NE(PostOutcomes::keyOf(base), PostOutcomes::keyOf(otherAccount));
    EXPECT_NE(PostOutcomes::keyOf(base), PostOutcomes::keyOf(otherPlatform));
    EXPECT_EQ(PostOutcomes::platformName(QStringLiteral("youtube")), QStringLiteral("YouTube"));
    EXPECT_EQ(PostOutcomes::platformName(QStringLiteral("mastodon")), QStringLiteral("mastodon"));
}

// ---- the guard ------------------------------------------------------------------------

TEST_F(PostOutcomesTest, ADryRunIsNeverGuardedAndNeverTouchesTheLedger) {
    PostOutcomes::instance().markUnclear(xPost(), clock.now(), unclearResult());
    const QByteArray before = readBytes(PostOutcomes::path());
    QVariantMap dry = xPost();
    dry.insert(QStringLiteral("dry_run"), true);
    EXPECT_FALSE(run(PostOutcomes::instance().guard(dry)).has_value());
    results.push_back(unclearResult());
    const QVariantMap result = run(PostOutcomes::instance().attempt(dry));
    EXPECT_EQ(result, unclearResult());
    EXPECT_EQ(posted.size(), 1);
    EXPECT_TRUE(looked.isEmpty());
    EXPECT_EQ(readBytes(PostOutcomes::path()), before);
}

TEST_F(PostOutcomesTest, ADraftInThePostingLedgerIsAlreadyPostedAndItsLeftoverEntryCleared) {
    PostOutcomes::instance().markUnclear(xPost(), clock.now(), unclearResult());
    PostingLedger::recordPosted(QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("https://x.com/me/status/1"));
    const std::optional<QVariantMap> held = run(PostOutcomes::instance().guard(xPost()));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->value(QStringLiteral("alreadyPosted")), QVariant(true));
    EXPECT_EQ(held->value(QStringLiteral("message")), QStringLiteral("already posted: https://x.com/me/status/1"));
    EXPECT_TRUE(looked.isEmpty());
    EXPECT_TRUE(outcomeLedger().isEmpty());
    // The story of the same draft has a key of its own.
    QVariantMap story = xPost();
    story.insert(QStringLiteral("platform"), QStringLiteral("instagram"));
    story.insert(QStringLiteral("placement"), QStringLiteral("story"));
    EXPECT_FALSE(run(PostOutcomes::instance().guard(story)).has_value());
}

TEST_F(PostOutcomesTest, AnUnclearTryIsRefusedUntilTenMinutesPassOrThePersonConfirms) {
    const QDateTime start = clock.now();
    PostOutcomes::instance().markUnclear(xPost(), start, unclearResult());
    struct Step {
        qint64 afterSeconds;
        bool checked;
        bool confirmed;
        bool refused;
        QString age;
    } steps[] = {
        {30, true, false, true, QStringLiteral("a moment ago")},  {300, true, false, true, QStringLiteral("5 min ago")},
        {599, true, false, true, QStringLiteral("9 min ago")},    {600, true, false, false, QString()},
        {4000, false, false, true, QStringLiteral("66 min ago")}, {4000, false, true, false, QString()},
    };
    for (const Step &step : steps) {
        clock.setNow(start.addSecs(step.afterSeconds));
        checks.push_back(PostedCheck{step.checked, std::nullopt});
        const std::optional<QVariantMap> held = run(PostOutcomes::instance().guard(xPost(), step.confirmed));
        ASSERT_EQ(held.has_value(), step.refused) << step.afterSeconds;
        ASSERT_EQ(looked.last().second, start);
        if (!step.refused)
            continue;
        EXPECT_EQ(held->value(QStringLiteral("refused")), QStringLiteral("unclear_earlier_attempt"));
        EXPECT_EQ(held->value(QStringLiteral("needsUser")), QVariant(true));
        EXPECT_EQ(held->value(QStringLiteral("mayHavePosted")), QVariant(true));
        const QString error = held->value(QStringLiteral("error")).toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("An earlier try (") + step.age + QLatin1Char(')')))
            << error.toStdString();
        EXPECT_EQ(held->contains(QStringLiteral("next")), !step.checked);
        if (step.checked)
            EXPECT_TRUE(error.contains(QStringLiteral("may still be going up on X"))) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QStringLiteral("cannot be checked from here"))) << error.toStdString();
    }
    // A confirmation lets the try through but the entry stays until a success.
    EXPECT_TRUE(PostOutcomes::pending(xPost()).has_value());
}

TEST_F(PostOutcomesTest, APostFoundOnTheAccountIsAlreadyPostedAndTheEntryCleared) {
    PostOutcomes::instance().markUnclear(xPost(), clock.now(), unclearResult());
    checks.push_back(PostedCheck{true, QStringLiteral("https://x.com/me/status/9")});
    const std::optional<QVariantMap> held = run(PostOutcomes::instance().guard(xPost()));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->value(QStringLiteral("url")), QStringLiteral("https://x.com/me/status/9"));
    EXPECT_EQ(held->value(QStringLiteral("alreadyPosted")), QVariant(true));
    EXPECT_FALSE(PostOutcomes::pending(xPost()).has_value());
}

// ---- the attempt ------------------------------------------------------------------------

TEST_F(PostOutcomesTest, AnUnclearEndingIsMarkedAndTheAccountCheckedAtOnce) {
    const QDateTime start = clock.now();
    results.push_back(unclearResult(QString(400, QLatin1Char('e'))));
    checks.push_back(PostedCheck{true, std::nullopt});
    const QVariantMap first = run(PostOutcomes::instance().attempt(xPost()));
    EXPECT_EQ(first.value(QStringLiteral("checkedAccount")), QVariant(true));
    EXPECT_TRUE(first.value(QStringLiteral("error"))
                    .toString()
                    .endsWith(QStringLiteral(" It may already be posted (not on the account yet): check the X account "
                                             "before trying again; do not post it twice.")));
    QVariantMap entry = mapOf(outcomeLedger().value(QStringLiteral("d1:x")));
    EXPECT_EQ(entry.value(QStringLiteral("since")), isoString(start));
    EXPECT_EQ(entry.value(QStringLiteral("step")), QStringLiteral("submit"));
    EXPECT_EQ(entry.value(QStringLiteral("error")).toString(), QString(300, QLatin1Char('e')));

    // A second unclear ending keeps the first moment and moves "at"; one that needs the
    // person is not checked at once and comes back unchanged.
    clock.advance(120'000);
    QVariantMap needsYou = unclearResult();
    needsYou.insert(QStringLiteral("needsUser"), true);
    results.push_back(needsYou);
    const QVariantMap second = run(PostOutcomes::instance().attempt(xPost()));
    EXPECT_EQ(second, needsYou);
    EXPECT_EQ(looked.size(), 1);
    entry = mapOf(outcomeLedger().value(QStringLiteral("d1:x")));
    EXPECT_EQ(entry.value(QStringLiteral("since")), isoString(start));
    EXPECT_EQ(entry.value(QStringLiteral("at")), isoString(start.addSecs(120)));

    // Found after the next unclear ending: ok, and the entry is gone.
    results.push_back(unclearResult());
    checks.push_back(PostedCheck{true, QStringLiteral("https://x.com/me/status/2")});
    QVariantMap withComment = xPost();
    withComment.insert(QStringLiteral("first_comment"), QStringLiteral("link below"));
    const QVariantMap third = run(PostOutcomes::instance().attempt(withComment));
    EXPECT_EQ(third.value(QStringLiteral("ok")), QVariant(true));
    EXPECT_EQ(third.value(QStringLiteral("firstComment")), QStringLiteral("not added: add it under the post"));
    EXPECT_EQ(
        third.value(QStringLiteral("message")),
        QStringLiteral("posted: https://x.com/me/status/2 (it finished unclearly, then was found on the account)"));
    EXPECT_EQ(looked.last().second, start);
    EXPECT_FALSE(outcomeLedger().contains(QStringLiteral("d1:x")));
}

TEST_F(PostOutcomesTest, AFailureBeforeSubmitLeavesTheLedgerAloneAndASuccessClearsIt) {
    results.push_back({{QStringLiteral("ok"), false}, {QStringLiteral("mayHavePosted"), false}});
    run(PostOutcomes::instance().attempt(xPost()));
    EXPECT_FALSE(QFile::exists(PostOutcomes::path()));
    PostOutcomes::instance().markUnclear(xPost(), clock.now(), unclearResult());
    results.push_back({{QStringLiteral("ok"), true}, {QStringLiteral("url"), QStringLiteral("https://x.com/1")}});
    EXPECT_EQ(run(PostOutcomes::instance().attempt(xPost(), {})).value(QStringLiteral("ok")), QVariant(true));
    EXPECT_FALSE(PostOutcomes::pending(xPost()).has_value());
}

TEST_F(PostOutcomesTest, PostGuardsFirstAndPostsNothingWhileAnEarlierTryIsUnclear) {
    PostOutcomes::instance().markUnclear(xPost(), clock.now(), unclearResult());
    const QVariantMap held = run(PostOutcomes::instance().post(xPost()));
    EXPECT_EQ(held.value(QStringLiteral("refused")), QStringLiteral("unclear_earlier_attempt"));
    EXPECT_TRUE(posted.isEmpty());
}

// ---- damaged files ---------------------------------------------------------------------

TEST_F(PostOutcomesTest, ADamagedPostingLedgerIsKeptAsideAndItsDraftsCountUnclear) {
    const QByteArray damaged =
        QByteArray("{\"d7:instagram_story\":{\"url\":\"https://instagram.com/s/1\",\"at\":\"2026-") +
        QByteArray("\0\0\0", 3);
    writeBytes(PostingLedger::path(), damaged);
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("d7"), QStringLiteral("instagram_story")).has_value());

    const QStringList aside =
        QDir(PostingLedger::folder()).entryList({QStringLiteral("posted-ledger.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readBytes(QDir(PostingLedger::folder()).filePath(aside.first())), damaged);

    const QVariantMap story{{QStringLiteral("platform"), QStringLiteral("instagram")},
                            {QStringLiteral("placement"), QStringLiteral("story")},
                            {QStringLiteral("draft_id"), QStringLiteral("d7")}};
    const std::optional<QVariantMap> held = run(PostOutcomes::instance().guard(story));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->value(QStringLiteral("refused")), QStringLiteral("unclear_earlier_attempt"));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PostOutcomesTest, AnOutcomeLedgerThatIsNotAnObjectIsKeptAsideNotReadAsNothing) {
    writeBytes(PostOutcomes::path(), QByteArray("{\"d1:x\": {\"since\": \"2026-03-0"));
    EXPECT_TRUE(PostOutcomes::pending(xPost()).has_value());
    const std::optional<QVariantMap> held = run(PostOutcomes::instance().guard(xPost()));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->value(QStringLiteral("refused")), QStringLiteral("unclear_earlier_attempt"));

    writeBytes(PostOutcomes::path(), QByteArray("[1, 2]"));
    EXPECT_TRUE(outcomeLedger().isEmpty() || !QFile::exists(PostOutcomes::path()));
    EXPECT_FALSE(PostOutcomes::pending(xPost()).has_value());
    EXPECT_EQ(QDir(PostingLedger::folder()).entryList({QStringLiteral("pending-outcomes.json.damaged-*")}).size(), 2);
}

// ---- crashes and two writers ---------------------------------------------------------------

const char *const kWriterPrefixVar = "QM_TEST_LEDGER_WRITER_PREFIX";
const char *const kWriterCountVar = "QM_TEST_LEDGER_WRITER_COUNT";

// Records drafts "<prefix>0", "<prefix>1", ... (for ever without a count), saying each.
QM_TEST_CHILD_ROLE(RecordsPostsInThePostingLedger) {
    QuillmerePaths::forgetRoot();
    const QString prefix = qEnvironmentVariable(kWriterPrefixVar);
    const int count = qEnvironmentVariableIntValue(kWriterCountVar);
    for (int i = 0; count == 0 || i < count; ++i) {
        PostingLedger::recordPosted(prefix + QString::number(i), QStringLiteral("x"),
                                    QStringLiteral("https://x.com/p/") + QString::number(i));
        std::printf("recorded %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}

std::unique_ptr<QProcess> startWriter(const QString &prefix, int count) {
    QProcessEnvironment environment = test::childRoleEnvironment(QStringLiteral("RecordsPostsInThePostingLedger"));
    environment.insert(QString::fromLatin1(kWriterPrefixVar), prefix);
    environment.insert(QString::fromLatin1(kWriterCountVar), QString::number(count));
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

TEST_F(PostOutcomesTest, AWriterKilledMidWriteLeavesAWholeLedgerWithEveryRecordItFinished) {
    const std::unique_ptr<QProcess> child = startWriter(QStringLiteral("k"), 0);
    ASSERT_TRUE(child->waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            said += child->readAllStandardOutput();
            return said.count('\n') >= 40 || child->state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
    ASSERT_TRUE(child->waitForFinished(10000));
    said += child->readAllStandardOutput();
    const int finished = static_cast<int>(said.count("recorded "));
    ASSERT_GE(finished, 40);

    const std::optional<QVariant> ledger = json::decode(readBytes(PostingLedger::path()));
    ASSERT_TRUE(ledger && isMap(*ledger)) << readBytes(PostingLedger::path()).left(200).constData();
    for (int i = 0; i < finished; ++i)
        EXPECT_TRUE(mapOf(*ledger).contains(QStringLiteral("k%1:x").arg(i))) << i;
    EXPECT_TRUE(QDir(PostingLedger::folder()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    // The next record goes on from there.
    PostingLedger::recordPosted(QStringLiteral("after"), QStringLiteral("x"), QStringLiteral("https://x.com/a"));
    EXPECT_GE(mapOf(json::decode(readBytes(PostingLedger::path())).value_or(QVariant())).size(), finished + 1);
}

TEST_F(PostOutcomesTest, TwoWritersAtOnceLoseNoRecord) {
    const std::unique_ptr<QProcess> first = startWriter(QStringLiteral("a"), 60);
    const std::unique_ptr<QProcess> second = startWriter(QStringLiteral("b"), 60);
    for (int i = 0; i < 60; ++i)
        PostingLedger::recordPosted(QStringLiteral("c%1").arg(i), QStringLiteral("x"),
                                    QStringLiteral("https://x.com/c"));
    ASSERT_TRUE(first->waitForFinished(30000));
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(second->exitCode(), 0);
    const QVariantMap ledger = mapOf(json::decode(readBytes(PostingLedger::path())).value_or(QVariant()));
    EXPECT_EQ(ledger.size(), 180);
    for (const QString &prefix : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        for (int i = 0; i < 60; ++i)
            EXPECT_TRUE(ledger.contains(prefix + QString::number(i) + QStringLiteral(":x")))
                << prefix.toStdString() << i;
}

} // namespace
