/*
 * Guards the running-port mask with one mutex, so marking or clearing one port's bit never loses
 * another worker's change; ports outside 0..31 change nothing.
 */
#include "RunMasks.h"

namespace fabtool::engine {

void RunMasks::SetRunning(std::uint32_t mask) {
    std::lock_guard hold(threadMap_);
    running_ = mask;
}

void RunMasks::MarkRunning(int port) {
    std::lock_guard hold(threadMap_);
    running_ |= Bit(port);
}

void RunMasks::ClearRunning(int port) {
    std::lock_guard hold(threadMap_);
    running_ &= ~Bit(port);
}

std::uint32_t RunMasks::Running() const {
    std::lock_guard hold(threadMap_);
    return running_;
}

}  // namespace fabtool::engine
