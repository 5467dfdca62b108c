#pragma once
// Work handed from one thread to another. A message posted to another thread counts
// as work under way until its token is dropped: capture the token in the posted
// function, which is destroyed once it has run (or once its receiver is gone).
// qm::workerJobsRunning() counts these too, so tests move virtual time only once
// every hand-off has been taken up.

#include <memory>

namespace qm {

std::shared_ptr<void> trackHandoff();

} // namespace qm
