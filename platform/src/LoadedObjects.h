// What the dynamic linker has loaded into the process, for the module lookup and the loader.
#pragma once

#include <string>
#include <vector>

// The file paths of the loaded shared objects in load order, as the dynamic linker lists them
// (the program itself is left out).
std::vector<std::string> loadedObjectPaths();

// The dlopen handle of an object that is already loaded, or null; the object's reference count
// is left as it was.
void* handleOfLoadedObject(const std::string& path);

// A relative path made absolute against the current folder; others unchanged.
std::string absolutePath(const std::string& path);
