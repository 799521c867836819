// Every text a host receives for a parameter, the product created through its own entry: the name,
// label and display text of every index of every layer are printable and at most 23 characters
// and a terminator, whatever the entry holds (the step display's text carries raw step bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_host.h"

namespace {

using qx::test::FakeHost;

TEST(HostTexts, EveryNameLabelAndDisplayOfEveryLayerIsPrintableAndBounded)
{
    FakeHost host;
    AEffect* e = host.Load();
    ASSERT_NE(e, nullptr);
    host.Start();
    constexpr size_t kBuffer = 64;
    constexpr size_t kAtMost = 23;
    const struct {
        VstInt32 opcode;
        const char* what;
    } texts[] = {{effGetParamName, "name"}, {effGetParamLabel, "label"}, {effGetParamDisplay, "display"}};
    int failures = 0;
    for (VstInt32 index = 0; index < e->numParams && failures < 10; ++index)
        for (const auto& t : texts) {
            char buffer[kBuffer];
            std::memset(buffer, 'Q', sizeof(buffer));
            buffer[0] = 0;
            host.Dispatch(t.opcode, index, 0, buffer);
            const size_t length = strnlen(buffer, kBuffer);
            std::string shown(buffer, length);
            bool printable = true;
            for (const char c : shown)
                printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
            bool untouched = true;  // nothing written past the terminator's place
            for (size_t i = kAtMost + 1; i < kBuffer; ++i)
                untouched = untouched && buffer[i] == 'Q';
            if (!printable || length > kAtMost || !untouched) {
                ++failures;
                ADD_FAILURE() << "index " << index << " " << t.what << " \"" << shown << "\" (" << length
                              << " characters)";
            }
        }
    // The step display shows its pattern, its two leading step bytes as dots.
    char display[kBuffer] = {};
    host.Dispatch(effGetParamDisplay, 754, 0, display);
    EXPECT_EQ(std::string(display).substr(0, 4), "..=e");
    char name[kBuffer] = {};
    host.Dispatch(effGetParamName, 194, 0, name);
    EXPECT_STREQ(name, "5s-Env O 1 Velocity Sca");  // 25 characters cut to 23
    host.Close();
}

} // namespace
