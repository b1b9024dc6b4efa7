// Background wave of the sample: the layer's texture swayed sideways by a
// sine of its height and the time.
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
    uv.x += sin(uv.y * 12.0 + time * 3.0) * 0.02;
    outColour = texture(qv_BaseTexture, uv) * vColour;
}
