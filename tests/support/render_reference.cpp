// Seeded renders compared across builds.
#include "tests/support/render_reference.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx::test {

namespace {

// "Up/Down+" becomes Up_Down_.txt; names that differ only in punctuation map to the same file, so
// they must differ in letters or digits.
std::string FileFor(const std::string& folder, const std::string& name)
{
    std::string file;
    for (char c : name)
        file += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
    return folder + "/" + file + ".txt";
}

} // namespace

void CheckRenderAcrossBuilds(const std::string& name, const std::vector<float>& render, double tolerance)
{
    const char* folder = std::getenv("QX_RENDER_REFERENCE_DIR");
    const char* mode = std::getenv("QX_RENDER_REFERENCE_MODE");
    if (!folder || !*folder || !mode)
        return;
    const std::string path = FileFor(folder, name);
    if (std::strcmp(mode, "write") == 0) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << "cannot write " << path;
        // The count goes first so that a reader can tell a file cut short from a complete one.
        std::fprintf(f, "%zu\n", render.size());
        // Nine significant digits bring a float back exactly, so the text adds no difference of
        // its own.
        for (float x : render)
            std::fprintf(f, "%.9g\n", static_cast<double>(x));
        std::fclose(f);
        return;
    }
    // Any other mode is ignored without a failure.
    if (std::strcmp(mode, "compare") != 0)
        return;
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << "no reference render " << path << " (the native tests write it)";
    size_t count = 0;
    const bool header = std::fscanf(f, "%zu", &count) == 1;
    std::vector<float> reference;
    double x = 0.0;
    // Reading stops early at a value that does not parse, which the size check below then reports.
    while (reference.size() < count && std::fscanf(f, "%lf", &x) == 1)
        reference.push_back(static_cast<float>(x));
    // Closed before the assertion, which returns from the function when it fails.
    std::fclose(f);
    ASSERT_TRUE(header && reference.size() == render.size())
        << name << ": " << render.size() << " samples against a reference of " << reference.size();
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < render.size(); ++i) {
        const double d = std::fabs(static_cast<double>(render[i]) - reference[i]);
        if (!(d <= worst)) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << name << ": largest difference from the native render at sample " << at;
}

} // namespace qx::test
