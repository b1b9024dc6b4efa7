// The shore's shadow: the captured layer drawn as a deep-water silhouette.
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
    outColour = vec4(0.05, 0.2, 0.35, a * 0.5) * vColour;
}
