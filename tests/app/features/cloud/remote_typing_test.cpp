// The remote screen's typing engine: what typed text becomes through its actions,
// the host's platform flag and its notice, and an engine that is disposed.

#include "features/cloud/input/remote_typing.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using qm::RemoteTyping;

namespace {

struct Recorder {
    QStringList calls;
    RemoteTyping::Actions actions() {
        RemoteTyping::Actions a;
        a.combination = [this](const QString &c) { calls << "combo:" + c; };
        a.key = [this](const qm::RemoteKey &key) { calls << "key:" + QString::number(key.code) + ":" + key.name; };
        a.text = [this](const QString &t) { calls << "text:" + t; };
        return a;
    }
};

} // namespace

TEST(RemoteTyping, TextGoesOutAsRunsBetweenEnterAndTabPresses) {
    struct Case {
        QString text;
        QStringList calls;
        bool lineBreak;
    };
    const QList<Case> cases = {
        {"", {}, false},
        {"hello", {"text:hello"}, false},
        {"one\ntwo", {"text:one", "key:66:Return", "text:two"}, true},
        {"a\r\nb", {"text:a", "key:66:Return", "text:b"}, true},
        {"\tx\t", {"key:61:Tab", "text:x", "key:61:Tab"}, false},
        // A family emoji and a flag are one character each; an accent stays on its letter.
        {QString::fromUtf8("e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467\n"),
         {QString::fromUtf8("text:e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467"), "key:66:Return"},
         true},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        RemoteTyping typing(recorder.actions());
        EXPECT_EQ(typing.emitText(c.text), c.lineBreak) << c.text.toStdString();
        EXPECT_EQ(recorder.calls, c.calls) << c.text.toStdString();
    }
}

TEST(RemoteTyping, TheHostsPlatformIsToldOnlyWhenItChanges) {
    Recorder recorder;
    RemoteTyping typing(recorder.actions());
    QSignalSpy changed(&typing, &RemoteTyping::hostIsMacChanged);
    EXPECT_FALSE(typing.hostIsMac());
    typing.setHostIsMac(false);
    EXPECT_EQ(changed.count(), 0);
    typing.setHostIsMac(true);
    typing.setHostIsMac(true);
    EXPECT_TRUE(typing.hostIsMac());
    EXPECT_EQ(changed.count(), 1);
    typing.setHostIsMac(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(typing.takeModsForPress().isEmpty()) << "nothing latches a modifier";
}

TEST(RemoteTyping, ADisposedEngineSendsNothing) {
    Recorder recorder;
    RemoteTyping typing(recorder.actions());
    typing.combination("ctrl+c");
    EXPECT_EQ(recorder.calls, QStringList{"combo:ctrl+c"});
    typing.dispose();
    EXPECT_FALSE(typing.emitText("late\n"));
    typing.combination("ctrl+v");
    EXPECT_EQ(recorder.calls, QStringList{"combo:ctrl+c"});
    EXPECT_TRUE(typing.disposed());
}
