// UTF-8 and UTF-16 conversion, ill-formed input replaced by U+FFFD.
#include "platform/os/utf.h"

#include <cstdint>

namespace qx::os {

namespace {

// Converts in both directions by decoding one code point at a time and handing it to an append
// helper for the target encoding. Bad input turns into the replacement character and decoding goes
// on, so the callers get a string back and no error to check. The helpers do no checking of their
// own: the two decoding loops pass them just valid code points or the replacement.
constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// giving 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte takes the top bits and each further byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    // An upper bound: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(in.size());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b0 = static_cast<uint8_t>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Number of continuation bytes and the allowed range of the first one (Unicode table 3-7):
        // this rejects overlong forms, encoded surrogates and values above U+10FFFF.
        int need;
        uint8_t lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each costs
            // one byte and gives one replacement.
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const uint8_t b = static_cast<uint8_t>(in[j]);
            if (b < lo || b > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            // The narrowed range applies to the first continuation byte alone.
            lo = 0x80;
            hi = 0xBF;
        }
        // A bad sequence gives one U+FFFD for its longest valid prefix; the offending byte is
        // looked at again as the start of the next sequence.
        AppendUtf16(out, ok ? cp : kReplacement);
        // For E2 82 41, j stops at 41: one replacement goes out and the letter A survives.
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    out.reserve(in.size());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                    (static_cast<char32_t>(in[i + 1]) - 0xDC00);
                AppendUtf8(out, cp);
                ++i;
            } else {
                // The unit after a lone high surrogate is not consumed; the next round decodes it
                // by itself.
                AppendUtf8(out, kReplacement);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace qx::os
