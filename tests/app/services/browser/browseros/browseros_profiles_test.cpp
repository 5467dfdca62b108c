// An avatar's own BrowserOS profile: normalising names, matching (exact, by keys, by the
// avatar id, clashes), the clash text, the editors' browser context (kept 2 minutes),
// the profile list (kept 5 s), binding a lane to the avatar's profile, and the posting
// browser's tabs in the avatar's lane.

#include "services/browser/browseros/browseros_host.h"
#include "services/browser/social_post_browser.h"
#include "services/loops/loop_runner.h"

#include "app/services/browser/browseros/browseros_test_support.h"

using namespace qm;
using namespace qm::test;

namespace {

QVariantMap profile(const QString &name, const QString &directory, const QString &context, bool loaded = true) {
    return {{"name", name}, {"directory", directory}, {"browserContextId", context}, {"loaded", loaded}};
}

class BrowserOsProfilesTest : public BrowserOsTest {
protected:
    void SetUp() override {
        BrowserOsTest::SetUp();
        ASSERT_TRUE(browseros.startServer());
        browseros.configureApp();
        run(McpRegistry::instance().load());
    }
    void setProfiles(const QVariantList &profiles) {
        browseros.updateState([&](QVariantMap &s) { s["profiles"] = profiles; });
    }
    // The sessions (lanes) that the calls of a tool came on.
    QStringList sessionsOf(const QString &tool) const {
        QStringList out;
        for (const QVariant &call : browseros.calls(tool))
            out << call.toMap().value("session").toString();
        return out;
    }
};

} // namespace

TEST(BrowserOsProfileNames, NormaliseAndKeys) {
    EXPECT_EQ(BrowserOsHost::_normProfile("Ana-Maria  (Work)"), "ana maria work");
    EXPECT_EQ(BrowserOsHost::_normProfile("  Zoë_Ünal!! "), QString::fromUtf8("zoë ünal"));
    EXPECT_EQ(BrowserOsHost::_normProfile("***"), "");
    EXPECT_EQ(BrowserOsHost::_nameKeys("ana"), (QStringList{"ana", "avatar ana"}));
    EXPECT_EQ(BrowserOsHost::_nameKeys("avatar ana"), (QStringList{"avatar ana", "ana"}));
    EXPECT_EQ(BrowserOsHost::_nameKeys(""), QStringList());
}

TEST(BrowserOsProfileNames, MatchingAsATable) {
    struct Case {
        const char *wanted;
        QStringList profiles;
        QString avatarId;
        QStringList others;
        std::optional<QString> match;
        QStringList clash;
    };
    const QList<Case> cases{
        {"Ana", {"Default", "ana", "Work"}, {}, {}, "ana", {}},
        {"Ana", {"Avatar Ana"}, {}, {}, "Avatar Ana", {}},
        {"Avatar: Ana", {"Ana"}, {}, {}, "Ana", {}},
        {"Ana", {"ana", "ANA!"}, {}, {}, std::nullopt, {"ana", "ANA!"}},
        {"Ana", {"Ana", "ANA!"}, {}, {}, "Ana", {}},
        {"Ana", {"Ana", "ana"}, {}, {}, "Ana", {}},
        {"ANA", {"Ana", "ana"}, {}, {}, std::nullopt, {"Ana", "ana"}},
        {"Ana", {"ana", " ana "}, {}, {}, "ana", {}},
        {"Ana", {"Ana", "Ana"}, {}, {}, "Ana", {}},
        // The plain key decides before the "avatar " key.
        {"Ana", {"avatar ana", "ana."}, {}, {}, "ana.", {}},
        {"Ana", {"Default", "Work"}, {}, {}, std::nullopt, {}},
        {"", {"Default"}, {}, {}, std::nullopt, {}},
        // By the avatar id, only when no other avatar's name gives that key.
        {"Ana", {"Default", "av_7"}, "av_7", {}, "av_7", {}},
        {"", {"Default", "AV 7"}, "av_7", {"Bob"}, "AV 7", {}},
        {"Ana", {"Default", "av_7"}, "av_7", {"Av-7"}, std::nullopt, {}},
        {"Ana", {"Default", "av_7"}, "av_7", {"Avatar av 7"}, std::nullopt, {}},
        {"Ana", {"av_7", "AV-7"}, "av_7", {"Ana"}, std::nullopt, {"av_7", "AV-7"}},
        {"Ana", {"ana", "av_7"}, "av_7", {}, "ana", {}},
    };
    for (const Case &c : cases) {
        const BrowserOsHost::ProfileMatch m =
            BrowserOsHost::matchProfile(QString::fromUtf8(c.wanted), c.profiles, c.avatarId, c.others);
        EXPECT_EQ(m.name, c.match) << c.wanted << " among " << c.profiles.join(", ").toStdString();
        EXPECT_EQ(m.clash, c.clash) << c.wanted << " among " << c.profiles.join(", ").toStdString();
    }
}

