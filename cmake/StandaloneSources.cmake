# Source files (relative to the project) compiled on
# their own rather than with the other files of their folder, because a
# file-local name in them clashes with a neighbour's. Renaming the clash and
# dropping the file from this list makes the build faster.
set(RUNNER_STANDALONE_SOURCES
  src/assets/sprite/SpriteRegistry.cpp
  src/assets/texture/TexturePages.cpp
  src/core/base/Sha1.cpp
  src/core/code/VariableRegistry.cpp
  src/core/services/Instance.cpp
  src/data/buffer/BufferBuiltins.cpp
  src/data/buffer/ValueBufferForm.cpp
  src/data/containers/DsMap.cpp
  src/data/containers/DsSequence.cpp
  src/data/file/FileSystemBuiltins.cpp
  src/data/file/PathText.cpp
  src/particles/ParticleStore.cpp
  src/particles/ParticleUpdate.cpp
  src/physics/fluid/PhysicsParticles.cpp
  src/script/builtins/MathDirect.cpp
  src/script/json/JsonTextBuffer.cpp
  src/script/object/ObjectModel.cpp
  src/script/object/SupportBuiltins.cpp
  src/script/standard/GlobalObject.cpp
  src/script/standard/JsonObject.cpp
  src/script/standard/ObjectObject.cpp
  src/script/standard/StringObject.cpp
  src/sequences/AnimCurveBuiltins.cpp
  src/sequences/SequenceBuiltins.cpp
  src/sequences/SequenceScriptViews.cpp
  src/world/builtins/InstanceBuiltins.cpp
  src/world/instance/InstanceMotion.cpp
  src/world/room/RoomRegistry.cpp
  src/world/save/SaveLayers.cpp
  src/world/services/PhysicsHooks.cpp
  # A benchmark of the same name as another file's (the name its ratio
  # report prints), or OpenAL's own macros, which clash with kxal's names.
  bench/audio_mix.cpp
  bench/data_map.cpp
  bench/frame_cost.cpp
  bench/object_properties.cpp
  bench/standard_objects.cpp
)
