// Wrappers that never got a GL name call nothing when released or destroyed. This test
// process has no GL context and GLEW was never initialised, so any GL call through GLEW
// would jump through a null entry point and end the test.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl/light_map.h"
#include "gl/texture_cube_map.h"
#include "gl/vertex_buffer_object.h"
#include "gl/vertex_program_arb.h"

namespace {

TEST(WrappersWithoutName, ReleaseAndDestructionCallNoGL) {
  ASSERT_EQ(glGenBuffersARB, nullptr) << "GLEW must be uninitialised for this test";
  {
    GeometryBuffer geometry;
    IndexBuffer indices;
    geometry.release();
    indices.release();
    EXPECT_EQ(geometry.target(), static_cast<GLenum>(GL_ARRAY_BUFFER_ARB));
    EXPECT_EQ(indices.target(), static_cast<GLenum>(GL_ELEMENT_ARRAY_BUFFER_ARB));
    VertexProgramARB program;
    EXPECT_EQ(program.target(), static_cast<GLenum>(GL_VERTEX_PROGRAM_ARB));
    EXPECT_EQ(program.id(), 0u);
    TextureCubeMap cube(GL_TEXTURE1_ARB);
    LightMap map(GL_TEXTURE0_ARB, GL_RGBA);
    EXPECT_EQ(map.target(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_FALSE(map.created());
  }
}

}  // namespace
