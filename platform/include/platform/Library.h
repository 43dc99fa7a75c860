// Program folder, Windows-style relative paths and loading libraries by their Windows file name.
#pragma once
#include <string>

namespace platform {

// Folder of the running program (GetModuleFileName + strip), with a trailing "/".
std::string ProgramDir();

// Joins a base folder and a name written the Windows way ("..\\Data\\x.dat", "Users\\a"):
// backslashes become "/", "." and ".." are resolved against base. An absolute name is kept.
std::string ResolvePath(const std::string& base, const std::string& name);

// LoadLibrary("X.dll"): maps the name to "libX.so" and loads it from `folder`
// (ProgramDir() when empty). A name without ".dll" is mapped the same way. Returns nullptr
// when the library is missing; *err gets the loader's text when given.
void* LoadLibraryByName(const std::string& dllName, const std::string& folder = {}, std::string* err = nullptr);
// GetProcAddress. A decorated name ("_$_Mean@20": what a Windows host asks for) is no ELF
// symbol; when the plain lookup fails for one, the library's own resolver is asked: an exported
// `void* KxResolveDecorated(const char* name)` (kDecoratedResolver), if the library has one.
void* GetProc(void* lib, const char* name);
inline constexpr char kDecoratedResolver[] = "KxResolveDecorated";
// True for a name that ends in "@" and a decimal byte count.
bool IsDecoratedName(const char* name);
// FreeLibrary.
void FreeLibraryHandle(void* lib);
// "X.dll" -> "libX.so"
std::string MapLibraryName(const std::string& dllName);

}  // namespace platform
