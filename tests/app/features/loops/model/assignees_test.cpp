// Who a card can be assigned to: resolving ids and names (the person, agents, object
// agents, avatars), canonical ids and names, the directory over a signed-in person's
// agents, avatars and user document, and the fields an assignment writes or the
// reason it is refused.
#include "features/loops/model/board/assignees.h"

#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "support/store_test.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;

namespace assignees_test {

using platform::DocumentStore;
using platform::Platform;

Assignee agent(const char *id, const char *name) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), {}, AssigneeKind::agent};
}
Assignee avatar(const char *id, const char *name) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), {}, AssigneeKind::avatar};
}

TEST(AssigneesTest, ResolvesIdsAndUniqueAvatarNames) {
    const QString myId = QStringLiteral("uid_me");
    QList<Assignee> candidates{Assignee::me(),          agent("primary", "Companion"), agent("helper", "Helper"),
                               avatar("a1", "Max"),     avatar("a2", " max "),         avatar("l1", "Luna"),
                               avatar("uid_me", "Own"), avatar("o1", "helper")};
    candidates << Assignee::objectAgents();
    struct Case {
        const char *raw;
        const char *id; // nullptr: nobody
    };
    const Case cases[] = {
        {"", "__me__"},       {"   ", "__me__"},  {"__me__", "__me__"}, {"uid_me", "__me__"}, {"Studio", "video"},
        {"studio ", "video"}, {"VIDEO", "video"}, {"Board", "board"},   {"HELPER", "helper"}, {"a1", "a1"},
        {"max", nullptr},     {"luna", "l1"},     {"  LUNA ", "l1"},    {"own", nullptr},     {"nobody", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<Assignee> found =
            AssigneeDirectory::resolveEntity(QString::fromLatin1(c.raw), candidates, myId);
        if (!c.id) {
            EXPECT_FALSE(found.has_value()) << c.raw;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.raw;
        EXPECT_EQ(found->id, QString::fromLatin1(c.id)) << c.raw;
    }
    // Signed out, an account id is just an unknown id.
    EXPECT_FALSE(AssigneeDirectory::resolveEntity(QStringLiteral("uid_me"), {Assignee::me()}, QString()).has_value());
}

TEST(AssigneesTest, CanonicalAgentIdsPhotosAndIcons) {
    EXPECT_EQ(AssigneeDirectory::canonicalAgentId(QStringLiteral(" StUdIo ")), QStringLiteral("video"));
    EXPECT_EQ(AssigneeDirectory::canonicalAgentId(QStringLiteral(" Helper ")), QStringLiteral("Helper"));

    EXPECT_EQ(AssigneeDirectory::chooseMePhoto(QStringLiteral(" cur "), QStringLiteral(" own ")),
              QStringLiteral("own"));
    EXPECT_EQ(AssigneeDirectory::chooseMePhoto(QStringLiteral(" cur "), QStringLiteral("   ")), QStringLiteral("cur"));
    EXPECT_EQ(AssigneeDirectory::chooseMePhoto(QString(), QString()), QString());

    EXPECT_EQ(AssigneeDirectory::firstPictureAddress(
                  {{"imageUrl", "  "}, {"image_url", 5}, {"photoUrl", " p "}, {"avatarUrl", "a"}}),
              std::optional<QString>(QStringLiteral("p")));
    EXPECT_EQ(AssigneeDirectory::firstPictureAddress({{"profileImage", "x"}}), std::optional<QString>("x"));
    EXPECT_FALSE(AssigneeDirectory::firstPictureAddress({{"picture", "x"}, {"imageUrl", QVariant()}}).has_value());

    const std::pair<Assignee, const char *> icons[] = {
        {Assignee::objectAgents().at(0), "movie"},
        {Assignee::objectAgents().at(1), "music_note"},
        {Assignee::objectAgents().at(2), "image"},
        {Assignee::objectAgents().at(3), "dashboard"},
        {Assignee::me(), "person"},
        {agent("helper", "Helper"), "smart_toy"},
        {avatar("a1", "Max"), "theater_comedy"},
        {Assignee{"desk", "Desk agent", {}, AssigneeKind::objectAgent}, "auto_awesome"},
    };
    for (const auto &[who, icon] : icons)
        EXPECT_EQ(who.fallbackIcon(), QString::fromLatin1(icon)) << who.id.toStdString();
}

// ---- the directory over a signed-in person ---------------------------------------------

class AssigneeDirectoryTest : public test::StoreTest {
protected:
    AssigneeDirectoryTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        AgentRegistry::instance().reset();
        static int counter = 0;
        email = QStringLiteral("assignees.%1.%2@example.com").arg(++counter).arg(QCoreApplication::applicationPid());
        uid = signIn(email);
    }
    void TearDown() override {
        directory.reset();
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    static DocumentStore &store() { return Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(store().set(DocumentStore::doc(path), data)); }
    void putAgent(const QString &id, const QString &name, bool primary = false) {
        put("users/" + uid + "/agents/" + id,
            {{"name", name}, {"imageUrl", QVariant()}, {"isPrimary", primary}, {"kind", "personal"}});
    }
    bool pumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    static QStringList ids(const QList<Assignee> &list) {
        QStringList out;
        for (const Assignee &a : list)
            out << a.id;
        return out;
    }

    QString email;
    QString uid;
    std::unique_ptr<AssigneeDirectory> directory;
};

TEST_F(AssigneeDirectoryTest, ListsNamesAndCanonicalisesThePersonsAssignees) {
    putAgent("primary", "Companion", true);
    putAgent("helper", "Helper");
    putAgent("video", "My video agent");
    putAgent("Studio", "Studio agent");
    putAgent("IMAGE", "Caps agent"); // not the image agent's id as written
    put("users/" + uid + "/avatars/" + uid, {{"name", "Me myself"}});
    put("avatars/" + uid, {{"photoUrl", " https://pics.example/me.png "}});
    put("users/" + uid + "/avatars/a1", {{"name", "Max"}, {"imageUrl", "https://pics.example/a1.png"}});
    put("users/" + uid + "/avatars/a2", {{"name", " max "}});
    put("users/" + uid + "/avatars/a3", {{"name", "  "}});
    put("users/" + uid + "/avatars/l1", {{"name", "Luna"}});

    directory = std::make_unique<AssigneeDirectory>();
    ASSERT_TRUE(pumpUntil([&] { return directory->loaded() && directory->agents().size() == 3; }));

    EXPECT_EQ(ids(directory->agents()), QStringList({"primary", "IMAGE", "helper"}));
    EXPECT_EQ(ids(directory->avatars()), QStringList({"a1", "a2", "a3", "l1"}));
    EXPECT_EQ(directory->avatars().at(2).name, QStringLiteral("Unnamed avatar"));
    EXPECT_EQ(directory->avatars().at(0).imageUrl, std::optional<QString>("https://pics.example/a1.png"));
    EXPECT_EQ(ids(directory->everyone()),
              QStringList({"__me__", "primary", "IMAGE", "helper", "a1", "a2", "a3", "l1"}));
    EXPECT_EQ(directory->mePhoto(), QStringLiteral("https://pics.example/me.png"));

    struct Case {
        const char *id;
        const char *name;
        const char *canonical;
    };
    const Case cases[] = {
        {"", "Me", "__me__"},
        {"__me__", "Me", "__me__"},
        {"studio", "Video agent", "video"},
        {" Music", "Music agent", "music"},
        {"HELPER", "Helper", "helper"},
        {"luna", "Luna", "l1"},
        {"a2", "max", "a2"},
        {"max", "Agent unavailable", "max"},
        {" gone ", "Agent unavailable", "gone"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(directory->nameFor(QString::fromLatin1(c.id)), QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(directory->canonicalId(QString::fromLatin1(c.id)), QString::fromLatin1(c.canonical)) << c.id;
    }
    EXPECT_EQ(directory->canonicalId(uid), QStringLiteral("__me__"));
    EXPECT_EQ(directory->nameFor(uid), QStringLiteral("Me"));

    const QList<Assignee> many =
        directory->resolveMany({"Studio", "video", "a1", "luna", "max", "helper", "__me__", "l1"},
                               {AssigneeKind::avatar, AssigneeKind::objectAgent, AssigneeKind::me});
    EXPECT_EQ(ids(many), QStringList({"video", "a1", "l1", "__me__"}));
}

TEST_F(AssigneeDirectoryTest, FollowsTheUserDocumentAndTheSignInState) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"image_url", " https://pics.example/current.png "}}}});
    put("users/" + uid + "/avatars/a1", {{"name", "Max"}});
    AssigneeDirectory::to(); // registers one for the app
    EXPECT_TRUE(AssigneeDirectory::isRegistered());
    AssigneeDirectory &registered = AssigneeDirectory::to();
    ASSERT_TRUE(pumpUntil([&] { return registered.loaded() && !registered.mePhoto().isEmpty(); }));
    EXPECT_EQ(registered.mePhoto(), QStringLiteral("https://pics.example/current.png"));
    EXPECT_EQ(ids(registered.avatars()), QStringList({"a1"}));

    // Signing out forgets the avatars and the photos at once.
    run(Platform::instance().auth().signOut());
    EXPECT_FALSE(registered.loaded());
    EXPECT_TRUE(registered.avatars().isEmpty());
    EXPECT_TRUE(registered.mePhoto().isEmpty());
    EXPECT_TRUE(registered.myId().isEmpty());

    // Signing in again as the same person loads them again.
    EXPECT_EQ(signIn(email), uid);
    EXPECT_EQ(registered.myId(), uid);
    ASSERT_TRUE(pumpUntil([&] { return registered.loaded(); }));
    EXPECT_EQ(ids(registered.avatars()), QStringList({"a1"}));
}

