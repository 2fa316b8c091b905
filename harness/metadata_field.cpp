#include "harness/metadata_field.h"

#include <cmath>
#include <cstdio>

MetadataField text_field(std::string name, std::string value) {
  return {std::move(name), std::move(value), MetadataField::Type::kText};
}

MetadataField number_field(std::string name, double value) {
  char text[64] = "";
  if (std::isfinite(value)) std::snprintf(text, sizeof text, "%.9g", value);
  return {std::move(name), text, MetadataField::Type::kNumber};
}

MetadataField integer_field(std::string name, long long value) {
  return {std::move(name), std::to_string(value), MetadataField::Type::kNumber};
}

MetadataField bool_field(std::string name, bool value) {
  return {std::move(name), value ? "true" : "false", MetadataField::Type::kBool};
}
