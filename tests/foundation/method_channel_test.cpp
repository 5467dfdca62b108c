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

TEST(MethodChannelTest, WhenHandledRunsOnceTheChannelHasAHandler) {
    qm::Messenger messenger;
    QStringList ran;
    messenger.whenHandled(QStringLiteral("a"), [&] { ran << QStringLiteral("a1"); });
    messenger.whenHandled(QStringLiteral("a"), [&] { ran << QStringLiteral("a2"); });
    messenger.whenHandled(QStringLiteral("b"), [&] { ran << QStringLiteral("b"); });
    EXPECT_TRUE(ran.isEmpty());

    messenger.setHandler(QStringLiteral("a"), [](const qm::MethodCall &) { return qm::MethodResult::success(); });
    EXPECT_EQ(ran, QStringList({QStringLiteral("a1"), QStringLiteral("a2")}));
    messenger.setHandler(QStringLiteral("a"), [](const qm::MethodCall &) { return qm::MethodResult::success(); });
    EXPECT_EQ(ran.size(), 2) << "each waiter runs once";

    messenger.whenHandled(QStringLiteral("a"), [&] { ran << QStringLiteral("a3"); });
    EXPECT_EQ(ran.last(), QStringLiteral("a3")) << "a channel handled already runs it at once";
    EXPECT_FALSE(ran.contains(QStringLiteral("b")));
}
