#include "features/main/view/search_agent/text/agent_chat_inline.h"

#include "core/api_client.h"

#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QString own(const QString &path) {
    QUrl site(EnvConfig::websiteBaseUrl());
    return site.scheme() + QStringLiteral("://") + site.host() + path;
}

// The runs' texts joined, for what a person reads.
QString plain(const QList<InlineRun> &runs) {
    QString out;
    for (const InlineRun &run : runs)
        out += run.text;
    return out;
}

// The run showing text; a fixed empty run (and a failure naming what was shown)
// when there is none.
const InlineRun *runWith(const QList<InlineRun> &runs, const QString &text) {
    for (const InlineRun &run : runs) {
        if (run.text == text)
            return &run;
    }
    QStringList shown;
    for (const InlineRun &run : runs)
        shown.append(QLatin1Char('[') + run.text + QLatin1Char(']'));
    ADD_FAILURE() << "no run " << text.toStdString() << " among " << shown.join("").toStdString();
    static const InlineRun none;
    return &none;
}

QList<InlineRun> render(const QString &text) {
    return AgentChatUIElements::parseHtmlToRuns(AgentChatUIElements::convertMarkdownToHtml(text));
}

} // namespace

TEST(AgentInlineMarkdown, RewritesTheNineFormsIntoMarkup) {
    struct Case {
        const char *text;
        const char *markup;
    };
    const Case cases[] = {
        {"**b** *i* _u_ ~~s~~ `c`", "<strong>b</strong> <em>i</em> <em>u</em> <s>s</s> <code>c</code>"},
        {"see [the docs](https://example.org/a)", "see <a href=\"https://example.org/a\">the docs</a>"},
        {"[bad](javascript:alert(1))", "[bad](javascript:alert(1))"},
        {"go to https://www.example.org/path/x.", "go to <a href=\"https://www.example.org/path/x\">example.org</a>."},
        {"**https://example.org/x**", "<strong><a href=\"https://example.org/x\">example.org</a></strong>"},
        {"@bob hi", "<a href=\"https://twitter.com/bob\" data-platform=\"twitter\" data-handle=\"true\">@bob</a> hi"},
        {"mail me at a@bob.com", "mail me at a@bob.com"},
        {"@abcdefghijklmnop is too long", "@abcdefghijklmnop is too long"},
        {"#1 and #tag", "#1 and <a href=\"https://twitter.com/search?q=%23tag\" data-hashtag=\"true\">#tag</a>"},
        // A character reference is its character, never a hashtag.
        {"&#35;x stays", "#x stays"},
        {"\\#tag and \\@bob", "#tag and @bob"},
        {"&amp; @bob",
         "&amp; <a href=\"https://twitter.com/bob\" data-platform=\"twitter\" data-handle=\"true\">@bob</a>"},
        // Rewrites never reach inside an address already linked.
        {"https://example.org/#top and https://example.org/_a_/",
         "<a href=\"https://example.org/#top\">example.org</a> and <a "
         "href=\"https://example.org/_a_/\">example.org</a>"},
        // CommonMark: a code span is its text as written; a mark inside a word is not one.
        {"`**not code-safe**`", "<code>**not code-safe**</code>"},
        {"snake_case_name and `a < b`", "snake_case_name and <code>a &lt; b</code>"},
        // Each line is words, never a block: a heading's "1." and a line's "- " stay.
        {"1. Setup\n- not a list\n_it_ starts", "1. Setup\n- not a list\n<em>it</em> starts"},
        {"\\*not italic\\* and a < b", "*not italic* and a &lt; b"},
        // Links only to web addresses; any other is its text as written; an image is a
        // link to it; mail and "www." addresses stay text.
        {"[mail](mailto:a@b.example) [x](file:///etc/passwd)", "[mail](mailto:a@b.example) [x](file:///etc/passwd)"},
        {"![a cat](https://example.org/cat.png)", "<a href=\"https://example.org/cat.png\">a cat</a>"},
        {"see www.example.org", "see www.example.org"},
        {"[**bold** link](https://example.org/b)", "<a href=\"https://example.org/b\"><strong>bold</strong> link</a>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentChatUIElements::convertMarkdownToHtml(QString::fromUtf8(c.text)), QString::fromUtf8(c.markup))
            << c.text;
    }
}

TEST(AgentInlineMarkdown, AMentionTakesItsPlatformFromTheFirstAppearance) {
    const QString markup =
        AgentChatUIElements::convertMarkdownToHtml(QStringLiteral("Follow me on Instagram @amy, later @amy again"));
    EXPECT_EQ(markup.count(QStringLiteral("https://www.instagram.com/amy")), 2) << markup.toStdString();
    EXPECT_TRUE(AgentChatUIElements::convertMarkdownToHtml(QStringLiteral("tiktok: @kay"))
                    .contains(QStringLiteral("https://www.tiktok.com/@kay")));
}

TEST(AgentInlineRuns, StylesFollowTheOpenElements) {
    const QList<InlineRun> runs = render(QStringLiteral("**bold** *it* _us_ ~~gone~~ `mono`"));
    EXPECT_EQ(plain(runs), "bold it us gone mono");
    EXPECT_EQ(runWith(runs, "bold")->style.weight, 700);
    EXPECT_TRUE(runWith(runs, "it")->style.italic);
    EXPECT_TRUE(runWith(runs, "us")->style.italic);
    EXPECT_EQ(runWith(runs, "gone")->style.line, InlineStyle::Line::lineThrough);
    EXPECT_TRUE(runWith(runs, "mono")->style.monospace);
    EXPECT_EQ(runWith(runs, "mono")->style.background, QColor(0x9E, 0x9E, 0x9E, 51));
}

TEST(AgentInlineRuns, EntitiesAreDecodedOnlyAfterTagsAreFound) {
    struct Case {
        const char *markup;
        const char *shown;
        int boldRuns;
    };
    const Case cases[] = {
        // An escaped tag shows as typed; it never becomes markup.
        {"&lt;b&gt;word&lt;/b&gt;", "<b>word</b>", 0},
        {"a <b>real</b> tag", "a real tag", 1},
        // An escaped entity is decoded once, never twice.
        {"&amp;lt;b&amp;gt; and &amp;quot;", "&lt;b&gt; and &quot;", 0},
        {"x &#x41;&#66; &#xD800; &#1114112; &nbsp;y", "x AB &#xD800; &#1114112;  y", 0},
        {"one < two", "one < two", 0},
        {"a <unknown> b", "a  b", 0},
        {"<b>bold to the end", "bold to the end", 1},
        {"</b>stray close", "stray close", 0},
    };
    for (const Case &c : cases) {
        const QList<InlineRun> runs = AgentChatUIElements::parseHtmlToRuns(QString::fromUtf8(c.markup));
        EXPECT_EQ(plain(runs), QString::fromUtf8(c.shown)) << c.markup;
        const auto bold =
            std::count_if(runs.begin(), runs.end(), [](const InlineRun &r) { return r.style.weight == 700; });
        EXPECT_EQ(bold, c.boldRuns) << c.markup;
    }
}

TEST(AgentInlineRuns, OnlyWebLinksOpen) {
    struct Case {
        const char *markup;
        bool openable;
    };
    const Case cases[] = {
        {"<a href=\"https://example.org\">x</a>", true},
        {"<a href=\"HTTP://example.org/a\">x</a>", true},
        {"<a href=\"javascript:alert(1)\">x</a>", false},
        {"<a href=\"file:///etc/passwd\">x</a>", false},
        {"<a href=\"quillmere://auth/action?mode=x\">x</a>", false},
        {"<a href=\"data:text/html,hi\">x</a>", false},
        {"<a href=\"https:///nohost\">x</a>", false},
        {"<a>x</a>", false},
    };
    for (const Case &c : cases) {
        const QList<InlineRun> runs = AgentChatUIElements::parseHtmlToRuns(QString::fromUtf8(c.markup));
        ASSERT_EQ(runs.size(), 1) << c.markup;
        EXPECT_EQ(runs.first().openable, c.openable) << c.markup;
        // What cannot be opened does not look like a link either.
        EXPECT_EQ(runs.first().style.line == InlineStyle::Line::underline, c.openable) << c.markup;
    }
    EXPECT_FALSE(AgentChatText::openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(AgentChatText::openLink(QStringLiteral("file:///etc/passwd")));

    // What is not openable is written without an anchor, so nothing can activate it.
    const QString html = AgentChatUIElements::buildHtmlText(QStringLiteral("<a href=\"javascript:x()\">tap</a>"));
    EXPECT_FALSE(html.contains(QStringLiteral("<a "))) << html.toStdString();
    EXPECT_TRUE(AgentChatUIElements::buildHtmlText(QStringLiteral("https://example.org/a"))
                    .contains(QStringLiteral("<a href=\"https://example.org/a\">")));
}

TEST(AgentInlineRuns, LinksAreColouredByPlatformAndItemLinksTakeTheAccent) {
    InlineTheme theme;
    theme.accent = QColor(0x12, 0x34, 0x56);
    QList<InlineRun> runs = AgentChatUIElements::parseHtmlToRuns(
        AgentChatUIElements::convertMarkdownToHtml(
            QStringLiteral("#tag https://youtu.be/x https://dropbox.com/a/b https://example.org")),
        theme);
    EXPECT_EQ(runWith(runs, "#tag")->style.color, QColor::fromRgba(0xFF1DA1F2));
    EXPECT_EQ(runWith(runs, "YouTube video")->style.color, QColor::fromRgba(0xFFFF0000));
    // A host that ends in X's one-letter domain counts as that platform, label and all.
    EXPECT_EQ(runWith(runs, "dropbox.com")->style.color, QColor::fromRgba(0xFF1DA1F2));
    const InlineRun *plainLink = runWith(runs, "example.org");
    EXPECT_EQ(plainLink->style.color, QColor::fromRgba(0xFF8B7BF7));
    EXPECT_EQ(plainLink->style.line, InlineStyle::Line::underline);
    EXPECT_EQ(plainLink->style.weight, 500);

    const QString item = own(QStringLiteral("/ai/image?id=1"));
    runs = AgentChatUIElements::parseHtmlToRuns(
        QStringLiteral("<a href=\"") + item + QStringLiteral("\">my <b>pic</b></a> after"), theme);
    ASSERT_GE(runs.size(), 4);
    EXPECT_TRUE(runs.at(0).glyph);
    EXPECT_EQ(runs.at(0).text, AgentChatUIElements::itemLinkIcon("image") + QChar(0x2009));
    EXPECT_EQ(runs.at(1).text, "my ");
    EXPECT_EQ(runs.at(1).style.color, theme.accent);
    EXPECT_EQ(runs.at(1).style.weight, 600);
    EXPECT_EQ(runs.at(1).style.line, InlineStyle::Line::none);
    EXPECT_EQ(runs.at(1).style.background, QColor(0x12, 0x34, 0x56, 31));
    // The glyph comes before the first piece of the link only.
    EXPECT_FALSE(runs.at(2).glyph);
    EXPECT_EQ(runs.at(2).text, "pic");
    EXPECT_TRUE(runs.at(2).openable);
    EXPECT_EQ(runs.at(3).text, " after");
    EXPECT_TRUE(runs.at(3).href.isEmpty());
}

TEST(AgentInlineRuns, TheRichTextShowsTheStylesAPersonSees) {
    InlineTheme theme;
    const QString html = AgentChatUIElements::buildHtmlText(
        QStringLiteral("**B** ~~S~~ https://example.org &lt;i&gt;x&lt;/i&gt;\nline two"), theme);
    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("B S example.org <i>x</i>\nline two"));
    QMap<QString, QTextCharFormat> formats;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formats.insert(it.fragment().text(), it.fragment().charFormat());
    }
    EXPECT_EQ(formats.value("B").fontWeight(), 700);
    EXPECT_TRUE(formats.value("S").fontStrikeOut());
    EXPECT_TRUE(formats.value("example.org").isAnchor());
    EXPECT_EQ(formats.value("example.org").anchorHref(), "https://example.org");
    EXPECT_EQ(formats.value("example.org").foreground().color(), QColor::fromRgba(0xFF8B7BF7));
}

