#pragma once
// The bare-GL references of the render benchmarks draw with a program of
// their own, made here from a vertex and a pixel source; the sprite
// references share their program, vertex arrays and page texture.

#include <epoxy/gl.h>

#include <cstdint>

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

// The runner's 24-byte vertex, as the sprite program reads it.
struct GlReferenceVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Textured, coloured quads in the pixels of a 1280 x 720 target, from the
// runner's 24-byte vertex (u, v, colour, x, y, z); 0 when it did not build.
inline GLuint GlReference_SpriteProgram() {
    const char* vertexSource = "#version 330 core\n"
                               "layout(location = 0) in vec2 uv; layout(location = 1) in vec4 colour;\n"
                               "layout(location = 2) in vec3 position; out vec2 vUv; out vec4 vColour;\n"
                               "void main() { vUv = uv; vColour = colour;\n"
                               "  gl_Position = vec4(position.x / 640.0 - 1.0, 1.0 - position.y / 360.0, 0.0, 1.0); }\n";
    const char* pixelSource = "#version 330 core\n"
                              "in vec2 vUv; in vec4 vColour; uniform sampler2D page; out vec4 result;\n"
                              "void main() { result = texture(page, vUv) * vColour; }\n";
    return GlReference_Program(vertexSource, pixelSource);
}

// A page of one level, bound: linearly filtered, or nearest (the runner's
// sprites without texture interpolation) when linear is false.
inline GLuint GlReference_Page(int width, int height, const void* pixels, bool linear = true) {
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    GLuint page = 0;
    glGenTextures(1, &page);
    glBindTexture(GL_TEXTURE_2D, page);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return page;
}

// A vertex array and buffer for the sprite program's vertex, bound.
inline void GlReference_SpriteArrays(GLuint* vao, GLuint* vbo) {
    glGenVertexArrays(1, vao);
    glBindVertexArray(*vao);
    glGenBuffers(1, vbo);
    glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    for (GLuint a = 0; a < 3; a++) glEnableVertexAttribArray(a);
}
