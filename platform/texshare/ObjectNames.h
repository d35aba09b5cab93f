// Names of the shared-memory objects of texture sharing, for the registry, the frame segments
// and the tests that find them.
#pragma once
#include <cstdint>
#include <string>

namespace texshare {

// Names of this user's shared-memory objects. They are built from the user id and numbers
// only; a sender's name is data inside the registry and never part of an object name.
//
// The environment variable VEXAL_TEXSHARE_SCOPE (1 to 32 characters of A-Z a-z 0-9 _ -)
// selects a separate set of senders, so that test runs in parallel do not see each other's
// senders. Any other value is ignored.
std::string registryObjectName();
std::string frameSegmentObjectName(uint64_t segmentId);

}  // namespace texshare
