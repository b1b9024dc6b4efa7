// Three scripts (script ids 0, 1 and 2, in that order) and "main" made into
// code entries of a loaded data image, prepared, and main run on self by
// the prepared loop or by plain dispatch: what it returned, printed and
// reported.
#pragma once

#include "../../core/support/RegistryTestSupport.h"
#include "RunnableProgram.h"

#include "vm/Interpreter.h"

#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace runprog {

struct ScriptsOutcome {
    std::string result;
    std::vector<std::string> printed;
    std::string error;
};

inline ScriptsOutcome RunScriptsAndMain(const std::array<std::pair<std::string, std::string>, 3>& scripts,
                                        const std::string& main, KXObjectBase* self, bool plain) {
    Printed().clear();
    SetEntries({scripts[0], scripts[1], scripts[2], {"main", main}},
               {scripts[0].first, scripts[1].first, scripts[2].first});
    CCode_SetEntryReader(Reader);
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
    regtest::DataImage image;
    EXPECT_TRUE(regtest::Load(regtest::Chunk({image.Script(scripts[0].first.c_str(), 0),
                                              image.Script(scripts[1].first.c_str(), 1),
                                              image.Script(scripts[2].first.c_str(), 2)}),
                              image));
    EXPECT_TRUE(Script_Prepare());
    VM_SetPlainDispatch(plain);
    CCode entry(3, false);
    HeldValue result;
    ScriptsOutcome o;
    o.error = regtest::ReportOf(
        [&] { VM_ExecuteCode(&entry, self, self, &result.value, nullptr, 0, nullptr, 0, nullptr); });
    VM_SetPlainDispatch(false);
    o.result = ValueText(&result.value);
    o.printed = Printed();
    JS_ResetExceptionState();
    return o;
}

} // namespace runprog
