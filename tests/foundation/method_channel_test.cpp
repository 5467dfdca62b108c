#include "foundation/method_channel.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(MethodChannelTest, CallsReachTheHandlerOfTheirChannel) {
    Messenger messenger;
    MethodChannel channel(&messenger, "quillmere/test");
    EXPECT_EQ(channel.invokeMethod("ping").kind(), MethodResult::Kind::MissingHandler);
    QString seenMethod;
    QVariant seenArg;
    channel.setMethodCallHandler([&](const MethodCall &call) {
        seenMethod = call.method;
        seenArg = call.argument;
        if (call.method == "ping")
            return MethodResult::success("pong");
        return MethodResult::notImplemented();
    });
    EXPECT_EQ(channel.invokeMethod("ping", true), MethodResult::success("pong"));
    EXPECT_EQ(seenMethod, "ping");
    EXPECT_EQ(seenArg, QVariant(true));
    EXPECT_EQ(channel.invokeMethod("other").kind(), MethodResult::Kind::NotImplemented);
    EXPECT_EQ(MethodChannel(&messenger, "quillmere/else").invokeMethod("ping").kind(),
              MethodResult::Kind::MissingHandler);
}

TEST(MethodChannelTest, GuardSeesHandlerExceptions) {
    Messenger messenger;
    messenger.setHandler("c", [](const MethodCall &) -> MethodResult { throw std::runtime_error("plugin broke"); });
    QString caught;
    messenger.setGuard([&](const std::function<MethodResult()> &run) {
        try {
            return run();
        } catch (const std::exception &e) {
            caught = e.what();
            return MethodResult::error("native_exception", e.what());
        }
    });
    auto r = messenger.invoke("c", {"m", {}});
    EXPECT_EQ(r.errorCode(), "native_exception");
    EXPECT_EQ(caught, "plugin broke");
}
