#pragma once
// Letting go of a big value off the calling thread.

#include "foundation/async.h"

#include <memory>
#include <optional>
#include <utility>

namespace qm {

// Lets go of value on a short-lived worker thread: the last hold on a big buffer (an
// answer of megabytes) gives its memory back there, not on the calling thread.
template <class T>
void letGoOnWorker(T value) {
    auto held = std::make_shared<std::optional<T>>(std::move(value));
    auto job = [held] { held->reset(); };
    spawn(runOnWorker(std::move(job)));
}

} // namespace qm
