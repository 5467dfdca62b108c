#include "common/text/markdown_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

struct PreviewCase {
    const char *name;
    QString input;
    QString expected;
};

class MarkdownPreview : public testing::TestWithParam<PreviewCase> {};

TEST_P(MarkdownPreview, GivesOnePlainLine) { EXPECT_EQ(qm::markdownToPreview(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownPreview,
    testing::Values(
        PreviewCase{"empty", "", ""},
        PreviewCase{"heading_bold_italic_link_escapes",
                    "# Title\n\n**Bold** and _it_ [link](https://x.example/a \"t\") \\*not italic\\*",
                    "Title Bold and it link *not italic*"},
        PreviewCase{"code_fence", "```dart\ncode\n```", "code"}, PreviewCase{"horizontal_rule", "---", ""},
        PreviewCase{"spaced_rule_between_lines", "a\n _ _ _ \nb", "a b"},
        PreviewCase{"image_alt_text", "See ![a cat](cat.png) here", "See a cat here"},
        PreviewCase{"reference_link", "[docs][1] and more\n\n[1]: https://x.example/docs", "docs and more"},
        // CommonMark: a reference to no definition is text as written (as the chat shows it).
        PreviewCase{"undefined_reference_as_written", "[docs][1] and more", "[docs][1] and more"},
        PreviewCase{"auto_link", "Go to <https://example.com/x?y=1> now", "Go to https://example.com/x?y=1 now"},
        PreviewCase{"quote_and_bullets", "> quoted\n- one\n* two\n+ three", "quoted one two three"},
        PreviewCase{"deep_heading_needs_space", "###### six\n#nospace", "six #nospace"},
        PreviewCase{"strike_and_inline_code", "~~old~~ `new()` ``a`b``", "old new() a`b"},
        PreviewCase{"underscores_inside_words_stay", "snake_case_name and _em_", "snake_case_name and em"},
        PreviewCase{"leftover_marks_removed", "**unclosed and __also", "unclosed and also"},
        // CommonMark: "*" inside a word closes emphasis ("_" would not).
        PreviewCase{"single_marks_at_word_edges", "*start and end_ mid*dle", "start and end middle"},
        PreviewCase{"underscore_inside_a_word_does_not_close", "_start and mid_dle", "start and mid_dle"},
        PreviewCase{"nested_lists_and_a_table", "- a\n  - b\n\n| x | y |\n|---|---|\n| 1 | 2 |", "a b x y 1 2"},
        PreviewCase{"html_kept_as_text", "<b>bold</b> and <div>\nblock\n</div>", "<b>bold</b> and <div> block </div>"},
        PreviewCase{"task_list", "- [x] done\n- [ ] open", "done open"},
        PreviewCase{"escaped_brackets_not_a_link", "\\[not a link\\](x)", "[not a link](x)"},
        PreviewCase{"escaped_backslash", "a\\\\b", "a\\b"},
        PreviewCase{"unrelated_private_use_kept", QString("x") + QChar(0xE005) + "\\#",
                    QString("x") + QChar(0xE005) + "#"},
        PreviewCase{"whitespace_collapsed", "  many \t spaces\r\n\n and\u00A0lines  ", "many spaces and lines"}),
    [](const testing::TestParamInfo<PreviewCase> &info) { return info.param.name; });

// This thread's processor time, in nanoseconds: what the preview itself costs, whatever
// else the machine runs meanwhile (on two busy cores the wall clock of the larger text
// counted other programs' turns too).
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The fastest of a few previews of text, in nanoseconds of this thread's processor time.
qint64 fastestPreviewNs(const QString &text, int tries) {
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < tries; ++i) {
        const qint64 start = threadCpuNs();
        const QString preview = qm::markdownToPreview(text);
        best = std::min(best, threadCpuNs() - start);
        EXPECT_FALSE(preview.isEmpty());
    }
    return best;
}

TEST(MarkdownPreviewTime, GrowsInProportionToTheTextForMarksThatNeverClose) {
    // One long line of every opening mark that finds no closing one (each used to be
    // looked for again from every later start), and links whose title never closes.
    const QStringList shapes = {"**a ", "__a ", "~~a ", "*a ", "_a ", "[a ", "![a ", "<http://a<", "[a](b \"", "`a "};
    for (const QString &shape : shapes) {
        SCOPED_TRACE(shape.toStdString());
        const QString small = shape.repeated(14 * 1024 / shape.size());
        const QString large = shape.repeated(140 * 1024 / shape.size());
        const qint64 smallNs = std::max<qint64>(fastestPreviewNs(small, 7), 1);
        const qint64 largeNs = fastestPreviewNs(large, 5);
        // Ten times the text: about ten times the time, where the square would be a hundred.
        // The larger text's cache misses stretch the linear ratio to about 20 (up to 30 on
        // a busy machine), so the bound sits at 50, still half the square's.
        EXPECT_LT(double(largeNs) / double(smallNs), 50.0) << smallNs << " ns, then " << largeNs << " ns";
    }
}

} // namespace