// ---- assignment fields ---------------------------------------------------------------

const LoopTime kNow = *LoopTime::parse(u"2026-05-01T12:00:00.000Z");
const QString kStamp = QStringLiteral("2026-05-01T12:00:00.000Z");
const QString kTomorrow = QStringLiteral("2026-05-02T09:00:00.000Z");
const QString kHourAgo = QStringLiteral("2026-05-01T11:00:00.000Z");
const QVariantMap kTask{{"prompt", "Write the intro"}, {"requires", QVariantList{"browser"}}};

Loop stored(const QVariantMap &data, const QString &id = QStringLiteral("lp_0123456789abcdef0123456789abcdef")) {
    return Loop::fromFirestore(id, data);
}

TEST(ActivityAssignmentTest, RefusesWhatTheCardsStateForbids) {
    struct Case {
        const char *name;
        Loop card;
        QString assignee;
        std::optional<QVariantMap> task;
        const char *refusal;
    };
    const Case cases[] = {
        {"filed", stored({{"filed", true}}), "helper", kTask, "Restore this card before assigning it."},
        {"filed and done: filed first", stored({{"filed", true}, {"state", "done"}}), "helper", std::nullopt,
         "Restore this card before assigning it."},
        {"done", stored({{"state", "done"}}), "helper", kTask, "Create a new task to assign more work."},
        {"dropped", stored({{"state", "dropped"}}), "", std::nullopt, "Create a new task to assign more work."},
        {"running", stored({{"run", QVariantMap{{"status", "running"}}}}), "helper", kTask,
         "This task has already started. Open it to stop, answer or resume it."},
        {"waiting on the person", stored({{"run", QVariantMap{{"status", "needs_input"}}}}), "", std::nullopt,
         "This task has already started. Open it to stop, answer or resume it."},
        {"virtual", stored({{"text", "x"}}, QStringLiteral("ar_evt1")), "helper", kTask,
         "Review this request before assigning work."},
        {"approval request", stored({{"source_ref", "draft:ev1"}}), "helper", std::nullopt,
         "Review this request before assigning work."},
        {"task without an agent", stored({}), "   ", kTask, "Choose an agent and give the task a title first."},
        {"task without a title", stored({}), "helper", QVariantMap{{"prompt", "  "}},
         "Choose an agent and give the task a title first."},
        {"task without a prompt", stored({}), "helper", QVariantMap{},
         "Choose an agent and give the task a title first."},
    };
    for (const Case &c : cases) {
        const AssignmentFields result = ActivityAssignment::fields(c.card, c.assignee, c.task, kNow);
        EXPECT_TRUE(result.refused()) << c.name;
        EXPECT_EQ(result.refusal, QString::fromUtf8(c.refusal)) << c.name;
        EXPECT_TRUE(result.fields.isEmpty()) << c.name;
    }
}

