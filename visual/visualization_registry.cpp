#include "visual/visualization_registry.h"

VisualizationRegistry& visualization_registry() {
  static VisualizationRegistry registry;
  return registry;
}

bool register_visualization(char key, VisualizationFactory factory) {
  visualization_registry()[key] = factory;
  return true;
}
