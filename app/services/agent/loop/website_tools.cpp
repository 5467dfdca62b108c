#include "services/agent/loop/website_tools.h"

namespace qm {

namespace {

WebsiteTools::Runner &runner() {
    static WebsiteTools::Runner installed;
    return installed;
}

} // namespace

QCoro::Task<QVariantMap> WebsiteTools::run(WebsiteToolRequest request) {
    const Runner use = runner();
    if (!use)
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("Quillmere's website tools cannot be reached from this app. Do not "
                                              "retry \u2014 tell the user the editor bridge needs updating.")}};
    try {
        auto running = use(std::move(request));
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        co_return QVariantMap{
            {QStringLiteral("success"), false},
            {QStringLiteral("error"), QStringLiteral("Could not reach Quillmere: ") + QString::fromUtf8(e.what())}};
    }
}

void WebsiteTools::setRunner(Runner r) { runner() = std::move(r); }

bool WebsiteTools::hasRunner() { return static_cast<bool>(runner()); }

} // namespace qm
