#pragma once
// Qt's shared thread pool (QThreadPool::globalInstance) takes the image work of the
// window: a big picture is decoded on the pixmap reader's thread and scaled or
// converted in slices on the pool's threads. Left as Qt makes it, the pool grows to
// one thread per core and keeps each idle thread for 30 s, so a page that showed a
// picture has every one of those threads wake to end half a minute later, while the
// person reads the page and nothing else happens. settleSharedThreadPool keeps the
// pool small and lets its threads end soon after their last job, within the rest
// that follows the last input, so the quiet that follows is quiet.

class QThreadPool;

namespace qm {

// At most this many threads take Qt's shared image work.
inline constexpr int kSharedPoolThreads = 4;
// An idle thread of the shared pool ends after this long.
inline constexpr int kSharedPoolIdleMs = 2'000;

// Sets the pool (the shared one when none is given) as above.
void settleSharedThreadPool(QThreadPool *pool = nullptr);

} // namespace qm
