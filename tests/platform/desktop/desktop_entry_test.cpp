#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/url_scheme_handler.h"

#include <gtest/gtest.h>

using qm::platform::desktopExecArgument;

TEST(DesktopExecArgument, QuotesAndEscapesAsTheFileNeeds) {
    struct Case {
        const char *path;
        const char *written;
    };
    const Case cases[] = {
        {"/usr/bin/quillmere", "/usr/bin/quillmere"},
        {"/opt/Quill App/quillmere", R"("/opt/Quill App/quillmere")"},
        {R"(/opt/say"hi"/q)", R"("/opt/say\\"hi\\"/q")"},
        {"/opt/a$b/q", R"("/opt/a\\$b/q")"},
        {R"(/opt/back\slash/q)", R"("/opt/back\\\\slash/q")"},
        {"/opt/tick`x`/q", R"("/opt/tick\\`x\\`/q")"},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/100% sure/q", R"("/opt/100%% sure/q")"},
        {"/opt/it's/q", R"("/opt/it's/q")"},
        {"/opt/~ada/q", R"("/opt/~ada/q")"},
        {"/opt/new\nline/q", R"("/opt/new\nline/q")"},
        {"/opt/tab\tstop/q", R"("/opt/tab\tstop/q")"},
        {"", R"("")"},
        {"/opt/a=b,c+d/q", "/opt/a=b,c+d/q"},
        {"/opt/Überblick/q", "/opt/Überblick/q"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.written)) << c.path;
}

TEST(DesktopExecArgument, TheLinkHandlerEntryQuotesThePathTheSameWay) {
    const qm::platform::UrlSchemeHandler handler(QStringLiteral("quillmere"), QStringLiteral("q.desktop"),
                                                 QStringLiteral("Quillmere"));
    const QString path = QStringLiteral(R"(/opt/Quill\App 100%/quillmere)");
    EXPECT_TRUE(handler.entryText(path).contains(QStringLiteral(R"(Exec="/opt/Quill\\\\App 100%%/quillmere" %u)")))
        << handler.entryText(path).toStdString();
}
