#include "optimize/primitive_group.h"

void append_group_triangles(const std::vector<PrimitiveGroup>& groups, std::vector<uint32_t>& out) {
  for (const PrimitiveGroup& group : groups) {
    const std::vector<uint32_t>& s = group.indices;
    if (group.type == PrimitiveType::kTriangleList) {
      out.insert(out.end(), s.begin(), s.begin() + (s.size() / 3) * 3);
    } else if (group.type == PrimitiveType::kTriangleStrip) {
      for (size_t j = 0; j + 2 < s.size(); ++j) {
        const bool odd = (j & 1) != 0;
        out.push_back(s[j]);
        out.push_back(odd ? s[j + 2] : s[j + 1]);
        out.push_back(odd ? s[j + 1] : s[j + 2]);
      }
    }
  }
}
