// The X11 desktop against an X server of the test's own, including the server going
// away under a connection that is kept open.
#include "platform/remote/x11_desktop.h"

#include "foundation/diagnostics.h"
#include "platform/remote/input_records.h"
#include "support/private_x_server.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qm;

namespace {

std::vector<unsigned char> moveTo(int x, int y) {
    return input::joinRecords({input::mouseRecord({x, y, 0, input::kMousePositioned})});
}

} // namespace

TEST(X11DesktopTest, LosingTheServerUnderAnOpenConnectionIsALogLineNotTheEnd) {
    auto x = std::make_unique<qm::test::PrivateXServer>(640, 480);
    ASSERT_TRUE(x->ok());
    const QString name = x->display();
    QStringList lines;
    log::setPrintSink([&lines](const QString &line) { lines << line; });

    X11Injector injector(name);
    std::vector<unsigned char> records = moveTo(65535, 0);
    ASSERT_EQ(injector.inject(records.data(), 1), 1u);
    EXPECT_EQ(X11Desktop::cursorPos(name), QPoint(639, 0));

    // The server ends while the injector holds its connection: the next use finds it
    // gone, says so once, and injects nothing; the program goes on.
    x.reset();
    records = moveTo(0, 65535);
    EXPECT_EQ(injector.inject(records.data(), 1), 0u);
    EXPECT_EQ(injector.inject(records.data(), 1), 0u);
    EXPECT_EQ(X11Desktop::cursorPos(name), std::nullopt);
    log::setPrintSink({});
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(),
              "[x11] the connection to the X display " + name + " was lost; remote control stops using it");
}
