// The sea around the island: the captured layer swayed by two slow sines of
// its place and the time, and tinted toward the water where it thins out.
// @vertex
out vec2 vTexCoord;
out vec4 vColour;
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
    vTexCoord = inTexCoord;
    vColour = inColour;
}
// @fragment
uniform float time;
in vec2 vTexCoord;
in vec4 vColour;
out vec4 outColour;
void main() {
    vec2 uv = vTexCoord;
    uv.x += sin(uv.y * 40.0 + time * 6.0) * 0.003;
    uv.y += cos(uv.x * 30.0 + time * 4.0) * 0.003;
    vec4 texel = texture(qv_BaseTexture, uv);
    outColour = vec4(mix(vec3(0.55, 0.8, 0.95), texel.rgb, texel.a), texel.a * 0.6) * vColour;
}