TEST(ActivityAssignmentTest, WritesTheAssignmentAndQueuesDueWork) {
    const QVariantMap queuedRun{{"status", "queued"}, {"prompt", "old"}};
    const QVariantMap newRun{{"status", "queued"},          {"phase", "queued"},
                             {"agent_id", "helper"},        {"requires", kTask.value("requires")},
                             {"prompt", "Write the intro"}, {"queued_at", kStamp},
                             {"updated_at", kStamp}};
    struct Case {
        const char *name;
        Loop card;
        QString assignee;
        std::optional<QVariantMap> task;
        QVariantMap fields;
    };
    const Case cases[] = {
        {"scheduled for tomorrow keeps its schedule and loses its queued run",
         stored({{"state", "scheduled"}, {"next_fire_at", kTomorrow}, {"run", queuedRun}}),
         " helper ",
         kTask,
         {{"assignee", "helper"}, {"agent_task", kTask}, {"updated_at", kStamp}, {"run", QVariant()}}},
        {"scheduled by due time tomorrow",
         stored({{"state", "scheduled"}, {"due_at", kTomorrow}}),
         "helper",
         kTask,
         {{"assignee", "helper"}, {"agent_task", kTask}, {"updated_at", kStamp}}},
        {"due an hour ago is queued at once",
         stored({{"state", "scheduled"}, {"next_fire_at", kHourAgo}, {"due_at", kHourAgo}}),
         "helper",
         kTask,
         {{"assignee", "helper"},
          {"agent_task", kTask},
          {"updated_at", kStamp},
          {"state", "committed"},
          {"next_fire_at", QVariant()},
          {"run", newRun}}},
        {"an open card is queued at once, its queued run replaced",
         stored({{"run", queuedRun}}),
         "helper",
         kTask,
         {{"assignee", "helper"},
          {"agent_task", kTask},
          {"updated_at", kStamp},
          {"state", "committed"},
          {"next_fire_at", QVariant()},
          {"run", newRun}}},
        {"a task without requirements requires nothing",
         stored({}),
         "video",
         QVariantMap{{"prompt", "Cut it"}, {"requires", "browser"}},
         {{"assignee", "video"},
          {"agent_task", QVariantMap{{"prompt", "Cut it"}, {"requires", "browser"}}},
          {"updated_at", kStamp},
          {"state", "committed"},
          {"next_fire_at", QVariant()},
          {"run", QVariantMap{{"status", "queued"},
                              {"phase", "queued"},
                              {"agent_id", "video"},
                              {"requires", QVariantList()},
                              {"prompt", "Cut it"},
                              {"queued_at", kStamp},
                              {"updated_at", kStamp}}}}},
        {"requirements kept as a list of texts",
         stored({}),
         "video",
         QVariantMap{{"prompt", "Cut it"}, {"requires", QStringList{"browser"}}},
         {{"assignee", "video"},
          {"agent_task", QVariantMap{{"prompt", "Cut it"}, {"requires", QStringList{"browser"}}}},
          {"updated_at", kStamp},
          {"state", "committed"},
          {"next_fire_at", QVariant()},
          {"run", QVariantMap{{"status", "queued"},
                              {"phase", "queued"},
                              {"agent_id", "video"},
                              {"requires", QVariantList{"browser"}},
                              {"prompt", "Cut it"},
                              {"queued_at", kStamp},
                              {"updated_at", kStamp}}}}},
        {"un-assigning removes a queued run",
         stored({{"assignee", "helper"}, {"run", queuedRun}}),
         "",
         std::nullopt,
         {{"assignee", QVariant()}, {"agent_task", QVariant()}, {"updated_at", kStamp}, {"run", QVariant()}}},
        {"assigning without a task and without a run",
         stored({}),
         "a1",
         std::nullopt,
         {{"assignee", "a1"}, {"agent_task", QVariant()}, {"updated_at", kStamp}}},
    };
    for (const Case &c : cases) {
        const AssignmentFields result = ActivityAssignment::fields(c.card, c.assignee, c.task, kNow);
        EXPECT_FALSE(result.refused()) << c.name << ": " << result.refusal.toStdString();
        EXPECT_TRUE(Loop::deepEquals(result.fields, c.fields)) << c.name;
        EXPECT_EQ(result.fields.keys(), c.fields.keys()) << c.name;
    }
}