TEST(BrowserOsProfileNames, TheClashTextExactly) {
    EXPECT_EQ(BrowserOsHost::profileClashMessage("Ana", {"ana", "ANA!"}),
              "Two BrowserOS profiles look like Ana's: \"ana\" and \"ANA!\". Nothing was done from either, or from "
              "your own profile. Rename one in BrowserOS so only one is named after Ana, then try again.");
}

TEST(BrowserOsProfileNames, WindowLines) {
    EXPECT_TRUE(BrowserOsHost::listsAWindow("Window 1 (2 tabs)"));
    EXPECT_TRUE(
        BrowserOsHost::listsAWindow(QVariantMap{{"content", QVariantList{QVariantMap{{"text", "Window 12 (x"}}}}}));
    EXPECT_FALSE(BrowserOsHost::listsAWindow("window 1 (2 tabs)"));
    EXPECT_FALSE(BrowserOsHost::listsAWindow("Window one ("));
    EXPECT_FALSE(BrowserOsHost::listsAWindow("No windows"));
}

TEST(BrowserOsProfileNames, ProfilesFromStructuredContentOrText) {
    const QVariantList list{profile("Ana", "Profile 1", "ctx-1"), "not a map"};
    EXPECT_EQ(
        BrowserOsHost::_profilesOf({{"result", QVariantMap{{"structuredContent", QVariantMap{{"profiles", list}}}}}}),
        (QVariantList{profile("Ana", "Profile 1", "ctx-1")}));
    const QVariantMap asText{
        {"result", QVariantMap{{"content", QVariantList{QVariantMap{{"text", "3 profiles"}},
                                                        QVariantMap{{"text", QString::fromUtf8(json::encode(QVariantMap{
                                                                                 {"profiles", list}}))}}}}}}};
    EXPECT_EQ(BrowserOsHost::_profilesOf(asText), (QVariantList{profile("Ana", "Profile 1", "ctx-1")}));
    EXPECT_EQ(
        BrowserOsHost::_profilesOf({{"result", QVariantMap{{"structuredContent", QVariantMap{{"profiles", "x"}}}}}}),
        QVariantList());
    EXPECT_EQ(BrowserOsHost::_profilesOf({}), QVariantList());
}

TEST_F(BrowserOsProfilesTest, EditorContextsOfAvatarsAndTheDefaultProfile) {
    setProfiles({profile("Person", "Default", "ctx-default"), profile("ana", "Profile 1", "ctx-ana"),
                 profile("Bo", "Profile 2", "", false)});
    BrowserOsHost &host = BrowserOsHost::instance();
    EXPECT_EQ(run(host.profileContextFor("")), "ctx-default");
    EXPECT_EQ(run(host.profileContextFor("Ana")), "ctx-ana");
    // Not loaded yet, and loading gives it no context: none, and nothing is kept.
    EXPECT_EQ(run(host.profileContextFor("Bo")), std::nullopt);
    EXPECT_EQ(browseros.calls("browser_profiles").last().toMap().value("arguments").toMap().value("action"), "list");
    browseros.updateState([](QVariantMap &s) {
        QVariantList profiles = s["profiles"].toList();
        QVariantMap bo = profiles[2].toMap();
        bo["contextOnLoad"] = "ctx-bo";
        profiles[2] = bo;
        s["profiles"] = profiles;
    });
    EXPECT_EQ(run(host.profileContextFor("Bo")), "ctx-bo");
    // A name with no profile of its own opens in the default profile.
    EXPECT_EQ(run(host.profileContextFor("Cleo")), "ctx-default");
    // Every call went on the lane "editors": one connection of its own.
    const QStringList sessions = sessionsOf("browser_profiles");
    EXPECT_EQ(QSet<QString>(sessions.cbegin(), sessions.cend()).size(), 1);
}

