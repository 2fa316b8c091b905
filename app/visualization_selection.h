#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "app/visualization.h"
#include "app/visualization_registry.h"

class TwoScaleMesh;

// The renderer in use and the key last asked for.
struct SelectionState {
  std::unique_ptr<IVisualization> current_visualization;
  char current_key = '1';
};

// What a selection needs from the program around it. The shell passes its model, command
// line and real operations; tests pass fake factories and recording hooks.
struct SelectionContext {
  const VisualizationRegistry* registry = nullptr;
  TwoScaleMesh* mesh = nullptr;
  int argc = 0;
  char** argv = nullptr;
  std::FILE* out = stdout;                // where the selection messages go
  std::function<void()> refresh_view;     // recompute the model's box and the projection
  std::function<void()> reset_counter;    // restart the performance counter
  std::function<void(int)> exit_program;  // fatal end; may return only in tests
};

// Destroys the renderer in use and builds the one under key; if that fails, rebuilds the
// one under state.current_key, and if that fails too, tries every registered key in
// ascending order. Prints the selection messages to context.out. When nothing can be built
// it prints "All visualizations failed. Aborting." and calls context.exit_program(1).
void select_visualization(SelectionState& state, const SelectionContext& context, char key);
