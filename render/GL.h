// OpenGL declarations for the render code: the 1.1 core that libGL exports,
// and the extension types whose entry points are looked up by name.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
