#pragma once
// Product-wide constants.

inline constexpr const char* kProductName = "Vellumcast";
// The version has one home, the project version in CMakeLists.txt, handed in
// by the build (the Debian package takes the same value).
#ifndef VELLUMCAST_VERSION
#error "VELLUMCAST_VERSION is set by the build from the project version"
#endif
inline constexpr const char* kProductVersion = VELLUMCAST_VERSION;
// The product's home page: the window's panel, its click handler and the default footer.
inline constexpr const char* kHomePageAddress = "https://vellumcast.korvane.example/";
