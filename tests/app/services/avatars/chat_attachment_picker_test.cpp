// The chat input's attachment entry on this computer: straight to choosing files,
// without waiting for the chat input's action.
#include "services/avatars/chat_attachment_picker.h"

#include "foundation/async.h"
#include "support/await.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qm;

TEST(ChatAttachmentPickerTest, GoesStraightToFilesAndDoesNotWaitForTheAction) {
    QList<ChatAttachmentSource> asked;
    Completer<void> chosen;
    bool finished = false;
    int kept = 7; // captured by the action, read after the entry has completed
    int seen = 0;
    ChatAttachmentPick onPick = [&asked, &chosen, &finished, &seen,
                                 kept](ChatAttachmentSource source) -> QCoro::Task<void> {
        asked << source;
        co_await chosen;
        seen = kept;
        finished = true;
    };
    test::await(openChatAttachmentPicker(std::move(onPick)));
    EXPECT_EQ(asked, (QList<ChatAttachmentSource>{ChatAttachmentSource::files}));
    EXPECT_FALSE(finished);
    chosen.complete();
    for (int i = 0; i < 10 && !finished; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(seen, 7);
    test::await(openChatAttachmentPicker({}));
}
