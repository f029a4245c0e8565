// File-system objects that only some systems can make, for tests of odd outputs.
#pragma once
#include <string>

// Creates a named pipe at `path`; false where the system has no such nodes.
bool MakeNamedPipeNode(const std::string& path);

// True where the extraction applies security descriptors and alternate streams
// from service records (Windows); elsewhere they are only read and checked.
bool ServiceDataAppliedHere();
