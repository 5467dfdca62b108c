// The home controller's current avatar, followed on the account's user document of
// the embedded document store, and the agent chat's openers kept per avatar through
// it: the scope is "<uid>_<avatar id>", the uid alone without an avatar.

#include "features/main/controller/home_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/ai/search_agent_service.h"

using namespace qm;

namespace {

class HomeAvatarTest : public test::ChatControllerFixture {
protected:
    void TearDown() override {
        Services::instance().remove<HomeController>(QString(), true);
        AgentRegistry::instance().talkTo(std::nullopt);
        ChatControllerFixture::TearDown();
    }
    QString userPath() const { return QStringLiteral("users/") + uid; }
};

} // namespace

TEST_F(HomeAvatarTest, TheCurrentAvatarFollowsThePointer) {
    put(userPath(), {{"name", "Sam"}});
    HomeController home;
    pass(100);
    EXPECT_FALSE(home.hasCurrentAvatar());
    EXPECT_EQ(home.getCombinedUserId(), uid);

    put(userPath(), {{"currentAvatar", QVariantMap{{"id", " av1 "}, {"name", "Ava"}}}});
    until([&] { return home.hasCurrentAvatar(); });
    EXPECT_EQ(home.getCombinedUserId(), uid + QStringLiteral("_av1"));
    EXPECT_EQ(home.currentAvatar()->value("name"), "Ava");
    const int version = home.avatarVersion();

    // A pointer without a version is stamped at each snapshot: seen again, it is a new
    // look. A versioned pointer seen again changes nothing; a pointer written as text is
    // an avatar too.
    put(userPath(), {{"currentAvatar", QVariantMap{{"id", " av1 "}, {"name", "Ava"}}}, {"other", 1}});
    until([&] { return home.avatarVersion() == version + 1; });
    const QVariantMap versioned{{"id", " av1 "}, {"name", "Ava"}, {"cacheVersion", qint64(7)}};
    put(userPath(), {{"currentAvatar", versioned}});
    until([&] { return home.avatarVersion() == version + 2; });
    put(userPath(), {{"currentAvatar", versioned}, {"other", 2}});
    pass(100);
    EXPECT_EQ(home.avatarVersion(), version + 2);
    put(userPath(), {{"currentAvatar", "  av2 "}});
    until([&] { return home.currentAvatarIdSync() == std::optional<QString>("av2"); });
    EXPECT_EQ(home.avatarVersion(), version + 3);
    EXPECT_EQ(home.currentAvatar()->value("name"), "av2");

    // The pointer goes: the uid alone again.
    put(userPath(), {{"name", "Sam"}});
    until([&] { return !home.hasCurrentAvatar(); });
    EXPECT_EQ(home.getCombinedUserId(), uid);
    EXPECT_FALSE(run(home.getCurrentAvatar(true)));

    // Signed out, nobody's data is scoped.
    put(userPath(), {{"currentAvatar", "av3"}});
    EXPECT_EQ(run(home.getCurrentAvatar(true)).value_or(QVariantMap()).value("id"), "av3");
    signOutIfSignedIn();
    EXPECT_TRUE(home.getCombinedUserId().isEmpty());
    EXPECT_FALSE(run(home.getCurrentAvatar()));
}

TEST_F(HomeAvatarTest, AnAvatarDebugLineCarriesItsTagOnce) {
    QStringList lines;
    log::setDebugEnabled(true);
    log::setPrintSink([&](const QString &line) { lines.append(line); });
    signOutIfSignedIn();
    HomeController home;
    const std::optional<QVariantMap> avatar = run(home.getCurrentAvatar());
    log::setPrintSink(nullptr);
    log::setDebugEnabled(false);
    EXPECT_FALSE(avatar);
    EXPECT_EQ(lines.filter(QStringLiteral("Cannot get avatar")),
              QStringList{QStringLiteral("[AVATAR] Cannot get avatar - user not authenticated")});
}

TEST_F(HomeAvatarTest, TheChatsOpenersAreKeptPerAvatar) {
    EXPECT_FALSE(HomeController::registeredCombinedUserId());
    put(userPath(), {{"currentAvatar", QVariantMap{{"id", "av9"}}}});
    Services::instance().put(std::make_shared<HomeController>());
    SearchAgentController::setOpenersScopeReader(&HomeController::registeredCombinedUserId);
    until([&] { return HomeController::registeredCombinedUserId() == uid + QStringLiteral("_av9"); });

    AgentProfile helper;
    helper.id = QStringLiteral("agent_helper");
    helper.name = QStringLiteral("Helper");
    AgentRegistry::instance().talkTo(helper);
    // Openers cached for another avatar are not this one's.
    SearchAgentService::writeCachedOpeners(uid + QStringLiteral("_other"), helper.id,
                                           AgentOpeners{{"Not mine?"}, true, "1:a"});
    SearchAgentService::writeCachedOpeners(uid + QStringLiteral("_av9"), helper.id,
                                           AgentOpeners{{"What did Ava post?", "Where next?"}, true, "2:b"});
    run(controller->primeSuggestedQuestionsFromCache());
    EXPECT_EQ(controller->suggestedQuestions(), (QStringList{"What did Ava post?", "Where next?"}));
    EXPECT_FALSE(controller->openersGeneric());
}
