# Test files compiled on their own rather than with the other files of their
# folder, because a file-local name in them clashes with a neighbour's.
# Renaming the clash and dropping the file from this list makes the build faster.
set(RUNNER_STANDALONE_TESTS
  core/code/CallStackTest.cpp
  core/code/CodeTableTest.cpp
  core/code/CompiledCallTest.cpp
  core/code/MethodValueTest.cpp
  core/code/ScriptRegistryTest.cpp
  core/code/VariableAccessTest.cpp
  core/code/VariableRegistryTest.cpp
  core/code/VariableSlotTest.cpp
  core/code/WithStatementTest.cpp
  core/object/ObjectTest.cpp
  core/object/ScriptRefTest.cpp
  core/services/ObjectConversionsTest.cpp
  core/value/ValueCompareTest.cpp
  core/value/ValueConversionTest.cpp
  core/value/ValueOperatorTest.cpp
  core/value/ValueTextTest.cpp
  shell/RunnerPassTest.cpp
  shell/RunnerTest.cpp
  shell/WholeGameTest.cpp
)
