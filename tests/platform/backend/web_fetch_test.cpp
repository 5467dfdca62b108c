#include "backend_test_support.h"

#include "platform/backend/relay/web_fetch.h"
#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QFile>

using namespace qm::platform;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;

namespace {

TEST(PublicAddressTest, OnlyPublicAddressesMayBeFetched) {
    const QList<QPair<const char *, bool>> rows = {
        {"8.8.8.8", true},
        {"1.1.1.1", true},
        {"93.184.216.34", true},
        {"2606:4700:4700::1111", true},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::808:808", true},
        {"127.0.0.1", false},
        {"127.10.20.30", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.254", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"224.0.0.251", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"64:ff9b::a00:1", false},
        {"2002:c0a8:101::1", false},
        {"fe80::1", false},
        {"fec0::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2001::1", false},
    };
    for (const auto &[text, isPublic] : rows) {
        const QHostAddress address(QString::fromLatin1(text));
        ASSERT_FALSE(address.isNull()) << text;
        EXPECT_EQ(isPublicAddress(address), isPublic) << text;
    }
}

TEST(HtmlToTextTest, PagesOfLoneAmpersandsAreReadInOnePass) {
    // Each "&" used to look for its ";" through the rest of the page: 2 MiB of them took
    // minutes. Read in one pass, the pages below take well under the test's time-out.
    const qsizetype size = 2 * 1024 * 1024;
    struct Row {
        const char *name;
        QString page;
        QString text;
    };
    const QList<Row> rows = {
        {"lone", QString(size, QLatin1Char('&')), QString(size, QLatin1Char('&'))},
        {"with an entity at the end", QString(size, QLatin1Char('&')) + QStringLiteral("&amp;"),
         QString(size + 1, QLatin1Char('&'))},
        // "&amp" and "&lt" are among the references a page may write without their ";".
        {"entity-like words", QStringLiteral("&ampx").repeated(size / 5), QStringLiteral("&x").repeated(size / 5)},
        {"a far semicolon", QStringLiteral("&lt") + QString(size, QLatin1Char('a')) + QLatin1Char(';'),
         QStringLiteral("<") + QString(size, QLatin1Char('a')) + QLatin1Char(';')},
        {"unknown words", QStringLiteral("&zzzzx").repeated(size / 5), QStringLiteral("&zzzzx").repeated(size / 5)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = htmlToText(row.page);
        EXPECT_EQ(text.size(), row.text.size());
        EXPECT_TRUE(text == row.text);
    }
}

TEST(HtmlToTextTest, ReducesPagesToReadableText) {
    const QList<QPair<QString, QString>> rows = {
        {"<html><head><title>Notes</title><style>p{color:red}</style></head>"
         "<body><h1>Hello</h1><p>First   line<br>second</p></body></html>",
         "Notes\n\nHello\n\nFirst line\nsecond"},
        {"<p>Fish &amp; chips &lt;3 &#8364; &#x263A; &nbsp;ok &unknown; & more</p>",
         "Fish & chips <3 € ☺ ok &unknown; & more"},
        // Every named reference of HTML, not a short list of common ones.
        {"<p>Caf&eacute; &Eacute;t&eacute; &notin; &Afr; &NotEqualTilde; &copy 2026</p>",
         "Caf\u00e9 \u00c9t\u00e9 \u2209 \U0001D504 \u2242\u0338 \u00a9 2026"},
        {"<ul><li>one</li><li>two</li></ul>", "- one\n- two"},
        {"<div>Before<script>var a = '<p>not text</p>';</script>After</div>", "BeforeAfter"},
        {"<p>Kept<!-- <p>a comment</p> --> text</p><noscript>Enable JS</noscript>", "Kept text"},
        {"<a href=\"x\" title='a > b'>link</a> and <b>bold</b>", "link and bold"},
        {"a < b and c > d", "a < b and c > d"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\n\nc"},
        {"<SCRIPT>x()</SCRIPT><P>Upper</P>", "Upper"},
        // "<!-->" is a whole (empty) comment: the text after it is the page's.
        {"<p>Intro<!-->Real text</p>", "IntroReal text"},
        {"<p>One<!--->Two<!---->Three</p>", "OneTwoThree"},
        // Only "</script" followed by a space, "/" or ">" ends a script.
        {"<script>var s = \"</scripts>\"; leak('secret')</script><p>Shown</p>", "Shown"},
        {"<style>a::after{content:'</styles>'} .x{}</style>Seen", "Seen"},
        {"<template><p>Later</p></template><p>Now</p>", "Now"},
        {"<p>Open <b>bold <i>both</p>after", "Open bold both\n\nafter"},
        // Nesting up to the limit is read; paragraphs and list items left open do not nest.
        {"<p>Deep" + QString("<div>").repeated(kMaxPageNesting - 1) + "inside", "Deep\n\ninside"},
    };
    for (const auto &[html, text] : rows) {
        QString refused = "unset";
        EXPECT_EQ(htmlToText(html, &refused), text) << html.left(200).toStdString();
        EXPECT_EQ(refused, "") << html.left(200).toStdString();
    }
}

// Pages saved as a browser gets them (tags left open, conditional comments, scripts
// with markup in their strings, a script never closed), each beside the text the agent
// reads of it: the title first, the article's text and its links' words, no script,
// style, template, frame or picture text.
TEST(HtmlToTextTest, SavedPagesReadAsTheirText) {
    const QString folder = QStringLiteral(QM_TEST_SUPPORT_DIR "/../platform/backend/web_pages/");
    for (const char *name : {"news_article", "docs_page", "blog_post"}) {
        SCOPED_TRACE(name);
        QFile page(folder + QLatin1String(name) + QStringLiteral(".html"));
        QFile expected(folder + QLatin1String(name) + QStringLiteral(".txt"));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        QString refused;
        EXPECT_EQ(htmlToText(QString::fromUtf8(page.readAll()), &refused),
                  QString::fromUtf8(expected.readAll()).trimmed());
        EXPECT_EQ(refused, "");
    }
}

// The parser's work grows with the square of the nesting: a page nested deeper than
// the limit is refused before it is parsed, however its tags hide the depth (ends in
// comments, in a script's escaped text or in foreign content, ends of elements not
// open, elements that nest only inside SVG).
TEST(HtmlToTextTest, PagesNestedTooDeepAreRefusedBeforeTheyAreParsed) {
    const int deep = 8000;
    struct Row {
        const char *name;
        QString page;
    };
    const QList<Row> rows = {
        {"divs", "<p>Deep" + QString("<div>").repeated(deep) + "inside"},
        {"one past the limit", QString("<div>").repeated(kMaxPageNesting + 1) + "x"},
        {"formatting elements", QString("<b>").repeated(deep)},
        {"spans closed by other names", QString("<span></div>").repeated(deep)},
        {"ends inside comments", QString("<div><!--</div>-->").repeated(deep)},
        {"ends inside a script's escaped text",
         QString("<span><script><!--<script></script></span>--></script>").repeated(deep)},
        {"ends inside a style", QString("<i><style></i></style>").repeated(deep)},
        {"cells inside SVG", "<svg>" + QString("<td>").repeated(deep)},
        {"ends inside CDATA in SVG", "<svg>" + QString("<g><![CDATA[ </g> ]]>").repeated(deep)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QElapsedTimer timer;
        timer.start();
        QString refused;
        EXPECT_EQ(htmlToText(row.page, &refused), "");
        EXPECT_EQ(refused,
                  QString("The page nests its elements more than %1 deep, too deep to read.").arg(kMaxPageNesting));
        EXPECT_LT(timer.elapsed(), 2000);
    }
    // What does not nest is read, however long: closed elements, void ones, elements a
    // later one of their kind closes, tags inside comments and scripts.
    struct Flat {
        const char *name;
        QString page;
        int letters; // the "a"s of its text
    };
    const QList<Flat> flat = {
        {"closed and void elements", QString("<div><b>a</b><br><img src=x></div>").repeated(deep), deep},
        {"paragraphs and items left open", QString("<p>a<li>a").repeated(deep), 2 * deep},
        {"tags inside comments", QString("<!-- <div> -->a<!--><div>a</div>").repeated(deep), 2 * deep},
        {"tags inside scripts", QString("<script>'<div>'</script><b>a</b>").repeated(deep), deep},
        {"closed SVG", QString("<svg><g><circle/></g><g/></svg><b>a</b>").repeated(deep), deep},
    };
    for (const Flat &row : flat) {
        SCOPED_TRACE(row.name);
        QString refused;
        EXPECT_EQ(htmlToText(row.page, &refused).count(QLatin1Char('a')), row.letters);
        EXPECT_EQ(refused, "");
    }
}

TEST(HtmlToTextTest, PagesOverTheSizeLimitAreRefused) {
    QString refused;
    const QString page = "<p>" + QString(kMaxPageBytes, QLatin1Char('a'));
    EXPECT_EQ(htmlToText(page, &refused), "");
    EXPECT_EQ(refused, "The page is larger than 8 MiB of text, too large to read.");
    // The limit counts the page's bytes as UTF-8: a page of that many bytes is read.
    EXPECT_EQ(htmlToText(QString(kMaxPageBytes, QLatin1Char('a')), &refused).size(), kMaxPageBytes);
    EXPECT_EQ(refused, "");
}

class WebFetchTest : public qm::test::EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        auto o = options();
        const quint16 pagePort = pages.port();
        // The fake page server is the one loopback address and port let through.
        o.web.allowForTests = [pagePort](const QHostAddress &address, quint16 port) {
            return address == QHostAddress(QHostAddress::LocalHost) && port == pagePort;
        };
        o.web.resolve = [](QString host) -> QCoro::Task<QList<QHostAddress>> {
            if (host == QString::fromUtf8("loopback.test") || host == QString::fromUtf8("pages.test"))
                co_return QList<QHostAddress>{QHostAddress(QString::fromUtf8("127.0.0.1"))};
            if (host == QString::fromUtf8("mixed.test"))
                co_return QList<QHostAddress>{QHostAddress(QString::fromUtf8("93.184.216.34")),
                                              QHostAddress(QString::fromUtf8("10.0.0.7"))};
            auto lookingUp = lookUpHost(host);
            QList<QHostAddress> found = co_await std::move(lookingUp);
            co_return found;
        };
        tune(o);
        remake(o);
    }
    virtual void tune(EmbeddedBackendOptions &) {}

    HttpAnswer fetch(const QString &url) { return post("/api/agent/web", {{"op", "fetch"}, {"url", url}}); }
    QString page(const QString &path) const { return pages.baseUrl() + path; }

    FakeHttpServer pages;
};

TEST_F(WebFetchTest, LoopbackPrivateAndLinkLocalAddressesAreRefused) {
    pages.route("GET", "/to-private").respond(302, {}, {{"Location", "http://192.168.0.10/admin"}});
    pages.route("GET", "/to-metadata").respond(301, {}, {{"Location", "http://169.254.169.254/latest/meta-data"}});
    pages.route("GET", "/to-loopback-name").respond(307, {}, {{"Location", "http://loopback.test/"}});
    const QStringList refused = {
        "http://127.0.0.1/",
        QString("http://127.0.0.1:%1/").arg(backend->port()),
        "http://[::1]/",
        "http://localhost/",
        QString("http://localhost:%1/api/agent/recall").arg(backend->port()),
        "http://10.0.0.5/",
        "http://172.16.3.4/",
        "http://192.168.1.1/router",
        "http://169.254.169.254/latest/meta-data",
        "http://[fe80::1]/",
        "http://[::ffff:127.0.0.1]/",
        "http://loopback.test/",
        "http://mixed.test/",
        page("/to-private"),
        page("/to-metadata"),
        page("/to-loopback-name"),
    };
    for (const QString &url : refused) {
        const HttpAnswer answer = fetch(url);
        EXPECT_EQ(answer.status, 403) << url.toStdString() << ' ' << answer.body.constData();
        EXPECT_EQ(answer.json().value("success"), false);
        EXPECT_TRUE(answer.json().value("error").toString().startsWith("Refused to fetch")) << url.toStdString();
    }
    // Only the redirecting pages were asked; nothing reached the private targets.
    EXPECT_EQ(pages.requests().size(), 3);
}

TEST_F(WebFetchTest, APublicPageComesBackAsText) {
    pages.route("GET", "/article")
        .respond(200, "<html><head><title>Lyon</title></head><body><p>A city in <b>France</b>.</p></body></html>",
                 {{"Content-Type", "text/html; charset=utf-8"}});
    const HttpAnswer answer = fetch(QString("http://pages.test:%1/article").arg(pages.port()));
    EXPECT_EQ(answer.status, 200);
    const QVariantMap body = answer.json();
    EXPECT_EQ(body.value("success"), true);
    EXPECT_EQ(body.value("status"), 200);
    EXPECT_EQ(body.value("content_type"), "text/html; charset=utf-8");
    EXPECT_EQ(body.value("text"), "Lyon\n\nA city in France.");
    EXPECT_EQ(body.value("truncated"), false);
    // The name went to the page server in the Host header; the connection went to the
    // address that was checked.
    ASSERT_EQ(pages.requests().size(), 1);
    EXPECT_EQ(pages.requests()[0].header("host"), QString("pages.test:%1").arg(pages.port()).toUtf8());
}

TEST_F(WebFetchTest, RedirectsAreFollowedAndCounted) {
    pages.route("GET", "/old").respond(302, {}, {{"Location", "/new"}});
    pages.route("GET", "/new").respond(200, "plain text", {{"Content-Type", "text/plain"}});
    pages.route("GET", "/loop").respond(302, {}, {{"Location", "/loop"}});
    HttpAnswer answer = fetch(page("/old"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("text"), "plain text");
    EXPECT_EQ(answer.json().value("url"), page("/new"));
    answer = fetch(page("/loop"));
    EXPECT_EQ(answer.status, 502);
    EXPECT_TRUE(answer.json().value("error").toString().contains("Too many redirects"));
}

TEST_F(WebFetchTest, PagesThatAreNotTextOrNotHttpAreRefused) {
    pages.route("GET", "/image").respond(200, QByteArray(64, '\x89'), {{"Content-Type", "image/png"}});
    EXPECT_EQ(fetch(page("/image")).status, 415);
    for (const QString &url :
         {QString("file:///etc/passwd"), QString("ftp://example.com/"), QString("not a url"), QString()})
        EXPECT_EQ(fetch(url).status, 400) << url.toStdString();
}

TEST_F(WebFetchTest, ASilentPageTimesOut) {
    pages.route("GET", "/silent").silent();
    const HttpAnswer answer = fetch(page("/silent"));
    EXPECT_EQ(answer.status, 504);
    EXPECT_TRUE(answer.json().value("error").toString().contains("took too long"));
}

TEST_F(WebFetchTest, APageNestedTooDeepIsRefusedWithItsReason) {
    pages.route("GET", "/deep")
        .respond(200, "<html><body>" + QByteArray("<div>").repeated(8000) + "text", {{"Content-Type", "text/html"}});
    const HttpAnswer answer = fetch(page("/deep"));
    EXPECT_EQ(answer.status, 422);
    const QVariantMap body = answer.json();
    EXPECT_EQ(body.value("success"), false);
    EXPECT_EQ(body.value("status"), 200);
    EXPECT_EQ(body.value("error"),
              page("/deep") + " was not read: The page nests its elements more than 512 deep, too deep to read.");
}

class CappedWebFetchTest : public WebFetchTest {
protected:
    void tune(EmbeddedBackendOptions &o) override { o.web.maxBytes = 1000; }
};

TEST_F(CappedWebFetchTest, ALargePageIsCutAtTheCap) {
    pages.route("GET", "/big").respond(200, QByteArray(5000, 'a'), {{"Content-Type", "text/plain"}});
    const HttpAnswer answer = fetch(page("/big"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json().value("text").toString().size(), 1000);
    EXPECT_EQ(answer.json().value("truncated"), true);
}

} // namespace
