// What the user is told when the graphics driver cannot do what the view needs.
#pragma once

namespace quellix::messages {

inline constexpr char kNoFragmentShader[] = "Opengl not supports GL_ARB_fragment_shader";
inline constexpr char kNoVertexShader[] = "Opengl not supports GL_ARB_vertex_shader";
// Followed directly by the entry point's name.
inline constexpr char kEntryPointMissing[] = "wglGetProc failed for :";
inline constexpr char kShaderCreationFailed[] = "Shader creation failed";
inline constexpr char kTextureLoadingFailed[] = "Texture loading failed";
// Followed by the driver's limit.
inline constexpr char kPictureTooLargeForDriver[] =
    "The picture is too large for this graphics driver. Its width and height may be at most ";

}  // namespace quellix::messages