TEST_F(BrowserOsProfilesTest, EditorContextsAreKeptTwoMinutes) {
    setProfiles({profile("Default", "Default", "ctx-default"), profile("ana", "Profile 1", "ctx-ana")});
    BrowserOsHost &host = BrowserOsHost::instance();
    EXPECT_EQ(run(host.profileContextFor("ana")), "ctx-ana");
    setProfiles({profile("Default", "Default", "ctx-default"), profile("ana", "Profile 1", "ctx-ana-2")});
    browseros.clearCalls();
    clock.advance(119000);
    EXPECT_EQ(run(host.profileContextFor("Ana ")), "ctx-ana");
    EXPECT_TRUE(browseros.calls().isEmpty());
    clock.advance(1000);
    EXPECT_EQ(run(host.profileContextFor("Ana")), "ctx-ana-2");
}

TEST_F(BrowserOsProfilesTest, AClashOrNoDefaultGivesNoContext) {
    setProfiles({profile("Ana", "Profile 1", "ctx-1"), profile("ana", "Profile 2", "ctx-2")});
    BrowserOsHost &host = BrowserOsHost::instance();
    EXPECT_EQ(run(host.profileContextFor("ANA")), std::nullopt);
    EXPECT_EQ(run(host.profileContextFor("Ana")), "ctx-1");
    EXPECT_EQ(run(host.profileContextFor("")), std::nullopt) << "no profile in the folder \"Default\"";
}

TEST_F(BrowserOsProfilesTest, TheProfileListIsKeptFiveSeconds) {
    setProfiles({profile("Default", "Default", "ctx-default")});
    BrowserOsHost &host = BrowserOsHost::instance();
    ASSERT_EQ(run(host.profiles()).value_or(QVariantList()).size(), 1);
    setProfiles({profile("Default", "Default", "ctx-default"), profile("Ana", "Profile 1", "ctx-1")});
    clock.advance(4999);
    EXPECT_EQ(run(host.profiles()).value_or(QVariantList()).size(), 1);
    EXPECT_EQ(run(host.profiles(true)).value_or(QVariantList()).size(), 2);
    setProfiles({});
    clock.advance(5000);
    EXPECT_EQ(run(host.profiles()).value_or(QVariantList({1})).size(), 0);
    host.forgetProfiles();
    // Switched off: none.
    McpRegistry::instance().setEnabled("browseros", false);
    host.resetForTests();
    EXPECT_EQ(run(host.profiles()), std::nullopt);
}

TEST_F(BrowserOsProfilesTest, ProfileNameForAnAvatarWithTheOtherAvatarsNames) {
    setProfiles({profile("Default", "Default", "c0"), profile("av_7", "Profile 1", "c1")});
    BrowserOsHost &host = BrowserOsHost::instance();
    host.setOwnAvatarNames([]() -> QCoro::Task<QStringList> { co_return QStringList{"Ana", "Av 7"}; });
    const BrowserOsHost::ProfileName named = run(host.profileNameFor("Ana", "av_7"));
    EXPECT_TRUE(named.known);
    EXPECT_EQ(named.name, std::nullopt) << "another avatar is named so that the id is one of its keys";
    host.setOwnAvatarNames([]() -> QCoro::Task<QStringList> { co_return QStringList{"Ana", "Bob"}; });
    EXPECT_EQ(run(host.profileNameFor("Ana", "av_7")).name, "av_7");
    host.setOwnAvatarNames({});
    McpRegistry::instance().setEnabled("browseros", false);
    host.resetForTests();
    const BrowserOsHost::ProfileName unknown = run(host.profileNameFor("Ana", "av_7"));
    EXPECT_FALSE(unknown.known);
}

