#pragma once

#include <string>

// The full file path of the module that holds this code (the program itself when the code is
// linked into one): what registration writes for the host to load.
std::string ModuleFilePath();
