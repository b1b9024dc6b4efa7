// Wave layer shader of the sample (kept as bytes until the renderer reads it).
varying vec2 v_texcoord;
uniform float u_time;
void main() { gl_FragColor = vec4(v_texcoord, sin(u_time), 1.0); }