TEST_F(BrowserOsProfilesTest, ALaneIsBoundToTheAvatarsProfileWithAWindow) {
    setProfiles({profile("Default", "Default", "c0"), profile("Ana", "Profile 1", "c1", false),
                 profile("Bo", "Profile 2", "c2")});
    browseros.updateState([](QVariantMap &s) { s["windows"] = QVariantMap{{"Bo", QVariantList{1}}}; });
    BrowserOsHost &host = BrowserOsHost::instance();
    const BrowserOsHost::LaneBinding ana = run(host.bindLaneToAvatar("run_1", "ana", "av_1"));
    EXPECT_TRUE(ana.bound);
    EXPECT_EQ(ana.refusal, std::nullopt);
    // Set, loaded, and given a window, all on the lane's own connection.
    QStringList tools;
    for (const QVariant &call : browseros.calls())
        tools << call.toMap().value("tool").toString() + " " +
                     call.toMap().value("arguments").toMap().value("action").toString();
    EXPECT_EQ(tools, (QStringList{"browser_profiles list", "browser_target set", "browser_profiles load",
                                  "windows list", "windows create"}));
    const QVariantList calls = browseros.calls();
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[1].toMap().value("arguments").toMap().value("name"), "Ana");
    const QString laneSession = calls[1].toMap().value("session").toString();
    for (int i = 2; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].toMap().value("session").toString(), laneSession);
    EXPECT_NE(calls[0].toMap().value("session").toString(), laneSession) << "the profile list goes on \"editors\"";
    EXPECT_EQ(browseros.state().value("windows").toMap().value("Ana").toList().size(), 1);

    // A profile with a window gets none more; another lane is another connection.
    browseros.clearCalls();
    EXPECT_TRUE(run(host.bindLaneToAvatar("run_2", "Bo", "")).bound);
    EXPECT_TRUE(browseros.calls("windows").size() == 1);
    EXPECT_NE(browseros.calls("browser_target").first().toMap().value("session").toString(), laneSession);
}

TEST_F(BrowserOsProfilesTest, LaneRefusalsAndUnboundLanes) {
    setProfiles({profile("Default", "Default", "c0"), profile("ana", "Profile 1", "c1"),
                 profile("ANA!", "Profile 2", "c2"), profile("av_9", "Profile 3", "c3")});
    BrowserOsHost &host = BrowserOsHost::instance();
    const BrowserOsHost::LaneBinding clash = run(host.bindLaneToAvatar("run_1", "Ana", "av_1"));
    EXPECT_FALSE(clash.bound);
    EXPECT_EQ(clash.refusal, BrowserOsHost::profileClashMessage("Ana", {"ana", "ANA!"}));
    const BrowserOsHost::LaneBinding none = run(host.bindLaneToAvatar("run_1", "Cleo", "av_1"));
    EXPECT_FALSE(none.bound);
    EXPECT_EQ(none.refusal, std::nullopt);
    EXPECT_FALSE(run(host.bindLaneToAvatar("", "ana", "av_1")).bound);
    EXPECT_FALSE(run(host.bindLaneToAvatar("run_1", " ", "")).bound);
    // By the avatar id with an empty name.
    EXPECT_TRUE(run(host.bindLaneToAvatar("run_1", "", "av_9")).bound);
    // BrowserOS will not switch: the refusal names the profile, and nothing more is asked.
    browseros.updateState([](QVariantMap &s) { s["refuseTarget"] = true; });
    browseros.clearCalls();
    const BrowserOsHost::LaneBinding refused = run(host.bindLaneToAvatar("run_3", "ana", ""));
    EXPECT_FALSE(refused.bound);
    EXPECT_EQ(refused.refusal, "BrowserOS would not switch to the profile \"ana\", so this was not done from another "
                               "profile. Open BrowserOS, then try again.");
    EXPECT_TRUE(browseros.calls("windows").isEmpty());
}

// Finishing a post that failed partway happens in the avatar's own profile: the card
// runner asks BrowserOS which one that is, and tells a clash in the person's words.
TEST_F(BrowserOsProfilesTest, TheCardRunnerFindsTheProfileForFinishingAPost) {
    LoopRunner runner;
    const auto profileFor = runner.hooks().approvedPost.profileFor;
    ASSERT_TRUE(profileFor) << "the runner's recovery asks for the avatar's profile";

    setProfiles({profile("Default", "Default", "c0"), profile("Ana", "Profile 1", "c1")});
    const ApprovedPostRun::Hooks::Profile ana = run(profileFor("ana", ""));
    EXPECT_TRUE(ana.listed);
    EXPECT_EQ(ana.clash, "");
    EXPECT_EQ(ana.name, "Ana");

    setProfiles(
        {profile("Default", "Default", "c0"), profile("ana", "Profile 1", "c1"), profile("ANA!", "Profile 2", "c2")});
    clock.advance(BrowserOsHost::kProfilesCacheMs);
    const ApprovedPostRun::Hooks::Profile clash = run(profileFor("Ana", ""));
    EXPECT_TRUE(clash.listed);
    EXPECT_EQ(clash.clash, BrowserOsHost::profileClashMessage("Ana", {"ana", "ANA!"}));
    EXPECT_EQ(clash.name, "");

    McpRegistry::instance().setEnabled("browseros", false);
    BrowserOsHost::instance().resetForTests();
    const ApprovedPostRun::Hooks::Profile unknown = run(profileFor("Ana", ""));
    EXPECT_FALSE(unknown.listed);
    EXPECT_EQ(unknown.name, "");
}

