#pragma once

// The login the program attaches with. A file on this machine is opened by
// the engine in the process, which takes the login as given; on a server,
// the login set for the process (setServerLogin) takes its place.

namespace mv::db {

inline constexpr const char *LocalUser = "sysdba";
inline constexpr const char *LocalPassword = "quillmoss";

} // namespace mv::db
