#pragma once
// Host-side control of what ExIsProcessorFeaturePresent reports: a test hides features to run the
// driver's portable paths on a processor that has the wider ones.

#include <cstdint>

namespace nt {

// Bit n hides feature number n (PF_...) from ExIsProcessorFeaturePresent. Process-wide.
void setHiddenProcessorFeatures(std::uint64_t mask);
std::uint64_t hiddenProcessorFeatures();

// Hides `mask` for its lifetime and restores what was hidden before.
class HiddenProcessorFeatures {
public:
    explicit HiddenProcessorFeatures(std::uint64_t mask) : previous_(hiddenProcessorFeatures())
    {
        setHiddenProcessorFeatures(previous_ | mask);
    }
    ~HiddenProcessorFeatures() { setHiddenProcessorFeatures(previous_); }
    HiddenProcessorFeatures(const HiddenProcessorFeatures&) = delete;
    HiddenProcessorFeatures& operator=(const HiddenProcessorFeatures&) = delete;

private:
    std::uint64_t previous_;
};

}  // namespace nt
