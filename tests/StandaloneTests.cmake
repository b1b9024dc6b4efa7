# Test files compiled on their own rather than with the other files of their
# folder, because a file-local name in them clashes with a neighbour's.
# Renaming the clash and dropping the file from this list makes the build faster.
set(RUNNER_STANDALONE_TESTS
)
