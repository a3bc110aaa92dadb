// The sample profiles of sweeping tests: made once through the host, then
// copied into place before every call, which costs far less than writing
// them anew.
#pragma once

#include <string>

namespace tavin_test {

// Writes a user and a system profile with a few applications, keys and
// values (binary and long ones among them, an object id for the folder
// `folder` and a registered class, SampleClass) in the directory `dir`, through the host's own
// profile service, and keeps their bytes.
void MakeSampleProfiles(const std::string& dir, const std::string& folder);

// Puts fresh copies of them at `user` and `system`, and has the host
// connect to them, so that the first call that reads them changes nothing
// in their directory.
void CopySampleProfiles(const std::string& user, const std::string& system);

}  // namespace tavin_test
