// Shared by the screenshots program and the probe it hooks into setup.exe (layoutprobe.cpp).
#pragma once

#include <cstddef>

const char* const LayoutProbeMessage = "OrvexLayoutProbe";
const char* const LayoutProbeSection = "OrvexLayoutProbeSection";
const size_t LayoutProbeSize = 65536;
