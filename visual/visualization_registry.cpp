#include "visual/visualization_registry.h"

VisualizationRegistry& visualization_registry() {
  static VisualizationRegistry registry;
  return registry;
}

bool register_visualization(char key, VisualizationFactory factory) {
  visualization_registry()[key] = factory;
  return true;
}

namespace {

std::map<char, std::string>& technique_names() {
  static std::map<char, std::string> names;
  return names;
}

}  // namespace

bool register_visualization(char key, VisualizationFactory factory, const char* technique) {
  technique_names()[key] = technique;
  return register_visualization(key, factory);
}

std::string visualization_label(char key) {
  const auto name = technique_names().find(key);
  std::string label(1, key);
  if (name != technique_names().end()) label += " " + name->second;
  return label;
}
