/*
 * Holds the version string as a compile-time constant for including code.
 */
#pragma once

namespace pelidor::PelidorCoreInfo {

inline constexpr char version[] = "0.1.0";

} // namespace pelidor::PelidorCoreInfo
