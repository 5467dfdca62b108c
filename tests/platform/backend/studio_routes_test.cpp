// The embedded backend's page for the website's video studio, over a real socket: a
// browser page without a token that says the studio is not served here, for GET only.

#include "backend_test_support.h"
#include "platform/backend/social/studio_routes.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::StudioRoutes;

class StudioRoutesTest : public qm::test::EmbeddedBackendFixture {};

TEST_F(StudioRoutesTest, TheStudioPageSaysItIsNotServedHere) {
    for (const char *path : {"/studio", "/studio/"}) {
        SCOPED_TRACE(path);
        const qm::test::HttpAnswer answer = send("GET", path, {}, QByteArray()); // no token: a browser page
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.contentType.startsWith("text/html"));
        const QString page = QString::fromUtf8(answer.body);
        EXPECT_TRUE(page.contains("<h1>Video Studio</h1>")) << page.toStdString();
        EXPECT_TRUE(page.contains(StudioRoutes::kStudioNotServed));
    }
    // Only a GET goes without a token, and only a GET is answered.
    EXPECT_EQ(send("POST", "/studio", "{}", QByteArray()).status, 401);
    EXPECT_EQ(send("POST", "/studio", "{}").status, 405);
    // What lies below stays the editor routes' and keeps its token check.
    EXPECT_EQ(send("GET", "/studio/tools/export-worker.mjs", {}, QByteArray()).status, 401);
    EXPECT_EQ(send("GET", "/studios", {}, QByteArray()).status, 401);
}

} // namespace
