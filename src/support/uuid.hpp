// Random (version 4) UUIDs, as names that must never collide with an
// earlier one (the aggregate device's UID).
#pragma once

#include <string>

namespace dirudo::support {

// 36 characters, lower-case hex, hyphenated 8-4-4-4-12, with the version
// nibble 4 and the RFC 4122 variant bits (10xx).
std::string random_uuid_v4();

}  // namespace dirudo::support
