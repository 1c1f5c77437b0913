// Access secrets: their form, a random one from the system's source, and a comparison whose
// time tells nothing of a guess. Pure functions (randomSecret reads the system's random source);
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vistrel {

// Whether a secret can travel in a URL and a cookie as it is: non-empty, and only letters,
// digits and "-._~" (the characters a URL never escapes).
bool validSecret(std::string_view secret);

// 128 bits from the system's random source as URL-safe text (unpadded base64url, 22 characters).
base::Result<std::string> randomSecret();

// Whether `given` equals `secret`, in a time that depends on the length of `secret` only.
bool sameSecret(std::string_view given, std::string_view secret);

// The secret as log lines show it: "token=…", never the secret itself.
inline constexpr std::string_view kTokenShown = "token=…";

}  // namespace vistrel
