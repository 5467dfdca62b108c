// System-wide hot keys: the fake that tests drive, and the platform's own choice
// (on the offscreen platform of the tests there is no X server: registering fails
// with a reason, nothing crashes). The X11 grabs are exercised by the x11 tests.
#include "platform/desktop/global_hotkeys.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using qm::platform::FakeHotKeys;
using qm::platform::GlobalHotKeys;

TEST(GlobalHotKeysTest, TheFakeReportsTheRegisteredChordsOnly) {
    FakeHotKeys keys;
    QSignalSpy spy(&keys, &GlobalHotKeys::activated);
    ASSERT_TRUE(keys.registerHotKey("pushToTalk", QKeySequence("Ctrl+Shift+M")));
    ASSERT_TRUE(keys.registerHotKey("agentDock", QKeySequence("Ctrl+Shift+A")));
    EXPECT_TRUE(keys.press(QKeySequence("Ctrl+Shift+A")));
    EXPECT_FALSE(keys.press(QKeySequence("Ctrl+A")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "agentDock");
    keys.unregisterAll();
    EXPECT_FALSE(keys.press(QKeySequence("Ctrl+Shift+M")));
    keys.refuse = true;
    EXPECT_FALSE(keys.registerHotKey("pushToTalk", QKeySequence("Ctrl+Shift+M")));
    EXPECT_FALSE(keys.lastError().isEmpty());
}

TEST(GlobalHotKeysTest, WithoutAnXServerRegisteringFailsWithAReason) {
    auto keys = GlobalHotKeys::createForPlatform();
    ASSERT_TRUE(keys);
    EXPECT_FALSE(keys->registerHotKey("pushToTalk", QKeySequence("Ctrl+Shift+M")));
    EXPECT_TRUE(keys->lastError().contains("no X server")) << keys->lastError().toStdString();
}

} // namespace