TEST(AgentInlineLabels, BareAddressesGetShortLabels) {
    struct Case {
        const char *address;
        const char *label;
    };
    const Case cases[] = {
        {"https://twitter.com/jack", "@jack"},
        {"https://x.com/jack/status/20", "jack's post"},
        {"https://twitter.com/", "twitter.com"},
        {"https://twitter.com/a/b", "twitter.com"},
        {"https://www.instagram.com/p/abc", "Instagram post"},
        {"https://instagram.com/reel/abc", "Instagram reel"},
        {"https://instagram.com/amy", "@amy"},
        {"https://www.youtube.com/watch?v=1", "YouTube video"},
        {"https://youtu.be/abc", "YouTube video"},
        {"https://youtube.com/@chan/videos", "@chan/videos"},
        {"https://youtube.com/channel/x", "YouTube channel"},
        {"https://www.tiktok.com/@kay/video/1", "TikTok video"},
        {"https://www.tiktok.com/@kay", "@kay"},
        {"https://tiktok.com/discover", "tiktok.com"},
        {"https://www.linkedin.com/in/jane/", "LinkedIn: jane"},
        {"https://linkedin.com/posts/x", "LinkedIn post"},
        {"https://reddit.com/r/cpp/comments", "r/cpp"},
        {"https://reddit.com/u/bob", "u/bob"},
        {"https://www.example.org/some/path", "example.org"},
        {"https://exa mple.org/path", "https://exa mple.org/path"},
        {"https://exa mple.org/a-much-longer-path-here", "https://exa mple.org/a-much-longer-pa..."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentChatUIElements::formatUrlDisplay(QString::fromUtf8(c.address)), QString::fromUtf8(c.label))
            << c.address;
    }
}
