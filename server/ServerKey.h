#pragma once

#include "SipHash.h"

#include <string>

// The server's key, kept in `directory` (the service's state directory) as the file "key", so
// that a restarted server takes its clients back; made there from the system's random source
// when it is missing. With no directory, a key of this process alone. False with `error` set when
// the key can be neither read nor made, or when others could read or replace it: the key must be
// a regular file of the server's own user, readable by it alone, in a directory that others
// cannot write.
bool LoadServerKey(const std::string& directory, SipKey& key, std::string& error);
