// The exception guard of channel handlers, in-process (the event loop's guard is
// exercised through the program in program_test.cpp).
#include "native_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

class NativeGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        qm::setNativeExceptionStream(out);
        messenger.setGuard(qm::nativeExceptionMessengerGuard());
    }
    void TearDown() override {
        qm::setNativeExceptionStream(nullptr);
        std::fclose(out);
    }
    std::string written() {
        std::string text;
        std::rewind(out);
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out))
            text.append(buffer, n);
        return text;
    }
    std::FILE *out = nullptr;
    qm::Messenger messenger;
};

TEST_F(NativeGuardTest, AThrowingChannelHandlerIsReportedAndLaterCallsStillWork) {
    int calls = 0;
    messenger.setHandler(QStringLiteral("plugin/x"), [&calls](const qm::MethodCall &call) -> qm::MethodResult {
        ++calls;
        if (call.method == QLatin1String("std"))
            throw std::runtime_error("disk is full");
        if (call.method == QLatin1String("other"))
            throw 3.5;
        return qm::MethodResult::success(call.argument);
    });

    const qm::MethodResult a = messenger.invoke(QStringLiteral("plugin/x"), {QStringLiteral("std"), {}});
    EXPECT_EQ(a.kind(), qm::MethodResult::Kind::Error);
    EXPECT_EQ(a.errorCode(), QStringLiteral("native_exception"));
    EXPECT_EQ(a.errorMessage(), QStringLiteral("disk is full"));

    const qm::MethodResult b = messenger.invoke(QStringLiteral("plugin/x"), {QStringLiteral("other"), {}});
    EXPECT_EQ(b.kind(), qm::MethodResult::Kind::Error);

    const qm::MethodResult c = messenger.invoke(QStringLiteral("plugin/x"), {QStringLiteral("ok"), 5});
    EXPECT_TRUE(c.isSuccess());
    EXPECT_EQ(c.value(), QVariant(5));
    EXPECT_EQ(calls, 3);

    EXPECT_EQ(written(), "[runner] caught native exception from plugin callback: disk is full\n"
                         "[runner] caught unknown native exception from plugin callback\n");
}

TEST_F(NativeGuardTest, ReportsGoToStandardErrorByDefault) {
    qm::setNativeExceptionStream(nullptr);
    testing::internal::CaptureStderr();
    qm::reportNativeException(std::logic_error("bad state"));
    qm::reportUnknownNativeException();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[runner] caught native exception from plugin callback: bad state\n"
              "[runner] caught unknown native exception from plugin callback\n");
}

} // namespace
