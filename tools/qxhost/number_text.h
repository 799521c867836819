// Whole and decimal numbers of the command line and the editor script: the whole text, within bounds.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qx::host {

inline bool ParseLong(const std::string& text, long lo, long hi, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || end != text.c_str() + text.size() || v < lo || v > hi)
        return false;
    value = static_cast<long>(v);
    return true;
}

inline bool ParseDouble(const std::string& text, double lo, double hi, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

} // namespace qx::host
