#pragma once
// Progress of a job of several steps: each step covers an equal share of 0..100.
#include <cstdint>

struct StepProgress {
    uint64_t total = 0;
    uint64_t current = 0;  // 1-based step being worked on
};

// percent / total + 100 / total x (current - 1), in double precision, truncated.
inline uint64_t ComputeOverallProgress(const StepProgress& progress, double percent) {
    if (progress.total == 0)
        return 0;
    const double total = static_cast<double>(progress.total);
    const double value = percent / total + (100.0 / total) * (static_cast<double>(progress.current) - 1.0);
    return value <= 0 ? 0 : static_cast<uint64_t>(value);
}
