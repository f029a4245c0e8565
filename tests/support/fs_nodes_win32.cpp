#include "support/fs_nodes.h"

// Windows has no named pipes in the file system's name space.
bool MakeNamedPipeNode(const std::string&) { return false; }

bool ServiceDataAppliedHere() { return true; }
