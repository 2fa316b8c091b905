#include "tools/subdiv/subdiv_command.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/model_writer.h"
#include "tools/subdiv/cage_simplifier.h"
#include "tools/subdiv/cage_subdivision.h"
#include "tools/subdiv/mesh_import.h"
#include "tools/subdiv/progress_bar.h"
#include "tools/subdiv/ray_displacement.h"
#include "tools/subdiv/subdivided_model.h"

namespace {

// Renderer 3 addresses coefficient texels by float, so at most 2^24 of them; the other
// renderers have no such bound, so a larger model is written with a warning.
constexpr uint64_t kTextureRendererCoefficients = uint64_t{1} << 24;

struct SubdivArguments {
  std::string in, out, displace_from;
  SubdivisionOptions subdivision;
  std::optional<uint32_t> cage_faces;
  double reach = 0.05;  // of the dense mesh's bounding-box diagonal
  unsigned threads = 0;
};

bool parse(std::string_view text, uint32_t& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "velgo_make_model: %s\nUsage: %s", message.c_str(), subdiv_usage());
  return 1;
}

int input_error(const std::string& message) {
  std::fprintf(stderr, "velgo_make_model: %s\n", message.c_str());
  return 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses argv into a; returns an empty string or the reason it is malformed.
std::string parse_arguments(int argc, char** argv, SubdivArguments& a) {
  if (argc < 2) return "subdiv needs an input mesh and an output file";
  a.in = argv[0];
  a.out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? argv[i + 1] : "";
    uint32_t n = 0;
    if (option == "--levels" && has_value) {
      if (!parse(value, n) || n < 1 || n > 10) return "--levels needs an integer from 1 to 10";
      a.subdivision.levels = static_cast<int>(n);
    } else if (option == "--scheme" && has_value) {
      if (value == "catmark") {
        a.subdivision.scheme = SubdivisionScheme::kCatmark;
      } else if (value == "loop") {
        a.subdivision.scheme = SubdivisionScheme::kLoop;
      } else {
        return "--scheme needs catmark or loop";
      }
    } else if (option == "--cage-faces" && has_value) {
      if (!parse(value, n) || n < 4) return "--cage-faces needs an integer of at least 4";
      a.cage_faces = n;
    } else if (option == "--displace-from" && has_value) {
      a.displace_from = value;
    } else if (option == "--reach" && has_value) {
      double f = 0;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), f);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size() || !(f > 0) || f > 1) {
        return "--reach needs a fraction in (0, 1]";
      }
      a.reach = f;
    } else if (option == "--max-coefficients" && has_value) {
      if (!parse(value, n) || n < 1) return "--max-coefficients needs a positive integer";
      a.subdivision.max_coefficients = n;
    } else if (option == "--threads" && has_value) {
      if (!parse(value, n)) return "--threads needs a non-negative integer";
      a.threads = n;
    } else {
      return "unknown or incomplete option '" + std::string(option) + "'";
    }
    ++i;
  }
  return "";
}

const char* face_kinds(const CageMesh& mesh) {
  bool triangles = false, quads = false, others = false;
  for (int32_t n : mesh.face_sizes) {
    triangles = triangles || n == 3;
    quads = quads || n == 4;
    others = others || n > 4;
  }
  if (triangles && !quads && !others) return "triangles";
  if (quads && !triangles && !others) return "quads";
  if (others && !triangles && !quads) return "polygons";
  return "mixed polygons";
}

}  // namespace

const char* subdiv_usage() {
  return "velgo_make_model subdiv IN OUT [options]\n"
         "  IN: any mesh Assimp reads (OBJ, PLY, STL, 3DS, glTF, ...); its polygons are the cage\n"
         "  --levels N            uniform refinement levels (default 2, 1 to 10)\n"
         "  --scheme catmark|loop subdivision scheme (default: loop for triangles only)\n"
         "  --cage-faces N        first simplify IN to about N triangles\n"
         "  --displace-from DENSE displace the fine vertices onto the mesh DENSE\n"
         "  --reach F             longest ray, as a fraction of DENSE's diagonal (default 0.05)\n"
         "  --max-coefficients N  refuse fine vertices with more coefficients (default 1024)\n"
         "  --threads N           threads (default: one per core)\n";
}

int run_subdiv_command(int argc, char** argv) {
  SubdivArguments a;
  if (const std::string problem = parse_arguments(argc, argv, a); !problem.empty()) {
    return usage_error(problem);
  }
  std::string error;
  auto start = std::chrono::steady_clock::now();
  CageMesh cage;
  if (!import_mesh(a.in, cage, error)) return input_error(error);
  std::printf("Read %s: %zu points, %u faces (%s) in %.2f s.\n", a.in.c_str(), cage.points.size(),
              cage.face_count(), face_kinds(cage), seconds_since(start));
  if (a.cage_faces) {
    start = std::chrono::steady_clock::now();
    simplify_cage(cage, *a.cage_faces);
    std::printf("Simplified to a cage of %zu points, %u triangles (asked for %u) in %.2f s.\n",
                cage.points.size(), cage.face_count(), *a.cage_faces, seconds_since(start));
  }

  start = std::chrono::steady_clock::now();
  FineMesh fine;
  if (!subdivide_cage(cage, a.subdivision, a.threads, fine, error)) {
    return input_error(a.in + ": " + error);
  }
  std::printf("Refined %d levels with %s: %zu fine vertices, %zu triangles in %.2f s.\n",
              a.subdivision.levels, scheme_name(fine.scheme), fine.vertices.size(),
              fine.triangles.size(), seconds_since(start));

  if (!a.displace_from.empty()) {
    start = std::chrono::steady_clock::now();
    CageMesh dense;
    if (!import_mesh(a.displace_from, dense, error)) return input_error(error);
    DisplacementReport report;
    if (!displace_onto(cage, dense, a.reach, a.threads, fine, report, error)) {
      return input_error(a.displace_from + ": " + error);
    }
    std::printf(
        "Displaced onto %s (%u triangles): %llu of %zu rays hit within %g, largest |d| %g; "
        "%llu filled from neighbours, %llu left at 0; in %.2f s.\n",
        a.displace_from.c_str(), dense.face_count(), static_cast<unsigned long long>(report.hits),
        fine.vertices.size(), report.reach, report.max_abs_displacement,
        static_cast<unsigned long long>(report.filled),
        static_cast<unsigned long long>(report.misses), seconds_since(start));
  }

  const CoefficientStatistics stats = coefficient_statistics(fine);
  std::printf("Coefficients per fine vertex: min %zu, mean %.2f, max %zu (total %llu).\n",
              stats.min, stats.mean, stats.max, static_cast<unsigned long long>(stats.total));
  if (stats.total > kTextureRendererCoefficients) {
    std::fprintf(stderr,
                 "velgo_make_model: warning: %llu coefficients are more than renderer 3 can "
                 "address (%llu); the other renderers draw the model\n",
                 static_cast<unsigned long long>(stats.total),
                 static_cast<unsigned long long>(kTextureRendererCoefficients));
  }

  start = std::chrono::steady_clock::now();
  SubdividedModel model(cage, fine);
  {
    ProgressBar bar("writing", fine.vertices.size());
    model.set_progress(&bar);
    const bool written = write_model(model, a.out, a.threads, error);
    model.set_progress(nullptr);
    if (!written) return input_error(error);
  }
  std::printf("Wrote %s: %u control vertices, %u fine vertices, %u triangles in %.2f s.\n",
              a.out.c_str(), model.control_vertex_count(), model.fine_vertex_count(),
              model.triangle_count(), seconds_since(start));
  return 0;
}
