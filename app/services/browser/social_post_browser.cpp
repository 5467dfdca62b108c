#include "services/browser/social_post_browser.h"

#include "foundation/services.h"
#include "services/browser/social_post/posting_flow.h"

namespace qm {

SocialPostBrowser &SocialPostBrowser::instance() { return StaticService<SocialPostBrowser>::instance(); }

void SocialPostBrowser::noteLeftOpen(std::function<QCoro::Task<void>()> close, QString lane) {
    m_close = std::move(close);
    m_lane = std::move(lane);
}

QCoro::Task<bool> SocialPostBrowser::canPost(QStringList platformIds) {
    auto asking = PostingFlow::instance().canPost(std::move(platformIds));
    const bool can = co_await std::move(asking);
    co_return can;
}

QCoro::Task<void> SocialPostBrowser::closeLeftOpen() {
    // Taken first, so a second call while the first one closes does nothing.
    const std::function<QCoro::Task<void>()> close = std::exchange(m_close, nullptr);
    if (!close)
        co_return;
    auto closing = close();
    co_await std::move(closing);
}

} // namespace qm