// After a routine, the posting browser closes the social tabs that opened meanwhile: the
// agent's own, and the person's on a site the agent worked on; in the order BrowserOS
// lists them, on the avatar's lane.
TEST_F(BrowserOsProfilesTest, PostingClosesTheNewSocialTabsInTheOrderBrowserOsListsThem) {
    ASSERT_NE(qEnvironmentVariable(SocialPostBrowser::kForceEnvVar), "chrome");
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    poster.resetForTests();
    setProfiles({profile("Default", "Default", "c0"), profile("Ana", "Profile 1", "c1")});
    browseros.updateState([](QVariantMap &s) {
        s["tabsText"] = "Your tabs:\n"
                        "[9] https://www.linkedin.com/feed/\n"
                        "[4] about:blank\n"
                        "[1] https://example.org/\n"
                        "User tabs:\n"
                        "[5] https://www.linkedin.com/in/me\n"
                        "[2] https://x.com/person\n"
                        "Closed tabs:\n"
                        "[8] https://www.linkedin.com/old\n";
    });
    EXPECT_EQ(run(poster.closeTabsOpenedSince({}, "Ana", "")), 3);
    QVariantList closes;
    QStringList sessions;
    for (const QVariant &call : browseros.calls("tabs")) {
        const QVariantMap arguments = call.toMap().value("arguments").toMap();
        if (arguments.value("action") == "close") {
            closes << arguments.value("page");
            sessions << call.toMap().value("session").toString();
        }
    }
    EXPECT_EQ(closes, (QVariantList{9, 4, 5})) << "listed order; the person's X tab and the closed section stay";
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(sessions[0], sessions[2]);
    EXPECT_EQ(browseros.calls("browser_target").first().toMap().value("session").toString(), sessions[0])
        << "the avatar's lane was pointed at its profile before listing";
}

// A snapshot for no avatar works in the lane "post" with BrowserOS's target cleared, so
// a profile an earlier run pointed it at is not used.
TEST_F(BrowserOsProfilesTest, ASnapshotForNoAvatarClearsThePostLanesProfile) {
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    poster.resetForTests();
    browseros.updateState([](QVariantMap &s) { s["tabsText"] = "Your tabs:\n[3] https://x.com/home\n"; });
    EXPECT_EQ(run(poster.openTabIds("", "")), (QSet<qint64>{3}));
    const QVariantList targets = browseros.calls("browser_target");
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().toMap().value("arguments").toMap().value("action"), "clear");
    const QVariantList lists = browseros.calls("tabs");
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().toMap().value("session"), targets.first().toMap().value("session"));
}

// Unscripted, the stand-in lists its browser's pages as BrowserOS does: the pages the
// agent opened through the tool as its own tabs, the others as the person's.
TEST_F(BrowserOsProfilesTest, TheTabListGivesTheAgentsTabsAndThePersonsTabs) {
    ASSERT_NE(qEnvironmentVariable(SocialPostBrowser::kForceEnvVar), "chrome");
    ASSERT_TRUE(browseros.startChromium(true));
    SocialPostBrowser &poster = SocialPostBrowser::instance();
    poster.resetForTests();
    const QString agentPage = "data:text/html,agent";
    const QString personPage = "data:text/html,person";
    run(BrowserOsHost::instance().callTool("browseros", "tabs", {{"action", "new"}, {"url", agentPage}}, "post"));
    ASSERT_FALSE(run(BrowserOsHost::_cdp(browseros.cdpPort(), "Target.createTarget", {{"url", personPage}}))
                     .value("targetId")
                     .toString()
                     .isEmpty());

    const QHash<qint64, PostingTab> tabs = run(poster.tabs());
    std::optional<PostingTab> agent, person;
    for (const PostingTab &tab : tabs) {
        if (tab.url == agentPage)
            agent = tab;
        if (tab.url == personPage)
            person = tab;
    }
    ASSERT_TRUE(agent.has_value()) << tabs.size();
    ASSERT_TRUE(person.has_value()) << tabs.size();
    EXPECT_TRUE(agent->mine);
    EXPECT_FALSE(person->mine);
    EXPECT_LT(agent->position, person->position) << "the agent's section comes first";
    // The snapshot holds every listed tab.
    EXPECT_EQ(run(poster.openTabIds("", "")).size(), tabs.size());
}
