#pragma once

#include <cstddef>

// Counts the bytes held through operator new by every thread of the test program that links
// allocation_counter.cpp, so that a test can bound the peak memory of a call.
namespace allocation_counter {

// Starts a new peak at what is held now.
void reset_peak();
size_t held();
size_t peak();

}  // namespace allocation_counter
