/*
 * Draws a video frame held as a luma texture on unit 0 and a two-channel chroma texture on unit 1
 * as one textured quad. The fragment shader converts to RGB with a 3x3 matrix and a luma offset,
 * and the vertex shader rotates the quad. setupGLState builds and binds the program and vertex
 * objects once. drawFrame then sends only the uniforms whose inputs changed, and re-uploads the
 * quad only on a layout change. restoreGLState unbinds the vertex array when another renderer
 * takes over.
 */
#include "util/qnv/render/QNVDefaultRenderer.h"

#include <algorithm>

#include "util/OVAdLogger.h"

namespace plexora {

// Each matrix is column-major, as drawFrame uploads it with transpose off, and multiplies (Y minus
// lumaOffset, Cb minus 0.5, Cr minus 0.5). The first column, the luma weights, feeds all three
// output channels. The full-range entries subtract no luma offset.
const QNVColorConversion kQNVColorConversion709 = {
    {1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f}, 16.0f / 255.0f};
const QNVColorConversion kQNVColorConversion601 = {
    {1.164f, 1.164f, 1.164f, 0.0f, -0.392f, 2.017f, 1.596f, -0.813f, 0.0f}, 16.0f / 255.0f};
const QNVColorConversion kQNVColorConversion709FullRange = {
    {1.0f, 1.0f, 1.0f, 0.0f, -0.187324f, 1.8556f, 1.5748f, -0.468124f, 0.0f}, 0.0f};
const QNVColorConversion kQNVColorConversion601FullRange = {
    {1.0f, 1.0f, 1.0f, 0.0f, -0.344136f, 1.772f, 1.402f, -0.714136f, 0.0f}, 0.0f};

namespace {

// Rotates each position about the z axis by preferredRotation radians; texture coordinates pass
// through unchanged.
constexpr const char* kDefaultRendererVertexShader =
    "attribute vec4 position; attribute vec2 texCoord; uniform float preferredRotation; varying vec2 "
    "texCoordVarying; void main() { mat4 rotationMatrix = mat4( cos(preferredRotation), -sin(preferredRotation), "
    "0.0, 0.0, sin(preferredRotation), cos(preferredRotation), 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0); "
    "gl_Position = position * rotationMatrix; texCoordVarying = texCoord; }";
// Luma comes from the red channel of SamplerY, chroma from red and green of SamplerUV, centred on
// zero before the matrix; alpha is always 1.
constexpr const char* kDefaultRendererFragmentShader =
    "varying highp vec2 texCoordVarying; precision mediump float; uniform sampler2D SamplerY; uniform sampler2D "
    "SamplerUV; uniform mat3 colorConversionMatrix; uniform float lumaOffset; void main() { mediump vec3 yuv; "
    "lowp vec3 rgb; yuv.x = (texture2D(SamplerY, texCoordVarying).r - lumaOffset); yuv.yz = (texture2D(SamplerUV, "
    "texCoordVarying).rg - "
    "vec2(0.5, 0.5)); rgb = colorConversionMatrix * yuv; gl_FragColor = vec4(rgb,1); }";
constexpr const char* kCompileFailedFormat = "Failed to compile shaders: vertex[%s] fragment[%s]";
constexpr const char* kLinkFailedFormat = "Failed to link program: %s";
// Each vertex is four floats, x and y then u and v: a 16-byte stride, with the texture coordinates
// 8 bytes in.
constexpr GLsizei kVertexStride = 4 * sizeof(GLfloat);
constexpr GLsizei kVertexCount = 4;

}  // namespace

// The zero checks let a renderer that never set up GL be destroyed without GL calls.
QNVDefaultRenderer::~QNVDefaultRenderer() {
  if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
  if (vertexArrayObject_ != 0) glDeleteVertexArrays(1, &vertexArrayObject_);
}

bool QNVDefaultRenderer::setupGLState() {
  // A failed load leaves glProgram_ empty, so the next call tries again. The vertex array bound
  // here stays bound for every later draw and attribute setup until restoreGLState, and
  // drawFrame's uniform calls act on the program made current here.
  if (!glProgram_ && !loadShaders()) return false;
  if (vertexArrayObject_ == 0) setupBuffers();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glBindVertexArray(vertexArrayObject_);
  glProgram_->use();
  return true;
}

// Only names are made here; the buffer gets its vertices when a draw has layoutChanged set.
void QNVDefaultRenderer::setupBuffers() {
  glGenVertexArrays(1, &vertexArrayObject_);
  glGenBuffers(1, &vertexBuffer_);
}

bool QNVDefaultRenderer::loadShaders() {
  auto program = QNVGLProgram::initWithVertexShader(kDefaultRendererVertexShader, kDefaultRendererFragmentShader);
  if (!program->initialized()) {
    OV_LOG(kOVAdLogLevelDebug, kCompileFailedFormat, program->vertexShaderLog().c_str(),
           program->fragmentShaderLog().c_str());
    return false;
  }
  // configureVertexAttributes points at locations 0 and 1, so any other assignment gives up before
  // linking.
  if (program->addAttribute("position") != 0 || program->addAttribute("texCoord") != 1) return false;
  if (!program->link() || !program->validate()) {
    OV_LOG(kOVAdLogLevelDebug, kLinkFailedFormat, program->programLog().c_str());
    return false;
  }
  uniforms_[kSamplerY] = program->uniformIndex("SamplerY");
  uniforms_[kSamplerUV] = program->uniformIndex("SamplerUV");
  uniforms_[kPreferredRotation] = program->uniformIndex("preferredRotation");
  uniforms_[kColorConversionMatrix] = program->uniformIndex("colorConversionMatrix");
  uniforms_[kLumaOffset] = program->uniformIndex("lumaOffset");
  program->use();
  // The samplers are fixed once: luma reads unit 0 and chroma unit 1, the units the layer binds
  // its plane textures to.
  glUniform1i(uniforms_[kSamplerY], 0);
  glUniform1i(uniforms_[kSamplerUV], 1);
  glProgram_ = std::move(program);
  return true;
}

bool QNVDefaultRenderer::drawFrame(bool layoutChanged, platform::Size presentationRect, GLint backingWidth,
                                   GLint backingHeight, GLuint /*frameBuffer*/, const std::string& videoGravity,
                                   double rotation, platform::Rect layerBounds,
                                   const platform::AffineTransform& transform,
                                   const QNVColorConversion* colorConversion) {
  // Viewport, rotation and conversion are sent to GL only when they differ from the last draw. The
  // conversion is compared by pointer, and a null one keeps what was sent before. The frame buffer
  // argument goes unused because the caller binds it.
  if (backingWidth != backingWidth_ || backingHeight != backingHeight_) {
    glViewport(0, 0, backingWidth, backingHeight);
    backingWidth_ = backingWidth;
    backingHeight_ = backingHeight;
  }
  glClear(GL_COLOR_BUFFER_BIT);
  if (rotation != rotation_) {
    glUniform1f(uniforms_[kPreferredRotation], static_cast<GLfloat>(rotation));
    rotation_ = rotation;
  }
  if (colorConversion != colorConversion_ && colorConversion != nullptr) {
    glUniformMatrix3fv(uniforms_[kColorConversionMatrix], 1, GL_FALSE, colorConversion->matrix);
    glUniform1f(uniforms_[kLumaOffset], colorConversion->lumaOffset);
    colorConversion_ = colorConversion;
  }
  // Without a layout change the quad uploaded earlier is drawn again. With one, a quad that cannot
  // be sized fails the draw after the clear.
  if (layoutChanged && !updateVertexArrayWithPresentationRect(presentationRect, videoGravity, layerBounds, transform)) {
    return false;
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, kVertexCount);
  return true;
}

bool QNVDefaultRenderer::quadScale(platform::Size presentationRect, const std::string& videoGravity,
                                   platform::Rect layerBounds, const platform::AffineTransform& transform, float& sx,
                                   float& sy) {
  // The result is the quad's half-extents as fractions of the transformed bounds. Aspect: a
  // 1920x1080 frame in 200x100 scales by min(0.104, 0.0926), giving sx 0.889 and sy 1, with bars
  // at the sides. Aspect fill: rw 9.6 and rh 10.8 give sx 1 and sy 1.125, so the quad overflows
  // top and bottom. Any other gravity stretches.
  const platform::Rect bounds = transform.applyTo(layerBounds);
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  // Nothing to scale into, or nothing to scale: no quad rather than a
  // division by zero.
  if (!(width > 0) || !(height > 0) || !(presentationRect.width > 0) || !(presentationRect.height > 0)) return false;
  if (videoGravity == kQNVVideoGravityResizeAspect) {
    const double scale = std::min(width / presentationRect.width, height / presentationRect.height);
    sx = static_cast<float>(presentationRect.width * scale / width);
    sy = static_cast<float>(presentationRect.height * scale / height);
  } else if (videoGravity == kQNVVideoGravityResizeAspectFill) {
    const double rw = presentationRect.width / width;
    const double rh = presentationRect.height / height;
    sx = rh <= rw ? static_cast<float>(rw / rh) : 1.0f;
    sy = rh <= rw ? 1.0f : static_cast<float>(rh / rw);
  } else {
    sx = 1.0f;
    sy = 1.0f;
  }
  return true;
}

bool QNVDefaultRenderer::updateVertexArrayWithPresentationRect(platform::Size presentationRect,
                                                               const std::string& videoGravity,
                                                               platform::Rect layerBounds,
                                                               const platform::AffineTransform& transform) {
  float sx = 1.0f;
  float sy = 1.0f;
  if (!quadScale(presentationRect, videoGravity, layerBounds, transform, sx, sy)) return false;
  // Strip order: right bottom, right top, left bottom, left top. v is 0 at the top, so the
  // picture's first row lands at the top of the quad.
  const GLfloat quad[kVertexCount * 4] = {sx, -sy, 1, 1, sx, sy, 1, 0, -sx, -sy, 0, 1, -sx, sy, 0, 0};
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  configureVertexAttributes();
  return true;
}

void QNVDefaultRenderer::configureVertexAttributes() {
  // The pointers are recorded in the vertex array bound by setupGLState, together with this
  // buffer. Unbinding the array buffer afterwards leaves that record intact.
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The layer calls this on a renderer being replaced, with the context current, before the new one
// sets up.
void QNVDefaultRenderer::restoreGLState() { glBindVertexArray(0); }

}  // namespace plexora
