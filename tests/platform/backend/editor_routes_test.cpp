// The embedded backend's stand-ins for the website's editors over a real socket: the
// editor pages (without a token, every request text escaped), the website tool
// "editors", and the 404s of what the website publishes.

#include "backend_test_support.h"
#include "platform/backend/social/editor_routes.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::EditorRoutes;

const QString kSentence = QStringLiteral("The website's editors are not served on this computer.");

class EditorRoutesTest : public qm::test::EmbeddedBackendFixture {};

TEST_F(EditorRoutesTest, EditorPagesNameTheEditorWithoutAToken) {
    struct Row {
        QString pathAndQuery;
        QString heading;
    };
    const QList<Row> rows{
        {"/ai/board?board=b1&focus=split", "Board editor"},
        {"/ai/image?new=post&mint=d0123456789abcdef", "Image editor"},
        {"/ai?fromSceneList=s1&focus=split", "Video editor"},
        {"/ai?mode=music&focus=split", "Music editor"},
        {"/ai/", "Video editor"},
        {"/", "Quillmere"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pathAndQuery.toStdString());
        const qm::test::HttpAnswer answer = send("GET", row.pathAndQuery, {}, QByteArray());
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.contentType.startsWith("text/html"));
        const QString page = QString::fromUtf8(answer.body);
        EXPECT_TRUE(page.contains("<h1>" + row.heading + "</h1>")) << page.toStdString();
        EXPECT_TRUE(page.contains("The website&#39;s editors are not served on this computer."));
    }
}

TEST_F(EditorRoutesTest, TextsFromTheRequestAreEscaped) {
    const QString hostile = QStringLiteral("<script>alert(\"x\")</script>&'");
    const qm::test::HttpAnswer answer =
        send("GET", "/ai/board?board=" + QString::fromLatin1(QUrl::toPercentEncoding(hostile)), {}, QByteArray());
    ASSERT_EQ(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("Document: &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;"))
        << page.toStdString();
}

TEST_F(EditorRoutesTest, OnlyAGetOfAPageGoesWithoutAToken) {
    // Another method on a page path still needs the token, and then is refused.
    EXPECT_EQ(send("POST", "/ai/board", "{}", QByteArray()).status, 401);
    EXPECT_EQ(send("POST", "/ai/board", "{}").status, 405);
    // Other paths of the website keep their token check.
    EXPECT_EQ(send("GET", "/ai/boards", {}, QByteArray()).status, 401);
    EXPECT_EQ(send("GET", "/api/auth/browser-handoff", {}, QByteArray()).status, 401);
}

TEST_F(EditorRoutesTest, TheEditorsToolFailsWithTheSameSentence) {
    const qm::test::HttpAnswer answer =
        post(EditorRoutes::kEditorsToolPath, {{"arguments", QVariantMap{{"action", "list"}}}});
    ASSERT_EQ(answer.status, 200);
    const QVariantMap reply = answer.json();
    EXPECT_EQ(reply.value("success"), false);
    EXPECT_EQ(reply.value("result").toMap().value("error").toString(), kSentence);
    EXPECT_EQ(send("GET", EditorRoutes::kEditorsToolPath).status, 405);
}

TEST_F(EditorRoutesTest, WhatTheWebsitePublishesIsNotServedHere) {
    struct Row {
        QByteArray method;
        QString path;
        QString error;
    };
    const QList<Row> rows{
        {"POST", "/api/auth/browser-handoff", "The browser hand-off is not served by Quillmere on this computer"},
        {"GET", "/studio/tools/export-worker.mjs",
         "The project export worker is not served by Quillmere on this computer"},
        {"GET", "/tools/video-driver.mjs", "The video driver is not served by Quillmere on this computer"},
        {"GET", "/api/studio/local-asset?projectId=p&kind=image&filename=a.png",
         "The studio's local asset address is not served by Quillmere on this computer"},
        {"POST", "/api/agent/browser/llm",
         "The browser worker's model endpoint is not served by Quillmere on this "
         "computer"},
        {"POST", "/api/agent/browser/llm/chat/completions",
         "The browser worker's model endpoint is not served by Quillmere on this computer"},
        // A neighbour of a listed path is the generic 404.
        {"GET", "/tools/video-driver.mjs.map",
         "/tools/video-driver.mjs.map is not served by Quillmere on this computer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const qm::test::HttpAnswer answer = send(row.method, row.path, "{}");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_EQ(answer.json().value("error").toString(), row.error);
    }
}

TEST(EditorRoutesEscape, EscapesTheFiveCharacters) {
    EXPECT_EQ(EditorRoutes::escapeHtml("a<b>&\"c\"'d' \u00e9"),
              QStringLiteral("a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39; \u00e9"));
    EXPECT_EQ(EditorRoutes::escapeHtml(""), "");
}

} // namespace
