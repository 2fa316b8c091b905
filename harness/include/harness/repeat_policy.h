#pragma once

#include <cstddef>
#include <vector>

#include "harness/bench_options.h"

// When a cell has enough rounds and when the benchmark's rounds end: a robust spread of the
// repeats against options.target_spread, the cap of rounds and the time budget.

// The robust relative spread of repeated measurements (FPS of a cell's rounds): the median
// absolute deviation from the median, times 1.4826 (a standard deviation for normal data)
// and the small-sample factor of Croux and Rousseeuw (1992), over the median. One outlier
// among three or more repeats does not move it; two repeats give 0.887 times their
// difference over their mean. NaN for fewer than 2 values or a median not above 0.
double robust_relative_spread(const std::vector<double>& values);

// Whether the spread of these rounds (one FPS each) is at or under options.target_spread;
// false for fewer than 2 rounds.
bool spread_within_target(const BenchOptions& options, const std::vector<double>& fps);

// Whether a cell measured in these rounds needs no more of them: in fixed mode once
// options.repeats rounds exist; with auto repeats once at least options.repeats rounds
// exist and their spread is within the target.
bool cell_done(const BenchOptions& options, const std::vector<double>& fps);

// Why the rounds stop: the fixed number was reached, or in auto mode every cell is steady,
// the cap of rounds or the time budget was reached.
enum class RoundsEnd { kGoOn, kFixedRounds, kAllSteady, kMaxRepeats, kBudget };

// After `rounds` rounds, `elapsed` seconds into the run, with `active` cells still wanting
// rounds: whether another round follows. The budget stops only after the fewest rounds.
RoundsEnd rounds_end(const BenchOptions& options, int rounds, double elapsed, size_t active);

// "the rounds asked for", "every cell steady", "the cap of rounds", "the time budget";
// "" for kGoOn.
const char* rounds_end_text(RoundsEnd end);
