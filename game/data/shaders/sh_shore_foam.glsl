// The shore's foam: the captured layer drawn as a white silhouette.
// @vertex
out vec2 vTexCoord;
out vec4 vColour;
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
    vTexCoord = inTexCoord;
    vColour = inColour;
}
// @fragment
in vec2 vTexCoord;
in vec4 vColour;
out vec4 outColour;
void main() {
    float a = texture(qv_BaseTexture, vTexCoord).a;
    outColour = vec4(1.0, 1.0, 1.0, a * 0.8) * vColour;
}
