#include "common/text/html_utils.h"

#include <gtest/gtest.h>

namespace {

using qm::HtmlUtils;

QString cp(std::initializer_list<char32_t> codePoints) {
    QString out;
    for (char32_t c : codePoints)
        out += QString::fromUcs4(&c, 1);
    return out;
}

struct Case {
    const char *name;
    QString input;
    QString expected;
};

class DecodeEntities : public testing::TestWithParam<Case> {};

TEST_P(DecodeEntities, GivesTheBodyText) {
    EXPECT_EQ(HtmlUtils::decodeHtmlEntities(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEntities,
    testing::Values(Case{"empty", "", ""}, Case{"named", "Tom &amp; Jerry", "Tom & Jerry"},
                    Case{"no_entity_unchanged", "a & b", "a & b"},
                    Case{"no_entity_keeps_tags", "<b>hi</b> &amp no semicolon", "<b>hi</b> &amp no semicolon"},
                    Case{"escaped_tags_stay_text", "&lt;b&gt;hi&lt;/b&gt;", "<b>hi</b>"},
                    Case{"real_tags_dropped", "<p>Fish &amp; <b>chips</b></p>", "Fish & chips"},
                    Case{"decimal_and_hex", "it&#39;s &#x27;ok&#X27; &#8212;", "it's 'ok' \u2014"},
                    Case{"numeric_c1_is_windows_1252", "&#150; &#x80;", "\u2013 \u20AC"},
                    Case{"numeric_zero_and_out_of_range", "a&#0;b&#x110000;c&#xD800;", "a\uFFFDb\uFFFDc\uFFFD"},
                    Case{"astral_numeric", "&#128512;", cp({0x1F600})},
                    Case{"two_code_point_entity", "&NotEqualTilde;", cp({0x2242, 0x338})},
                    Case{"nbsp", "a&nbsp;b", "a\u00A0b"}, Case{"unknown_named_kept", "&bogus; &amp;", "&bogus; &"},
                    Case{"legacy_without_semicolon", "&notit; &amp;", "\u00ACit; &"},
                    Case{"longest_match", "&notin; &amp;", "\u2209 &"},
                    Case{"hash_without_digits", "&#; &#x; &amp;", "&#; &#x; &"},
                    Case{"leading_space_dropped_trailing_kept", "  a &amp; b  ", "a & b  "},
                    Case{"crlf_normalised", "a&amp;\r\nb\rc", "a&\nb\nc"},
                    Case{"comment_dropped", "a<!-- &amp; -->&amp;b", "a&b"},
                    Case{"head_elements_outside_body", "<title>T &amp; U</title>x &amp; y", "x & y"},
                    Case{"script_in_body_is_text", "x<script>if (a<b) 1;</script> &amp;", "xif (a<b) 1; &"},
                    Case{"textarea_decodes_and_drops_first_newline", "<textarea>\n&lt;a&gt;</textarea>", "<a>"},
                    Case{"pre_drops_first_newline", "<pre>\nline &amp; more</pre>", "line & more"},
                    Case{"stray_less_than", "1 < 2 &amp;&amp; 3 > 2", "1 < 2 && 3 > 2"},
                    Case{"unclosed_tag_dropped", "a &amp; b <span class=\"x", "a & b "},
                    Case{"quoted_attribute_with_gt", "<a title=\"1 > 0\">x</a>&amp;", "x&"},
                    Case{"template_content_not_in_body", "a<template>hidden</template>&amp;", "a&"},
                    Case{"frameset_has_no_body", "<frameset></frameset>&amp;", "<frameset></frameset>&amp;"}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

class Normalize : public testing::TestWithParam<Case> {};

TEST_P(Normalize, MakesTextFitToShow) {
    EXPECT_EQ(HtmlUtils::normalizeDisplayText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Normalize,
    testing::Values(Case{"empty", "", ""},
                    Case{"apostrophe_windows_1252", cp({'i', 't', 0xE2, 0x20AC, 0x2122, 's'}), "it's"},
                    Case{"repair_e_acute", cp({'C', 'a', 'f', 0xC3, 0xA9}), "Caf\u00E9"},
                    Case{"repair_pound", cp({0xC2, 0xA3, '5'}), "\u00A35"},
                    Case{"replacement_removed", cp({'a', 0xFFFD, 'b', 0xFFFD}), "ab"},
                    Case{"bullet_latin1", cp({0xE2, 0x80, 0xA2, ' ', 'x'}), "\u2022 x"},
                    Case{"em_dash_with_emoji_not_repaired_but_tabled",
                         cp({'a', 0xE2, 0x20AC, 0x201D, 'b', ' ', 0x1F600}), cp({'a', 0x2014, 'b', ' ', 0x1F600})},
                    Case{"ellipsis", cp({'w', 'a', 'i', 't', 0xE2, 0x20AC, 0xA6}), "wait\u2026"},
                    Case{"quotes", cp({0xE2, 0x20AC, 0x153, 'h', 'i', 0xE2, 0x20AC, 0x9D}), "\"hi\""},
                    Case{"sparkles", cp({0xE2, 0x153, 0xA8, '!'}), "\u2728!"},
                    Case{"entity_then_repair", "Caf&#195;&#169; &amp; more", "Caf\u00E9 & more"},
                    Case{"lone_c2_removed", cp({'a', 0xC2, ' ', 'b'}), "a b"},
                    Case{"c1_controls_removed", cp({'a', 0x85, 'b', 0x9F, 'c'}), "abc"},
                    Case{"malformed_utf8_left_as_is", cp({0xC3, 0xA9, 0xC3, 'x'}), cp({0xC3, 0xA9, 0xC3, 'x'})},
                    Case{"plain_text_unchanged", "Just a normal line.", "Just a normal line."}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(HtmlUtilsRepair, OnlyRepairsSingleByteTextWithTheUtf8Shape) {
    // Shape present and decodes cleanly.
    EXPECT_EQ(HtmlUtils::repairUtf8Mojibake(cp({0xC3, 0xBC, 'b', 'e', 'r'})), "\u00FCber");
    // No lead byte followed by a continuation byte: unchanged even though it is Latin-1.
    EXPECT_EQ(HtmlUtils::repairUtf8Mojibake(cp({0xE9, 't', 0xE9})), cp({0xE9, 't', 0xE9}));
    // A character above U+00FF stops the repair.
    EXPECT_EQ(HtmlUtils::repairUtf8Mojibake(cp({0xC3, 0xA9, 0x2019})), cp({0xC3, 0xA9, 0x2019}));
    // A malformed sequence anywhere leaves the text as it was.
    EXPECT_EQ(HtmlUtils::repairUtf8Mojibake(cp({0xC3, 0xA9, 0xFF})), cp({0xC3, 0xA9, 0xFF}));
    EXPECT_EQ(HtmlUtils::repairUtf8Mojibake(QString()), QString());
}

TEST(HtmlUtilsFallback, ReplacesTheCommonEntitiesInOrder) {
    EXPECT_EQ(HtmlUtils::replaceCommonEntities("&#x27;a&#39; &quot;b&quot; &amp;lt; &lt;c&gt;&nbsp;d"),
              "'a' \"b\" < <c> d");
}

} // namespace
