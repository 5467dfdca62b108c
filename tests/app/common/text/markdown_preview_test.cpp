#include "common/text/markdown_preview.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    QString input;
    QString expected;
};

class MarkdownPreview : public testing::TestWithParam<Case> {};

TEST_P(MarkdownPreview, GivesOnePlainLine) { EXPECT_EQ(qm::markdownToPreview(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownPreview,
    testing::Values(Case{"empty", "", ""},
                    Case{"heading_bold_italic_link_escapes",
                         "# Title\n\n**Bold** and _it_ [link](https://x.example/a \"t\") \\*not italic\\*",
                         "Title Bold and it link *not italic*"},
                    Case{"code_fence", "```dart\ncode\n```", "code"}, Case{"horizontal_rule", "---", ""},
                    Case{"spaced_rule_between_lines", "a\n _ _ _ \nb", "a b"},
                    Case{"image_alt_text", "See ![a cat](cat.png) here", "See a cat here"},
                    Case{"reference_link", "[docs][1] and more", "docs and more"},
                    Case{"auto_link", "Go to <https://example.com/x?y=1> now", "Go to https://example.com/x?y=1 now"},
                    Case{"quote_and_bullets", "> quoted\n- one\n* two\n+ three", "quoted one two three"},
                    Case{"deep_heading_needs_space", "###### six\n#nospace", "six #nospace"},
                    Case{"strike_and_inline_code", "~~old~~ `new()` ``a`b``", "old new() ab"},
                    Case{"underscores_inside_words_stay", "snake_case_name and _em_", "snake_case_name and em"},
                    Case{"leftover_marks_removed", "**unclosed and __also", "unclosed and also"},
                    Case{"single_marks_at_word_edges", "*start and end_ mid*dle", "start and end mid*dle"},
                    Case{"escaped_brackets_not_a_link", "\\[not a link\\](x)", "[not a link](x)"},
                    Case{"escaped_backslash", "a\\\\b", "a\\b"},
                    Case{"unrelated_private_use_kept", QString("x") + QChar(0xE005) + "\\#",
                         QString("x") + QChar(0xE005) + "#"},
                    Case{"whitespace_collapsed", "  many \t spaces\r\n\n and\u00A0lines  ", "many spaces and lines"}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
