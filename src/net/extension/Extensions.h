#pragma once
// Extension packages: sets of native functions in shared libraries that the
// game declares in its EXTN chunk (packages of files, files of functions with
// their ids, exported names and argument and result types, plus an
// initialisation and a finalisation function per file). Preparation binds
// every function through DLL_Define and makes it callable by its id; compiled
// code reaches function id as function number 500000 + id. Main thread only.

#include "core/value/RValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kExtensionMaxArgumentTypes = 16;
// Ids lie in [0, kExtensionIdLimit).
constexpr int32_t kExtensionIdLimit = 65536;
// Argument and result type meaning a string; anything else is a real.
constexpr int kExtensionTypeString = 1;
constexpr int kExtensionTypeDefault = 2;
// A function of this kind is bound without the call type flag set.
constexpr int kExtensionKindPlainCall = 12;

class CExtensionPackage;

class CExtensionConstant {
public:
    virtual ~CExtensionConstant() = default;
    std::string name;
    std::string value;
};

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;
    std::string name;
    std::string externalName; // the library's exported name
    int kind = 0;
    int32_t id = 0;
    int argumentCount = -1;
    int argumentTypes[kExtensionMaxArgumentTypes];
    int returnType = kExtensionTypeDefault;
    std::string help;
    CExtensionPackage* package = nullptr; // set by preparation

    CExtensionFunction();
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;
    std::string fileName; // the library, relative to the game's data directory
    std::string finalName;
    std::string initName;
    int kind = 0;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    // The chunk carries no constants: this stays empty.
    std::vector<std::unique_ptr<CExtensionConstant>> constants;

    // Shrinking destroys the elements beyond count; growing adds defaults.
    void SetFunctionCount(int count);
};

class CExtensionPackage {
public:
    CExtensionPackage();
    virtual ~CExtensionPackage() = default;
    std::string name;
    std::string second; // stored from the chunk, unused
    std::string third;
    std::vector<std::unique_ptr<CExtensionFile>> files; // none: an empty place

    void SetFileCount(int count);
    // The first function of any file named exactly name; none.
    CExtensionFunction* FindFunction(const char* name) const;
};

// Reads the EXTN chunk body (records by file offset inside the image at
// base) into the package list, replacing the one before. Refuses the file
// (DataFileError) when an offset or text lies outside the image, an id lies
// outside [0, 65536) or repeats.
bool Extension_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Drops the "NimbGames" package and binds every function; true. A file whose
// library would lie outside the game's folder (an absolute name, "..", or a
// link leading out) is not loaded: one log line names it, and its functions
// call nothing.
bool Extension_Prepare();
// Where the library of an extension file named fileName lies in folder
// (itself absolute and normalised): "" after a log line naming it when the name is
// absolute, has a ".." part, or it or one of the names the loader would try
// beside it is a link leading out of folder.
std::string Extension_LibraryPath(const std::string& folder, const std::string& fileName);
// Calls function id with count arguments into result; false when the id has
// no callable function.
bool Extension_Call(int id, int count, const RValue* arguments, RValue* result);
// The id of the first function named exactly name, package by package; -1.
int Extension_FindFunctionInPackages(const char* name);
// Each file's initialisation (finalisation) function: the script
// "qvl_Script_<name>" when there is one, else the package's function of that
// name. False after reporting the first that fails or is missing.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// Forgets every package (a new load, tests).
void Extension_Clear();

// The package list (empty places none), for tests and tools.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages();
// The DLL function index of id after preparation; -1 when none.
int Extension_DllIndex(int id);

// Installs the chunk reader, the preparation step, the name look-up, the
// first-room and game-end runs and the event queue of the library callbacks.
void Extension_Install();
