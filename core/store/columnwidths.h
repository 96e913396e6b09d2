#pragma once

namespace mv {

// The widths of the two text columns, in bytes of the stored encoding.
inline constexpr int TitleBytes = 100;
inline constexpr int TypeNameBytes = 200;

} // namespace mv
