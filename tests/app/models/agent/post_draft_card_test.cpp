// How the post draft card reads a draft: its text, its state and its platforms.

#include "models/agent/post_draft_card.h"

#include <gtest/gtest.h>

using qm::PostDraftCard;

TEST(PostDraftCardReading, TextIsTheFirstNonBlankTextField) {
    EXPECT_EQ(PostDraftCard::textOf({{"content", "  "}, {"body", 5}, {"caption", " cap "}, {"description", "d"}}),
              QStringLiteral(" cap "));
    EXPECT_EQ(PostDraftCard::textOf({{"description", "d"}}), QStringLiteral("d"));
    EXPECT_EQ(PostDraftCard::textOf({}), QString());
}

TEST(PostDraftCardReading, StatesFoldIntoSixWords) {
    const QList<QPair<QString, QString>> table = {
        {"Published", "posted"},
        {"posted", "posted"},
        {"completed", "posted"},
        {" success ", "posted"},
        {"publishing", "posting"},
        {"posting", "posting"},
        {"posting_on_device", "posting"},
        {"processing", "posting"},
        {"partial", "partial"},
        {"partially_posted", "partial"},
        {"error", "failed"},
        {"failed", "failed"},
        {"scheduled", "scheduled"},
        {"approved_scheduled", "scheduled"},
        {"approved", "scheduled"},
        {"pending_approval", "approval"},
        {"awaiting_approval", "approval"},
        {"draft", ""},
        {"", ""},
    };
    for (const auto &[status, state] : table)
        EXPECT_EQ(PostDraftCard::recordState(status), state) << status.toStdString();
}

TEST(PostDraftCardReading, PlatformNamesAreJoinedWithoutRepeats) {
    EXPECT_EQ(PostDraftCard::platformLabel({"x", "Twitter", " linkedin ", "", "  ", "Mastodon "}),
              QStringLiteral("X + LinkedIn + Mastodon"));
    EXPECT_EQ(PostDraftCard::platformLabel({"youtube", "quillmere", "threads", "facebook"}),
              QStringLiteral("YouTube + Quillmere + Threads + Facebook"));
    EXPECT_EQ(PostDraftCard::platformLabel({}), QString());
}
