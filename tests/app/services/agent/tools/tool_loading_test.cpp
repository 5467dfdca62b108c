#include "services/agent/tools/tool_loading.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A catalogue slice in catalogue order: tools outside groups, tools of social,
// video and life, the always-offered ones and a tool no table names.
const QStringList kCatalogue = {
    "read",         "bash",           "draft_post", "publish", "whatsapp_send",     "loops",      "fetch_page",
    "render_video", "brand_new_tool", "load_tools", "journal", "video_model_quote", "run_command"};

} // namespace

TEST(ToolLoading, GroupsFollowTheFixedNamesThenCoreThenTheTable) {
    struct Case {
        const char *tool;
        const char *group;
        bool inAGroup;
    };
    const Case cases[] = {
        {"read", "computer", false},
        {"bash", "computer", false},
        {"fetch_page", "core", false},
        {"task", "core", false},
        {"ask_editor", "core", false},
        {"draft_post", "social", true},
        {"journal", "life", true},
        {"whatsapp_send", "life", true},
        {"publish", "social", false},
        {"loops", "activity", false},
        {"video_model_quote", "make", false},
        {"render_video", "video", true},
        {"run_command", "computer", false},
        {"brand_new_tool", "computer", false},
        {"read_file", "library", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(ToolLoading::groupOf(c.tool), c.group);
        EXPECT_EQ(ToolLoading::inAGroup(c.tool), c.inAGroup);
    }
}

TEST(ToolLoading, DeferredUntilItsGroupIsLoaded) {
    EXPECT_FALSE(ToolLoading::isDeferred("read", {}));
    EXPECT_FALSE(ToolLoading::isDeferred("bash", {}));
    EXPECT_FALSE(ToolLoading::isDeferred("fetch_page", {}));
    EXPECT_FALSE(ToolLoading::isDeferred("publish", {}));
    EXPECT_FALSE(ToolLoading::isDeferred("load_tools", {}));
    EXPECT_TRUE(ToolLoading::isDeferred("draft_post", {}));
    EXPECT_TRUE(ToolLoading::isDeferred("draft_post", {"video"}));
    EXPECT_FALSE(ToolLoading::isDeferred("draft_post", {"video", "social"}));
}

TEST(ToolLoading, OfferedPerRound) {
    struct Case {
        const char *name;
        QStringList loaded;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing loaded: ungrouped tools, then load_tools",
         {},
         {"read", "bash", "publish", "loops", "fetch_page", "brand_new_tool", "video_model_quote", "run_command",
          "load_tools"}},
        {"life loaded: its tools follow load_tools in catalogue order",
         {"life"},
         {"read", "bash", "publish", "loops", "fetch_page", "brand_new_tool", "video_model_quote", "run_command",
          "load_tools", "whatsapp_send", "journal"}},
        {"two groups: in load order",
         {"video", "social"},
         {"read", "bash", "publish", "loops", "fetch_page", "brand_new_tool", "video_model_quote", "run_command",
          "load_tools", "render_video", "draft_post"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolLoading::offered(kCatalogue, c.loaded), c.expected);
    }
}

TEST(ToolLoading, LoadToolsLeftOutWhenNothingIsDeferredAndStaysOnceSomethingLoaded) {
    EXPECT_EQ(ToolLoading::offered({"read", "bash"}, {}), (QStringList{"read", "bash"}));
    EXPECT_EQ(ToolLoading::offered({"read", "bash"}, {"social"}), (QStringList{"read", "bash", "load_tools"}));
}

TEST(ToolLoading, ProductionModeOffersTheEditorToolsTheAgentMayUseWithoutLoadTools) {
    const QStringList available = {"read", "publish", "ask_editor", "draft_post", "editors", "load_tools", "bash"};
    EXPECT_EQ(ToolLoading::offeredInProduction(available),
              (QStringList{"editors", "ask_editor", "publish", "draft_post"}));
}

TEST(ToolLoading, DeclarationsAreKeptAndOrderedAsOffered) {
    auto decl = [](const QString &name) {
        return QVariant(QVariantMap{{"type", "function"}, {"function", QVariantMap{{"name", name}}}});
    };
    const QVariantList decls{decl("draft_post"), decl("read"), decl("journal")};
    const QVariantList out = ToolLoading::offerDeclarations(decls, {"life"});
    QStringList names;
    for (const QVariant &d : out)
        names << d.toMap()["function"].toMap()["name"].toString();
    EXPECT_EQ(names, (QStringList{"read", "load_tools", "journal"}));
    const QVariantMap loadTools = out.at(1).toMap()["function"].toMap();
    EXPECT_EQ(loadTools["description"].toString(), ToolLoading::description());
    EXPECT_EQ(loadTools["parameters"].toMap()["required"].toStringList(), QStringList{"groups"});
}

TEST(ToolLoading, GroupsOfListsTableGroupsWithTheirNames) {
    const auto groups = ToolLoading::groupsOf(kCatalogue);
    QStringList names;
    for (const auto &g : groups)
        names << g.first;
    EXPECT_EQ(names, (QStringList{"social", "video", "life"}));
    EXPECT_EQ(groups.at(2).second, (QStringList{"whatsapp_send", "journal"}));
}

TEST(ToolLoading, DescriptionListsEveryGroupButComputer) {
    const QStringList lines = ToolLoading::description().split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_TRUE(lines.first().startsWith("Your tool list holds what most work needs."));
    EXPECT_TRUE(lines.first().endsWith("do not load a group you have no use for."));
    EXPECT_EQ(lines.at(1),
              "- activity: The person's Activity list and calendar: reminders, tasks, appointments, follow-ups");
    EXPECT_TRUE(lines.last().startsWith("- blocks: "));
    EXPECT_FALSE(ToolLoading::description().contains("- computer:"));
    EXPECT_EQ(ToolLoading::parameters()["properties"].toMap()["groups"].toMap()["items"].toMap()["enum"].toStringList(),
              ToolLoading::loadableGroupNames());
    EXPECT_EQ(ToolLoading::loadableGroupNames().size(), 13);
}

TEST(ToolLoading, LoadTrimsLowerCasesAndReportsAlreadyLoaded) {
    QStringList loaded;
    const QVariantMap first = ToolLoading::load({{"groups", QVariantList{"  Video ", "video"}}}, kCatalogue, loaded);
    EXPECT_EQ(first["success"], true);
    EXPECT_EQ(first["loaded"].toMap()["video"].toStringList(), QStringList{"render_video"});
    EXPECT_EQ(first["note"].toString(), "These tools are in your list from your next step. Call them then, with the "
                                        "arguments their definitions ask for.");
    EXPECT_FALSE(first.contains("already_loaded"));
    EXPECT_EQ(loaded, QStringList{"video"});

    const QVariantMap second = ToolLoading::load({{"groups", QVariantList{"video"}}}, kCatalogue, loaded);
    EXPECT_EQ(second["success"], true);
    EXPECT_EQ(second["already_loaded"].toStringList(), QStringList{"video"});
    EXPECT_FALSE(second.contains("loaded"));
    EXPECT_FALSE(second.contains("note"));
    EXPECT_EQ(loaded, QStringList{"video"});
}

TEST(ToolLoading, LoadReportsUnknownNamesWithTheLoadableGroups) {
    QStringList loaded;
    const QVariantMap r = ToolLoading::load({{"groups", QVariantList{"video", "nope"}}}, kCatalogue, loaded);
    EXPECT_EQ(r["success"], true);
    EXPECT_EQ(r["not_available"].toStringList(), QStringList{"nope"});
    EXPECT_EQ(r["note_not_available"].toString(),
              "Nothing to load under nope on this computer. The groups here are: social, video, life.");
    EXPECT_EQ(loaded, QStringList{"video"});
}

TEST(ToolLoading, LoadWithOnlyGroupOrWithNothing) {
    QStringList loaded;
    EXPECT_EQ(ToolLoading::load({{"group", "social"}}, kCatalogue, loaded)["success"], true);
    EXPECT_EQ(loaded, QStringList{"social"});

    QStringList none;
    const QVariantMap bad = ToolLoading::load({{"groups", "video"}, {"group", 5}}, kCatalogue, none);
    EXPECT_EQ(bad, (QVariantMap{{"success", false}, {"error", "Say which groups to load: social, video, life."}}));
    EXPECT_TRUE(none.isEmpty());

    // A group whose tools this agent may not use is not loadable.
    const QVariantMap unavailable = ToolLoading::load({{"groups", QVariantList{"feed"}}}, kCatalogue, none);
    EXPECT_EQ(unavailable["success"], false);
    EXPECT_EQ(unavailable["not_available"].toStringList(), QStringList{"feed"});
}

TEST(ToolLoading, CallingAToolNotLoadedYetLoadsItsGroupForTheNextRound) {
    QStringList loaded{"video"};
    const QVariantMap r = ToolLoading::notLoadedYet("whatsapp_send", loaded);
    EXPECT_EQ(r, (QVariantMap{{"success", false},
                              {"not_run", true},
                              {"error", "\"whatsapp_send\" was not in your tool list yet. Its group, \"life\", is "
                                        "loaded now: call it again from your next step, with the arguments its "
                                        "definition asks for."}}));
    EXPECT_EQ(loaded, (QStringList{"video", "life"}));
    EXPECT_TRUE(ToolLoading::offered(kCatalogue, loaded).contains("whatsapp_send"));
    ToolLoading::notLoadedYet("journal", loaded);
    EXPECT_EQ(loaded, (QStringList{"video", "life"}));
}

TEST(ToolLoading, HoldsBackOnlyAnAvailableDeferredLocalToolOutsideProduction) {
    ToolLoading::CallFacts facts;
    facts.localTool = true;
    facts.available = true;
    EXPECT_TRUE(ToolLoading::holdsBack("whatsapp_send", {}, facts));
    EXPECT_FALSE(ToolLoading::holdsBack("whatsapp_send", {"life"}, facts));
    EXPECT_FALSE(ToolLoading::holdsBack("read", {}, facts));
    struct Case {
        const char *name;
        void (*change)(ToolLoading::CallFacts &);
    };
    const Case cases[] = {
        {"excluded", [](ToolLoading::CallFacts &f) { f.excluded = true; }},
        {"not local", [](ToolLoading::CallFacts &f) { f.localTool = false; }},
        {"not available", [](ToolLoading::CallFacts &f) { f.available = false; }},
        {"production", [](ToolLoading::CallFacts &f) { f.productionMode = true; }},
        {"unattended coordinator",
         [](ToolLoading::CallFacts &f) {
             f.attended = false;
             f.coordinator = true;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolLoading::CallFacts changed = facts;
        c.change(changed);
        EXPECT_FALSE(ToolLoading::holdsBack("whatsapp_send", {}, changed));
    }
    ToolLoading::CallFacts unattended = facts;
    unattended.attended = false;
    EXPECT_TRUE(ToolLoading::holdsBack("whatsapp_send", {}, unattended));
}
