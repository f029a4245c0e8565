/*
 * POSIX versions: pipes are made with mkfifo at owner read and write mode, and service data is
 * never applied here.
 */
#include "support/fs_nodes.h"

#include <sys/stat.h>

bool MakeNamedPipeNode(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool ServiceDataAppliedHere() { return false; }
