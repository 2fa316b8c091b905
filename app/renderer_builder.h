#pragma once

#include <memory>
#include <string>

#include "app/visualization.h"
#include "app/visualization_registry.h"

class TwoScaleMesh;

// Builds and initialises the renderer under key directly, without the fallback of the
// interactive selection: null when the key is not registered, the factory declines, init
// fails or init leaves a GL error, with *reason naming the step and quoting the line the
// renderer printed about it. The renderer's own messages still reach the console.
// Needs a current GL context; the view should already be set for the model.
std::unique_ptr<IVisualization> build_renderer(const VisualizationRegistry& registry, char key,
                                               TwoScaleMesh* mesh, int argc, char** argv,
                                               std::string* reason);

// Drains glGetError; the error codes found as "0x0502 0x0501" (empty when clean).
std::string gl_error_codes();
