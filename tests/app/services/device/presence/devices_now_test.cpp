// The devices line of the agent's context and the where-and-why note of work that
// runs on another computer.
#include "services/device/presence/devices_now.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QmDevice device(const QVariantMap &entry) { return QmDevice::fromJson(entry, QString()); }

const QString kClosing = " When long work runs on a computer other than the one they are at, say where and why.";

TEST(DevicesNow, AnEmptyRosterSaysNothing) {
    EXPECT_EQ(DevicesNow::contextLine({}, true, "me", "m"), "");
    EXPECT_FALSE(DevicesNow::turnElsewhere({}, "me", "m").has_value());
}

TEST(DevicesNow, TheLineNamesEachComputerWithWhatItIsLike) {
    const QList<QmDevice> roster{
        device({{"id", "me"},
                {"name", "Studio"},
                {"platform", "windows"},
                {"capabilities", QVariantList{"activity_coordinator"}},
                {"best_for", QVariantList{"turn", "render"}},
                {"facts", QVariantMap{{"cores", 8}, {"memoryGb", 16}, {"gpu", ""}, {"onBattery", false}}}})};
    EXPECT_EQ(DevicesNow::contextLine(roster, true, "me", ""),
              "DEVICES ON NOW (the person's computers with Quillmere open; browser tabs and phones are not listed): "
              "Studio (this computer; desktop app on Windows; 8 cores, 16 GB memory, built-in graphics only; plugged "
              "in). Picked for agent turns: Studio. Picked for long work (renders, exports): Studio. The person typed "
              "this message here, on Studio." +
                  kClosing);
}

TEST(DevicesNow, WhoThePersonIsAtFollowsWhereTheyTypedOrWhatIsInUse) {
    const QmDevice laptop = device({{"id", "l"}, {"name", "Laptop"}, {"facts", QVariantMap{{"inUse", true}}}});
    const QmDevice tower = device({{"id", "t"}, {"name", "Tower"}, {"machineId", "tower"}});
    EXPECT_TRUE(DevicesNow::contextLine({laptop, tower}, false, "x", "").endsWith(" In use now: Laptop." + kClosing));
    EXPECT_TRUE(DevicesNow::contextLine({tower}, false, "x", "")
                    .endsWith(" Which one the person is at is not known." + kClosing));
    // Typed here but this computer is not in the roster.
    EXPECT_TRUE(DevicesNow::contextLine({tower}, true, "x", "")
                    .endsWith(" The person typed this message here, on this computer." + kClosing));
    // This computer found by its machine id, the last match counting.
    const QString line = DevicesNow::contextLine({tower, laptop}, true, "none", "TOWER");
    EXPECT_TRUE(line.contains("Tower (this computer; local node)"));
    EXPECT_TRUE(line.contains("Laptop (local node; in use now)"));
}

TEST(DevicesNow, DescriptionsAndStatePhrases) {
    struct Case {
        const char *name;
        QVariantMap entry;
        QStringList phrases;
    };
    const Case cases[] = {
        {"half a gigabyte shown",
         {{"platform", "linux"}, {"facts", QVariantMap{{"memoryGb", 15.5}}}},
         {"local node on Linux", "15.5 GB memory"}},
        {"a whole decimal shown whole", {{"facts", QVariantMap{{"memoryGb", 16.0}}}}, {"local node", "16 GB memory"}},
        {"one job", {{"facts", QVariantMap{{"turns", 1}, {"exports", 0}}}}, {"local node", "busy with 1 job"}},
        {"three jobs", {{"facts", QVariantMap{{"turns", 2}, {"exports", 1}}}}, {"local node", "busy with 3 jobs"}},
        {"turns as text count for nothing", {{"facts", QVariantMap{{"turns", "2"}}}}, {"local node"}},
        {"battery with a charge",
         {{"facts", QVariantMap{{"onBattery", true}, {"batteryPct", 57.8}}}},
         {"local node", "on battery, 57%"}},
        {"battery without a charge", {{"facts", QVariantMap{{"onBattery", true}}}}, {"local node", "on battery"}},
        {"a nearly full drive",
         {{"facts", QVariantMap{{"diskFreeGb", 1.9}}}},
         {"local node", "its drive is nearly full"}},
        {"two gigabytes free is enough", {{"facts", QVariantMap{{"diskFreeGb", 2}}}}, {"local node"}},
        {"a named graphics card, trimmed",
         {{"platform", "macos"}, {"facts", QVariantMap{{"gpu", " RTX 4070 "}}}},
         {"local node on macOS", "RTX 4070"}},
        {"a blank graphics name says nothing", {{"facts", QVariantMap{{"gpu", "  "}}}}, {"local node"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevicesNow::describe(device(c.entry)), c.phrases);
    }
}

TEST(DevicesNow, WorkElsewhereIsExplainedOnlyForAnotherDesktopPickedForTurns) {
    const QVariantList coordinator{"activity_coordinator"};
    const QmDevice me = device({{"id", "me"}, {"name", "Laptop"}, {"facts", QVariantMap{{"turns", 2}}}});
    const QmDevice tower = device({{"id", "t"},
                                   {"name", "Tower"},
                                   {"capabilities", coordinator},
                                   {"best_for", QVariantList{"turn"}},
                                   {"facts", QVariantMap{{"onBattery", false}}}});
    const auto note = DevicesNow::turnElsewhere({me, tower}, "me", "");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->value("where"), "Tower");
    EXPECT_EQ(note->value("why"),
              "Tower is the computer picked for this kind of work (plugged in); Laptop is busy with 2 jobs.");

    // Picked is this computer; nothing picked; the picked one is only a local node.
    const QmDevice meTurn =
        device({{"id", "me"}, {"name", "Laptop"}, {"capabilities", coordinator}, {"best_for", QVariantList{"turn"}}});
    EXPECT_FALSE(DevicesNow::turnElsewhere({meTurn, tower}, "me", "").has_value());
    EXPECT_FALSE(DevicesNow::turnElsewhere({me}, "me", "").has_value());
    const QmDevice node = device({{"id", "n"}, {"name", "Node"}, {"best_for", QVariantList{"turn"}}});
    EXPECT_FALSE(DevicesNow::turnElsewhere({me, node}, "me", "").has_value());
}

} // namespace
