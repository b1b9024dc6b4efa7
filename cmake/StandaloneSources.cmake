# Source files (relative to the project) compiled on
# their own rather than with the other files of their folder, because a
# file-local name in them clashes with a neighbour's. Renaming the clash and
# dropping the file from this list makes the build faster.
set(RUNNER_STANDALONE_SOURCES
  # A benchmark of the same name as another file's (the name its ratio
  # report prints), or OpenAL's own macros, which clash with kxal's names.
  bench/audio_mix.cpp
  bench/data_map.cpp
  bench/frame_cost.cpp
  bench/object_properties.cpp
  bench/standard_objects.cpp
)
