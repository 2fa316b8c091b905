#include "visual/shipped_programs.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The folder that holds arb/vp_deform0.h and the two shaders, or an empty path.
fs::path shipped_shader_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path bin = exe.parent_path();
  for (const fs::path& folder : {bin / "shaders", bin / ".." / "share" / "velgo" / "shaders"}) {
    if (fs::is_regular_file(folder / "deform_attributes.vert", ec) ||
        fs::is_regular_file(folder / "arb" / "vp_deform0.h", ec))
      return fs::weakly_canonical(folder, ec);
  }
  return {};
}

std::optional<std::string> existing(const fs::path& path, bool directory) {
  std::error_code ec;
  const bool found = directory ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
  if (path.empty() || !found) return std::nullopt;
  return path.string();
}

}  // namespace

ProgramPaths shipped_programs() {
  const fs::path folder = shipped_shader_folder();
  ProgramPaths paths;
  if (folder.empty()) return paths;
  paths.arb_directory = existing(folder / "arb", true);
  paths.attribute_shader = existing(folder / "deform_attributes.vert", false);
  paths.texture_shader = existing(folder / "deform_textures.vert", false);
  return paths;
}

ProgramPaths with_shipped_programs(ProgramPaths paths, const ProgramPaths& shipped) {
  if (!paths.arb_directory) paths.arb_directory = shipped.arb_directory;
  if (!paths.attribute_shader) paths.attribute_shader = shipped.attribute_shader;
  if (!paths.texture_shader) paths.texture_shader = shipped.texture_shader;
  return paths;
}

std::string program_files_text(const ProgramPaths& paths) {
  const auto name = [](const std::optional<std::string>& path) {
    return path ? *path : std::string("(none)");
  };
  return "ARB programs " + name(paths.arb_directory) + ", attribute shader " +
         name(paths.attribute_shader) + ", texture shader " + name(paths.texture_shader);
}
