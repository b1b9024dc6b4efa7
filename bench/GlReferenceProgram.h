#pragma once
// The bare-GL references of the render benchmarks draw with a program of
// their own, made here from a vertex and a pixel source.

#include <epoxy/gl.h>

// The linked program, or 0 when either stage or the link failed.
inline GLuint GlReference_Program(const char* vertexSource, const char* pixelSource) {
    auto compile = [](GLenum kind, const char* source) {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok ? shader : 0;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint ps = compile(GL_FRAGMENT_SHADER, pixelSource);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!vs || !ps || !linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
