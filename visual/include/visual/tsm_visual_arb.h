#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl/gl_capabilities.h"
#include "gl/light_map.h"
#include "gl/vertex_buffer_object.h"
#include "gl/vertex_program_arb.h"
#include "model/vec3f.h"
#include "visual/renderer_console.h"
#include "visual/visualization.h"

class TwoScaleMesh;
struct RendererContext;

// Renderer '6': the fine-vertex evaluation runs in an ARB vertex program read from
// "<dir>/vp_deform<k>.h", shaded by looking the eye-space normal up in a light-map cube
// texture. One static record per fine vertex is uploaded once; per frame only the k
// animated positions travel, as environment parameters.
class TSMVisualARB final : public IVisualization {
 public:
  // A record is 64 + 8k bytes: four float attributes (tangent_u and displacement, then the
  // static foot frame with tangent_v in the fourth components), then one attribute of four
  // halves per animated control vertex. These are the bytes of the four float attributes.
  static constexpr size_t kStaticRecordBytes = 64;
  // Attributes 0 .. 3 carry the static part; attribute 4 + i the weights of animated
  // control vertex i.
  static constexpr int kStaticAttributes = 4;

  // model and caps (of the context it will draw in) are not owned and outlive the renderer;
  // program_path is the directory of the program files (nullopt: none was named, which
  // init reports). Touches no GL state.
  TSMVisualARB(TwoScaleMesh* model, const GlCapabilities& caps,
               std::optional<std::string> program_path, const RendererConsole& console = {});
  // Leaves no program, attribute array, buffer binding or cube map enabled behind.
  ~TSMVisualARB() override;
  TSMVisualARB(const TSMVisualARB&) = delete;
  TSMVisualARB& operator=(const TSMVisualARB&) = delete;

  // Uploads the records and faces, builds the light map from the current GL lighting,
  // loads the program for k animated control vertices and enables the renderer's state.
  // Unsupported when the GL lacks an extension or k exceeds the attributes left after the
  // four static ones; failed when no directory was named or the program cannot be read or
  // is rejected. One line on the console says which.
  InitOutcome init() override;
  // Sends the animated positions and draws the fine vertices as points (polygon_mode 0)
  // or the faces as triangles (any other value).
  void render(int polygon_mode) override;
  void dump() override {}

  // Binds and enables the program, the records' attribute arrays and the light map.
  void enable_state();
  // Undoes enable_state, releases both buffers and resets every attribute array the GL
  // has (at most 16); calls nothing when init never got past its capability checks.
  void disable_state();

  // Bytes per vertex record for k animated control vertices.
  static constexpr size_t record_size(size_t k) { return kStaticRecordBytes + 8 * k; }
  // "<dir>/vp_deform<k>.h"; no separator is added after a directory ending in '/'.
  static std::string program_file_name(const std::string& dir, size_t k);
  // The vertex records of all fine vertices, back to back (record_size(k) bytes each,
  // native byte order), from the split foot frames: prec_* hold one entry per fine
  // vertex, cv_coeff[modified_cvs[i]] one weight triple per fine vertex.
  static std::vector<uint8_t> build_records(const TwoScaleMesh& model, const Vec3f* prec_foot_pt,
                                            const Vec3f* prec_foot_du, const Vec3f* prec_foot_dv,
                                            const std::vector<std::vector<Vec3f>>& cv_coeff,
                                            const std::vector<uint32_t>& modified_cvs);

  const std::vector<uint32_t>& modified_cvs() const { return modified_cvs_; }
  const std::optional<std::string>& program_path() const { return program_path_; }

 private:
  // The parts of init, in order.
  InitOutcome upload_records();
  void set_attribute_pointers();
  void upload_faces();
  void build_light_map();
  InitOutcome load_program();

  TwoScaleMesh* model_;
  const GlCapabilities& caps_;
  std::optional<std::string> program_path_;
  RendererConsole console_;
  VertexProgramARB program_;
  LightMap light_map_;
  GeometryBuffer geometry_;
  IndexBuffer indices_;
  int32_t n_indices_ = 0;
  std::vector<uint32_t> modified_cvs_;
  int32_t n_vertices_ = 0;
  // Generic attributes the GL offers; 0 until init has checked the extensions, so that
  // the teardown of an object whose init stopped there calls no ARB entry point.
  int max_attributes_ = 0;
  int saved_texture_env_mode_ = 0;  // unit 0's mode before the light map set GL_REPLACE
  bool state_enabled_ = false;
};

// The factory registered under '6': the context's model, capabilities and ARB program
// directory ("-vp").
std::unique_ptr<IVisualization> make_tsm_visual_arb(const RendererContext& context);