TEST(ActivityAssignmentTest, EditFieldsJudgeTheCardAsItWillBe) {
    const Loop open = stored({{"text", "Intro"}});
    // Scheduling it for tomorrow in the same save: the task waits for its time.
    const QVariantMap later{{"state", "scheduled"}, {"next_fire_at", kTomorrow}, {"text", "Intro v2"}};
    const AssignmentFields scheduled = ActivityAssignment::editFields(open, later, "helper", kTask, kNow);
    ASSERT_FALSE(scheduled.refused()) << scheduled.refusal.toStdString();
    EXPECT_TRUE(Loop::deepEquals(scheduled.fields, QVariantMap{{"state", "scheduled"},
                                                               {"next_fire_at", kTomorrow},
                                                               {"text", "Intro v2"},
                                                               {"assignee", "helper"},
                                                               {"agent_task", kTask},
                                                               {"updated_at", kStamp}}));

    // Without the schedule the same card is queued at once.
    const AssignmentFields now = ActivityAssignment::editFields(open, {{"text", "Intro v2"}}, "helper", kTask, kNow);
    ASSERT_FALSE(now.refused());
    EXPECT_EQ(now.fields.value("state"), QVariant("committed"));
    EXPECT_EQ(now.fields.value("text"), QVariant("Intro v2"));
    EXPECT_EQ(now.fields.value("run").toMap().value("status"), QVariant("queued"));

    // Changes that close the card, or that no card can hold, are refused.
    EXPECT_EQ(ActivityAssignment::editFields(open, {{"state", "done"}}, "helper", kTask, kNow).refusal,
              QStringLiteral("Create a new task to assign more work."));
    EXPECT_EQ(ActivityAssignment::editFields(open, {{"has_time", "yes"}}, "helper", std::nullopt, kNow).refusal,
              QStringLiteral("This card cannot be saved: its has_time is not valid."));
    // Changes that clear the schedule of a scheduled card let the task start at once.
    const Loop scheduledCard = stored({{"state", "scheduled"}, {"next_fire_at", kTomorrow}});
    const AssignmentFields cleared = ActivityAssignment::editFields(
        scheduledCard, {{"state", "committed"}, {"next_fire_at", QVariant()}}, "helper", kTask, kNow);
    EXPECT_EQ(cleared.fields.value("run").toMap().value("agent_id"), QVariant("helper"));
}

} // namespace assignees_test
