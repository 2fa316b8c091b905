#include "gl/texture.h"

Texture::~Texture() {
  if (created_) {
    glDeleteTextures(1, &id_);
    created_ = false;
  }
}

void Texture::select_unit() const {
  if (unit_ != 0) glActiveTextureARB(unit_);
}

void Texture::bind() {
  if (!created_) {
    glGenTextures(1, &id_);
    created_ = true;
  }
  select_unit();
  glBindTexture(target_, id_);
}

void Texture::enable() {
  select_unit();
  glEnable(target_);
}

void Texture::disable() {
  select_unit();
  glDisable(target_);
}

void Texture::set_parameter(GLenum pname, GLint value) {
  select_unit();
  glTexParameteri(target_, pname, value);
}
