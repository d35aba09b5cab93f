// Object names of the registry and frame segments; see ObjectNames.h.
#include "ObjectNames.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace texshare {
namespace {

// A longer scope is ignored rather than cut short, so the names fall back to the unscoped ones.
constexpr size_t maxScopeLength = 32;

bool isValidScope(const char* scope) {
    const size_t length = std::strlen(scope);
    // An empty value counts as no scope. The character check below keeps '/' and '.' out, so a
    // scope can never add a path part or contain the ".frame-" separator.
    if (length == 0 || length > maxScopeLength) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = scope[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string objectNamePrefix() {
    // The effective user id keeps each user's objects apart. For euid 1000 and scope ci_2, the
    // prefix ends in -1000.ci_2.
    std::string prefix = "/vexal-texshare-" + std::to_string(geteuid());
    const char* scope = std::getenv("VEXAL_TEXSHARE_SCOPE");
    if (scope && isValidScope(scope)) prefix += std::string(".") + scope;
    return prefix;
}

}  // namespace

std::string registryObjectName() { return objectNamePrefix(); }

std::string frameSegmentObjectName(uint64_t segmentId) {
    // Frame names extend the registry's name, so all objects of one user and scope share a prefix.
    // Segment 7 gets the prefix followed by .frame-7.
    return objectNamePrefix() + ".frame-" + std::to_string(segmentId);
}

}  // namespace texshare
